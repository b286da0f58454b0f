/*
 * Tests the quick-find text scanner and the folder walk built on it. Scan feeds encoded bytes to
 * ScanBytes and counts the lines it hands back. EditorCount decodes the same bytes the way the
 * editor does and counts with the shared fold, so several scanner tests compare the two instead of
 * fixed numbers. The walk tests build a small tree in a temporary folder and check the items,
 * kinds and Counts that RunBlocking returns. The text tests check the summary, status, report and
 * limit parsing, and the last tests drive the asynchronous Search through an Executor and its sink
 * callbacks.
 */
#include "corelib/DrawHTML.h"
#include "corelib/Executor.h"
#include "corelib/TextFile.h"
#include "corelib/TextMatch.h"
#include "corelib/search/QuickFind.h"
#include "corelib/search/TextScan.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace QuickFind;

namespace {

// Encodes s as UTF-16 by hand, one QChar code unit at a time, so tests can build either byte order
// with or without a byte-order mark. For example, é (0xE9) gives E9 00 little-endian and 00 E9
// big-endian.
QByteArray Utf16(const QString& s, bool bigEndian, bool bom) {
    QByteArray out;
    // The mark is FF FE for little-endian and FE FF for big-endian, placed before the code units
    // that follow.
    if (bom) out += bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
    for (QChar c : s) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out += bigEndian ? QByteArray{} + hi + lo : QByteArray{} + lo + hi;
    }
    return out;
}

// Latin-1 letters and the capital y with diaeresis in the 8-bit page.
QByteArray Cp1252(const QString& s) {
    QByteArray out;
    // Characters up to 0xFF become their own byte. Any other character except U+0178 would be cut
    // to its low byte, so only rows marked cp1252 are written through this helper.
    for (QChar c : s) out += c.unicode() == 0x178 ? char(0x9F) : char(c.unicode());
    return out;
}

// One scan's outcome: the format code ScanBytes returned and the context line of each match, in
// the order reported.
struct Found {
    int fmt = 0;
    std::vector<QString> lines;
};

// Runs ScanBytes over the whole buffer with a Needle built from what and matchCase. Each callback
// is one match, so lines.size() is the match count the tests compare.
Found Scan(const QByteArray& bytes, const QString& what, bool matchCase) {
    Found f;
    const Needle needle(what, matchCase);
    f.fmt = ScanBytes(needle, bytes, [&](QString&& line) {
        f.lines.push_back(std::move(line));
        return true;
    });
    return f;
}

// What the editor counts in the same bytes: its own decoding and the shared fold.
int EditorCount(const QByteArray& bytes, const QString& what, bool matchCase) {
    // DecodeText picks the encoding from the bytes alone. FindNth is asked for occurrence 0, 1, 2
    // and so on until it returns a negative index, so n ends as the number of occurrences.
    // Ignoring case uses Fold::Upper.
    const QString text = KvFile::DecodeText(bytes, 0).text;
    int n = 0;
    while (TextMatch::FindNth(text, what, n, matchCase ? TextMatch::Fold::None : TextMatch::Fold::Upper) >= 0) ++n;
    return n;
}

void Write(const QString& path, const QByteArray& bytes) {
    // Creates missing parent folders first, so paths such as sub/c.txt or d12/f.txt can be written
    // directly. A failed open ends only this helper, because ASSERT in a void function just
    // returns.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Sets the scanner's block size for the object's lifetime and resets it to 1 << 20 bytes on
// destruction, so an early assertion cannot leave a small block size for later tests.
struct BlockSize {
    explicit BlockSize(std::size_t n) { SetScanBlockSize(n); }
    ~BlockSize() { SetScanBlockSize(1 << 20); }
};

}  // namespace

