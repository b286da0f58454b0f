#pragma once

#include <QString>

class AppOpts;
class RegStore;

// What a reset request from a crash report asks for.
enum class ResetRequest { None = 0, Reset = 1, ResetAll = 2 };

// Loads the options at start: a reset request deletes the program's key; the records
// are reset to their defaults; on the very first start (no key yet) the file
// defaultOptFile, when given and present, is imported; then the records are loaded.
// Returns false when the first-start import failed (nothing of it is kept).
bool LoadOptionsAtStart(AppOpts& opts, ResetRequest reset, const QString& defaultOptFile,
                        RegStore* store = nullptr);
