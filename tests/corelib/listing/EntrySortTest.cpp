/*
 * Checks SortOrder, SortEntries and FileTypeText. The helpers build Entry values that fill only
 * the fields a given sort key reads. SortOrder returns indices into its input, and Names maps them
 * back to names so each case can compare against a plain list. Type sorting reads a typeText
 * callback when one is given and FileTypeText when not. Owner sorting reads an ownerName callback
 * when one is given and the raw uid when not. SortEntries applies the same order to the vector in
 * place.
 */
#include "corelib/listing/EntrySort.h"
#include "corelib/listing/FileType.h"

#include <QFile>
#include <QMimeDatabase>

#include <gtest/gtest.h>

namespace {

// Marks the entry as having details and decodes the display name from the raw bytes, so name
// comparisons see the same text a view would show.
Entry Item(const QByteArray& name, EntryType type = EntryType::File, quint64 size = 0) {
    Entry e;
    e.name = name;
    e.displayName = QFile::decodeName(name);
    e.type = type;
    e.size = size;
    e.hasDetails = true;
    return e;
}

// When hasBirth is false, btime is treated as unknown rather than as zero; the Created cases show
// such entries sorting first when ascending and last when descending.
Entry Dated(const QByteArray& name, qint64 mtime, qint64 btime, bool hasBirth) {
    Entry e = Item(name);
    e.mtimeNs = mtime;
    e.btimeNs = btime;
    e.hasBirthTime = hasBirth;
    return e;
}

Entry Owned(const QByteArray& name, quint32 uid) {
    Entry e = Item(name);
    e.uid = uid;
    return e;
}

Entry Link(const QByteArray& name, const QByteArray& target) {
    Entry e = Item(name, EntryType::LinkToFile);
    e.linkTarget = target;
    return e;
}

// Translates SortOrder's index list back into names. Each index must lie inside entries.
std::vector<QByteArray> Names(const std::vector<Entry>& entries, const std::vector<int>& order) {
    std::vector<QByteArray> out;
    for (int i : order) out.push_back(entries[i].name);
    return out;
}

// By default folders come first and names compare case-insensitively, which matches what an empty
// SortOptions gives in the cases below.
SortOptions By(std::vector<SortKey> keys, bool foldersFirst = true, bool caseSensitive = false) {
    SortOptions o;
    o.keys = std::move(keys);
    o.foldersFirst = foldersFirst;
    o.caseSensitive = caseSensitive;
    return o;
}

// Type texts as a view might show them: not in the order of the suffixes, and some
// suffixes share one text.
SortOptions Typed(SortOptions o) {
    // The second argument is not used here. ".htm" and ".html" both map to "Page", so ties on type
    // text fall through to the next key.
    o.typeText = [](const Entry& e, std::size_t) {
        if (e.IsFolderLike()) return QStringLiteral("Folder");
        const QString n = e.displayName.toLower();
        if (n.endsWith(QLatin1String(".txt"))) return QStringLiteral("Text");
        if (n.endsWith(QLatin1String(".jpg"))) return QStringLiteral("Picture");
        if (n.endsWith(QLatin1String(".htm")) || n.endsWith(QLatin1String(".html"))) return QStringLiteral("Page");
        return QStringLiteral("File");
    };
    return o;
}

TEST(EntrySort, OrderTable) {
    using T = EntryType;
    using C = SortColumn;
    // The folder block is alpha-link (LinkToDir) and zeta (Dir). The dangling link 0dead sorts
    // among the plain items, not with the folders.
    const std::vector<Entry> mixedKinds = {
        Item("b", T::LinkToFile),
        Item("aaa"),
        Item("zeta", T::Dir),
        Item("0dead", T::DanglingLink),
        Item("alpha-link", T::LinkToDir),
        Item("pipe", T::Fifo),
    };
    const std::vector<Entry> sized = {
        Item("a.txt", T::File, 10),   Item("e.txt", T::File, 30), Item("c.JPG", T::File, 5),
        Item("d", T::File, 7),        Item("b.TXT", T::File, 30), Item("dir.txt", T::Dir, 4096),
        Item(".profile", T::File, 1),
    };
    // mid and nobirth share a modification time of 200, so ascending Modified puts mid first by
    // name. Under Created, nobirth's unknown birth time puts it first.
    const std::vector<Entry> dated = {
        Dated("new", 300, 30, true),
        Dated("old", 100, 10, true),
        Dated("nobirth", 200, 0, false),
        Dated("mid", 200, 20, true),
    };
    const struct {
        const char* label;
        std::vector<Entry> input;
        SortOptions options;
        std::vector<QByteArray> expected;
    } cases[] = {
        {"natural, case-insensitive, ties by bytes",
         {Item("file10"), Item("file2"), Item("File1"), Item("file02"), Item("B"), Item("a"),
          Item("x1y10"), Item("x1y9"), Item("file"), Item("file0")},
         {},
         {"a", "B", "file", "file0", "File1", "file02", "file2", "file10", "x1y9", "x1y10"}},
        {"numbers longer than any integer",
         {Item("v123456789012345678901234567890"), Item("v99999999999999999999999999999"),
          Item("v7")},
         {},
         {"v7", "v99999999999999999999999999999", "v123456789012345678901234567890"}},
        {"digits sort among punctuation and letters as characters",
         {Item("a_"), Item("a5"), Item("a-"), Item("a.")},
         {},
         {"a-", "a.", "a5", "a_"}},
        {"case-sensitive puts capitals first",
         {Item("b"), Item("B"), Item("a"), Item("A2"), Item("A10")},
         By({{C::Name, true}}, true, true),
         {"A2", "A10", "B", "a", "b"}},
        {"accents and case do not separate letters",
         {Item("Zebra"), Item("\xc3\x84rger"), Item("apple"),
          Item("\xc3\xa4"
               "b"),
          Item("a\xcc\x88"
               "c"),
          Item("\xc3\xa9t\xc3\xa9"), Item("ete")},
         {},
         {"\xc3\xa4"
          "b",
          "a\xcc\x88"
          "c",
          "apple", "\xc3\x84rger", "ete", "\xc3\xa9t\xc3\xa9", "Zebra"}},
        {"folders and links to folders first",
         mixedKinds,
         {},
         {"alpha-link", "zeta", "0dead", "aaa", "b", "pipe"}},
        {"folders stay first when descending",
         mixedKinds,
         By({{C::Name, false}}),
         {"zeta", "alpha-link", "pipe", "b", "aaa", "0dead"}},
        {"without folders first, names alone decide",
         mixedKinds,
         By({{C::Name, true}}, false),
         {"0dead", "aaa", "alpha-link", "b", "pipe", "zeta"}},
        {"size descending, equal sizes by name ascending",
         sized,
         By({{C::Size, false}}),
         {"dir.txt", "b.TXT", "e.txt", "a.txt", "d", "c.JPG", ".profile"}},
        {"type by the shown text then size descending",
         sized,
         Typed(By({{C::Type, true}, {C::Size, false}})),
         {"dir.txt", "d", ".profile", "c.JPG", "b.TXT", "e.txt", "a.txt"}},
        {"type descending, then name descending",
         sized,
         Typed(By({{C::Type, false}, {C::Name, false}})),
         {"dir.txt", "e.txt", "b.TXT", "a.txt", "c.JPG", "d", ".profile"}},
        {"type ties go by name",
         {Item("b.TXT"), Item("c.txt"), Item("a.txt"), Item("zz.htm"), Item("aa.html")},
         Typed(By({{C::Type, true}})),
         {"aa.html", "zz.htm", "a.txt", "b.TXT", "c.txt"}},
        {"without folders first, folders still lead under Type",
         {Item("x.txt"), Item("sub", T::Dir), Item("a.htm")},
         Typed(By({{C::Type, true}}, false)),
         {"sub", "a.htm", "x.txt"}},
        {"modified", dated, By({{C::Modified, true}}), {"old", "mid", "nobirth", "new"}},
        {"created: unknown birth times first",
         dated,
         By({{C::Created, true}}),
         {"nobirth", "old", "mid", "new"}},
        {"created descending", dated, By({{C::Created, false}}), {"new", "mid", "old", "nobirth"}},
        {"owner by number without names",
         {Owned("x", 1000), Owned("y", 0), Owned("z", 33)},
         By({{C::Owner, true}}),
         {"y", "z", "x"}},
        {"link targets, plain items first",
         {Link("l1", "zz/target"), Item("plain"), Link("l2", "a10"), Link("l3", "a9")},
         By({{C::LinkTarget, true}}),
         {"plain", "l3", "l2", "l1"}},
    };
    // Each case is labelled, so a failure names its row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Names(c.input, SortOrder(c.input, c.options)), c.expected);
    }
}

