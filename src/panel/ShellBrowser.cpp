#include "panel/ShellBrowser.h"

#include <QWidget>

long KorrinShellBrowser::Call(int code, Args& a) {
    switch (code) {
        case GetWindow:
            a.window = m_panel->PanelWindow();
            return kOk;
        case SetStatusTextSB:
            if (!a.text.isNull()) m_panel->ShowStatusText(a.text);
            return kOk;
        case BrowseObject:
            m_panel->BrowseTo(a.pidl, a.flags);
            return kOk;  // the panel reports its own failures
        case GetViewStateStream:
            a.stream = m_panel->ViewStateStream(a.mode);
            return a.stream ? kOk : kFail;
        case GetControlWindow:
        case SendControlMsg:
            a.window = a.flags == FCW_STATUS ? m_panel->StatusBar()
                       : a.flags == FCW_TOOLBAR ? m_panel->ToolBar()
                                                : nullptr;
            return kOk;
        case QueryActiveShellView:
            if (!a.viewOut) return kInvalidArg;
            *a.viewOut = m_panel->HostedView();
            return *a.viewOut ? kOk : kAccessDenied;
        case OnViewWindowActive:
            m_panel->OnViewActivated();
            return kOk;
        case SetToolbarItems:
            m_panel->RefreshToolbarLater();
            return kOk;
        case OnDefaultCommand:
            m_panel->OnDefaultCommand();
            return kOk;
        case OnStateChange:
            if (a.flags == CDBOSC_SELCHANGE) m_panel->OnSelectionChanged();
            return kOk;
        case IncludeObject:
            return !a.entry || m_panel->IncludeItem(*a.entry, a.flags) ? kOk : kFalse;
        default:
            // ContextSensitiveHelp, the menu merging calls, EnableModelessSB,
            // TranslateAcceleratorSB and unknown codes.
            return kNotImpl;
    }
}