TEST(QuickFindScan, SameMatchesInEveryEncodingAsTheEditorCounts) {
    // Three spellings on two lines joined by CRLF: Café, CAFÉ and café. Ignoring case finds all
    // three; matching case finds one, whichever spelling the needle uses.
    const QString line = QStringLiteral("Caf\u00E9 au lait, CAF\u00C9 noir\r\ncaf\u00E9");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString what;
        bool matchCase;
        int expected;
        int fmt;
    } cases[] = {
        {"utf-8", line.toUtf8(), QStringLiteral("caf\u00E9"), false, 3, KvFile::kFmtUtf8},
        {"utf-8 case", line.toUtf8(), QStringLiteral("caf\u00E9"), true, 1, KvFile::kFmtUtf8},
        {"utf-8 bom", "\xEF\xBB\xBF" + line.toUtf8(), QStringLiteral("CAF\u00C9"), false, 3, KvFile::kFmtUtf8},
        {"utf-16le bom", Utf16(line, false, true), QStringLiteral("caf\u00E9"), false, 3, KvFile::kFmtUnicode},
        {"utf-16le case", Utf16(line, false, true), QStringLiteral("CAF\u00C9"), true, 1, KvFile::kFmtUnicode},
        {"utf-16be", Utf16(line, true, true), QStringLiteral("caf\u00E9"), false, 3, KvFile::kFmtUnicodeBE},
        {"utf-16be no bom", Utf16(QStringLiteral("ab caf\u00E9 cd CAF\u00C9"), true, false), QStringLiteral("caf\u00E9"),
         false, 2, KvFile::kFmtUnicodeBE},
        {"1252", QByteArray("Caf\xE9 au lait, CAF\xC9 noir\r\ncaf\xE9"), QStringLiteral("caf\u00E9"), false, 3,
         KvFile::kFmtAnsi},
        {"1252 case", QByteArray("Caf\xE9 CAF\xC9 caf\xE9"), QStringLiteral("CAF\u00C9"), true, 1, KvFile::kFmtAnsi},
        // 0x9A and 0x8A are s and S with caron in the page: one letter without case.
        {"1252 above 0x7f", QByteArray("\x9A\x8A x"), QStringLiteral("\u0161"), false, 2, KvFile::kFmtAnsi},
        // Dotless i folds to I: the editor's hand-off counts it, so the search must.
        {"utf-8 dotless i", QStringLiteral("this TH\u0131S").toUtf8(), QStringLiteral("this"), false, 2,
         KvFile::kFmtUtf8},
        {"utf-8 no ascii anchor", QStringLiteral("is \u0131S IS").toUtf8(), QStringLiteral("is"), false, 3,
         KvFile::kFmtUtf8},
        {"aaa / aa", QByteArray("aaa"), QStringLiteral("aa"), true, 1, KvFile::kFmtUtf8Unix},
        {"at the very end", QByteArray("x\nend"), QStringLiteral("END"), false, 1, KvFile::kFmtUtf8},
        {"ascii needle, 8-bit file", QByteArray("\xE9t\xE9 word"), QStringLiteral("WORD"), false, 1, KvFile::kFmtAnsi},
        {"not text", QByteArray("ab\0\0\0cd word", 13), QStringLiteral("word"), true, 0, KvFile::kFmtOther},
    };
    // Each row fixes the expected count and detected format. For aaa / aa the answer is 1, so a
    // match is not counted again inside the previous one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Found f = Scan(c.bytes, c.what, c.matchCase);
        EXPECT_EQ(int(f.lines.size()), c.expected);
        // Bytes detected as not text have no editor count to compare; the scan must simply find
        // nothing in them.
        if (c.fmt != KvFile::kFmtOther) {
            EXPECT_EQ(int(f.lines.size()), EditorCount(c.bytes, c.what, c.matchCase));
        }
        // The ASCII-only row is checked for its count alone; its detected format is not compared.
        if (c.fmt == KvFile::kFmtUtf8Unix) continue;
        EXPECT_EQ(f.fmt, c.fmt);
    }
}

TEST(QuickFindScan, MatchesAcrossBlockEnds) {
    // A small block puts the match at every place relative to a block's end.
    const BlockSize small(16);
    // With 16-byte blocks, padding from 0 to 39 characters moves the match start by one byte per
    // step in the 8-bit page and two in UTF-16. Every encoding therefore sees the match begin
    // before, on and after more than one block end. The 8-character match spans 10 bytes in UTF-8
    // and 16 in UTF-16, so it also straddles ends.
    for (int pad = 0; pad < 40; ++pad) {
        const QString text = QString(pad, u'x') + QStringLiteral("\u00C9t\u00E9 here") + QString(7, u'y');
        struct Enc {
            const char* name;
            QByteArray bytes;
        } encs[] = {{"utf-16le", Utf16(text, false, true)},
                    {"utf-16be", Utf16(text, true, true)},
                    {"utf-8", text.toUtf8()},
                    {"1252", QByteArray(pad, 'x') + "\xC9t\xE9 here" + QByteArray(7, 'y')}};
        for (const Enc& e : encs) {
            SCOPED_TRACE(std::string(e.name) + " pad " + std::to_string(pad));
            // The first search ignores case with every letter's case flipped; the second matches
            // case with the exact spelling. Both must find the single occurrence.
            EXPECT_EQ(Scan(e.bytes, QStringLiteral("\u00E9T\u00C9 HERE"), false).lines.size(), 1u);
            EXPECT_EQ(Scan(e.bytes, QStringLiteral("\u00C9t\u00E9 here"), true).lines.size(), 1u);
        }
    }
}

