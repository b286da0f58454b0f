/*
 * Checks the shell namespace folders against real files: each test builds its own tree under a
 * temporary directory and an NsContext whose user folders point inside it. Tests bind iShellFolder
 * objects by absolute PIDL, then check enumeration, per-item attributes, display and parsing
 * names, binding rules, and the Desktop, Computer and Network folders. SetUp must run before Bind
 * or List, since both read m_root and m_context. Files are made with raw syscalls so that names
 * stay bytes. TearDown deletes the tree itself.
 */
#include "corelib/ns/ShellFolder.h"

#include "corelib/ns/VolumeSource.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

using NameKind = iShellFolder::NameKind;
namespace A = ItemAttr;

// Creates or truncates the file. The chmod runs after open because the mode given to open is
// reduced by the umask and is ignored for a file that already exists, so 0444 ends up exactly
// 0444.
void MakeFile(const QByteArray& path, mode_t mode = 0644) {
    const int fd = open(path.constData(), O_CREAT | O_WRONLY | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << path.toStdString();
    close(fd);
    chmod(path.constData(), mode);
}

// mkdir fails on an existing path, so each test creates a given folder only once.
void MakeDir(const QByteArray& path) { ASSERT_EQ(mkdir(path.constData(), 0755), 0) << path.toStdString(); }

// The target is stored as written, so a relative target such as "dir" resolves against the folder
// that holds the link.
void MakeLink(const QByteArray& target, const QByteArray& path) {
    ASSERT_EQ(symlink(target.constData(), path.constData()), 0) << path.toStdString();
}

// Turns a mask into flag names in table order, so a failed EXPECT_EQ shows which flags differ
// instead of two numbers. For example, Folder|FileSystem gives "Folder Fs ". Bits not in the table
// are dropped.
std::string Attrs(quint32 a) {
    std::string s;
    const std::pair<quint32, const char*> names[] = {
        {A::Folder, "Folder "}, {A::HasSubfolder, "HasSub "}, {A::Link, "Link "},
        {A::FileSystem, "Fs "},  {A::Hidden, "Hidden "},      {A::ReadOnly, "RO "},
        {A::Trashed, "Trashed "}};
    for (const auto& [bit, name] : names)
        if (a & bit) s += name;
    return s;
}

// A temporary tree; root and the other paths are bytes, as the syscalls take them.
class ShellFolderTest : public ::testing::Test {
protected:
    // Only m_root is created here; home, desktop, documents and the runtime folder are just paths
    // in the context until a test makes them.
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_base = QFile::encodeName(m_tmp.path());
        m_root = m_base + "/tree";
        MakeDir(m_root);
        auto ctx = std::make_shared<NsContext>();
        ctx->dirs.home = m_base + "/home";
        ctx->dirs.desktop = m_base + "/home/Desk";
        ctx->dirs.documents = m_base + "/home/Docs";
        ctx->dirs.dataHome = m_base + "/home/data";
        ctx->dirs.runtimeDir = m_base + "/run";
        ctx->uid = 1000;
        m_context = ctx;
    }

    // Goes straight from a native path to an absolute PIDL; the path need not exist for the bind
    // to succeed.
    iShellFolder::Ptr Bind(const QByteArray& path) const {
        return iShellFolder::BindToAbs(PIDL::FromNativePath(path), m_context);
    }
    // Enumerates and maps the items by their last id.
    std::map<QByteArray, ShellItem> List(const QByteArray& path) const {
        // Keyed by last id, so the enumeration order does not matter.
        std::map<QByteArray, ShellItem> items;
        const iShellFolder::EnumResult r = Bind(path)->Enumerate();
        // EXPECT rather than ASSERT, so a failed enumeration still returns whatever items came
        // back.
        EXPECT_EQ(r.error, 0);
        for (const ShellItem& item : r.items) items[item.pidl.LastId()] = item;
        return items;
    }

    // QTemporaryDir removes by text names and so misses names that are not valid text.
    void TearDown() override {
        // FTW_DEPTH visits a folder's entries before the folder, so remove() sees emptied folders.
        // FTW_PHYS stops links from being followed, so outside/back is removed as a link and not
        // walked into the tree. A nonzero return from remove ends the walk early.
        nftw(m_base.constData(), [](const char* path, const struct stat*, int, FTW*) { return remove(path); },
             16, FTW_DEPTH | FTW_PHYS);
    }

    QTemporaryDir m_tmp;
    QByteArray m_base, m_root;
    std::shared_ptr<NsContext> m_context;
};

