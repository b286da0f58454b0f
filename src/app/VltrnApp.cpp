#include "app/VltrnApp.h"

#include "app/AfterExit.h"
#include "app/DlgAnotherInstance.h"
#include "app/LoadOptions.h"
#include "app/RunMarker.h"
#include "app/VltrnCmdLn.h"
#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/OptsFile.h"
#include "corelib/PathUtil.h"
#include "corelib/Policies.h"
#include "corelib/ns/SpecialFolders.h"
#include "corelib/ns/VolumeSource.h"
#include "commands/FileOpCommands.h"
#include "commands/CompareCommands.h"
#include "commands/FilterCommands.h"
#include "frame/CMainFrame.h"
#include "frame/CommandIds.h"
#include "panel/PanelCommands.h"
#include "tools/QuickEditCommands.h"
#include "tools/QuickFindCommands.h"
#include "panel/VltrnSplit.h"

#include <QFile>
#include "platform/DriveTable.h"
#include "platform/InstanceLink.h"
#include "platform/RegKey.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QStyle>
#include <QSysInfo>
#include <QTextStream>
#include <QTimer>
#include <QGuiApplication>
#include <QtEndian>

#include <atomic>
#include <clocale>
#include <functional>

namespace {

VltrnApp* g_app = nullptr;

// How long the start waits for the command line's paths to be looked at before it shows
// the window anyway; a path on a mount that does not answer is gone to when it answers.
constexpr int kStartupPathWaitMs = 1500;

// The crash report is hidden for good through a value of its own, read before the
// options are loaded.
constexpr quint32 kDontShowCrashReport = 4;

QString Utf16LeText(const QByteArray& data) {
    QString s(data.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < s.size(); ++i)
        s[i] = QChar(qFromLittleEndian<quint16>(data.constData() + 2 * i));
    const qsizetype nul = s.indexOf(QChar(0));
    return nul < 0 ? s : s.left(nul);
}

std::optional<PIDL> PathToPidl(const QString& path) {
    if (path.isEmpty() || path.size() > 4096 || !path.startsWith(QLatin1Char('/'))) return std::nullopt;
    return GetPidlOf(RemoveBackSlash(path));
}

}  // namespace

VltrnApp::VltrnApp(Environment env) : m_env(std::move(env)) {
    g_app = this;
    m_lock = std::make_unique<InstanceLock>(m_env.instanceFolder);
    m_anotherInstance = m_lock->IsValid() && m_lock->AnotherInstanceExisted();
    m_slots = StartupSlots();
}

VltrnApp::~VltrnApp() {
    if (m_frame) delete m_frame.data();
    // Every end that reaches here is a normal one, also a start that ended early.
    if (m_marker) m_marker->Finish();
    if (g_app == this) g_app = nullptr;
}

VltrnApp* VltrnApp::Instance() { return g_app; }

QString VltrnApp::InstanceFolder() const { return m_lock->Folder(); }

void VltrnApp::OnFrameDestroyed(CMainFrame* frame) {
    // A second window going leaves the main one in place.
    if (m_frame == frame) m_frame = nullptr;
}