// The scanner looks first for the two rarest bytes of the encoded text and checks each
// place where both stand: wherever those bytes sit in the text (first, last, the only
// one), whatever the encoding, and wherever a block or a 16-byte step ends, it counts
// what the editor counts in the decoded text.
TEST(QuickFindScan, RareBytesFirstCountsWhatTheEditorCounts) {
    struct Case {
        const char* name;
        QString text;   // between fillers of every length
        QString what;
        bool cp1252;    // also written in the 8-bit page
    } cases[] = {
        {"rarest byte first", QStringLiteral("zone zon ZONE zonez zzone"), QStringLiteral("zone"), true},
        {"rarest bytes last", QStringLiteral("quiz qui QUIZ quizquiz"), QStringLiteral("quiz"), true},
        {"one byte", QStringLiteral("q Q qq"), QStringLiteral("q"), true},
        {"overlapping", QStringLiteral("ababab aba"), QStringLiteral("aba"), true},
        {"accents", QStringLiteral("\u00C9t\u00E9 \u00E9t\u00E9 \u00E9te \u00C9T\u00C9"), QStringLiteral("\u00E9t\u00E9"),
         true},
        // y with diaeresis folds to a capital that the page keeps at 0x9F, far from 0xFF.
        {"page letters", QStringLiteral("\u00FFes \u0178ES yes \u0178es"), QStringLiteral("\u00FFes"), true},
        // Dotless i and long s fold to I and S: UTF-16 and UTF-8 must count them.
        {"letters folding to ascii", QStringLiteral("this TH\u0131S thi\u017F th\u0130s"), QStringLiteral("this"),
         false},
        {"beyond latin", QStringLiteral("\u0394\u03AD\u03BB\u03C4\u03B1 \u03B4\u03AD\u03BB\u03C4\u03B1 \u0394\u0388\u039B\u03A4\u0391"),
         QStringLiteral("\u03B4\u03AD\u03BB\u03C4\u03B1"), false},
    };
    for (const Case& c : cases) {
        // 16 matches the 16-byte step, 17 moves block ends off that step, and 1 << 20 holds each
        // test text in a single block.
        for (std::size_t block : {std::size_t(16), std::size_t(17), std::size_t(1) << 20}) {
            const BlockSize size(block);
            for (int before = 0; before < 20; ++before) {
                // Fillers of 0 to 19 dots before and 0, 1, 2 or 19 after slide the text over every
                // offset within a 16-byte step. They also change how far the last match sits from
                // the end.
                for (int after : {0, 1, 2, 19}) {
                    const QString text = QString(before, u'.') + c.text + QString(after, u'.');
                    std::vector<std::pair<const char*, QByteArray>> encs = {{"utf-8", text.toUtf8()},
                                                                            {"utf-16le", Utf16(text, false, true)},
                                                                            {"utf-16be", Utf16(text, true, true)}};
                    if (c.cp1252) encs.push_back({"1252", Cp1252(text)});
                    for (const auto& [enc, bytes] : encs) {
                        for (bool matchCase : {true, false}) {
                            SCOPED_TRACE(std::string(c.name) + " " + enc + " block " + std::to_string(block) +
                                         " before " + std::to_string(before) + " after " + std::to_string(after) +
                                         (matchCase ? " case" : " no case"));
                            // The editor's count is the expected value. Asserting it is positive
                            // makes sure each row's text contains the needle in both case modes,
                            // so a scanner that finds nothing cannot pass.
                            const int expected = EditorCount(bytes, c.what, matchCase);
                            ASSERT_GT(expected, 0);
                            ASSERT_EQ(int(Scan(bytes, c.what, matchCase).lines.size()), expected);
                        }
                    }
                }
            }
        }
    }
}