TEST_F(ShellFolderTest, AttributesOfFilesFoldersAndLinks) {
    const QByteArray& r = m_root;
    MakeDir(r + "/dir");
    MakeDir(r + "/dir/inner");
    MakeDir(r + "/empty");
    MakeFile(r + "/file.txt");
    MakeFile(r + "/.hidden");
    MakeFile(r + "/ro.txt", 0444);
    // Relative targets, resolved inside the tree.
    MakeLink("dir", r + "/link-dir");
    MakeLink("file.txt", r + "/link-file");
    MakeLink("missing", r + "/dangling");
    // loop-a and loop-b point at each other, so their targets cannot be reached, the same as
    // dangling; both expect only fs|Link.
    MakeLink("loop-b", r + "/loop-a");
    MakeLink("loop-a", r + "/loop-b");
    // Out of the tree, to a folder whose own subfolder links back up: nothing is read
    // below a link's target, so neither the way out nor the cycle matters.
    MakeDir(m_base + "/outside");
    // outside/back points back at the tree, closing a cycle through link-out.
    MakeLink(r, m_base + "/outside/back");
    MakeLink(m_base + "/outside", r + "/link-out");

    // The filesystem type of the temporary tree decides what "empty" and "link-out" must report.
    struct statfs sfs;
    ASSERT_EQ(statfs(r.constData(), &sfs), 0);
    // Where link counts tell nothing, every folder is assumed to have subfolders.
    const quint32 emptySub = LinkCountCountsSubdirs(long(sfs.f_type)) ? 0u : quint32(A::HasSubfolder);
    const quint32 fs = A::FileSystem;
    // "link-out" gets emptySub because its target holds only the link "back" and no real
    // subfolder. Where link counts track subfolders, that folder's count shows none, so
    // HasSubfolder is absent.
    const struct {
        const char* name;
        quint32 attrs;
    } cases[] = {
        {"dir", fs | A::Folder | A::HasSubfolder},
        {"empty", fs | A::Folder | emptySub},
        {"file.txt", fs},
        {".hidden", fs | A::Hidden},
        {"link-dir", fs | A::Folder | A::HasSubfolder | A::Link},
        {"link-file", fs | A::Link},
        {"dangling", fs | A::Link},
        {"loop-a", fs | A::Link},
        {"link-out", fs | A::Folder | A::Link | emptySub},
    };
    // The same names are checked twice: once through one enumeration of the folder and once item
    // by item.
    const std::map<QByteArray, ShellItem> items = List(r);
    const iShellFolder::Ptr folder = Bind(r);
    for (const auto& c : cases) {
        const auto it = items.find(c.name);
        ASSERT_NE(it, items.end()) << c.name;
        EXPECT_EQ(Attrs(it->second.attributes), Attrs(c.attrs)) << c.name;
        // The single-item path (O_PATH on the parent) agrees with the enumeration.
        EXPECT_EQ(Attrs(folder->AttributesOf(PIDL({c.name}))), Attrs(c.attrs)) << c.name;
        // An item's PIDL equals the PIDL of the tree path joined with its name.
        EXPECT_EQ(it->second.pidl, PIDL::FromNativePath(r + '/' + c.name)) << c.name;
    }
    // stat.mode describes the link itself and targetMode describes what it points to; targetMode
    // stays 0 when the target cannot be reached.
    EXPECT_TRUE(S_ISLNK(items.at("link-dir").stat.mode));
    EXPECT_TRUE(S_ISDIR(items.at("link-dir").stat.targetMode));
    EXPECT_EQ(items.at("dangling").stat.targetMode, 0u);

    // access(W_OK) is always true for root, so the read-only case can only be seen as
    // another user; the writable case holds for everyone.
    EXPECT_FALSE(items.at("file.txt").attributes & A::ReadOnly);
    if (geteuid() != 0) {
        EXPECT_TRUE(items.at("ro.txt").attributes & A::ReadOnly);
    }

    // An unknown child gives no attributes at all, not an error.
    EXPECT_EQ(folder->AttributesOf(PIDL({"no-such"})), 0u);
    EXPECT_EQ(Bind(r + "/no-such")->Attributes(), 0u);  // binds by form; unreachable
    // ReadOnly is masked off because whether "/" is writable depends on the user running the test.
    EXPECT_EQ(Attrs(Bind("/")->Attributes() & ~A::ReadOnly), Attrs(fs | A::Folder | A::HasSubfolder));
}