bool VltrnApp::InitInstance() {
    // 1. The user's locale for the C library; the desktop entry stands for the model id.
    std::setlocale(LC_ALL, "");
    QGuiApplication::setDesktopFileName(QStringLiteral("veltrane"));

    // 3. Administrative policies: a file that cannot be read must not lift them, and a
    // preloaded settings file is imported before the options load.
    const Policies& policies = Policies::Get();
    if (policies.LoadError()) {
        MsgFmt(61012, MB_OK | MB_ICONERROR, Policies::MachineFile(), policies.LoadErrorText());
        return false;
    }
    if (const std::optional<QString> preload = policies.GetStr(QStringLiteral("PreloadSettings"));
        preload && !preload->isEmpty()) {
        if (!CheckImportFileFmtValid(*preload, false) || !DoImportOpts(*preload, false)) {
            Msg(61013, MB_OK | MB_ICONERROR);
            return false;
        }
    }

    // 4, 6. The instance socket stands for the registered message and instance object.
    m_server = std::make_unique<InstanceServer>();
    m_server->SetHandler([this](const IpcMessage& m) { return OnInstanceMessage(m); });
    if (m_lock->IsValid()) m_server->Listen(m_lock->Folder());

    // 5. A previous run that did not end normally.
    m_marker = std::make_unique<RunMarker>(m_env.markerFolder.isEmpty() ? RunMarker::DefaultFolder()
                                                                         : m_env.markerFolder);
    ResetRequest reset = ResetRequest::None;
    bool hideCrashReports = false;
    if (m_marker->CollectAbnormalEnds()) {
        RegKey key;
        quint32 hidden = 0;
        if (key.Open(RegKey::AppPath() + QStringLiteral("\\Settings")))
            hidden = key.GetDword(QStringLiteral("DontShowAgain"), 0);
        key.Close();
        const int answer = MsgEx(61009, MB_YESNOCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2,
                                 hidden, kDontShowCrashReport);
        if (answer == IDCANCEL) return false;
        if (answer == IDYES) reset = ResetRequest::Reset;
        hideCrashReports = (hidden & kDontShowCrashReport) != 0;
    }
    m_marker->Begin();

    // 10. The options.
    const QString defaultOpt = m_env.defaultOptFile.isEmpty()
                                   ? GetSatellitePath(QStringLiteral("Default.opt"))
                                   : m_env.defaultOptFile;
    LoadOptionsAtStart(m_opts, reset, defaultOpt);
    // Kept in the options, so that it survives the reset it may have come with.
    if (hideCrashReports) m_opts.v.DontShowAgain |= kDontShowCrashReport;

    // 11. Another window exists: ask, or do what was chosen before.
    if (m_anotherInstance && !HandleAnotherInstance()) return false;

    // 14. No zip folders here: the panels never open a zip's menu themselves.
    m_opts.SetBit(AppOpts::kOwnZipContextMenu, false);

    // 15. Root paths the administrator restricts the panels to must exist.
    if (const int rootMsg = policies.StartupRootCheck()) {
        Msg(unsigned(rootMsg), MB_OK | MB_ICONERROR);
        return false;
    }

    // The drive table stands for drive letters; the namespace's Computer reads a copy.
    // Mount table, sysfs and /dev/disk never hang, so this may run here.
    m_drives = std::make_unique<DriveTable>();
    m_volumes = std::make_shared<VolumeList>();
    SetVolumeSource(m_volumes);
    ReloadNsContext();
    RefreshDrives();
    m_mountWatcher = new MountWatcher(this);
    connect(m_mountWatcher, &MountWatcher::changed, this, &VltrnApp::RefreshDrives);

    // 17, 18. Start-up options, then the command line, which overrides them.
    ApplyStartupOptions(m_slots, m_opts.IsOn(AppOpts::kUseStartupWnd), m_opts.v.StartupWnd,
                        m_opts.IsOn(AppOpts::kNavigateToStartupFolders), m_opts.v.StartupFolder1,
                        m_opts.v.StartupFolder2);
    VltrnCmdLn(m_slots).Parse(m_env.args, m_env.workingDir);
    if (!m_slots.paths.empty()) {
        QEventLoop wait;
        m_startupWait = &wait;
        ResolveSlotPaths();
        if (!m_slots.paths.empty()) {
            QTimer::singleShot(kStartupPathWaitMs, &wait, &QEventLoop::quit);
            wait.exec(QEventLoop::ExcludeUserInputEvents);
        }
        m_startupWait = nullptr;
    }

    // 21. The main frame; its initial update makes it ready.
    m_frame = new CMainFrame(*this, m_opts);
    m_frame->InitialUpdate();
    auto* panels = new VltrnSplit(m_frame, m_help, m_frame, int(m_opts.v.MRVF_HistSize));
    m_frame->setCentralWidget(panels);
    m_frame->SetHandler(Cmd::RefreshAll,
                        [this, panels] { panels->RefreshAll(int(m_opts.v.MRVF_HistSize)); });
    connect(this, &VltrnApp::drivesChanged, panels, &VltrnSplit::VolumesChanged);
    new FileOpCommands(m_frame, panels, &m_opts, m_help, nullptr, m_frame);
    new FilterCommands(m_frame, panels, &m_opts, [this](int context) { m_help.Show(context); }, m_frame);
    auto* editors =
        new QuickEditCommands(m_frame, panels, m_opts, [this](int context) { m_help.Show(context); }, m_frame);
    new QuickFindCommands(m_frame, panels, m_opts, editors, [this](int context) { m_help.Show(context); }, m_frame);
    new CompareCommands(m_frame, panels, &m_opts, [this](int context) { m_help.Show(context); }, m_frame);
    m_frame->SetHandler(Cmd::TogglePaneFlag, [this] {
        m_opts.pane.SetBit(PaneOpts::kToggleFlag, !m_opts.pane.IsOn(PaneOpts::kToggleFlag));
        m_frame->ApplyOptions();
    });
    connect(this, &VltrnApp::navigatePending, panels, [this, panels] {
        if (const std::optional<PIDL> to = TakePendingNavigation())
            panels->Active()->Navigate(*to, ViewFrame::SBSP_ABSOLUTE, true, true);
    });
    connect(this, &VltrnApp::slotsHandedOver, panels, [this, panels] {
        const auto go = [](ViewFrame* panel, const std::optional<PIDL>& folder, const QString& select) {
            if (!folder) return;
            if (!select.isEmpty()) panel->SetPendingSelection(QFile::encodeName(select));
            panel->Navigate(*folder, ViewFrame::SBSP_ABSOLUTE, true, true);
        };
        go(panels->Panel(0), m_slots.left, m_slots.leftSelect);
        go(panels->Panel(1), m_slots.right, m_slots.rightSelect);
        go(panels->Active(), m_slots.unassigned, m_slots.leftSelect);
    });
    ViewOptions view;
    view.quickRename = m_opts.pane.IsOn(PaneOpts::kQuickRename);
    view.singleClick = m_opts.pane.IsOn(PaneOpts::kSingleClick);
    view.fullRowSelect = m_opts.pane.IsOn(PaneOpts::kFullRowSelect);
    view.gridLines = m_opts.pane.IsOn(PaneOpts::kGridLines);
    view.contextMenu = !Policies::Get().IsOn(QStringLiteral("DisableShellCxtMenu"));
    view.folderBarAutoresize = !m_opts.IsOn(AppOpts::kNoFolderBarAutoresize);
    panels->SetViewOptions(view);
    panels->SetNumberedMenus(m_opts.opts3.IsOn(AppOpts3::kNumberedMenus));
    panels->SetTabOptions(m_opts.opts3.IsOn(AppOpts3::kTabsDisabled), m_opts.opts3.IsOn(AppOpts3::kAlwaysShowTabs));
    for (const int bit : {int(AppOpts3::kTabsDisabled), int(AppOpts3::kAlwaysShowTabs)}) {
        const int id = bit == AppOpts3::kTabsDisabled ? Cmd::DisableTabs : Cmd::AlwaysShowTabs;
        m_frame->SetHandler(id, [this, panels, bit] {
            m_opts.opts3.SetBit(bit, !m_opts.opts3.IsOn(bit));
            panels->SetTabOptions(m_opts.opts3.IsOn(AppOpts3::kTabsDisabled), m_opts.opts3.IsOn(AppOpts3::kAlwaysShowTabs));
        });
    }
    m_frame->SetUpdateHandler(Cmd::AlwaysShowTabs,
                              [this](CmdUI& ui) { ui.checked = m_opts.opts3.IsOn(AppOpts3::kAlwaysShowTabs); });
    panels->SetClearHistoryOnExit(m_opts.opts2.IsOn(AppOpts2::kClearHistoryOnExit));
    panels->Commands().SetGoToHidden(&m_opts.v.HideGoToFolders, [this] { m_opts.Store(); });
    const std::optional<PIDL> left = m_slots.left ? m_slots.left : m_slots.unassigned;
    // The split as it was; a folder given for a panel makes the left one active.
    FrameOpts& fo = m_frame->Opts();
    if (left || m_slots.right) fo.SetBit(FrameOpts::kRightActive, false);
    const VltrnSplit::Layout layout = VltrnSplit::LayoutOf(fo);
    panels->Start(left, QFile::encodeName(m_slots.leftSelect), m_slots.right, QFile::encodeName(m_slots.rightSelect),
                  layout.activeSide);
    panels->ApplyLayout(layout);
    panels->SetAppearance(fo.v.TextColor, fo.v.BkgColor, fo.v.Font);
    m_started = true;
    ApplyShowMode(m_slots.showMode);
    BringToFront();
    return true;
}