TEST(QuickFindScan, LineContextIsCutAtBreaksAndEscaped) {
    struct Case {
        QByteArray bytes;
        QString what;
        QString line;
    } cases[] = {
        {"alpha beta gamma", "beta", "<t>alpha </t><a1><t>beta</t></a1><t> gamma</t>"},
        {"one\r\nbeta\r\ntwo", "beta", "<a1><t>beta</t></a1>"},
        // File text and the match itself are escaped.
        {"if a<b </t> <div x", "<div", "<t>if a&lt;b &lt;/t&gt; </t><a1><t>&lt;div</t></a1><t> x</t>"},
        {QByteArray(60, 'p') + "beta" + QByteArray(60, 's'), "BETA",
         "<t>" + QString(50, u'p') + "</t><a1><t>beta</t></a1><t>" + QString(50, u's') + "</t>"},
        // The 8-bit page shows at the far ends of the context: the file is not UTF-8.
        {"\xE9" + QByteArray(49, 'p') + "beta" + QByteArray(49, 's') + "\xE9", "BETA",
         "<t>\u00E9" + QString(49, u'p') + "</t><a1><t>beta</t></a1><t>" + QString(49, u's') + "\u00E9</t>"},
    };
    // Each expected line is the text before the match, the match wrapped in a1, and the text
    // after, each in t. The CRLF row shows the context stops at line breaks, and the 60-character
    // runs show at most 50 characters kept on each side.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // Matching ignores case, so the needle BETA finds beta and the line shows the file's own
        // spelling.
        const Found f = Scan(c.bytes, c.what, false);
        ASSERT_EQ(f.lines.size(), 1u);
        EXPECT_EQ(f.lines[0], c.line);
    }
    // The line stays within 260 characters: the suffix gives way to a long match.
    const QString longWhat(200, u'm');
    const Found f = Scan(QByteArray(30, 'p') + QByteArray(200, 'm') + QByteArray(60, 's'), longWhat, true);
    ASSERT_EQ(f.lines.size(), 1u);
    // Worked through: all 30 prefix characters fit and the match takes 200, so only 260 - 30 - 200
    // = 30 of the 60 suffix characters remain.
    EXPECT_TRUE(f.lines[0].endsWith(u"</a1><t>" + QString(260 - 30 - 200, u's') + u"</t>"));
}

// Builds a fixed tree in a temporary folder for each test. a.txt has two matching lines, b.log and
// empty.txt have none, and bin.dat has NUL bytes before the word. sub/c.txt, sub/skip.bak and
// .git/d.txt each hold the word once.
class QuickFindWalk : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.path();
        Write(root + "/a.txt", "word one\nword two\n");
        Write(root + "/b.log", "no match here\n");
        Write(root + "/empty.txt", "");
        // The explicit length is needed because the literal starts with NUL bytes, which would
        // otherwise end the array at once.
        Write(root + "/bin.dat", QByteArray("\0\0\0word", 7));
        Write(root + "/sub/c.txt", "a word\n");
        Write(root + "/sub/skip.bak", "word\n");
        Write(root + "/.git/d.txt", "word\n");
    }
    // Parameters for a whole-tree quick find from root. Every other field keeps its default, which
    // for a default Params shows as a limit of 1000 in the summary test.
    Params Quick(const QString& text = QStringLiteral("word")) {
        Params p;
        p.mode = Mode::QuickFind;
        p.folderPath = root;
        p.findText = text;
        return p;
    }
    // One row per item: kind, occurrence and the path relative to root. mid(root.size() + 1) drops
    // root and its slash, giving for example sub/c.txt.
    QStringList Rows(const std::vector<Item>& items) const {
        QStringList out;
        for (const Item& i : items)
            out << QStringLiteral("%1 %2 %3").arg(i.kind).arg(i.occurrence).arg(i.path.mid(root.size() + 1));
        return out;
    }
    QTemporaryDir dir;
    QString root;
};