TEST_F(ShellFolderTest, OddNamesKeepTheirBytes) {
    // The 255-byte name is the longest one a Linux filesystem accepts (NAME_MAX).
    const QByteArray names[] = {
        "line\nbreak", "bad\xff\xfeutf8", "-rf", "--help", QByteArray(255, 'n'),
        "back\\slash", " spaced ", "caf\xc3\xa9",
    };
    for (const QByteArray& n : names) MakeFile(m_root + '/' + n);
    const std::map<QByteArray, ShellItem> items = List(m_root);
    // Every name arrives as exactly one item; a name split at the newline or dropped would change
    // the count.
    ASSERT_EQ(items.size(), std::size(names));
    const iShellFolder::Ptr folder = Bind(m_root);
    for (const QByteArray& n : names) {
        // Percent-encoded so that newlines and non-text bytes print readably in failure messages.
        const std::string label = n.toPercentEncoding().toStdString();
        const auto it = items.find(n);
        ASSERT_NE(it, items.end()) << label;
        const ShellItem& item = it->second;
        EXPECT_EQ(item.pidl.NativePath(), m_root + '/' + n) << label;
        // The display name is the bytes decoded as a file name; the id and native path stay raw
        // bytes.
        EXPECT_EQ(item.name, QFile::decodeName(n)) << label;
        EXPECT_EQ(folder->DisplayNameOf(PIDL({n}), NameKind::InFolder), QFile::decodeName(n)) << label;
        EXPECT_EQ(folder->DisplayNameOf(PIDL({n}), NameKind::ForParsing),
                  QFile::decodeName(m_root + '/' + n))
            << label;
        // Reached again by its id: a name that went through text would miss.
        EXPECT_EQ(folder->AttributesOf(PIDL({n})), A::FileSystem) << label;
        // Serialization keeps every byte of every id.
        EXPECT_EQ(PIDL::Deserialize(item.pidl.Serialize()), item.pidl) << label;
    }
}

TEST_F(ShellFolderTest, EnumerationErrorsAndStop) {
    MakeFile(m_root + "/file");
    // A folder bound by form reports its problem only when enumerated: a missing path gives
    // ENOENT, a file gives ENOTDIR.
    EXPECT_EQ(Bind(m_root + "/missing")->Enumerate().error, ENOENT);
    EXPECT_EQ(Bind(m_root + "/file")->Enumerate().error, ENOTDIR);
    // Stop is already requested before the call, so the result is ECANCELED with no items.
    const std::atomic<bool> stop{true};
    const iShellFolder::EnumResult r = Bind(m_root)->Enumerate(&stop);
    EXPECT_EQ(r.error, ECANCELED);
    EXPECT_TRUE(r.items.empty());
}