bool VltrnApp::HandleAnotherInstance() {
    if (!m_opts.IsOn(AppOpts::kNoAnotherInstancePrompt)) {
        DlgAnotherInstance dlg(m_opts.IsOn(AppOpts::kUseExistingWindow));
        if (dlg.exec() != QDialog::Accepted) return false;
        DlgAnotherInstance::Apply(m_opts, dlg.Result());
        m_opts.Store();
        BroadcastOptionsChanged();
    }
    if (!m_opts.IsOn(AppOpts::kUseExistingWindow)) return true;

    // Switch to the existing window: hand the command line over and end. When no
    // running window answers (it is closing, or hung), open a window here instead of
    // losing what the user asked for.
    const std::optional<QString> running =
        InstanceClient::FindRunningInstance(m_lock->Folder(), kPresenceValue, 3000);
    if (!running) return true;
    if (!IsCommandLineEmpty(m_env.args)) {
        IpcMessage m;
        m.kind = IpcMessage::CopyData;
        m.code = 5;
        m.data = EncodeHandOver(m_env.args, m_env.workingDir);
        if (!InstanceClient::Send(*running, m, 5000)) return true;
    }
    IpcMessage activate;
    activate.kind = IpcMessage::QuorvaneMsg;
    activate.code = kQmActivate;
    activate.lParam = 4;
    InstanceClient::Send(*running, activate, 3000);
    return false;
}

