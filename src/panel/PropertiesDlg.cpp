/*
 * Shows what one or several paths are, where they sit, their sizes, times, owner and group, and
 * lets the user change their permission bits. The constructor builds every row with a "..."
 * placeholder and starts one worker on the MayHang lane. That worker stats each path and posts the
 * list to OnStat, then for a single folder or several items posts running and final totals to
 * OnTotals. Checkbox clicks and octal edits record chosen bits in m_setMask and m_setBits;
 * RefreshPermissions redraws the grid from m_items with those laid over, and StartApply runs chmod
 * in a worker that reports to OnApplied. A shared atomic flag, set by done and the destructor,
 * makes the counting worker return early.
 */
#include "panel/PropertiesDlg.h"

#include "corelib/Executor.h"
#include "corelib/Msg.h"
#include "corelib/StatxTime.h"
#include "corelib/UserNames.h"
#include "corelib/fileop/TreeCount.h"
#include "corelib/listing/FileType.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cerrno>
#include <chrono>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Totals = PropertiesDlg::Totals;


// Every field starts with this text until the worker's answer replaces it.
const QString kPending = QStringLiteral("...");

// "name (id)", or the id alone when it has no name.
QString NameWithId(const std::optional<QString>& name, quint32 id) {
    return name ? QStringLiteral("%1 (%2)").arg(*name).arg(id) : QString::number(id);
}

// Nanoseconds are cut to milliseconds, so 1700000000123456789 ns becomes 1700000000123 ms, shown
// in local time to the whole second.
QString FormatTime(qint64 ns) {
    return QDateTime::fromMSecsSinceEpoch(ns / 1000000)
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Below 1024 only the count is shown. Above that, a size rounded to one decimal in steps of 1024
// comes first, then the exact count with the locale's grouping: 1536 gives "1.5 KB (1,536 bytes)"
// in an English locale.
QString FormatBytes(quint64 n) {
    const QLocale locale;
    if (n < 1024) return QStringLiteral("%1 bytes").arg(n);
    return QStringLiteral("%1 (%2 bytes)")
        .arg(locale.formattedDataSize(qint64(n), 1, QLocale::DataSizeTraditionalFormat),
             locale.toString(n));
}

bool IsDir(quint32 mode) {
    return S_ISDIR(mode);
}

// A path whose file name is empty is shown whole.
QString NameOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    return name.isEmpty() ? path : name;  // "/"
}

// cleanPath drops a trailing slash first, so "/a/b/" gives "/a". The root has no parent and gives
// an empty string, which leaves Location blank.
QString ParentOf(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    return clean == QLatin1String("/") ? QString() : QFileInfo(clean).absolutePath();
}

}  // namespace