TEST_F(ShellFolderTest, BindingByForm) {
    const QByteArray trashItem("x");
    const struct {
        const char* what;
        PIDL pidl;
        bool binds;
    } cases[] = {
        {"Desktop", PIDL(), true},
        {"Computer", PIDL::Computer(), true},
        {"Network", PIDL::Network(), true},
        {"Trash", PIDL::Trash(), true},
        {"a Trash item", PIDL::Trash().Append(trashItem), false},
        {"a missing folder", PIDL::FromPath(QStringLiteral("/no/such/folder")), true},
        {"malformed", PIDL({"/", "a/b"}), false},
        {"unknown root", PIDL({"home"}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(iShellFolder::BindToAbs(c.pidl, m_context) != nullptr, c.binds) << c.what;

    iShellFolder::Ptr f = Bind(m_root);
    ASSERT_TRUE(f);
    // BindToChild does not check that "sub" exists. It refuses "..", so a child can never climb
    // out of its folder.
    EXPECT_EQ(f->BindToChild("sub")->Pidl(), PIDL::FromNativePath(m_root + "/sub"));
    EXPECT_EQ(f->BindToChild(".."), nullptr);
    EXPECT_EQ(f->BindToParsed(QStringLiteral("sub"))->Pidl(), PIDL::FromNativePath(m_root + "/sub"));
    EXPECT_EQ(f->BindToParsed(QStringLiteral("::Trash/x")), nullptr);  // an item, no folder
    // A relative PIDL of two ids binds two levels down.
    EXPECT_EQ(f->BindTo(PIDL({"a", "b"}))->Pidl(), PIDL::FromNativePath(m_root + "/a/b"));
    // Each BindToParent drops one id, and the step from "/" leads to the Desktop, whose parent is
    // null. So a PIDL of Size 4 takes exactly four steps.
    int steps = 0;
    while (iShellFolder::Ptr up = f->BindToParent()) {
        f = up;
        ++steps;
    }
    EXPECT_EQ(f->Pidl(), PIDL());  // "/" goes up to the Desktop
    EXPECT_EQ(steps, PIDL::FromNativePath(m_root).Size());
}

TEST_F(ShellFolderTest, DesktopListsItsOwnItemsFirst) {
    const UserDirs& d = m_context->dirs;
    // Only home exists at first; the desktop folder is made later.
    MakeDir(d.home);
    const auto names = [](const iShellFolder::EnumResult& r) {
        std::vector<std::string> out;
        for (const ShellItem& i : r.items) out.push_back(i.name.toStdString());
        return out;
    };
    const iShellFolder::Ptr desktop = iShellFolder::BindToAbs(PIDL(), m_context);
    // No desktop directory yet: the Desktop still has its own items.
    iShellFolder::EnumResult r = desktop->Enumerate();
    EXPECT_EQ(r.error, 0);
    // The Desktop's own items always come first and in this fixed order.
    const std::vector<std::string> own{"Home", "Computer", "Network", "Trash"};
    EXPECT_EQ(names(r), own);
    ASSERT_EQ(r.items.size(), 4u);
    EXPECT_EQ(r.items[0].pidl, PIDL::FromNativePath(d.home));
    EXPECT_EQ(r.items[1].pidl, PIDL::Computer());
    EXPECT_EQ(r.items[2].pidl, PIDL::Network());
    EXPECT_EQ(r.items[3].pidl, PIDL::Trash());

    MakeDir(d.desktop);
    MakeFile(d.desktop + "/notes.txt");
    MakeDir(d.desktop + "/project");
    r = desktop->Enumerate();
    ASSERT_EQ(r.items.size(), 6u);
    const std::vector<std::string> all = names(r);
    EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4), own);
    // Entries of the desktop folder follow the own items in no set order, so they are compared as
    // a set.
    std::set<QByteArray> rest;
    for (size_t i = 4; i < r.items.size(); ++i) rest.insert(r.items[i].pidl.NativePath());
    EXPECT_EQ(rest, (std::set<QByteArray>{d.desktop + "/notes.txt", d.desktop + "/project"}));

    // A desktop directory that is the home folder is not listed a second time.
    auto homeDesk = std::make_shared<NsContext>(*m_context);
    homeDesk->dirs.desktop = d.home + '/';
    MakeFile(d.home + "/in-home");
    EXPECT_EQ(names(iShellFolder::BindToAbs(PIDL(), homeDesk)->Enumerate()), own);

    // Names typed on the Desktop are those of the desktop directory.
    EXPECT_EQ(desktop->ParseDisplayName(QStringLiteral("notes.txt")),
              PIDL::FromNativePath(d.desktop + "/notes.txt"));
}

TEST_F(ShellFolderTest, ComputerAndNetworkListVolumesWithoutTouchingThem) {
    auto volumes = std::make_shared<VolumeList>();
    // Builds the display name as label plus letter, e.g. "System (C:)".
    const auto drive = [](QChar letter, const char* mp, DriveKind kind, const char* label) {
        Drive d;
        d.letter = letter;
        d.mountPoint = QString::fromUtf8(mp);
        d.kind = kind;
        d.label = QString::fromUtf8(label);
        d.displayName = d.label + QStringLiteral(" (") + letter + QStringLiteral(":)");
        return d;
    };
    // Mount points that do not exist: listing must not stat them.
    volumes->Set({drive('C', "/", DriveKind::Fixed, "System"),
                  drive('D', "/no/such/usb", DriveKind::Removable, "Stick"),
                  drive('E', "/no/such/share", DriveKind::Network, "Share")});
    // The Network list reads gvfs mounts from runtimeDir/gvfs, which the next lines create under
    // m_base/run.
    m_context->volumes = volumes;
    MakeDir(m_base + "/run");
    MakeDir(m_base + "/run/gvfs");
    MakeDir(m_base + "/run/gvfs/smb-share:server=nas,share=media");

    const auto list = [&](const PIDL& folder) {
        std::vector<std::pair<std::string, QByteArray>> out;
        const iShellFolder::EnumResult r = iShellFolder::BindToAbs(folder, m_context)->Enumerate();
        EXPECT_EQ(r.error, 0);
        for (const ShellItem& i : r.items) {
            out.emplace_back(i.name.toStdString(), i.pidl.NativePath());
            // Every volume gets the same fixed attributes, since its mount point is never
            // examined.
            EXPECT_EQ(i.attributes, A::Folder | A::HasSubfolder | A::FileSystem) << i.name.toStdString();
        }
        return out;
    };
    using L = std::vector<std::pair<std::string, QByteArray>>;
    EXPECT_EQ(list(PIDL::Computer()), (L{{"System (C:)", "/"},
                                         {"Stick (D:)", "/no/such/usb"},
                                         {"Share (E:)", "/no/such/share"}}));
    // Network shows drives of kind Network, then each gvfs mount folder under its folder name.
    EXPECT_EQ(list(PIDL::Network()),
              (L{{"Share (E:)", "/no/such/share"},
                 {"smb-share:server=nas,share=media", m_base + "/run/gvfs/smb-share:server=nas,share=media"}}));

    // With no volume list, Computer lists nothing and reports no error.
    m_context->volumes = nullptr;
    EXPECT_TRUE(list(PIDL::Computer()).empty());
}

TEST_F(ShellFolderTest, ParsingNames) {
    const QByteArray home = m_context->dirs.home;
    const struct {
        const char* text;
        std::optional<PIDL> pidl;
    } cases[] = {
        {"/a//b/", PIDL::FromPath(QStringLiteral("/a/b"))},
        {"~", PIDL::FromNativePath(home)},
        {"~/x/y", PIDL::FromNativePath(home + "/x/y")},
        {"~x", std::nullopt},  // another user's home is not looked up
        {"::Desktop", PIDL()},
        {"::Computer", PIDL::Computer()},
        {"::Network", PIDL::Network()},
        {"::Trash", PIDL::Trash()},
        {"::Trash/old.txt", PIDL::Trash().Append("old.txt")},
        {"::Trash/a/b", std::nullopt},
        {"::Trash:/etc/passwd", std::nullopt},  // not a trash directory
        {"::Bogus", std::nullopt},
        {"file:///tmp/a%20b%FF", PIDL::FromNativePath("/tmp/a b\xff")},
        {"file://localhost/srv", PIDL::FromPath(QStringLiteral("/srv"))},
        {"file://server/srv", std::nullopt},
        {"file:///x%00y", std::nullopt},
        {"relative/path", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseDisplayName(QString::fromUtf8(c.text), *m_context), c.pidl) << c.text;
    // A NUL inside the text is refused, since a native path cannot carry it.
    EXPECT_EQ(ParseDisplayName(QStringLiteral("/a") + QChar(0) + QStringLiteral("b"), *m_context),
              std::nullopt);

    // What a parsing name says is what it parses back to.
    for (const PIDL& p : {PIDL(), PIDL::Computer(), PIDL::Network(), PIDL::Trash(),
                          PIDL::Trash().Append("n"), PIDL::FromPath(QStringLiteral("/")),
                          PIDL::FromPath(QStringLiteral("/srv/a b"))})
        EXPECT_EQ(ParseDisplayName(GetDisplayNameOf(p, NameKind::ForParsing, *m_context), *m_context), p)
            << GetDisplayNameOf(p, NameKind::ForParsing, *m_context).toStdString();

    // Normal and InFolder names agree for these; "/" is named "/", and a path is named by its last
    // part.
    const struct {
        PIDL pidl;
        const char* normal;
        const char* inFolder;
    } names[] = {
        {PIDL(), "Desktop", "Desktop"},
        {PIDL::Computer(), "Computer", "Computer"},
        {PIDL::Trash(), "Trash", "Trash"},
        {PIDL::Trash().Append("old.txt"), "old.txt", "old.txt"},
        {PIDL::FromPath(QStringLiteral("/")), "/", "/"},
        {PIDL::FromPath(QStringLiteral("/srv/a b")), "a b", "a b"},
    };
    for (const auto& n : names) {
        EXPECT_EQ(GetDisplayNameOf(n.pidl, NameKind::Normal, *m_context), QString::fromUtf8(n.normal));
        EXPECT_EQ(GetDisplayNameOf(n.pidl, NameKind::InFolder, *m_context), QString::fromUtf8(n.inFolder));
    }

    const iShellFolder::Ptr srv = Bind("/srv");
    // Relative text resolves against the folder's path, with ".." applied: "x/../y" in /srv gives
    // /srv/y. Text starting with "::" parses the same from any folder.
    EXPECT_EQ(srv->ParseDisplayName(QStringLiteral("x/../y")), PIDL::FromPath(QStringLiteral("/srv/y")));
    EXPECT_EQ(srv->ParseDisplayName(QStringLiteral("::Computer")), PIDL::Computer());
    // Computer has no names of its own below it, so relative text gives nullopt.
    EXPECT_EQ(iShellFolder::BindToAbs(PIDL::Computer(), m_context)->ParseDisplayName(QStringLiteral("x")),
              std::nullopt);
}

}  // namespace
