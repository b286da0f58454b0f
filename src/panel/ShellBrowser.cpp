/*
 * Forwards each request from a hosted view to the panel that owns it, through the BrowserPanel
 * interface. The typed methods mostly pass straight to the panel, and two of them first filter
 * their input. Call is the numbered entry point: it reads the inputs for its code from Args, runs
 * the matching typed method, writes any result back into Args and turns the outcome into a status
 * value.
 */
#include "panel/ShellBrowser.h"

#include <QWidget>

QWidget* KorrinShellBrowser::Window() const { return m_panel->PanelWindow(); }

void KorrinShellBrowser::SetStatusText(const QString& text) {
    // A null QString is dropped, but an empty non-null text is still passed on to the panel.
    if (!text.isNull()) m_panel->ShowStatusText(text);
}

void KorrinShellBrowser::Browse(const PIDL& pidl, unsigned flags) { m_panel->BrowseTo(pidl, flags); }

RegStream* KorrinShellBrowser::ViewStateStream(int mode) { return m_panel->ViewStateStream(mode); }

QWidget* KorrinShellBrowser::ControlWindow(unsigned id) const {
    // Any id other than the two FCW values yields null, not an error status.
    return id == FCW_STATUS ? m_panel->StatusBar() : id == FCW_TOOLBAR ? m_panel->ToolBar() : nullptr;
}

iShellView* KorrinShellBrowser::ActiveView() const { return m_panel->HostedView(); }

void KorrinShellBrowser::ViewActivated() { m_panel->OnViewActivated(); }

void KorrinShellBrowser::ToolbarItemsChanged() { m_panel->RefreshToolbarLater(); }

void KorrinShellBrowser::DefaultCommand() { m_panel->OnDefaultCommand(); }

void KorrinShellBrowser::StateChanged(unsigned change) {
    // Only a selection change reaches the panel; every other change kind is ignored here.
    if (change == CDBOSC_SELCHANGE) m_panel->OnSelectionChanged();
}

bool KorrinShellBrowser::IncludeItem(const Entry& entry, quint32 kinds) { return m_panel->IncludeItem(entry, kinds); }

long KorrinShellBrowser::Call(int code, Args& a) {
    switch (code) {
        case GetWindow:
            a.window = Window();
            return kOk;
        case SetStatusTextSB:
            SetStatusText(a.text);
            return kOk;
        case BrowseObject:
            Browse(a.pidl, a.flags);
            return kOk;  // the panel reports its own failures
        case GetViewStateStream:
            a.stream = ViewStateStream(a.mode);
            // A null stream is reported as a failure, so the caller must not use Args::stream
            // then.
            return a.stream ? kOk : kFail;
        case GetControlWindow:
        // SendControlMsg is answered like GetControlWindow: only the window for the id in flags is
        // looked up, and no message is sent anywhere.
        case SendControlMsg:
            a.window = ControlWindow(a.flags);
            return kOk;
        case QueryActiveShellView:
            // The caller must supply where to write the view; with no hosted view null is written
            // there and the call reports access denied.
            if (!a.viewOut) return kInvalidArg;
            *a.viewOut = ActiveView();
            return *a.viewOut ? kOk : kAccessDenied;
        case OnViewWindowActive:
            ViewActivated();
            return kOk;
        case SetToolbarItems:
            ToolbarItemsChanged();
            return kOk;
        case OnDefaultCommand:
            DefaultCommand();
            return kOk;
        case OnStateChange:
            StateChanged(a.flags);
            return kOk;
        case IncludeObject:
            // A call without an entry counts as included; otherwise kFalse tells the view to leave
            // the item out.
            return !a.entry || IncludeItem(*a.entry, a.flags) ? kOk : kFalse;
        default:
            // ContextSensitiveHelp, the menu merging calls, EnableModelessSB,
            // TranslateAcceleratorSB and unknown codes.
            return kNotImpl;
    }
}
