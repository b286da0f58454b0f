#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct NsContext;
class Policies;

// Copy, move, rename, delete and wipe of the items of one folder.
//
// Paths and names are bytes (a name need not be valid text). The work runs on the
// caller's thread: a worker for everything that may take long (see FileOpJob). It asks
// the user through a FileOpAsk and reports through a FileOpProgress, both called on
// that thread.
//
// The hooks (FileOpHooks) may be called on several threads at once: a copy hands the
// files of the folders it makes to a few helper threads. The ask service and the
// progress are called on the operation's thread only.
//
// What it promises: a file is written under a temporary name in its target folder and
// renamed into place only when complete, so cancel, errors and a full disk leave no half
// file under a real name; an existing item is replaced only after the user said so, and
// stays until its replacement is complete; a source is removed (move across file
// systems) only after its copy is complete and on disk; links are never followed.

// The operation kinds; the numbers are the ones the records are written against.
enum class FileOp : int {
    None = 0,
    Copy = 1,
    Move = 2,
    Rename = 3,
    Delete = 4,
    Split = 5,
    Merge = 6,
    Sync = 7,
    Wipe1 = 8,  // wipe with 1 pass
    Wipe3 = 9,  // wipe with 3 passes
};

// Why a whole operation failed or did not start. 1 to 4 and 6 have the messages of
// FileOp_ShowErrorMsg; the others were reported item by item while it ran.
enum class FileOpErr : int {
    None = 0,
    NothingToDo = 1,
    SameFolder = 2,  // every target is its own source
    SubFolder = 3,   // the destination lies in (or is) a selected folder
    OutOfMemory = 4,
    Cancelled = 5,
    PolicyRoot = 6,   // "Cannot <verb> into the folder <path>": outside the roots, or not a folder
    ItemsFailed = 7,  // some items failed or were skipped after an error
    BadName = 8,      // a mask or name that would leave the folder or is empty
};

// The flags' bits. No flag silences a question about replacing an existing item, or
// about deleting for good what was meant for the Trash.
enum : unsigned {
    FOF_NOCONFIRMATION = 0x10,  // no "are you sure" and no "create the folder?" question
    FOF_ALLOWUNDO = 0x40,       // Delete: to the Trash
};

// Where an operation stands, for a progress window.
struct FileOpStatus {
    QByteArray currentItem;  // full path of the item being worked on
    quint64 bytesDone = 0;
    quint64 bytesTotal = 0;
    quint64 itemsDone = 0;
    quint64 itemsTotal = 0;
};
Q_DECLARE_METATYPE(FileOpStatus)

// Why an item was left alone without an error.
enum class FileOpSkip {
    Fifo,  // reading a FIFO would wait for a writer
    Socket,
    CharDevice,
    BlockDevice,
    OtherFileSystem,  // a mount point inside a folder being deleted
    Changed,          // a moved source changed after it was copied: kept
};

class FileOpProgress {
public:
    virtual ~FileOpProgress() = default;
    // At most about ten times a second, and once at the end.
    virtual void Update(const FileOpStatus& status) = 0;
    virtual void Skipped(const QByteArray& path, FileOpSkip reason) {
        (void)path;
        (void)reason;
    }
};

// What the user is shown of an item in a question.
struct FileOpItemFacts {
    bool isDir = false;
    bool isLink = false;
    quint64 size = 0;
    timespec mtime{};
};

// An item of the operation meets an existing one.
struct FileOpConflict {
    FileOp kind = FileOp::None;
    QByteArray source;  // full paths
    QByteArray target;
    FileOpItemFacts sourceFacts;
    FileOpItemFacts targetFacts;
    QByteArray freeName;  // an unused name in the target folder to offer for Rename
};
enum class ConflictChoice { Overwrite, OverwriteAll, Skip, SkipAll, Rename, Cancel };
struct ConflictAnswer {
    ConflictChoice choice = ConflictChoice::Skip;
    QByteArray newName;  // Rename: another name in the target folder
};

// A system call failed for an item.
enum class FileOpStep { Read, Write, CreateFolder, List, Link, Rename, Remove, Trash, Metadata };
struct FileOpFailure {
    FileOp kind = FileOp::None;
    FileOpStep step = FileOpStep::Read;
    QByteArray path;
    int error = 0;  // errno
};
enum class FailureChoice { Retry, Skip, SkipAll, Cancel };

// Yes/No questions.
enum class YesNoAll { Yes, YesToAll, No, NoToAll, Cancel };
struct FileOpQuestion {
    enum What {
        ConfirmDelete,         // delete (or wipe) count items, the first being path
        ConfirmTrash,          // move count items to the Trash, the first being path
        CreateDestination,     // the destination folder path does not exist
        DeleteForGoodInstead,  // path cannot go to the Trash (error): delete it for good?
        WipeHardLinked,        // path has other names whose content the wipe destroys too
        DeleteSplitSource,     // path was split completely: delete it?
        DeleteMergedSegment,   // path was merged completely: delete it?
    } what = ConfirmDelete;
    QByteArray path;
    int error = 0;
    quint64 count = 0;
};

