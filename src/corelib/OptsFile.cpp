/*
 * Binds the registry-file export, check and import to the program's key path. The user's store is
 * used when the caller passes none.
 */
#include "corelib/OptsFile.h"

#include "corelib/Msg.h"
#include "platform/RegFile.h"
#include "platform/RegKey.h"

#include <QDir>

namespace {
RegStore& StoreOf(RegStore* store) { return store ? *store : RegStore::User(); }
}  // namespace

bool DoExportOpts(const QString& file, RegStore* store, QString* error) {
    return ExportRegFile(StoreOf(store), RegKey::AppPath(), file, error);
}

bool CheckImportFileFmtValid(const QString& file, bool showMsgs, QString* error) {
    QString why;
    const bool ok = CheckRegFile(file, RegKey::AppPath(), &why);
    // The message gets the file in native separators and the reason the check gave.
    if (!ok && showMsgs) MsgFmt(61005, MB_OK | MB_ICONEXCLAMATION, QDir::toNativeSeparators(file), why);
    if (error) *error = why;
    return ok;
}

bool DoImportOpts(const QString& file, bool replace, RegStore* store, QString* error) {
    return ImportRegFile(StoreOf(store), file, RegKey::AppPath(), replace, error);
}
