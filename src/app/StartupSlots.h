#pragma once

#include "corelib/PIDL.h"

#include <QString>

#include <optional>
#include <vector>

// A path the start-up options or the command line named for a panel, made absolute.
// What it means depends on the disk (a file opens its folder with it selected; a word
// with commas may name one path as a whole), and a disk may hang: so the parsers only
// record it, and ResolveStartupPaths applies it off the GUI thread.
struct StartupPath {
    QString whole;        // a word with commas: taken as one left path when it exists
    QString left, right;  // otherwise these pieces, for the left and the right panel
    bool foldersOnly = false;     // only an existing folder counts (the start-up options)
    bool dropLeftSelect = false;  // an id list took the left slot's selection here
};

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
    // In the order given; applied over the slots above by ResolveStartupPaths.
    std::vector<StartupPath> paths;
};
