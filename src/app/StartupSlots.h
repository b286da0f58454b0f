#pragma once

#include "corelib/PIDL.h"

#include <QString>

#include <optional>

// Where the panels start and how the window shows, gathered from the start-up options
// and the command line. An unset slot leaves the panel's own choice; an empty PIDL is
// the Desktop, a valid target, hence optional.
struct StartupSlots {
    std::optional<PIDL> unassigned;  // shares leftSelect with the left slot
    std::optional<PIDL> left;
    std::optional<PIDL> right;
    QString leftSelect, rightSelect;  // item to select in the start folder
    int showMode = 0;                 // 0 normal, 1 minimized, 2 maximized, 3 iconized
    bool showSplash = true;
};