TEST_F(QuickFindWalk, WholeTreeWithMasksAndCounts) {
    Params p = Quick();
    std::vector<Item> items;
    Counts c = RunBlocking(p, &items);
    // The expected rows list the root's files before the subfolders' contents. Each matching line
    // of a file is its own item with occurrence 0, 1, and so on, and bin.dat appears as a skip
    // item of kind 2.
    EXPECT_EQ(Rows(items), (QStringList{"0 0 a.txt", "0 1 a.txt", "2 0 bin.dat", "0 0 .git/d.txt", "0 0 sub/c.txt",
                                        "0 0 sub/skip.bak"}));
    // Five matches: two in a.txt and one each in .git/d.txt, sub/c.txt and sub/skip.bak, spread
    // over four files.
    EXPECT_EQ(c.matches, 5u);
    EXPECT_EQ(c.files, 4u);
    EXPECT_EQ(c.searched, 5u);  // the empty file does not count, nor the binary one
    EXPECT_EQ(c.skipped, 1u);
    EXPECT_FALSE(c.stopped);

    // Subfolder and file masks; the item text carries the relative path.
    p.exclDirs = QStringLiteral(".git");
    p.exclFiles = QStringLiteral("*.bak, *.dat");
    items.clear();
    c = RunBlocking(p, &items);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].markup, QStringLiteral("<a>sub/c.txt</a><br><t>a </t><a1><t>word</t></a1>"));
    EXPECT_EQ(c.skipped, 0u);
}

TEST_F(QuickFindWalk, SelectedFilesIgnoreMasksSelectedFoldersObeyThem) {
    Params p = Quick();
    // Both selected files match the exclude masks yet are searched, in the order given. skip.bak
    // gives one match and a.txt gives two.
    p.files = QStringList{"sub/skip.bak", "a.txt"};
    p.exclFiles = QStringLiteral("*.bak;*.txt");
    std::vector<Item> items;
    Counts c = RunBlocking(p, &items);
    EXPECT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[0].path.endsWith(u"skip.bak"));  // selection order
    EXPECT_EQ(c.files, 2u);

    p.files.clear();
    // A selected folder is walked under the file masks, so sub/skip.bak is dropped. A folder that
    // does not exist becomes a skip item with the no-longer-exists message.
    p.folders = QStringList{"sub", "gone"};
    p.exclFiles = QStringLiteral("*.bak");
    items.clear();
    c = RunBlocking(p, &items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[0].path.endsWith(u"sub/c.txt"));
    EXPECT_EQ(items[1].kind, kSkipUnreadable);
    EXPECT_EQ(items[1].markup,
              QStringLiteral("<a>gone</a><br><red>Cannot search in this folder because it no longer exists.</red>"));
}

TEST_F(QuickFindWalk, LimitCountsHiddenSkippedItems) {
    struct Case {
        quint32 limit;
        quint32 matches;
        quint32 skipped;
        bool limitReached;
    } cases[] = {{1, 1, 0, true}, {2, 2, 0, true}, {3, 2, 1, true}, {6, 5, 1, false}};
    // The tree yields six items: five matches plus the bin.dat skip item, which comes third. A
    // limit of 3 stops after a.txt's two matches and bin.dat, so matches is 2 and skipped is 1. A
    // limit of 6 holds every item and is not reported as reached; each smaller limit is.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.limit);
        Params p = Quick();
        p.limit = k.limit;
        std::vector<Item> items;
        const Counts c = RunBlocking(p, &items);
        EXPECT_EQ(items.size(), std::min<std::size_t>(k.limit, 6));
        EXPECT_EQ(c.matches, k.matches);
        EXPECT_EQ(c.skipped, k.skipped);
        EXPECT_EQ(c.limitReached, k.limitReached);
        EXPECT_EQ(StatusLine(Mode::QuickFind, c, false).startsWith(u"Reached the limit."), k.limitReached);
    }
}

TEST_F(QuickFindWalk, FindFilesByMask) {
    Params p;
    p.mode = Mode::FindFiles;
    p.folderPath = root;
    // The mask is written in capitals yet picks the lowercase .txt names, so mask matching ignores
    // case here. FindFiles only lists names, so matches stays zero.
    p.inclFiles = QStringLiteral("*.TXT");
    p.exclDirs = QStringLiteral(".git");
    std::vector<Item> items;
    const Counts c = RunBlocking(p, &items);
    QStringList rows;
    for (const Item& i : items) rows << i.markup;
    EXPECT_EQ(rows, (QStringList{"<a>a.txt</a>", "<a>empty.txt</a>", "<a>sub/c.txt</a>"}));
    EXPECT_EQ(c.files, 3u);
    EXPECT_EQ(c.searched, 6u);  // every file met, .git not entered
    EXPECT_EQ(c.matches, 0u);
}