// Fills only what the paths alone give and leaves all file access to the worker. If the worker
// cannot start, a queued OnStat with EAGAIN for every item still moves the dialog out of its
// pending state.
PropertiesDlg::PropertiesDlg(const QStringList& absPaths, QWidget* parent)
    : QDialog(parent), m_paths(absPaths) {
    setObjectName(QStringLiteral("PropertiesDlg"));
    const bool single = absPaths.size() == 1;
    setWindowTitle(single ? QStringLiteral("Properties of %1").arg(NameOf(absPaths.front()))
                          : QStringLiteral("Properties of %1 items").arg(absPaths.size()));
    auto* layout = new QVBoxLayout(this);
    m_form = new QFormLayout;
    layout->addLayout(m_form);
    // Must follow the order of the Field enum, since row f takes titles[f] and m_fields[f].
    static const char* const titles[FieldCount] = {
        "Name:",    "Type:",     "Location:", "Size:",        "Size on disk:", "Contains:",
        "Created:", "Modified:", "Accessed:", "Link target:", "Owner:",        "Group:"};
    for (int f = 0; f < FieldCount; ++f) {
        auto* label = new QLabel(kPending, this);
        // Names are shown as they are: never read as markup.
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setWordWrap(true);
        m_fields[f] = label;
        m_form->addRow(QLatin1String(titles[f]), label);
    }

    // Known from the paths alone.
    if (single) {
        SetField(Name, NameOf(absPaths.front()));
        SetField(Location, ParentOf(absPaths.front()));
    } else {
        SetField(Name, QStringLiteral("%1 items").arg(absPaths.size()));
        // Starts from the first path's parent. Any path with another parent switches the text to
        // "Various folders", and it stays that way, because no absolute parent equals that text.
        // An empty list leaves Location empty and Name reads "0 items".
        QString common = absPaths.isEmpty() ? QString() : ParentOf(absPaths.front());
        for (const QString& p : absPaths)
            if (ParentOf(p) != common) common = QStringLiteral("Various folders");
        SetField(Location, common);
    }

    m_permBox = new QGroupBox(QStringLiteral("Permissions"), this);
    auto* grid = new QGridLayout(m_permBox);
    static const char* const whats[3] = {"Read", "Write", "Execute"};
    static const char* const whos[3] = {"Owner", "Group", "Others"};
    // Row 0 and column 0 hold the titles; the box for who and what sits at row who+1, column
    // what+1.
    for (int what = 0; what < 3; ++what)
        grid->addWidget(new QLabel(QLatin1String(whats[what]), m_permBox), 0, what + 1);
    for (int who = 0; who < 3; ++who) {
        grid->addWidget(new QLabel(QLatin1String(whos[who]), m_permBox), who + 1, 0);
        for (int what = 0; what < 3; ++what) {
            auto* box = new QCheckBox(m_permBox);
            box->setAccessibleName(
                QStringLiteral("%1 %2").arg(QLatin1String(whos[who]), QLatin1String(whats[what])));
            // clicked is emitted only by user action, not by setCheckState, so RefreshPermissions
            // never records a choice by redrawing the grid.
            connect(box, &QCheckBox::clicked, this, [this, who, what] { OnBoxClicked(who, what); });
            m_perm[who][what] = box;
            grid->addWidget(box, who + 1, what + 1);
        }
    }
    grid->addWidget(new QLabel(QStringLiteral("Octal:"), m_permBox), 4, 0);
    m_octal = new QLineEdit(m_permBox);
    // At most four octal digits pass; OnOctalEdited decides what three or four of them mean.
    m_octal->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-7]{0,4}")), m_octal));
    // textEdited is not emitted by setText, so RefreshPermissions rewriting the text does not come
    // back here.
    connect(m_octal, &QLineEdit::textEdited, this, &PropertiesDlg::OnOctalEdited);
    grid->addWidget(m_octal, 4, 1, 1, 3);
    // Stays disabled until OnStat finds at least one item whose bits are known.
    m_permBox->setEnabled(false);
    layout->addWidget(m_permBox);

    m_buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &PropertiesDlg::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_buttons->button(QDialogButtonBox::Apply), &QPushButton::clicked, this,
            [this] { StartApply(false); });
    // Enabled by RefreshPermissions only once HasPendingChange is true.
    m_buttons->button(QDialogButtonBox::Apply)->setEnabled(false);
    layout->addWidget(m_buttons);

    // One worker reads the items, then adds up folders and selections; both can wait on
    // a slow volume, which must never hold the window.
    QPointer<PropertiesDlg> self(this);
    const Executor::Handle started = Executor::Current().Run(
        QStringLiteral("properties of ") + absPaths.value(0), Executor::Lane::MayHang,
        [self, stop = m_stop, paths = absPaths](const Executor::Task& task) {
        // A stop request from the executor sets the same flag that closing sets, so the loops
        // below check only that one flag.
        std::stop_callback stopWith(task.StopToken(), [stop] { *stop = true; });
        auto items = std::make_shared<std::vector<Item>>();
        for (const QString& p : paths) {
            if (*stop) return;
            // The type as the folder list shows it: by name, the same text everywhere.
            const QString name = NameOf(p);
            Item it;
            it.path = QFile::encodeName(p);
            struct statx sx;
            // AT_SYMLINK_NOFOLLOW describes a link itself rather than its target, and
            // AT_NO_AUTOMOUNT keeps a look from mounting an automount point. The birth time is
            // asked for but may not come back, hence the mask test below.
            if (::statx(AT_FDCWD, it.path.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                        STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
                // The item keeps zeros and hasPermissions stays false, so it shows its error and
                // is left out of permission counts and of any apply.
                it.error = errno;
                items->push_back(std::move(it));
                continue;
            }
            it.mode = sx.stx_mode;
            it.uid = sx.stx_uid;
            it.gid = sx.stx_gid;
            it.size = sx.stx_size;
            it.blocks = sx.stx_blocks;
            it.mtimeNs = StatxNanos(sx.stx_mtime);
            it.atimeNs = StatxNanos(sx.stx_atime);
            it.hasBirthTime = (sx.stx_mask & STATX_BTIME) != 0;
            if (it.hasBirthTime) it.btimeNs = StatxNanos(sx.stx_btime);
            it.owner = NameWithId(FindUserName(it.uid), it.uid);
            it.group = NameWithId(FindGroupName(it.gid), it.gid);
            it.isLink = S_ISLNK(it.mode);
            if (it.isLink) {
                // readlink adds no terminator, so exactly n bytes are taken. The spare byte in buf
                // is never written.
                char buf[PATH_MAX + 1];
                const ssize_t n = ::readlink(it.path.constData(), buf, sizeof buf - 1);
                if (n >= 0) it.linkTarget = QFile::decodeName(QByteArray(buf, n));
                // chmod acts on the target, so the target's bits are the ones shown.
                struct stat target;
                EntryType type = EntryType::DanglingLink;
                // stat follows the link. If the target cannot be reached, the link counts as
                // dangling and its bits stay unknown.
                if (::stat(it.path.constData(), &target) == 0) {
                    it.hasPermissions = true;
                    it.perms = target.st_mode & 07777;
                    type = S_ISDIR(target.st_mode) ? EntryType::LinkToDir : EntryType::LinkToFile;
                }
                it.typeText = FileTypeText(name, type);
            } else {
                it.hasPermissions = true;
                // 07777 keeps the set-id, sticky and rwx bits and drops the type bits.
                it.perms = it.mode & 07777;
                it.typeText = FileTypeText(name, EntryTypeFromMode(it.mode));
            }
            items->push_back(std::move(it));
        }
        if (*stop) return;
        // Stat results reach the GUI thread before any counting begins, so the fields fill while
        // the totals are still running.
        task.Post([self, items] {
            if (self) self->OnStat(items);
        });

        // A single readable folder is counted below itself. A single file or an unreadable item
        // needs no walk, because OnStat already shows what there is. Two or more items are always
        // counted, whatever they are.
        const bool walkOne =
            items->size() == 1 && !items->front().error && IsDir(items->front().mode);
        if (items->size() < 2 && !walkOne) return;
        Totals t;
        auto last = std::chrono::steady_clock::now();
        // Given to the counting functions. It returns false once the flag is set; otherwise it
        // posts a copy of the totals at most once every 150 ms, so a large tree sends a few
        // updates a second instead of one per entry.
        const auto progress = [&](const Totals& sofar) {
            if (*stop) return false;
            const auto now = std::chrono::steady_clock::now();
            if (now - last < std::chrono::milliseconds(150)) return true;
            last = now;
            task.Post([self, sofar] {
                if (self) self->OnTotals(sofar, false);
            });
            return true;
        };
        if (walkOne) {
            CountBelow(AT_FDCWD, items->front().path, &t, progress);
        } else {
            // For a selection each item goes to CountItem, and the loop ends at the first false
            // return.
            for (const Item& it : *items)
                if (!CountItem(AT_FDCWD, it.path, &t, progress)) break;
        }
        // A stopped walk posts no final totals, so sizeDone is not emitted.
        if (*stop) return;
        task.Post([self, t] {
            if (self) self->OnTotals(t, true);
        });
    });
    if (!started) {
        // Every item then says why it could not be read.
        auto items = std::make_shared<std::vector<Item>>();
        for (const QString& p : absPaths) {
            Item it;
            it.path = QFile::encodeName(p);
            it.error = EAGAIN;
            items->push_back(std::move(it));
        }
        // Queued, so OnStat and its statDone signal run after the constructor has returned.
        QMetaObject::invokeMethod(this, [this, items] { OnStat(items); }, Qt::QueuedConnection);
    }
}

