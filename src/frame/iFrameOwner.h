#pragma once

#include "frame/CommandTarget.h"

class CMainFrame;

// The program that made a main window: the last receiver on the window's routing chain,
// and told what becomes of the window.
class iFrameOwner : public CommandTarget {
public:
    // The window is going; it is no longer there to be told anything.
    virtual void OnFrameDestroyed(CMainFrame* frame) = 0;
    // The window refused to close: a restart that waited for it must not stay armed.
    virtual void OnCloseRefused() = 0;
    // A restart waits for the close: the exit question is not asked then.
    virtual bool RestartPending() const = 0;
    // The window changed the program's options (already in the AppOpts it was given):
    // they are stored and every other window hears of it.
    virtual void OptionsChanged() = 0;
    // Opens the user's guide page of a help context.
    virtual void ShowHelp(int context) = 0;
};