// Asked on the operation's thread. Without one: conflicts and failures are skipped and
// every question is answered No.
class FileOpAsk {
public:
    virtual ~FileOpAsk() = default;
    virtual ConflictAnswer Conflict(const FileOpConflict& conflict) = 0;
    virtual FailureChoice Failure(const FileOpFailure& failure) = 0;
    virtual YesNoAll Question(const FileOpQuestion& question) = 0;
};

// Where tests step between the engine and the system.
class FileOpHooks {
public:
    virtual ~FileOpHooks() = default;
    // Before count bytes go to offset of the temporary file made for target: an errno
    // to fail that write with, or 0.
    virtual int BeforeWrite(const QByteArray& target, quint64 offset, quint64 count) {
        (void)target;
        (void)offset;
        (void)count;
        return 0;
    }
    // True: a move of source into targetFolder must copy, as between file systems.
    virtual bool CrossDevice(const QByteArray& source, const QByteArray& targetFolder) {
        (void)source;
        (void)targetFolder;
        return false;
    }
    // False: no reflinks, so that the data goes through BeforeWrite piece by piece.
    virtual bool AllowClone() { return true; }
    // Just before a moved source (not a folder) is removed.
    virtual void RemovingSource(const QByteArray& path) { (void)path; }
    // How many threads copy the files of new folders besides the operation's own;
    // negative: as many as the machine's cores make worth it.
    virtual int CopyWorkers() { return -1; }
    // The device a path is on, for the choice of a trash directory; nullopt: the real one.
    virtual std::optional<dev_t> DeviceOf(const QByteArray& path) {
        (void)path;
        return std::nullopt;
    }
};

struct FileOpCounts {
    quint64 done = 0;     // items copied, moved, renamed, deleted
    quint64 failed = 0;   // items that failed (and were skipped after the error)
    quint64 skipped = 0;  // items left alone: FIFOs, devices, conflicts the user skipped
};

// One operation: what to do, with what, and how it ended.
struct FileOpData {
    FileOpData() = default;
    FileOpData(const FileOpData&) = delete;
    FileOpData& operator=(const FileOpData&) = delete;

    QPointer<QObject> viewWindow;  // the panel view that issued it
    FileOp kind = FileOp::None;
    unsigned flags = 0;  // FOF_*
    QString verb;        // "copy", "move", ... for the messages
    FileOpErr errorKind = FileOpErr::None;
    QByteArray errorPath;

    QByteArray srcFolder;           // absolute
    std::vector<QByteArray> names;  // the selected items of srcFolder, in panel order
    QByteArray destination;         // Copy, Move: the target folder (absolute)
    QByteArray nameMask;            // Copy, Move: target names; Rename: the To mask. Empty: "*.*"
    std::vector<QByteArray> targetNames;  // Copy, Move: one name per item instead of the mask
    QByteArray fromMask;            // Rename: which names to rename. Empty: "*.*"
    bool starForStar = false;       // Rename: the From mask's captures feed the To mask
    int nextNumber = -1;            // the '#' counter in, the next one out; -1: no numbering
    QByteArray focusName;           // item to focus when done (the caller's)
    bool copyCreated = false;       // a birth time cannot be set here: no effect
    int rootSlot = 0;               // the policy root the destination must lie under

    // Rename: called once for every item renamed.
    std::function<void(const QByteArray& oldName, const QByteArray& newName)> onRenamed;

    std::shared_ptr<const NsContext> nsContext;  // the Trash's; null: the process's
    const Policies* policies = nullptr;          // null: Policies::Get()
    std::shared_ptr<FileOpHooks> hooks;

    std::atomic<bool> cancel{false};
    std::atomic<bool> paused{false};

    bool result = false;  // true only when nothing failed, was cancelled or refused
    FileOpCounts counts;
};

// Runs the operation; returns data.result.
bool FileOp_DoWork(FileOpData& data, FileOpProgress* progress = nullptr, FileOpAsk* ask = nullptr);

// The text of a whole-operation failure (kinds 1, 2, 3, 4, 6); empty for the others.
QString FileOp_ErrorText(FileOpErr kind, const QString& verb, const QString& path);
// Shows it, when there is one.
void FileOp_ShowErrorMsg(QObject* parent, FileOpErr kind, const QString& verb, const QString& path);

// Whether items of folder can go to a Trash on their own file system (a rename, never a
// copy): the home trash, or a usable or creatable trash of the folder's volume.
bool CanRecycle(const QByteArray& folder, const NsContext* context = nullptr);