PropertiesDlg::~PropertiesDlg() {
    // Tells a walk still running to give up; its posts are dropped by the guarded pointer.
    m_stop->store(true);
}

void PropertiesDlg::Show(QWidget* parent, const QStringList& absPaths) {
    auto* dlg = new PropertiesDlg(absPaths, parent);
    // The dialog deletes itself on close, so nothing keeps the pointer.
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->show();
}

QString PropertiesDlg::FieldText(Field f) const {
    return m_fields[f]->text();
}

bool PropertiesDlg::FieldShown(Field f) const {
    return m_form->isRowVisible(m_fields[f]);
}

void PropertiesDlg::SetField(Field f, const QString& text) {
    m_fields[f]->setText(text);
}

void PropertiesDlg::ShowField(Field f, bool shown) {
    m_form->setRowVisible(m_fields[f], shown);
}

// Copies the worker's list. One item shows its own data; several show only the type, owner and
// group they share. Size fields of folders and selections are left to OnTotals.
void PropertiesDlg::OnStat(const std::shared_ptr<std::vector<Item>>& items) {
    m_items = *items;
    m_statDone = true;
    if (m_items.size() == 1) {
        const Item& it = m_items.front();
        const bool dir = !it.error && IsDir(it.mode);
        ShowField(Contains, dir);
        ShowField(LinkTarget, it.isLink);
        if (it.error) {
            SetField(Type, QStringLiteral("Cannot be read: %1").arg(SystemErrorText(it.error)));
            // An item that failed has its other fields emptied rather than left at "...".
            for (Field f : {Size, SizeOnDisk, Created, Modified, Accessed, Owner, Group})
                SetField(f, QString());
        } else {
            SetField(Type, it.typeText);
            // A folder's own size says nothing of what it holds, so its Size fields wait for the
            // walk's totals.
            if (!dir) {
                SetField(Size, FormatBytes(it.size));
                // stx_blocks counts 512-byte units: 8 blocks show as 4096 bytes.
                SetField(SizeOnDisk, FormatBytes(it.blocks * 512));
            }
            SetField(Created, it.hasBirthTime ? FormatTime(it.btimeNs) : QStringLiteral("Unknown"));
            SetField(Modified, FormatTime(it.mtimeNs));
            SetField(Accessed, FormatTime(it.atimeNs));
            SetField(LinkTarget, it.linkTarget);
            SetField(Owner, it.owner);
            SetField(Group, it.group);
        }
    } else {
        // Times and link targets of several items have no single value, so their rows are hidden.
        for (Field f : {Created, Modified, Accessed, LinkTarget}) ShowField(f, false);
        // Gives the value when every readable item has the same one, the various text at the first
        // difference, and a null string when every item failed.
        const auto common = [this](QString Item::*field, const QString& various) {
            QString value;
            for (const Item& it : m_items) {
                if (it.error) continue;
                if (value.isNull())
                    value = it.*field;
                else if (value != it.*field)
                    return various;
            }
            return value;
        };
        SetField(Type, common(&Item::typeText, QStringLiteral("Multiple types")));
        SetField(Owner, common(&Item::owner, QStringLiteral("Various")));
        SetField(Group, common(&Item::group, QStringLiteral("Various")));
    }
    RefreshPermissions(true);
    // Hidden rows leave empty space until the dialog is resized.
    adjustSize();  // rows went away
    Q_EMIT statDone();
}

