#pragma once

#include "app/AppOpts.h"
#include "frame/CMainFrame.h"
#include "frame/iFrameOwner.h"

#include <QList>

// Stands for the program around a main window: records the commands that reach the end
// of the routing chain (handling those it is given) and what it is told.
class StubFrameOwner final : public iFrameOwner {
public:
    QList<int> reached;
    QList<int> handles;
    bool restartPending = false;
    int closeRefusals = 0;
    CMainFrame* destroyed = nullptr;

    bool OnCommand(int id) override {
        reached.append(id);
        return handles.contains(id);
    }
    void OnFrameDestroyed(CMainFrame* frame) override { destroyed = frame; }
    void OnCloseRefused() override {
        ++closeRefusals;
        restartPending = false;
    }
    bool RestartPending() const override { return restartPending; }
    void OptionsChanged() override { ++optionsChanged; }
    void ShowHelp(int context) override { help.append(context); }
    int optionsChanged = 0;
    QList<int> help;
};

// A main window for tests: a stub owner and default options.
struct StubFrame {
    StubFrameOwner owner;
    AppOpts opts;
    CMainFrame frame{owner, opts};
};