// Adds a named pipe, a symlink in sub pointing back to root (a loop), a symlink to a.txt, a
// dangling symlink and a file without read permission. The walk must finish and report each
// special entry once.
TEST_F(QuickFindWalk, SpecialFilesLoopsAndUnreadableNeverHang) {
    ASSERT_EQ(mkfifo(QFile::encodeName(root + "/pipe").constData(), 0600), 0);
    ASSERT_EQ(symlink("..", QFile::encodeName(root + "/sub/up").constData()), 0);
    ASSERT_EQ(symlink("a.txt", QFile::encodeName(root + "/link.txt").constData()), 0);
    ASSERT_EQ(symlink("nowhere", QFile::encodeName(root + "/dangling").constData()), 0);
    Write(root + "/locked.txt", "word\n");
    QFile::setPermissions(root + "/locked.txt", QFileDevice::WriteOwner);
    // The superuser can read locked.txt despite its permissions, so for root it is searched and no
    // permission item is expected.
    const bool root_user = geteuid() == 0;
    Params p = Quick();
    p.exclDirs = QStringLiteral(".git");
    std::vector<Item> items;
    const Counts c = RunBlocking(p, &items);
    QStringList skipped;
    for (const Item& i : items)
        if (i.kind != kFound) skipped << QStringLiteral("%1 %2").arg(i.kind).arg(i.markup);
    // Skip items come in name order: kind 2 for non-text entries (bin.dat and the pipe), 1 for a
    // link whose target is gone, and 3 for permission denied.
    QStringList expected{"2 <a>bin.dat</a><br><red>Cannot search in a non-text file.</red>",
                         "1 <a>dangling</a><br><red>Cannot search in this file because it no longer exists.</red>"};
    if (!root_user) expected << "3 <a>locked.txt</a><br><red>Cannot search in this file. Permission denied</red>";
    expected << "2 <a>pipe</a><br><red>Cannot search in a non-text file.</red>";
    EXPECT_EQ(skipped, expected);
    // a.txt, link.txt, sub/c.txt, sub/skip.bak (and locked.txt for root), not again through sub/up
    EXPECT_EQ(c.files, root_user ? 5u : 4u);
}

// A name that is not valid in the locale's encoding is opened by its own bytes, not by
// the bytes of its shown (decoded) form, which name no file.
TEST_F(QuickFindWalk, FileWithUndecodableNameIsSearched) {
    const QByteArray name("odd\xFF.txt");
    const QByteArray path = QFile::encodeName(root) + "/sub/" + name;
    // The file is created with open(2) on the byte path, bypassing QFile's name conversion, so the
    // name keeps its raw byte.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "one word\n", 9), 9);
    ::close(fd);
    std::vector<Item> items;
    const Counts c = RunBlocking(Quick(), &items);
    QStringList rows;
    for (const Item& i : items) rows << QStringLiteral("%1 %2").arg(i.kind).arg(i.path.mid(root.size() + 1));
    // The item path is compared with QFile::decodeName of the name, its shown form. Kind 0 shows
    // the file was actually read and matched.
    EXPECT_TRUE(rows.contains(QStringLiteral("0 sub/") + QFile::decodeName(name))) << rows.join(u'|').toStdString();
    EXPECT_EQ(c.skipped, 1u);  // bin.dat only
}