void PropertiesDlg::OnTotals(const Totals& t, bool done) {
    m_totals = t;
    m_sizeDone = done;
    // A trailing " ..." marks totals that are still growing.
    const QString more = done ? QString() : QStringLiteral(" ...");
    SetField(Size, FormatBytes(t.bytes) + more);
    SetField(SizeOnDisk, FormatBytes(t.onDisk) + more);
    QString contains = QStringLiteral("%1 files, %2 folders")
                           .arg(QLocale().toString(t.files), QLocale().toString(t.folders));
    if (t.unreadable)
        contains += QStringLiteral("; %1 could not be read").arg(QLocale().toString(t.unreadable));
    SetField(Contains, contains + more);
    if (done) Q_EMIT sizeDone();
}

// Derives every box and, if asked, the octal text from m_items with the user's choices laid over
// them. It keeps no state of its own, so it can run after any change.
void PropertiesDlg::RefreshPermissions(bool octalToo) {
    int withPerms = 0;
    for (const Item& it : m_items) withPerms += it.hasPermissions ? 1 : 0;
    // The state of one bit over all items: 1 set everywhere, 0 nowhere, -1 mixed.
    const auto state = [&](quint32 bit) {
        if (m_setMask & bit) return (m_setBits & bit) ? 1 : 0;
        int set = 0;
        for (const Item& it : m_items)
            if (it.hasPermissions && (it.perms & bit)) ++set;
        return set == 0 ? 0 : set == withPerms ? 1 : -1;
    };
    for (int who = 0; who < 3; ++who)
        for (int what = 0; what < 3; ++what) {
            QCheckBox* box = m_perm[who][what];
            // Owner read is 0400; group write (1,1) is 0400 >> 4 = 020; others execute (2,2) is
            // 0400 >> 8 = 01.
            const int s = state(0400u >> (who * 3 + what));
            const QSignalBlocker block(box);
            box->setTristate(s < 0);
            box->setCheckState(s < 0 ? Qt::PartiallyChecked : s ? Qt::Checked : Qt::Unchecked);
        }
    if (octalToo) {
        quint32 value = 0;
        bool known = withPerms > 0;
        // All twelve bits from 01 to 04000 must agree over the items for the text to be shown.
        // Bits 0755 give "0755" from the four-wide, base-8, zero-padded arg. A mixed bit, or no
        // item with known bits, leaves the text empty with a "mixed" placeholder.
        for (quint32 bit = 1; bit <= 04000; bit <<= 1) {
            const int s = state(bit);
            known = known && s >= 0;
            if (s > 0) value |= bit;
        }
        m_octal->setText(known ? QStringLiteral("%1").arg(value, 4, 8, QLatin1Char('0'))
                               : QString());
        m_octal->setPlaceholderText(known ? QString() : QStringLiteral("mixed"));
    }
    // Both stay off while an apply runs, so a second apply cannot start on old bits.
    m_permBox->setEnabled(withPerms > 0 && !m_applying);
    m_buttons->button(QDialogButtonBox::Apply)->setEnabled(HasPendingChange() && !m_applying);
}

