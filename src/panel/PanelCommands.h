#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class CJumpCB;
class CMainFrame;
class VltrnSplit;
class iHelp;

// The main window's commands on the panel pair: refresh, split and swap, stepping
// through items, Go to and Jump, the panels' font and colours. Registered with the
// frame when there is one; without a frame (tests) they are called directly.
class PanelCommands : public QObject {
    Q_OBJECT
public:
    PanelCommands(CMainFrame* frame, VltrnSplit& pair, iHelp& help, QObject* parent = nullptr);

    // Go to: the dialog, then the folder in the active panel or the file opened.
    void GoTo();
    // A typed path: a folder goes to the active panel, anything else is opened.
    void GoToOrOpen(const QString& text);
    // Jump: the box over the active panel's title.
    void OpenJump();
    // Goes where a Jump text says; done(false) when there is no such folder, and then
    // nothing about the panel has changed.
    void Jump(const QString& text, std::function<void(bool)> done);
    // Cmd::FontSystem..Cmd::BkgColorCustom: the choice stored in the frame's options and
    // shown by both panels.
    void Appearance(int command);
    // Where the Go to dialog keeps the folders the user hid, and how they are kept.
    void SetGoToHidden(QList<quint32>* hidden, std::function<void()> store) {
        m_goToHidden = hidden;
        m_storeGoToHidden = std::move(store);
    }

private:
    void Register();

    CMainFrame* m_frame;
    VltrnSplit& m_pair;
    iHelp& m_help;
    QList<quint32>* m_goToHidden = nullptr;
    QList<quint32> m_ownGoToHidden;
    std::function<void()> m_storeGoToHidden;
    QPointer<CJumpCB> m_jump;
};