// There are four entries but only three distinct uids (5, 7, 9), so the callback must run three
// times. Names compare case-insensitively: amy (uid 9, d), then Bob (7, b), then zoe (5). Entries
// a and c share zoe and keep name order.
TEST(EntrySort, OwnersByNameAskEachUidOnce) {
    const std::vector<Entry> entries = {Owned("a", 5), Owned("b", 7), Owned("c", 5), Owned("d", 9)};
    int asked = 0;
    SortOptions o = By({{SortColumn::Owner, true}});
    o.ownerName = [&asked](quint32 uid) {
        ++asked;
        return uid == 5   ? QStringLiteral("zoe")
               : uid == 7 ? QStringLiteral("Bob")
                          : QStringLiteral("amy");
    };
    // Expected order: d for amy, b for Bob, then a and c for zoe.
    EXPECT_EQ(Names(entries, SortOrder(entries, o)), (std::vector<QByteArray>{"d", "b", "a", "c"}));
    EXPECT_EQ(asked, 3);
}

// Both "same" entries have equal keys, so SortOrder keeps them in input order. After the swap it
// returns the same indices, which now point at the opposite sizes.
TEST(EntrySort, EqualItemsKeepTheirOrderAndSortEntriesMovesThem) {
    // The same name from two folders (search results): the input order stays.
    std::vector<Entry> entries = {Item("same", EntryType::File, 1),
                                  Item("same", EntryType::File, 2), Item("a")};
    EXPECT_EQ(SortOrder(entries, {}), (std::vector<int>{2, 0, 1}));
    std::swap(entries[0], entries[1]);
    EXPECT_EQ(SortOrder(entries, {}), (std::vector<int>{2, 0, 1}));
    // SortEntries moves the elements themselves. The size-2 entry, which was first after the swap,
    // stays ahead of the size-1 entry.
    SortEntries(entries, {});
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a");
    EXPECT_EQ(entries[1].size, 2u);
    EXPECT_EQ(entries[2].size, 1u);
}