void PropertiesDlg::OnBoxClicked(int who, int what) {
    // A mixed box moves on to checked or back to unchecked; it never returns to mixed.
    const bool on = m_perm[who][what]->checkState() != Qt::Unchecked;
    const quint32 bit = 0400u >> (who * 3 + what);
    // The one bit now holds for every item; m_setBits only ever holds bits that are inside
    // m_setMask.
    m_setMask |= bit;
    m_setBits = on ? (m_setBits | bit) : (m_setBits & ~bit);
    RefreshPermissions(true);
}

void PropertiesDlg::OnOctalEdited(const QString& text) {
    if (text.size() < 3) return;  // still being typed
    // Three digits leave the set-id and sticky bits as they are, four decide them too.
    const quint32 mask = text.size() == 4 ? 07777 : 0777;
    m_setMask = mask;
    m_setBits = text.toUInt(nullptr, 8) & mask;
    // The octal text is not rewritten, so the digits being typed stay under the cursor.
    RefreshPermissions(false);
}

// Each item's own bits are kept where m_setMask is clear and taken from m_setBits where it is set:
// perms 0644 with mask 0777 and bits 0600 gives 0600, which is a change.
bool PropertiesDlg::HasPendingChange() const {
    for (const Item& it : m_items)
        if (it.hasPermissions && ((it.perms & ~m_setMask) | m_setBits) != it.perms) return true;
    return false;
}

