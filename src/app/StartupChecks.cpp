#include "app/StartupChecks.h"

#include "corelib/Msg.h"
#include "platform/RegStore.h"

// Shows at most one warning: a store that did not open takes precedence over one whose damaged
// database was moved aside.
void ReportSettingsStoreState(const RegStore& store) {
    if (!store.IsOpen())
        MsgFmt(61004, MB_OK | MB_ICONEXCLAMATION, store.DbPath());
    else if (!store.MovedAsidePath().isEmpty())
        MsgFmt(61001, MB_OK | MB_ICONEXCLAMATION, store.MovedAsidePath());
}