int VltrnApp::ExitInstance() {
    // 2. Only options that were read are written back.
    if (m_opts.IsLoaded() && m_started && !m_opts.Store())
        MsgFmt(61003, MB_OK | MB_ICONERROR, RegStore::User().LastError());
    if (m_frame) delete m_frame.data();
    // 6. The restart request runs last, after everything was stored.
    if (!m_restart.isEmpty()) {
        const QString request = m_restart;
        m_restart.clear();
        m_server.reset();
        AfterExit::Launch(request, QCoreApplication::applicationPid());
    }
    return 0;
}

void VltrnApp::RefreshDrives() {
    m_drives->RefreshFromSystem();
    m_volumes->Set(m_drives->Drives(), m_drives->MountPoints());
    Q_EMIT drivesChanged();
}

std::optional<PIDL> VltrnApp::TakePendingNavigation() {
    std::optional<PIDL> p = std::move(m_pending);
    m_pending.reset();
    return p;
}

// Runs blocking work in the background while the GUI keeps painting and answering. It
// talks to other processes over sockets, never to a file system: the pool will do.
static bool RunWhileResponsive(const std::function<bool()>& work) {
    bool result = false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Executor::Current().RunAndWait(QStringLiteral("close other instances"), Executor::Lane::Pool,
                                   [&] { result = work(); });
    QApplication::restoreOverrideCursor();
    return result;
}

bool VltrnApp::RequestRestart(const QString& command, bool closeOthers) {
    if (AfterExit::Parse(command).kind == AfterExit::Request::Invalid) return false;
    while (closeOthers && !RunWhileResponsive([this] { return CloseOtherInstances(); })) {
        if (Msg(2035, MB_RETRYCANCEL | MB_ICONEXCLAMATION) != IDRETRY) return false;
    }
    m_restart = command;
    if (m_frame)
        QMetaObject::invokeMethod(m_frame, "close", Qt::QueuedConnection);
    return true;
}

bool VltrnApp::CloseOtherInstances() {
    bool allClosed = true;
    for (const QString& sock : InstanceClient::LiveSockets(m_lock->Folder())) {
        IpcMessage alive{IpcMessage::QuorvaneMsg, kQmAlive, kProductNumber, {}};
        if (InstanceClient::Send(sock, alive, 1000).value_or(0) == 0) continue;
        IpcMessage may{IpcMessage::QuorvaneMsg, kQmMayClose, kProductNumber, {}};
        if (InstanceClient::Send(sock, may, 5000).value_or(0) == 0) {
            allClosed = false;
            continue;
        }
        IpcMessage close{IpcMessage::QuorvaneMsg, kQmClose, kProductNumber, {}};
        InstanceClient::Send(sock, close, 1000);
    }
    // The closed instances need a moment to end; the after-exit step waits for them.
    return allClosed;
}

