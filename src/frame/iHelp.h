#pragma once

// Help contexts of the program's own dialogs (commands use their command number).
namespace HelpId {
inline constexpr int GoToFolder = 902;
}  // namespace HelpId

// Opens the user's guide page of a help context.
class iHelp {
public:
    virtual ~iHelp() = default;
    // False (after saying so) when there is no page to show.
    virtual bool Show(int context) = 0;
};
