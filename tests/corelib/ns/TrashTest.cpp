/*
 * Checks trashinfo parsing and the Trash folder, which merges the home trash under dataHome with
 * the trash folders of known volumes. ParseTrashInfo takes text plus a topdir that relative paths
 * resolve against. TrashFolderTest sets uid 4242 and shares a VolumeList with the context, so
 * AddVolume takes effect without rebinding. Items in volume trashes get an id made of their name,
 * a NUL and their trash folder, so equal names in different trashes stay apart. Such ids are
 * accepted only for the trash folders of known volumes.
 */
#include "corelib/ns/Trash.h"

#include "corelib/ns/ShellFolder.h"
#include "corelib/ns/VolumeSource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

namespace {

TEST(Trash, ParsesTrashInfo) {
    const QDateTime when(QDate(2024, 3, 9), QTime(22, 32, 8));
    const struct {
        const char* what;
        QByteArray text;
        QByteArray topdir;
        std::optional<QByteArray> path;  // nullopt: refused
        QDateTime date;
    } cases[] = {
        {"good", "[Trash Info]\nPath=/home/ann/a%20b.txt\nDeletionDate=2024-03-09T22:32:08\n", {},
         "/home/ann/a b.txt", when},
        {"compact date", "[Trash Info]\nPath=/x\nDeletionDate=20240309T22:32:08\n", {}, "/x", when},
        {"bytes that are not text", "[Trash Info]\nPath=/r%C3%A9s%FF\n", {}, QByteArray("/r\xc3\xa9s\xff"), {}},
        {"bad date", "[Trash Info]\nPath=/x\nDeletionDate=yesterday\n", {}, "/x", {}},
        {"relative in a volume", "[Trash Info]\nPath=photos/p%2Cq.jpg\n", "/media/usb",
         "/media/usb/photos/p,q.jpg", {}},
        {"relative in the home trash", "[Trash Info]\nPath=photos/p.jpg\n", {}, std::nullopt, {}},
        {"dot-dot", "[Trash Info]\nPath=/home/../etc/passwd\n", {}, std::nullopt, {}},
        {"escaped dot-dot", "[Trash Info]\nPath=up/%2E%2E/x\n", "/media/usb", std::nullopt, {}},
        {"NUL", "[Trash Info]\nPath=/a%00b\n", {}, std::nullopt, {}},
        {"no group", "Path=/x\n", {}, std::nullopt, {}},
        {"other group", "[Desktop Entry]\nPath=/x\n", {}, std::nullopt, {}},
        {"key outside the group", "Path=/x\n[Trash Info]\nDeletionDate=2024-03-09T22:32:08\n", {},
         std::nullopt, {}},
        {"empty path", "[Trash Info]\nPath=\n", {}, std::nullopt, {}},
        {"garbage", QByteArray("\x00\xff[[[\n=\n", 8), {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const std::optional<TrashInfo> info = ParseTrashInfo(c.text, c.topdir);
        // Parsed and expected presence must match before the fields are compared.
        ASSERT_EQ(info.has_value(), c.path.has_value()) << c.what;
        if (!info) continue;
        EXPECT_EQ(info->path, *c.path) << c.what;
        EXPECT_EQ(info->deletionDate, c.date) << c.what;
    }
}

class TrashFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        m_base = QFile::encodeName(m_tmp.path());
        m_ctx = std::make_shared<NsContext>();
        m_ctx->dirs.home = m_base + "/home";
        m_ctx->dirs.dataHome = m_base + "/home/data";
        m_ctx->uid = 4242;
        m_volumes = std::make_shared<VolumeList>();
        // The same list object the fixture grows through AddVolume.
        m_ctx->volumes = m_volumes;
    }

    void Put(const QByteArray& path, const QByteArray& content = {}) {
        // Creates the parent folders first; the part up to the last '/' is the parent.
        QDir().mkpath(QFile::decodeName(path.first(path.lastIndexOf('/'))));
        QFile f(QFile::decodeName(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(content);
    }
    void AddVolume(const QByteArray& mountPoint, DriveKind kind) {
        Drive d;
        d.mountPoint = QFile::decodeName(mountPoint);
        d.kind = kind;
        // Set replaces the whole list, so the current volumes are copied and extended.
        std::vector<Drive> all = m_volumes->Volumes();
        all.push_back(d);
        m_volumes->Set(all);
    }
    // The Trash folder's items by id.
    std::map<QByteArray, ShellItem> List() {
        std::map<QByteArray, ShellItem> items;
        const iShellFolder::EnumResult r = iShellFolder::BindToAbs(PIDL::Trash(), m_ctx)->Enumerate();
        EXPECT_EQ(r.error, 0);
        for (const ShellItem& item : r.items) items[item.pidl.LastId()] = item;
        return items;
    }

    QTemporaryDir m_tmp;
    QByteArray m_base;
    std::shared_ptr<NsContext> m_ctx;
    std::shared_ptr<VolumeList> m_volumes;
};

TEST_F(TrashFolderTest, HomeTrashWithGoodBrokenAndMissingInfo) {
    EXPECT_TRUE(List().empty());  // no trash directory at all yet

    const QByteArray trash = m_base + "/home/data/Trash";
    Put(trash + "/files/report.txt", "abc");
    Put(trash + "/info/report.txt.trashinfo",
        "[Trash Info]\nPath=/home/ann/Docs/report%20(old).txt\nDeletionDate=2024-01-02T03:04:05\n");
    Put(trash + "/files/broken");
    Put(trash + "/info/broken.trashinfo", "not an info file");
    Put(trash + "/files/.no-info");
    Put(trash + "/info/orphan.trashinfo", "[Trash Info]\nPath=/gone\n");
    // A link planted in info/ is not followed, even to a well-formed file.
    Put(m_base + "/planted", "[Trash Info]\nPath=/planted/origin\n");
    Put(trash + "/files/linked");
    ASSERT_EQ(symlink(QByteArray(m_base + "/planted").constData(), QByteArray(trash + "/info/linked.trashinfo").constData()), 0);

    std::map<QByteArray, ShellItem> items = List();
    // Items come from files/: the orphaned info names no file and adds nothing, while files whose
    // info is missing, broken or a link are still listed.
    ASSERT_EQ(items.size(), 4u);  // the orphaned info file names nothing

    const ShellItem& good = items.at("report.txt");
    EXPECT_EQ(good.pidl, PIDL::Trash().Append("report.txt"));
    // The shown name is the last part of the decoded Path, not the name under files/.
    EXPECT_EQ(good.name, QStringLiteral("report (old).txt"));  // the name it had
    EXPECT_EQ(good.attributes, ItemAttr::Trashed);
    // Size comes from the stored file: "abc" is 3 bytes.
    EXPECT_EQ(good.stat.size, 3);
    ASSERT_TRUE(good.trash && good.trash->info);
    EXPECT_EQ(good.trash->info->path, "/home/ann/Docs/report (old).txt");
    EXPECT_EQ(good.trash->info->deletionDate, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(good.trash->filesPath, trash + "/files/report.txt");

    for (const char* unknown : {"broken", ".no-info", "linked"}) {
        const ShellItem& item = items.at(unknown);
        ASSERT_TRUE(item.trash) << unknown;
        EXPECT_FALSE(item.trash->info) << unknown;
        EXPECT_EQ(item.name, QString::fromUtf8(unknown)) << unknown;
    }
    // A leading dot adds Hidden to Trashed.
    EXPECT_EQ(items.at(".no-info").attributes, ItemAttr::Trashed | ItemAttr::Hidden);

    // An item is reached again through its list and its parsing name; once it is
    // gone it cannot be reached.
    const PIDL pidl = good.pidl;
    EXPECT_EQ(GetAttributesOf(pidl, *m_ctx), ItemAttr::Trashed);
    EXPECT_EQ(ParseDisplayName(GetDisplayNameOf(pidl, iShellFolder::NameKind::ForParsing, *m_ctx), *m_ctx),
              pidl);
    ASSERT_TRUE(QFile::remove(QFile::decodeName(trash + "/files/report.txt")));
    // Attributes are read from the file on each call, so a removed file gives 0.
    EXPECT_EQ(GetAttributesOf(pidl, *m_ctx), 0u);
}

TEST_F(TrashFolderTest, VolumeTrashesOfTheirOwnUserOnly) {
    const QByteArray usb = m_base + "/usb", nas = m_base + "/nas";
    AddVolume(usb, DriveKind::Removable);
    AddVolume(nas, DriveKind::Network);
    // Only trash folders named with the context's uid count; .Trash-1 belongs to another user.
    Put(usb + "/.Trash-4242/files/private.txt");
    Put(usb + "/.Trash-4242/info/private.txt.trashinfo", "[Trash Info]\nPath=docs/private.txt\n");
    Put(usb + "/.Trash-1/files/someone-else");
    Put(usb + "/.Trash/4242/files/shared.txt");
    // A trash on a network volume is not listed.
    Put(nas + "/.Trash-4242/files/on-server");

    // $topdir/.Trash is shared by all users: without the sticky bit it is not trusted.
    ASSERT_EQ(chmod(QByteArray(usb + "/.Trash").constData(), 0777), 0);
    std::map<QByteArray, ShellItem> items = List();
    ASSERT_EQ(items.size(), 1u);
    // The id of an item in a volume trash: name, NUL, then the trash folder.
    const QByteArray privateId = QByteArray("private.txt") + '\0' + usb + "/.Trash-4242";
    ASSERT_TRUE(items.count(privateId));
    const ShellItem& priv = items.at(privateId);
    ASSERT_TRUE(priv.trash && priv.trash->info);
    EXPECT_EQ(priv.trash->info->path, usb + "/docs/private.txt");  // relative to the volume
    EXPECT_EQ(priv.trash->dir.topdir, usb);

    // 01777 adds the sticky bit, after which .Trash/4242 is listed too.
    ASSERT_EQ(chmod(QByteArray(usb + "/.Trash").constData(), 01777), 0);
    items = List();
    EXPECT_EQ(items.size(), 2u);
    EXPECT_TRUE(items.count(QByteArray("shared.txt") + '\0' + usb + "/.Trash/4242"));

    // Ids are trusted only for the trash directories of known volumes.
    EXPECT_EQ(GetAttributesOf(PIDL::Trash().Append(privateId), *m_ctx), ItemAttr::Trashed);
    // Well-formed as an id, but /etc is no trash folder of a known volume, so TrashEntryOf refuses
    // it and the item has no attributes.
    const QByteArray forged = QByteArray("passwd") + '\0' + "/etc";
    EXPECT_TRUE(PIDL::Trash().Append(forged).IsValid());
    EXPECT_FALSE(TrashEntryOf(forged, *m_ctx).has_value());
    EXPECT_EQ(GetAttributesOf(PIDL::Trash().Append(forged), *m_ctx), 0u);
    EXPECT_EQ(ParseDisplayName(GetDisplayNameOf(PIDL::Trash().Append(privateId),
                                                iShellFolder::NameKind::ForParsing, *m_ctx),
                               *m_ctx),
              PIDL::Trash().Append(privateId));
}

}  // namespace