TEST(QuickFindTexts, SummaryStatusAndReport) {
    Params p;
    // The folder path contains a less-than sign, so every expected summary also shows it
    // HTML-escaped.
    p.folderPath = QStringLiteral("/p<q");
    struct Case {
        QStringList files, folders;
        QString incl, excl, inclDirs, exclDirs;
        Mode mode;
        QString expected;
    } cases[] = {
        {{}, {}, {}, {}, {}, {}, Mode::QuickFind,
         "Search in active folder <green>/p&lt;q</green>, search in <a2>all files</a2>, exclude <a3>no files</a3>, "
         "search in <a1>all subfolders</a1>, exclude <a7>no subfolders</a7>, limit the number of results to "
         "<a4>1000</a4>."},
        {{"a.txt", "b.txt"}, {}, "*.c", {}, {}, {}, Mode::QuickFind,
         "Search in active folder <green>/p&lt;q</green>, in 2 selected file(s): <a5>a.txt, etc.</a5>, limit the "
         "number of results to <a4>1000</a4>."},
        {{"a.txt"}, {"src"}, {}, {}, {}, {}, Mode::QuickFind,
         "Search in active folder <green>/p&lt;q</green>, in 1 selected file(s): <green>a.txt</green>, and in 1 "
         "selected folder(s): <green>src</green>, search in <a2>all files</a2>, exclude <a3>no files</a3>, search in "
         "<a1>all subfolders</a1>, exclude <a7>no subfolders</a7>, limit the number of results to <a4>1000</a4>."},
        {{}, {"x", "y"}, "*.c", "*.o", "src", "<.git>", Mode::QuickFind,
         "Search in active folder <green>/p&lt;q</green>, in 2 selected folder(s): <a6>x, etc.</a6>, search in "
         "files <a2>*.c</a2>, exclude files <a3>*.o</a3>, search in subfolders <a1>src</a1>, exclude subfolders "
         "<a7>&lt;.git&gt;</a7>, limit the number of results to <a4>1000</a4>."},
        {{}, {}, "*.c", {}, {}, {}, Mode::FindFiles,
         "Search in active folder <green>/p&lt;q</green>, exclude <a3>no files</a3>, search in <a1>all "
         "subfolders</a1>, exclude <a7>no subfolders</a7>, limit the number of results to <a4>1000</a4>."},
    };
    // The rows show several rules. Selected files alone drop the mask clauses. Two or more
    // selections collapse to the first name plus etc. inside a link. FindFiles omits the
    // search-in-files clause.
    for (const Case& c : cases) {
        p.files = c.files, p.folders = c.folders, p.inclFiles = c.incl, p.exclFiles = c.excl;
        p.inclDirs = c.inclDirs, p.exclDirs = c.exclDirs, p.mode = c.mode;
        EXPECT_EQ(SummaryLine(p), c.expected);
    }

    // The first five values are matches, files, searched, skipped and stopped, as the status texts
    // show. A non-zero match count is a link, and with the third argument true a non-zero skipped
    // count is wrapped in a2.
    Counts c{3, 2, 10, 0, false, false};
    EXPECT_EQ(StatusLine(Mode::QuickFind, c, true),
              "Search finished. Found <a>3 matches</a> in 2 files, total files searched: 10, skipped: 0.");
    c = Counts{0, 0, 4, 2, true, false};
    EXPECT_EQ(StatusLine(Mode::QuickFind, c, true),
              "Search stopped. Found 0 matches in 0 files, total files searched: 4, <a1>skipped</a1>: <a2>2</a2>.");
    EXPECT_EQ(StatusLine(Mode::QuickFind, c, false),
              "Search stopped. Found 0 matches in 0 files, total files searched: 4, <a1>skipped</a1>: 2.");
    c = Counts{0, 5, 40, 0, false, false};
    EXPECT_EQ(StatusLine(Mode::FindFiles, c, true),
              "Search finished. Found <a>5 files</a>, total files searched: 40, skipped: 0.");

    // The report: header, one block per written item, the status; the caller leaves
    // out hidden skipped items.
    Params q;
    // Report layout: CRLF line ends and a 64-dash rule around the items. Each item shows its path
    // relative to folderPath and its markup with tags stripped and entities decoded, and the
    // status is stripped likewise.
    q.folderPath = QStringLiteral("/p");
    q.findText = QStringLiteral("beta");
    const Item match{QStringLiteral("<a>sub/notes.txt</a><br><t>alpha </t><a1><t>beta</t></a1><t> &lt;gamma</t>"),
                     "/p/sub/notes.txt", 0, kFound};
    const Item skip{QStringLiteral("<a>x&lt;y</a><br><red>Cannot search in a non-text file.</red>"), "/p/x<y", 0,
                    kSkipNotText};
    const QString rule(64, u'-');
    const QString status = StatusLine(Mode::QuickFind, Counts{1, 1, 2, 1, false, false}, false);
    EXPECT_EQ(ReportText(q, SummaryLine(q), {&match}, status),
              "Veltrane Quick Find results:\r\nFind text: 'beta' (Ignore case)\r\n" + html::GetHTMLTextStripTags(SummaryLine(q)) +
                  "\r\n" + rule + "\r\nsub/notes.txt\r\nalpha beta <gamma\r\n" + rule +
                  "\r\nSearch finished. Found 1 matches in 1 files, total files searched: 2, skipped: 1.\r\n");
    // An empty summary still yields a report, and a skip item shows its name and the red message
    // as plain text.
    EXPECT_TRUE(ReportText(q, {}, {&match, &skip}, status)
                    .contains(rule + "\r\nx<y\r\nCannot search in a non-text file.\r\n" + rule));
}