void VltrnApp::BroadcastOptionsChanged() {
    IpcMessage m{IpcMessage::VltrnMsg, kMsgOptionsChanged, 0, {}};
    InstanceClient::Broadcast(m_lock->Folder(), m, 5000);
}

qint64 VltrnApp::OnInstanceMessage(const IpcMessage& msg) {
    Q_EMIT messageReceived(int(msg.kind), msg.code);
    switch (msg.kind) {
        case IpcMessage::CopyData: {
            m_pending.reset();
            switch (msg.code) {
                case 1:  // a path in the local 8-bit encoding
                    m_pending = PathToPidl(QString::fromLocal8Bit(msg.data.split('\0').front()));
                    break;
                case 3:  // an id list
                    m_pending = PIDL::Deserialize(msg.data);
                    break;
                case 4:  // a command line in the local 8-bit encoding
                case 5: {
                    std::optional<QStringList> words;
                    if (msg.code == 5) {
                        words = DecodeHandOver(msg.data);
                    } else {
                        QStringList w;
                        for (const QByteArray& part : msg.data.split('\0'))
                            if (!part.isEmpty()) w.append(QString::fromLocal8Bit(part));
                        words = w;
                    }
                    if (words) ApplyHandedOverLine(*words);
                    break;
                }
                default:  // 0, 2 and anything above 5: a path
                    if (msg.data.size() % 2 == 0) m_pending = PathToPidl(Utf16LeText(msg.data));
                    break;
            }
            return 1;
        }
        case IpcMessage::VltrnMsg:
            switch (msg.code) {
                case kMsgProductId:
                    return kProductNumber;
                case kMsgFavoritesChanged:
                    Q_EMIT favoritesChanged();
                    return 0;
                case kMsgOptionsChanged:
                    m_opts.Reset();
                    m_opts.Load();
                    if (m_frame) m_frame->ApplyOptions();
                    Q_EMIT optionsReloaded();
                    return 0;
                case kMsgPresence:
                    return kPresenceValue;
                case kMsgNavigatePending:
                    if (!m_pending) return 0;
                    Q_EMIT navigatePending();
                    ApplyShowMode(0);
                    BringToFront();
                    m_pending.reset();
                    return 1;
                default:
                    return 0;
            }
        case IpcMessage::QuorvaneMsg:
            switch (msg.code) {
                case kQmClose:
                    if (msg.lParam != kProductNumber) return 0;
                    if (m_frame) QMetaObject::invokeMethod(m_frame, "close", Qt::QueuedConnection);
                    return 1;
                case kQmActivate:
                    if (msg.lParam != 4) return 0;
                    BringToFront();
                    return 1;
                case kQmMayClose:
                    if (msg.lParam != kProductNumber) return 0;
                    return m_frame && m_frame->CanClose() ? 1 : 0;
                case kQmAlive:
                    return msg.lParam == kProductNumber ? 1 : 0;
                case kQmToForeground:
                    BringToFront();
                    return 1;
                default:
                    return 0;
            }
    }
    return 0;
}

void VltrnApp::ApplyHandedOverLine(const QStringList& words) {
    // Only what this line says: the start's own folders were taken long ago.
    m_slots = StartupSlots{};
    MyKvCmdLine(m_slots).Parse(words);
    ApplyShowMode(m_slots.showMode);
    if (m_slots.showMode == 0) BringToFront();
    ResolveSlotPaths();
}

