#pragma once

#include "corelib/PIDL.h"

#include <QString>

class iShellView;
class QWidget;
class RegStream;
struct Entry;

// What the panel that hosts a view does for it. One per panel, so every call is
// answered for the panel that owns the calling view.
class BrowserPanel {
public:
    virtual ~BrowserPanel() = default;
    virtual QWidget* PanelWindow() = 0;
    virtual void ShowStatusText(const QString& text) = 0;
    // Navigate with activation and a history entry; the panel reports its own failures.
    virtual void BrowseTo(const PIDL& pidl, unsigned flags) = 0;
    virtual RegStream* ViewStateStream(int mode) = 0;  // null: none
    virtual QWidget* StatusBar() = 0;
    virtual QWidget* ToolBar() = 0;
    virtual iShellView* HostedView() = 0;
    // The view got the focus: the panel activates itself (or the view, when active).
    virtual void OnViewActivated() = 0;
    virtual void RefreshToolbarLater() = 0;
    // Enter or a double click: the panel opens its selection (Cmd::OpenSelection), when it is
    // or may become the active panel; otherwise nothing happens.
    virtual void OnDefaultCommand() = 0;
    virtual void OnSelectionChanged() = 0;
    // Whether the view lists an item; kinds: its ShellObjFilter::ItemWord.
    virtual bool IncludeItem(const Entry& e, quint32 kinds) = 0;
    // View commands the view does not carry out itself (delete, paste, undo, move to,
    // copy to, and the ones later features add).
    virtual void OnViewCommand(int command) = 0;
};

// The view's browser. The program's views call its typed methods; the numbered calls
// (Call) are the message-based form other parts speak, and each goes to the method of
// the same name.
class KorrinShellBrowser {
public:
    enum Code {
        GetWindow = 1, ContextSensitiveHelp, InsertMenusSB, SetMenuSB, RemoveMenusSB,
        SetStatusTextSB, EnableModelessSB, TranslateAcceleratorSB, BrowseObject,
        GetViewStateStream, GetControlWindow, SendControlMsg, QueryActiveShellView,
        OnViewWindowActive, SetToolbarItems,
        OnDefaultCommand = 51, OnStateChange, IncludeObject,
    };
    enum : long {
        kOk = 0, kFalse = 1,
        kNotImpl = long(0x80004001), kFail = long(0x80004005),
        kAccessDenied = long(0x80070005), kInvalidArg = long(0x80070057),
    };
    enum { FCW_STATUS = 1, FCW_TOOLBAR = 2 };
    enum { CDBOSC_SELCHANGE = 2 };

    // In and out values of one call; which are read or filled depends on the code.
    struct Args {
        QString text;            // SetStatusTextSB
        PIDL pidl;               // BrowseObject
        unsigned flags = 0;      // BrowseObject flags; GetControlWindow id; OnStateChange change;
                                 // IncludeObject: the item's kinds
        int mode = 0;            // GetViewStateStream
        const iShellView* view = nullptr;  // the calling view
        const Entry* entry = nullptr;      // IncludeObject
        iShellView** viewOut = nullptr;    // QueryActiveShellView
        QWidget* window = nullptr;         // GetWindow, GetControlWindow
        RegStream* stream = nullptr;       // GetViewStateStream
    };

    explicit KorrinShellBrowser(BrowserPanel* panel) : m_panel(panel) {}
    BrowserPanel* Panel() const { return m_panel; }

    long Call(int code, Args& args);

    QWidget* Window() const;
    // A null text is no text: the status bar keeps what it shows.
    void SetStatusText(const QString& text);
    // The panel reports its own failures.
    void Browse(const PIDL& pidl, unsigned flags);
    // Mode 0 reads, any other writes; null when there is no stream.
    RegStream* ViewStateStream(int mode);
    // FCW_STATUS or FCW_TOOLBAR; null for anything else.
    QWidget* ControlWindow(unsigned id) const;
    iShellView* ActiveView() const;
    void ViewActivated();
    void ToolbarItemsChanged();
    // Enter or a double click in the view.
    void DefaultCommand();
    // change: CDBOSC_SELCHANGE and the other kinds of change the view reports.
    void StateChanged(unsigned change);
    bool IncludeItem(const Entry& entry, quint32 kinds);

private:
    BrowserPanel* m_panel;
};
