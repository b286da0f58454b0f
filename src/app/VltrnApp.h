#pragma once

#include "app/AppOpts.h"
#include "app/HelpPages.h"
#include "app/StartupSlots.h"
#include "app/VltrnCmdLn.h"
#include "corelib/PIDL.h"
#include "frame/iFrameOwner.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <optional>

class CMainFrame;
class QEventLoop;
class DriveTable;
class InstanceLock;
class MountWatcher;
class VolumeList;
class InstanceServer;
class RunMarker;
struct IpcMessage;

// What exists once per process: the option records, single-instance detection, the
// command line and the start-up folder slots it fills, the restart request and the
// help lookup. It creates the main frame and answers the other instances.
class VltrnApp : public QObject, public iFrameOwner {
    Q_OBJECT
public:
    // Answer to the presence check of other instances.
    static constexpr quint32 kPresenceValue = 0x564C5452;
    // The 16-bit product number that close and alive requests must carry.
    static constexpr qint64 kProductNumber = 0x5654;
    // VltrnMsg codes.
    enum : quint32 {
        kMsgProductId = 1,
        kMsgFavoritesChanged = 2,
        kMsgOptionsChanged = 3,
        kMsgPresence = 11,
        kMsgNavigatePending = 12,
    };
    // QuorvaneMessage codes.
    enum : quint32 {
        kQmClose = 1,
        kQmActivate = 3,
        kQmMayClose = 13,
        kQmAlive = 14,
        kQmToForeground = 32,
    };

    struct Environment {
        QStringList args;          // the argument words, without the program name
        QString workingDir;        // the folder the process was started in
        QString instanceFolder;    // empty: the per-user default
        QString markerFolder;      // empty: the default
        QString defaultOptFile;    // empty: "Default.opt" beside the program
        PathProbe probe;           // what a command-line path is; empty: ProbePath
    };

    // Construction: the option records, the single-instance lock, cleared slots.
    explicit VltrnApp(Environment env);
    ~VltrnApp() override;

    static VltrnApp* Instance();

    // The start. False when it ends early (nothing is stored then); the process then
    // exits without a main window.
    bool InitInstance();
    // The exit: stores the options when they were loaded and runs a restart request.
    int ExitInstance();

    AppOpts& Opts() { return m_opts; }
    bool AnotherInstanceExisted() const { return m_anotherInstance; }
    CMainFrame* MainFrame() const { return m_frame; }
    StartupSlots& Slots() { return m_slots; }
    // The volumes, with their drive letters; refreshed when something is mounted.
    DriveTable& Drives() { return *m_drives; }
    HelpPages& Help() { return m_help; }
    QString InstanceFolder() const;

    // The navigation handed over by another start, waiting for "navigate pending".
    const std::optional<PIDL>& PendingNavigation() const { return m_pending; }
    std::optional<PIDL> TakePendingNavigation();

    // Restart. The command runs after the process ends: "Restart", "LoadOptions <file>"
    // or "StoreOptions <file>". closeOthers first asks the other instances to close.
    bool RequestRestart(const QString& command, bool closeOthers);
    QString RestartRequest() const { return m_restart; }
    // iFrameOwner
    void OnCloseRefused() override { m_restart.clear(); }
    bool RestartPending() const override { return !m_restart.isEmpty(); }
    void OptionsChanged() override {
        m_opts.Store();
        BroadcastOptionsChanged();
    }
    void ShowHelp(int context) override { m_help.Show(context); }
    void OnFrameDestroyed(CMainFrame* frame) override;

    // Answers a message from another instance (also used in-process).
    qint64 OnInstanceMessage(const IpcMessage& msg);

    // Tells every other instance that the options changed.
    void BroadcastOptionsChanged();

    // The application's own commands: About, System Information, Check for updates, help.
    bool OnCommand(int id) override;
    // The facts the System Information window shows.
    static QString SystemInformationText();
    // The About box, wide enough for its title.
    static void ShowAbout(QWidget* parent);

Q_SIGNALS:
    // Something was mounted or unmounted; the drive table is up to date.
    void drivesChanged();
    // Every message taken from another instance, before it is acted on.
    void messageReceived(int kind, quint32 code);
    void optionsReloaded();
    void favoritesChanged();
    // A handed-over command line filled the slots; the panels take them. Also for the
    // start's own command line when its paths answered only after the window showed.
    void slotsHandedOver();
    void navigatePending();

private:
    bool ReportPreviousCrash();
    bool HandleAnotherInstance();
    void ApplyHandedOverLine(const QStringList& words);
    void ResolveSlotPaths();
    void SlotPathsResolved();
    void RefreshDrives();
    void ApplyShowMode(int mode);
    void BringToFront();
    // Asks the other instances to close (blocking: runs off the GUI thread).
    bool CloseOtherInstances();

    Environment m_env;
    AppOpts m_opts;
    std::unique_ptr<InstanceLock> m_lock;
    std::unique_ptr<InstanceServer> m_server;
    std::unique_ptr<RunMarker> m_marker;
    std::unique_ptr<DriveTable> m_drives;
    std::shared_ptr<VolumeList> m_volumes;
    MountWatcher* m_mountWatcher = nullptr;
    bool m_anotherInstance = false;
    StartupSlots m_slots;
    quint64 m_slotsGeneration = 0;  // the last line whose paths are being looked at
    QEventLoop* m_startupWait = nullptr;
    std::optional<PIDL> m_pending;
    QString m_restart;
    HelpPages m_help;
    QPointer<CMainFrame> m_frame;
    bool m_started = false;
};