// What the Type column, sorting and Properties call an item.
TEST(FileType, OneTextByNameAndKind) {
    using T = EntryType;
    // Capitalises the first character of QMimeDatabase's comment for the probe name, giving the
    // text FileTypeText is expected to return for a known suffix.
    const auto mime = [](const char* probe) {
        QString c = QMimeDatabase().mimeTypeForFile(QLatin1String(probe), QMimeDatabase::MatchExtension).comment();
        c[0] = c[0].toUpper();
        return c;
    };
    // The whole compound suffix ".tar.gz" is looked up before ".gz". An unknown suffix becomes the
    // suffix in capitals followed by " File". A name with no suffix, or one ending in a dot, falls
    // back to "File" unless the patterns know the whole name.
    const struct {
        const char* name;
        EntryType type;
        QString text;
    } cases[] = {
        {"notes.txt", T::File, mime("x.txt")},
        {"NOTES.TXT", T::File, mime("x.txt")},
        {"backup.tar.gz", T::File, mime("x.tar.gz")},  // the whole compound suffix counts
        {"plain.gz", T::File, mime("x.gz")},
        {"data.zzqx", T::File, QStringLiteral("ZZQX File")},
        {"qqzzyx", T::File, QStringLiteral("File")},
        {"Makefile", T::File, mime("Makefile")},  // names the patterns know whole
        {"README", T::File, mime("README")},
        {"n12345", T::File, QStringLiteral("File")},
        {"trailing.", T::File, QStringLiteral("File")},
        {"photos.txt", T::Dir, QStringLiteral("Folder")},
        {"to photos", T::LinkToDir, QStringLiteral("Link to folder")},
        {"to notes.zzqx", T::LinkToFile, QStringLiteral("Link to ZZQX File")},
        {"gone.txt", T::DanglingLink, QStringLiteral("Broken link")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FileTypeText(QLatin1String(c.name), c.type), c.text);
    }
    EXPECT_NE(mime("x.tar.gz"), mime("x.gz"));
    // For a link to a file with a known type, the expected text is "Link to " followed by the mime
    // comment with its first letter lowercased.
    EXPECT_EQ(FileTypeText(QStringLiteral("to notes.txt"), T::LinkToFile),
              QStringLiteral("Link to ") + mime("x.txt").at(0).toLower() + mime("x.txt").mid(1));
    // Kinds that are not files have names of their own.
    for (EntryType t : {T::Fifo, T::Socket, T::CharDevice, T::BlockDevice}) {
        const QString text = FileTypeText(QStringLiteral("dev.txt"), t);
        EXPECT_FALSE(text.isEmpty());
        EXPECT_NE(text, mime("x.txt"));
    }
}

// Without a text of its own, sorting by type goes by FileTypeText, then by name.
TEST(EntrySort, TypeSortsByTheTextTheListShows) {
    // Mixes a folder, a fifo, known and unknown suffixes, and one suffix in two letter cases.
    const std::vector<Entry> entries = {
        Item("b.png"), Item("a.txt"), Item("data.zzqx"), Item("noext"), Item("c.TXT"),
        Item("sub", EntryType::Dir), Item("a.png"), Item("pipe", EntryType::Fifo), Item("z.htm"), Item("a.html"),
    };
    const std::vector<int> order = SortOrder(entries, By({{SortColumn::Type, true}}));
    ASSERT_EQ(order.size(), entries.size());
    // The folder comes first even though no typeText callback is set.
    EXPECT_EQ(entries[size_t(order[0])].name, "sub");
    // The loop starts at 2, so the pair made of the folder and the item after it is not checked.
    // Every later neighbouring pair must be ordered by FileTypeText's natural key, then by display
    // name.
    for (size_t i = 2; i < order.size(); ++i) {
        const Entry& a = entries[size_t(order[i - 1])];
        const Entry& b = entries[size_t(order[i])];
        const QByteArray ta = NaturalKey(FileTypeText(a)), tb = NaturalKey(FileTypeText(b));
        EXPECT_TRUE(ta < tb || (ta == tb && NaturalKey(a.displayName) < NaturalKey(b.displayName)))
            << a.name.constData() << " before " << b.name.constData();
    }
}

}  // namespace
