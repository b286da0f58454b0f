#pragma once

#include "platform/RegStore.h"

#include <QByteArray>
#include <QString>

#include <vector>

// Option files: the text format of registry exports
// ("Windows Registry Editor Version 5.00", [key] sections, "Name"=dword:0000001e,
// hex:, hex(2):, hex(7):, hex(b):, quoted strings). Written as UTF-8; read as UTF-8
// or UTF-16 with a byte-order mark.

struct RegFileValue {
    QString name;          // empty: the key's default value ("@")
    bool remove = false;   // "Name"=-
    RegValue value;
};

struct RegFileKey {
    QString path;          // full key path as written in the file
    bool remove = false;   // [-path]
    std::vector<RegFileValue> values;
};

struct RegFileContent {
    bool ok = false;
    int errorLine = 0;     // 1-based line of the first error
    QString error;         // what is wrong there
    std::vector<RegFileKey> keys;
};

// Parses a whole file. Every key must lie at or below allowedRoot (compared without
// regard to case); anything else makes the file invalid.
RegFileContent ParseRegFile(const QByteArray& data, const QString& allowedRoot);

// The operations that importing the content performs, in file order.
std::vector<RegOp> RegFileToOps(const RegFileContent& content);

// Text of an export of the key rootPath and everything below it.
QByteArray WriteRegFile(RegStore& store, const QString& rootPath);

// Exports to a file, replacing it only once the whole text is written.
bool ExportRegFile(RegStore& store, const QString& rootPath, const QString& filePath,
                   QString* error = nullptr);

// Reads and checks a file without changing anything.
bool CheckRegFile(const QString& filePath, const QString& allowedRoot, QString* error = nullptr);

// Imports a file in one transaction: either all of it or, when anything is wrong,
// nothing. With replaceRoot, the key allowedRoot is deleted first (in the same
// transaction), so the result holds only what the file holds.
bool ImportRegFile(RegStore& store, const QString& filePath, const QString& allowedRoot,
                   bool replaceRoot, QString* error = nullptr);
