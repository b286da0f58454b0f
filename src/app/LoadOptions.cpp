#include "app/LoadOptions.h"

#include "app/AppOpts.h"
#include "corelib/OptsFile.h"
#include "platform/RegKey.h"

#include <QFileInfo>

bool LoadOptionsAtStart(AppOpts& opts, ResetRequest reset, const QString& defaultOptFile,
                        RegStore* store) {
    if (reset != ResetRequest::None) RegKey::DeleteTree(RegKey::AppPath(), store);
    opts.SetStores(store);
    opts.Reset();
    bool ok = true;
    if (!RegKey::Exists(RegKey::AppPath(), store) && !defaultOptFile.isEmpty() &&
        QFileInfo::exists(defaultOptFile)) {
        if (!DoImportOpts(defaultOptFile, false, store)) {
            // The import is one transaction; this only clears what another writer
            // may have created meanwhile, so the next start tries again.
            RegKey::DeleteTree(RegKey::AppPath(), store);
            ok = false;
        }
    }
    opts.Load();
    return ok;
}
