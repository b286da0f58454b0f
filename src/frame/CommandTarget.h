#pragma once

#include "frame/CommandIds.h"

#include <QString>

#include <optional>
#include <vector>

class QMenu;

// What an update handler decides for one command's menu item or button.
struct CmdUI {
    int id = 0;
    bool enabled = true;
    std::optional<bool> checked;
    std::optional<QString> text;
};

// A receiver of commands on the routing chain: the command bar, a panel, a tool
// window, the main frame, the application.
class CommandTarget {
public:
    virtual ~CommandTarget() = default;
    // True when the command was handled here; routing stops then.
    virtual bool OnCommand(int id) = 0;
    // True when this target has an update rule for the command (and applied it).
    virtual bool OnUpdateCommand(CmdUI& ui) {
        (void)ui;
        return false;
    }
    // The items of a submenu made each time it opens, named by the command number of
    // its first item in the menu table; true when this target makes it.
    virtual bool FillDynamicMenu(int first, std::vector<CmdUI>& items) {
        (void)first;
        (void)items;
        return false;
    }
    // The menu a toolbar's drop-down button opens (the back and forward lists, the
    // history, the view modes), named by its command; true when this target made it.
    virtual bool FillDropDownMenu(QMenu* menu, int command) {
        (void)menu;
        (void)command;
        return false;
    }
};
