#pragma once

#include <QMutex>
#include <QPointer>
#include <QWidget>

#include <vector>

// The program's top-level windows (the main window and its tool windows), most
// recently activated first. Guarded by its own lock: routing, idle updates and window
// cycling walk it while windows come and go.
class WindowList {
public:
    // Puts a window at the head (on activation); adds it when new.
    void MoveToHead(QWidget* w);
    void Remove(QWidget* w);
    // The live windows in list order; dead entries are dropped on the way.
    std::vector<QWidget*> Windows();
    int Count();

    // Ctrl+Tab cycling. Begin starts at the head; each Step moves to the next live
    // window (backwards with Shift), activating it, or its modal pop-up when it is
    // disabled; coming back round to where the walk started activates nothing. End
    // moves the window chosen last to the head.
    void BeginCycle();
    QWidget* Step(bool backwards);
    void EndCycle();
    bool IsCycling() const { return m_cycling; }

private:
    void Prune();

    QMutex m_mutex;
    std::vector<QPointer<QWidget>> m_windows;
    bool m_cycling = false;
    QPointer<QWidget> m_current;  // chosen last while cycling
};