// Returns false when an apply is running, the stat answer has not come, or no item would change.
// True means a chmod run was started, or EAGAIN results were queued for OnApplied.
bool PropertiesDlg::StartApply(bool closeAfter) {
    if (m_applying || !m_statDone) return false;
    auto changes = std::make_shared<std::vector<Change>>();
    std::vector<QByteArray> paths;
    for (int i = 0; i < int(m_items.size()); ++i) {
        const Item& it = m_items[size_t(i)];
        const quint32 perms = (it.perms & ~m_setMask) | m_setBits;
        if (!it.hasPermissions || perms == it.perms) continue;
        // The index into m_items lets OnApplied find the item. The paths are copied apart from
        // m_items, so the worker reads nothing of the dialog.
        changes->push_back({i, perms, 0});
        paths.push_back(it.path);
    }
    if (changes->empty()) return false;
    m_applying = true;
    m_buttons->setEnabled(false);
    // Disables the grid and Apply while the worker runs.
    RefreshPermissions(false);
    const Executor::Handle started = Executor::Current().Run(
        QStringLiteral("change permissions"), Executor::Lane::MayHang,
        [changes, paths = std::move(paths)](const Executor::Task&) {
            for (size_t i = 0; i < changes->size(); ++i)
                if (::chmod(paths[i].constData(), mode_t((*changes)[i].perms)) != 0)
                    (*changes)[i].error = errno;
            return true;
        },
        this, [this, changes, closeAfter](bool) { OnApplied(*changes, closeAfter); });
    if (!started) {
        // When the worker cannot start, every change fails with EAGAIN and is reported like any
        // other failure.
        for (Change& c : *changes) c.error = EAGAIN;
        QMetaObject::invokeMethod(this, [this, changes, closeAfter] { OnApplied(*changes, closeAfter); },
                                  Qt::QueuedConnection);
    }
    return true;
}

void PropertiesDlg::OnApplied(const std::vector<Change>& changes, bool closeAfter) {
    m_applying = false;
    m_buttons->setEnabled(true);
    std::vector<const Change*> failed;
    for (const Change& c : changes) {
        if (c.error)
            failed.push_back(&c);
        else
            m_items[size_t(c.item)].perms = c.perms;
    }
    if (failed.empty()) {
        // With every change made, the choices are cleared and the grid shows the items' bits as
        // they are now.
        m_setMask = m_setBits = 0;
        RefreshPermissions(true);
        Q_EMIT applied(true);
        if (closeAfter) QDialog::accept();
        return;
    }
    // The user's choice stays, so that a second try needs no new clicks.
    RefreshPermissions(true);
    QString text;
    if (failed.size() == 1) {
        text = QStringLiteral("Cannot change the permissions of \"%1\".\n\n%2")
                   .arg(QFile::decodeName(m_items[size_t(failed[0]->item)].path),
                        SystemErrorText(failed[0]->error));
    } else {
        text = QStringLiteral("Cannot change the permissions of %1 items:\n").arg(failed.size());
        // At most five failures are listed, then "...".
        const size_t shown = std::min<size_t>(failed.size(), 5);
        for (size_t i = 0; i < shown; ++i)
            text += QStringLiteral("\n\"%1\": %2")
                        .arg(QFile::decodeName(m_items[size_t(failed[i]->item)].path),
                             SystemErrorText(failed[i]->error));
        if (shown < failed.size()) text += QStringLiteral("\n...");
    }
    MsgText(text, MB_OK | MB_ICONERROR, this);
    Q_EMIT applied(false);
}

// OK applies pending changes and closes only when they all succeed; with nothing to apply it
// closes at once. While an apply runs, OK does nothing.
void PropertiesDlg::accept() {
    if (m_applying) return;
    if (!StartApply(true)) QDialog::accept();
}

void PropertiesDlg::done(int result) {
    // Closing ends the walk; a permission change already running finishes on its own.
    m_stop->store(true);
    QDialog::done(result);
}
