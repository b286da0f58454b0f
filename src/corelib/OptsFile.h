#pragma once

#include <QString>

class RegStore;

// Option files ("*.opt"): the whole settings tree in the registry-export text format.
// A null store means the user's store.

// Writes the settings tree to file, replacing it only when complete.
bool DoExportOpts(const QString& file, RegStore* store = nullptr, QString* error = nullptr);
// Checks that a file is a complete, valid option file of this program; with showMsgs
// a refused file is reported to the user.
bool CheckImportFileFmtValid(const QString& file, bool showMsgs, QString* error = nullptr);
// Imports a file all-or-nothing. With replace, the current settings are removed in the
// same transaction, so that afterwards the store holds exactly what the file holds.
bool DoImportOpts(const QString& file, bool replace, RegStore* store = nullptr,
                  QString* error = nullptr);