TEST(QuickFindTexts, LimitPrompt) {
    struct Case {
        const char* text;
        bool ok;
        quint32 value;
    } cases[] = {{"1", true, 1},        {"1000000", true, 1000000}, {" 25 ", true, 25}, {"0", false, 0},
                 {"-5", false, 0},      {"abc", false, 0},          {"1000001", false, 0}, {"12abc", false, 0},
                 {"99999999999", false, 0}, {"", false, 0}};
    // ParseLimit accepts 1 to 1000000, with surrounding blanks trimmed. It refuses zero,
    // negatives, trailing letters, values above 1000000 or beyond 32 bits, and empty text.
    for (const Case& c : cases) {
        quint32 v = 0;
        EXPECT_EQ(ParseLimit(QString::fromLatin1(c.text), &v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value);
        }
    }
}

TEST(QuickFindSearch, StopsAndDropsResultsOfAGoneWindow) {
    QTemporaryDir dir;
    // 300 folders d0 to d299, each holding one matching f.txt, give the walk many files to hand
    // out.
    for (int i = 0; i < 300; ++i) Write(dir.filePath(QStringLiteral("d%1/f.txt").arg(i)), "word\n");
    Executor executor;
    Params p;
    p.folderPath = dir.path();
    p.findText = QStringLiteral("word");

    // A whole run: started, items in order, finished.
    std::vector<Item> items;
    bool started = false, finished = false;
    Counts counts;
    // The sink takes four callbacks in order: started, a batch of items, one left empty here, and
    // finished with the final Counts.
    Search search(executor, Search::Sink{[&] { started = true; },
                                         [&](std::vector<Item>&& batch) {
                                             for (Item& i : batch) items.push_back(std::move(i));
                                         },
                                         {},
                                         [&](const Counts& c) {
                                             finished = true;
                                             counts = c;
                                         }});
    search.Start(p);
    EXPECT_TRUE(search.Running());
    // QTRY_VERIFY_WITH_TIMEOUT processes events while it waits, which lets the posted callbacks
    // arrive.
    QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
    EXPECT_TRUE(started);
    EXPECT_FALSE(search.Running());
    EXPECT_EQ(items.size(), 300u);
    EXPECT_EQ(counts.matches, 300u);
    // In the order of the walk, whichever worker searched each file.
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end(),
                               [](const Item& a, const Item& b) { return a.path < b.path; }));

    // Stop at once: finished comes, marked stopped.
    finished = false;
    // Starting again on the same Search and stopping at once must still deliver finished, with
    // stopped set.
    search.Start(p);
    search.Stop();
    QTRY_VERIFY_WITH_TIMEOUT(finished, 20000);
    EXPECT_TRUE(counts.stopped);

    // A search whose window is gone delivers nothing.
    bool late = false;
    {
        Search gone(executor, Search::Sink{[&] { late = true; }, [&](std::vector<Item>&&) { late = true; }, {},
                                           [&](const Counts&) { late = true; }});
        // The Search is destroyed right after Start, while its work may still be running on the
        // executor.
        gone.Start(p);
    }
    bool marker = false;
    // A pool task sleeps 200 ms and then posts back. Once its post has run, callbacks from the
    // destroyed search have had the same time to arrive, so late staying false shows none did.
    executor.Run(QStringLiteral("marker"), Executor::Lane::Pool, [&](const Executor::Task& t) {
        QThread::msleep(200);
        t.Post([&] { marker = true; });
    });
    QTRY_VERIFY_WITH_TIMEOUT(marker, 20000);
    EXPECT_FALSE(late);
}

TEST(QuickFindSearch, RunWithStopRequestedEndsStopped) {
    QTemporaryDir dir;
    Write(dir.filePath("a.txt"), "word\n");
    Params p;
    p.folderPath = dir.path();
    p.findText = QStringLiteral("word");
    std::stop_source stop;
    // Stop is requested before the run begins. RunBlocking ends stopped, without items and without
    // reaching the limit.
    stop.request_stop();
    std::vector<Item> items;
    const Counts c = RunBlocking(p, &items, stop.get_token());
    EXPECT_TRUE(c.stopped);
    EXPECT_FALSE(c.limitReached);
    EXPECT_TRUE(items.empty());
    EXPECT_TRUE(StatusLine(Mode::QuickFind, c, true).startsWith(u"Search stopped."));
}