// Whether a path is a file or a folder is asked on a MayHang thread: a path on a mount
// that does not answer must not freeze the window. The answer fills the slots, unless a
// newer line came meanwhile.
void VltrnApp::ResolveSlotPaths() {
    const quint64 generation = ++m_slotsGeneration;
    if (m_slots.paths.empty()) {
        SlotPathsResolved();
        return;
    }
    const PathProbe probe = m_env.probe ? m_env.probe : PathProbe(&ProbePath);
    const Executor::Handle task = Executor::Current().Run(
        QStringLiteral("look at the command line's paths"), Executor::Lane::MayHang,
        [slots = m_slots, probe](const Executor::Task&) mutable {
            ResolveStartupPaths(slots, probe);
            return slots;
        },
        this, [this, generation](StartupSlots slots) {
            if (generation != m_slotsGeneration) return;
            m_slots = std::move(slots);
            SlotPathsResolved();
        });
    if (!task) {
        m_slots.paths.clear();
        MsgText(task.Error(), MB_OK | MB_ICONERROR, m_frame);
    }
}

void VltrnApp::SlotPathsResolved() {
    if (m_startupWait)
        m_startupWait->quit();
    else
        Q_EMIT slotsHandedOver();
}

void VltrnApp::ApplyShowMode(int mode) {
    if (!m_frame) return;
    switch (mode) {
        case 1:
            m_frame->showMinimized();
            break;
        case 2:
            m_frame->showMaximized();
            break;
        case 3:
            // Iconizing to the notification area comes with the tray; until then minimize.
            m_frame->showMinimized();
            break;
        default:
            if (m_frame->isMinimized())
                m_frame->showNormal();
            else
                m_frame->show();
            break;
    }
}

void VltrnApp::BringToFront() {
    if (!m_frame) return;
    if (m_frame->isMinimized()) m_frame->showNormal();
    m_frame->show();
    m_frame->raise();
    m_frame->activateWindow();
}

// ---- application commands ---------------------------------------------------------

QString VltrnApp::SystemInformationText() {
    QString text;
    QTextStream out(&text);
    out << "Veltrane " << QCoreApplication::applicationVersion() << "\n";
    out << "Qt " << qVersion() << "\n";
    out << "System: " << QSysInfo::prettyProductName() << " (" << QSysInfo::kernelType() << ' '
        << QSysInfo::kernelVersion() << ", " << QSysInfo::currentCpuArchitecture() << ")\n";
    out << "Display: " << QGuiApplication::platformName() << "\n";
    out << "Settings: " << RegStore::User().DbPath() << "\n";
    out << "Help pages: " << HelpPages::HelpFolder() << "\n";
    return text;
}

void VltrnApp::ShowAbout(QWidget* parent) {
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("AboutDlg"));
    dlg.setWindowTitle(QStringLiteral("About Veltrane"));
    auto* layout = new QGridLayout(&dlg);
    auto* icon = new QLabel(&dlg);
    const QIcon appIcon = QApplication::windowIcon();
    icon->setPixmap((appIcon.isNull() ? dlg.style()->standardIcon(QStyle::SP_MessageBoxInformation) : appIcon).pixmap(48, 48));
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    auto* text = new QLabel(QStringLiteral("<b>Veltrane</b> %1<br>A two-panel file manager.<br>&copy; Quorvane")
                                .arg(QCoreApplication::applicationVersion().toHtmlEscaped()),
                            &dlg);
    text->setTextFormat(Qt::RichText);
    layout->addWidget(text, 0, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    layout->addWidget(buttons, 1, 0, 1, 2);
    // Window managers cut a title that is wider than the window: leave it room.
    const int titleRoom = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(dlg.windowTitle());
    // Nothing in it grows: fixed, so that no resize handle suggests otherwise.
    dlg.setFixedSize(std::max(dlg.sizeHint().width(), titleRoom + 160), dlg.sizeHint().height());
    dlg.exec();
}

bool VltrnApp::OnCommand(int id) {
    QWidget* parent = m_frame;
    switch (id) {
        case Cmd::About:
            ShowAbout(parent);
            return true;
        case Cmd::SystemInfo:
            QMessageBox::information(parent, QStringLiteral("System Information"), SystemInformationText());
            return true;
        case Cmd::CheckForUpdates:
            Msg(61011, MB_OK | MB_ICONINFORMATION, parent);
            return true;
        case Cmd::HelpFinder:
        case Cmd::UsersGuide:
            m_help.Show(HelpPages::kMainWindow);
            return true;
        default:
            return false;
    }
}
