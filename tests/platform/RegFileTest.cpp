/*
 * Tests reading and writing Windows Registry Editor 5.00 text against a RegStore, with every file
 * limited to one root subtree. ExportRegFile and WriteRegFile turn a subtree into text.
 * ParseRegFile, CheckRegFile and RegFileToOps turn text back into content and then into ordered
 * RegOps. ImportRegFile applies those ops, either merging them or replacing the root. The helpers
 * build stores and files in a per-test temporary directory and flatten whole trees into strings
 * with Dump and Repr, so that one equality check compares types, data and order.
 */
#include "platform/RegFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Many tests also use kRoot + "X", a sibling whose path begins with kRoot, to check that root
// matching stops at a key boundary and is not a plain string prefix.
const QString kRoot = QStringLiteral("HKEY_CURRENT_USER\\Software\\Quorvane\\Veltrane");
// Signature line with its newline; exporting a root that does not exist produces exactly these
// bytes.
const QByteArray kSig = "Windows Registry Editor Version 5.00\n";

// Joins a relative path under kRoot with one backslash, for example Sub("B\\Deep") gives kRoot +
// "\\B\\Deep".
QString Sub(const QString& rel) {
    return kRoot + QLatin1Char('\\') + rel;
}

// Reads only the field that belongs to v.type, so leftover data in the other fields never affects
// a comparison. Dword(30) gives the type number, a colon and "1e". Percent encoding leaves spaces
// readable and makes control characters and NULs visible in failure output.
std::string Repr(const RegValue& v) {
    QByteArray data;
    switch (v.type) {
        case RegType::Dword:
        case RegType::Qword:
            data = QByteArray::number(v.number, 16);
            break;
        case RegType::Sz:
        case RegType::ExpandSz:
            data = v.text.toUtf8().toPercentEncoding(" ");
            break;
        case RegType::MultiSz:
            // Bracketing each entry keeps empty entries and list boundaries distinct: {"a", ""}
            // gives "[a][]" while {"a"} gives "[a]".
            for (const QString& s : v.list) data += '[' + s.toUtf8().toPercentEncoding(" ") + ']';
            break;
        case RegType::Binary:
        case RegType::None:
            data = v.bytes.toHex();
            break;
    }
    // The numeric type prefix makes a Dword and a Qword holding the same number compare unequal.
    return std::to_string(int(v.type)) + ':' + data.toStdString();
}

// Everything below (and including) path, depth-first: one line per key and value.
void Dump(RegStore& store, const QString& path, std::vector<std::string>* out) {
    // A missing key adds no lines, so dumps of two stores that both lack the path compare equal as
    // empty vectors.
    if (!store.KeyExists(path)) return;
    out->push_back('[' + path.toStdString() + ']');
    for (const RegNamedValue& nv : store.Values(path))
        out->push_back(nv.name.toUtf8().toPercentEncoding(" ").toStdString() + '=' +
                       Repr(nv.value));
    // Children are visited in the order SubKeyNames returns them, so comparing dumps also compares
    // key and value order.
    for (const QString& child : store.SubKeyNames(path))
        Dump(store, path + QLatin1Char('\\') + child, out);
}

// The default starts at the hive, so keys outside kRoot (the sibling and Software\\Other) are part
// of any comparison made with it.
std::vector<std::string> Dump(RegStore& store,
                              const QString& path = QStringLiteral("HKEY_CURRENT_USER")) {
    std::vector<std::string> out;
    Dump(store, path, &out);
    return out;
}

// Builds a SetValue op; Create below builds a CreateKey op that carries only a path.
RegOp Set(const QString& path, const QString& name, const RegValue& v) {
    RegOp op;
    op.kind = RegOp::SetValue;
    op.path = path;
    op.name = name;
    op.value = v;
    return op;
}

RegOp Create(const QString& path) {
    RegOp op;
    op.kind = RegOp::CreateKey;
    op.path = path;
    return op;
}

class RegFileTest : public ::testing::Test {
protected:
    // Stops the test early when the temporary directory could not be created, because every store
    // and file path is built from it.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void; the store is returned even when it failed to open.
    std::unique_ptr<RegStore> NewStore(const QString& name) {
        auto store = std::make_unique<RegStore>(m_dir.filePath(name + QStringLiteral(".db")));
        EXPECT_TRUE(store->IsOpen());
        return store;
    }

    // Truncating matters because some tests write the same name repeatedly, as in the
    // malformed-file loop, and each run must see only its own bytes.
    QString WriteFile(const QString& name, const QByteArray& data) {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write(data), data.size());
        return path;
    }

    QByteArray ReadFile(const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return f.readAll();
    }

    // Settings with something in and next to the allowed root.
    void Populate(RegStore& store) {
        // Puts values at the root and one and two levels below it, and also under two keys outside
        // the root: the prefix-sharing sibling and Software\\Other.
        ASSERT_TRUE(store.Apply({
            Set(kRoot, QStringLiteral("Top"), RegValue::Dword(7)),
            Set(Sub(QStringLiteral("A")), QStringLiteral("a"), RegValue::Sz(QStringLiteral("x"))),
            Set(Sub(QStringLiteral("B\\Deep")), QStringLiteral("b"), RegValue::Qword(9)),
            Set(kRoot + QStringLiteral("X"), QStringLiteral("sibling"), RegValue::Dword(1)),
            Set(QStringLiteral("HKEY_CURRENT_USER\\Software\\Other"), QStringLiteral("o"),
                RegValue::Dword(2)),
        }));
    }

    // Removed along with its contents when the fixture is destroyed, so each test starts with no
    // leftover databases or files.
    QTemporaryDir m_dir;
};

// ---- round trip --------------------------------------------------------------

TEST_F(RegFileTest, RoundTripKeepsEveryTypeAndTheTree) {
    // Each byte is i * 7 truncated to a char, giving 1500 varied bytes whose hex form must be
    // wrapped across many continuation lines.
    QByteArray longBin(1500, Qt::Uninitialized);
    for (int i = 0; i < longBin.size(); ++i) longBin[i] = char(i * 7);
    const QString settings = Sub(QStringLiteral("Settings"));
    auto a = NewStore(QStringLiteral("a"));
    // Covers each value type with its edge cases: an empty name next to a value actually named
    // "@", dword limits, empty strings, quotes and backslashes, line breaks, an embedded NUL,
    // characters outside the basic plane, multi-strings with empty entries, empty and long binary
    // data, names that need escaping, nested keys, keys created without values, and one value
    // outside the root.
    ASSERT_TRUE(a->Apply({
        Set(kRoot, QString(), RegValue::Sz(QStringLiteral("default"))),
        Set(kRoot, QStringLiteral("@"), RegValue::Sz(QStringLiteral("named at"))),
        Set(settings, QStringLiteral("Zero"), RegValue::Dword(0)),
        Set(settings, QStringLiteral("Max"), RegValue::Dword(0xffffffffu)),
        Set(settings, QStringLiteral("Q"), RegValue::Qword(0x0123456789abcdefULL)),
        Set(settings, QStringLiteral("QMax"), RegValue::Qword(~0ULL)),
        Set(settings, QStringLiteral("Plain"), RegValue::Sz(QStringLiteral("hello world"))),
        Set(settings, QStringLiteral("Empty"), RegValue::Sz(QString())),
        Set(settings, QStringLiteral("Quotes"),
            RegValue::Sz(QStringLiteral("say \"hi\" \\ C:\\dir\\"))),
        Set(settings, QStringLiteral("Lines"), RegValue::Sz(QStringLiteral("one\ntwo\r\n\tthree"))),
        Set(settings, QStringLiteral("Nul"), RegValue::Sz(QString(QStringLiteral("a\0b")))),
        Set(settings, QStringLiteral("CJK"), RegValue::Sz(QStringLiteral("设置 日本語 한국어"))),
        Set(settings, QStringLiteral("Emoji"), RegValue::Sz(QStringLiteral("😀 ok ü"))),
        Set(settings, QStringLiteral("Expand"), RegValue::ExpandSz(QStringLiteral("%HOME%/ß"))),
        Set(settings, QStringLiteral("ExpandEmpty"), RegValue::ExpandSz(QString())),
        Set(settings, QStringLiteral("Multi"),
            RegValue::MultiSz({QStringLiteral("a"), QString(), QStringLiteral("b 😀")})),
        Set(settings, QStringLiteral("MultiEnd"),
            RegValue::MultiSz({QStringLiteral("x"), QString()})),
        Set(settings, QStringLiteral("MultiEmpty"), RegValue::MultiSz({})),
        Set(settings, QStringLiteral("Bin"), RegValue::Binary(QByteArray("\x00\x01\xfe\xff", 4))),
        Set(settings, QStringLiteral("BinEmpty"), RegValue::Binary(QByteArray())),
        Set(settings, QStringLiteral("BinLong"), RegValue::Binary(longBin)),
        Set(settings, QStringLiteral("na\"me\\x"), RegValue::Sz(QStringLiteral("v"))),
        Set(settings, QStringLiteral("Unicode name é"), RegValue::Dword(3)),
        Set(Sub(QStringLiteral("Settings\\Deep\\Deeper")), QStringLiteral("d"), RegValue::Dword(4)),
        Create(Sub(QStringLiteral("b-lower"))),
        Create(Sub(QStringLiteral("Ordner ü"))),
        Set(kRoot + QStringLiteral("X"), QStringLiteral("outside"), RegValue::Dword(5)),
    }));

    const QString file = m_dir.filePath(QStringLiteral("out.reg"));
    QString error;
    ASSERT_TRUE(ExportRegFile(*a, kRoot, file, &error)) << error.toStdString();
    const QByteArray text = ReadFile(file);

    // The file must begin directly with the signature and a blank line; any byte-order mark would
    // make startsWith fail.
    EXPECT_TRUE(text.startsWith(QByteArray(kSig + '\n')));  // no byte-order mark
    EXPECT_FALSE(text.contains('\r'));
    // The sibling key must be left out even though its path begins with the root's text.
    EXPECT_FALSE(text.contains("VeltraneX"));
    // The empty name is written as a bare @, while a value really named "@" stays quoted, as the
    // next check shows.
    EXPECT_TRUE(text.contains("\n@=\"default\"\n"));
    EXPECT_TRUE(text.contains("\n\"@\"=\"named at\"\n"));
    EXPECT_TRUE(text.contains("\n\"Max\"=dword:ffffffff\n"));
    EXPECT_TRUE(text.contains("\n\"Zero\"=dword:00000000\n"));
    // Each quote and backslash in the data gets its own backslash escape.
    EXPECT_TRUE(text.contains("\n\"Quotes\"=\"say \\\"hi\\\" \\\\ C:\\\\dir\\\\\"\n"));
    EXPECT_TRUE(text.contains("\n\"CJK\"=\"设置 日本語 한국어\"\n"));
    // Strings containing line breaks or a NUL are expected as hex(1) bytes rather than as quoted
    // text.
    EXPECT_TRUE(text.contains("\n\"Lines\"=hex(1):"));
    EXPECT_TRUE(text.contains("\n\"Nul\"=hex(1):"));
    EXPECT_TRUE(text.contains("\n\"na\\\"me\\\\x\"=\"v\"\n"));
    // Lengths are counted in decoded UTF-16 units, so the limit applies to characters and not to
    // UTF-8 bytes; this also checks that the long binary value is wrapped.
    for (const QByteArray& line : text.split('\n'))
        EXPECT_LE(QString::fromUtf8(line).size(), 80) << line.toStdString();

    auto b = NewStore(QStringLiteral("b"));
    ASSERT_TRUE(ImportRegFile(*b, file, kRoot, false, &error)) << error.toStdString();
    // Comparing full dumps checks types, payloads, empty keys and ordering in one step.
    EXPECT_EQ(Dump(*b, kRoot), Dump(*a, kRoot));
    // Nothing outside the root reached the second store, either because it was never written or
    // because import refused it.
    EXPECT_FALSE(b->KeyExists(kRoot + QStringLiteral("X")));
    EXPECT_EQ(b->Value(settings, QStringLiteral("BinLong"))->bytes, longBin);
}

TEST_F(RegFileTest, WritesTheExpectedLayout) {
    auto store = NewStore(QStringLiteral("s"));
    ASSERT_TRUE(store->Apply({
        Set(kRoot, QStringLiteral("Count"), RegValue::Dword(30)),
        Set(kRoot, QString(), RegValue::Sz(QStringLiteral("top"))),
        Create(Sub(QStringLiteral("Beta"))),
        Set(Sub(QStringLiteral("alpha")), QStringLiteral("Q"), RegValue::Qword(1)),
        Create(Sub(QStringLiteral("alpha\\inner"))),
        Set(Sub(QStringLiteral("Beta")), QStringLiteral("L"),
            RegValue::MultiSz({QStringLiteral("a")})),
        Set(Sub(QStringLiteral("Beta")), QStringLiteral("E"),
            RegValue::ExpandSz(QStringLiteral("%"))),
    }));
    const QByteArray expected =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvane\\Veltrane]\n"
        "\"Count\"=dword:0000001e\n"
        "@=\"top\"\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvane\\Veltrane\\alpha]\n"
        "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvane\\Veltrane\\alpha\\inner]\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Quorvane\\Veltrane\\Beta]\n"
        "\"L\"=hex(7):61,00,00,00,00,00\n"
        "\"E\"=hex(2):25,00,00,00\n"
        "\n";
    // The root is given in lower case, but the header uses the stored spelling, so root matching
    // ignores case. The expected text keeps values in the order they were set (Count before @, L
    // before E) and orders subkeys ignoring case (alpha before Beta, although Beta was created
    // first). Dword 30 is written as 0000001e. The qword is eight little-endian bytes. MultiSz "a"
    // is 61,00, then a 00,00 terminator for the string and another for the list.
    EXPECT_EQ(
        WriteRegFile(*store, QStringLiteral("hkey_current_user\\software\\quorvane\\veltrane"))
            .toStdString(),
        expected.toStdString());
}

// An export of a root that does not exist is only the signature line; importing it with replace
// set deletes the whole root and leaves the sibling alone.
TEST_F(RegFileTest, ExportOfMissingRootIsAnEmptyFileThatClearsOnImport) {
    auto store = NewStore(QStringLiteral("s"));
    const QString file = m_dir.filePath(QStringLiteral("empty.reg"));
    ASSERT_TRUE(ExportRegFile(*store, kRoot, file));
    EXPECT_EQ(ReadFile(file), kSig);

    Populate(*store);
    ASSERT_TRUE(ImportRegFile(*store, file, kRoot, true));
    EXPECT_FALSE(store->KeyExists(kRoot));
    EXPECT_TRUE(store->KeyExists(kRoot + QStringLiteral("X")));
}

TEST_F(RegFileTest, ExportRefusesNamesWithLineBreaks) {
    auto store = NewStore(QStringLiteral("s"));
    ASSERT_TRUE(store->Apply({Set(kRoot, QStringLiteral("ok"), RegValue::Dword(1)),
                              Set(kRoot, QStringLiteral("two\nlines"), RegValue::Dword(2))}));
    const QString file = m_dir.filePath(QStringLiteral("x.reg"));
    QString error;
    // Export fails, reports why, and creates no file rather than leaving a partial one.
    EXPECT_FALSE(ExportRegFile(*store, kRoot, file, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(file));
    // The text leaves the name out instead of producing a file that cannot be read.
    const QByteArray text = WriteRegFile(*store, kRoot);
    EXPECT_TRUE(ParseRegFile(text, kRoot).ok);
    EXPECT_FALSE(text.contains("two"));

    // A target directory that does not exist makes export fail as well.
    EXPECT_FALSE(ExportRegFile(*store, kRoot, m_dir.filePath(QStringLiteral("no/such/dir/x.reg"))));
}

// ---- reading -----------------------------------------------------------------

TEST_F(RegFileTest, ParsesAcceptedValueForms) {
    struct Case {
        // Only the data part of each case varies; the parse loop adds the key header and the name
        // "v".
        const char* data;  // after "v"=
        RegValue expected;
    };
    // hex(4) and hex(b) read their bytes little-endian, so 78,56,34,12 gives 0x12345678, and the
    // type tag may be in upper case. hex(3) stays binary. A continuation is a comma, a backslash
    // and a line break, may use CRLF, and may be followed by indentation or spaces before a comma.
    // hex(1) and hex(7) data are accepted with or without the final NUL terminators; "00,00" is an
    // empty list while "00,00,00,00" is a list of one empty string.
    const Case cases[] = {
        {"dword:DEADbeef", RegValue::Dword(0xdeadbeefu)},
        {"\"tab\there\"", RegValue::Sz(QStringLiteral("tab\there"))},
        {"\"\"", RegValue::Sz(QString())},
        {"hex(4):78,56,34,12", RegValue::Dword(0x12345678u)},
        {"HEX(B):08,07,06,05,04,03,02,01", RegValue::Qword(0x0102030405060708ULL)},
        {"hex:", RegValue::Binary(QByteArray())},
        {"hex(3):00,FF", RegValue::Binary(QByteArray("\x00\xff", 2))},
        {"hex:01,\\\n  02 ,\\\r\n\t03", RegValue::Binary(QByteArray("\x01\x02\x03"))},
        {"hex:\\\n  0a", RegValue::Binary(QByteArray("\n"))},
        {"hex(1):68,00,69,00,00,00", RegValue::Sz(QStringLiteral("hi"))},
        {"hex(1):68,00,69,00", RegValue::Sz(QStringLiteral("hi"))},
        {"hex(2):25,00,00,00", RegValue::ExpandSz(QStringLiteral("%"))},
        {"hex(7):", RegValue::MultiSz({})},
        {"hex(7):00,00", RegValue::MultiSz({})},
        {"hex(7):00,00,00,00", RegValue::MultiSz({QString()})},
        {"hex(7):61,00,00,00,00,00,62,00,00,00,00,00",
         RegValue::MultiSz({QStringLiteral("a"), QString(), QStringLiteral("b")})},
        {"hex(7):61,00,00,00", RegValue::MultiSz({QStringLiteral("a")})},
    };
    for (const Case& c : cases) {
        const QByteArray text = kSig + "[" + kRoot.toUtf8() + "]\n\"v\"=" + c.data + "\n";
        const RegFileContent content = ParseRegFile(text, kRoot);
        ASSERT_TRUE(content.ok) << c.data << ": line " << content.errorLine << ": "
                                << content.error.toStdString();
        ASSERT_EQ(content.keys.size(), 1u) << c.data;
        ASSERT_EQ(content.keys[0].values.size(), 1u) << c.data;
        // Comparing through Repr requires the parsed type to match as well as the data, so hex(4)
        // must become a Dword and not Binary.
        EXPECT_EQ(Repr(content.keys[0].values[0].value), Repr(c.expected)) << c.data;
    }
}

TEST_F(RegFileTest, ImportDeletesAndMatchesNamesWithoutCase) {
    auto store = NewStore(QStringLiteral("s"));
    Populate(*store);
    ASSERT_TRUE(store->Apply(
        {Set(Sub(QStringLiteral("Settings")), QStringLiteral("Name"), RegValue::Dword(1))}));
    // Besides a comment line, the text deletes "b", which must match the existing key B. It uses a
    // lower-case root header, deletes "TOP" with =-, and sets the default value. The escaped name
    // "a\\\"b" must unescape to a\"b. Finally it sets "NAME" under an upper-case spelling of
    // Settings.
    const QByteArray text = kSig +
                            "; a comment\n"
                            "[-HKEY_CURRENT_USER\\Software\\Quorvane\\Veltrane\\b]\n"
                            "[hkey_current_user\\software\\quorvane\\veltrane]\n"
                            "\"TOP\"=-\n"
                            "@=\"def\"\n"
                            "\"a\\\\\\\"b\"=\"esc\"\n"
                            "[HKEY_CURRENT_USER\\SOFTWARE\\Quorvane\\Veltrane\\SETTINGS]\n"
                            "\"NAME\"=dword:00000002\n";
    const RegFileContent content = ParseRegFile(text, kRoot);
    ASSERT_TRUE(content.ok) << content.error.toStdString();
    std::vector<int> kinds;
    for (const RegOp& op : RegFileToOps(content)) kinds.push_back(op.kind);
    // Each key header becomes a CreateKey followed by that key's value ops in file order, and a
    // deletion line becomes DeleteTree or DeleteValue.
    EXPECT_EQ(kinds, (std::vector<int>{RegOp::DeleteTree, RegOp::CreateKey, RegOp::DeleteValue,
                                       RegOp::SetValue, RegOp::SetValue, RegOp::CreateKey,
                                       RegOp::SetValue}));

    ASSERT_TRUE(ImportRegFile(*store, WriteFile(QStringLiteral("f.reg"), text), kRoot, false));
    // Deleting "b" removed B together with its child B\\Deep.
    EXPECT_FALSE(store->KeyExists(Sub(QStringLiteral("B"))));
    EXPECT_FALSE(store->Value(kRoot, QStringLiteral("Top")));
    EXPECT_EQ(store->Value(kRoot, QString())->text, QStringLiteral("def"));
    EXPECT_EQ(store->Value(kRoot, QStringLiteral("a\\\"b"))->text, QStringLiteral("esc"));
    EXPECT_TRUE(store->KeyExists(Sub(QStringLiteral("A"))));
    // "NAME" replaced the existing "Name" instead of adding a second value, so exactly one value
    // remains and it holds the new number 2.
    const auto values = store->Values(Sub(QStringLiteral("Settings")));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].value.number, 2u);
    EXPECT_EQ(store->SubKeyNames(kRoot),
              (std::vector<QString>{QStringLiteral("A"), QStringLiteral("Settings")}));
}

TEST_F(RegFileTest, AcceptsByteOrderMarksAndCrLf) {
    const QString text =
        QString::fromUtf8(kSig) +
        QStringLiteral("\n[%1\\Ü]\n\"s\"=\"日本 😀\"\n\"b\"=hex:01,\\\n  02\n").arg(kRoot);
    // Writes the chosen byte-order mark, then each UTF-16 unit in that byte order; an emoji is two
    // QChars and so is written as a surrogate pair.
    auto utf16 = [](const QString& s, bool le) {
        QByteArray out(le ? "\xff\xfe" : "\xfe\xff");
        for (QChar c : s) {
            const char lo = char(c.unicode() & 0xff), hi = char(c.unicode() >> 8);
            out += le ? lo : hi;
            out += le ? hi : lo;
        }
        return out;
    };
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // UTF-8 without and with its mark, UTF-8 with CRLF, UTF-16LE with LF and with CRLF, and
    // UTF-16BE must all parse to the same single key.
    const QByteArray inputs[] = {
        text.toUtf8(),     "\xef\xbb\xbf" + text.toUtf8(),
        crlf.toUtf8(),     utf16(text, true),
        utf16(crlf, true), utf16(text, false),
    };
    for (const QByteArray& in : inputs) {
        const RegFileContent c = ParseRegFile(in, kRoot);
        ASSERT_TRUE(c.ok) << in.toHex().toStdString() << ": " << c.error.toStdString();
        ASSERT_EQ(c.keys.size(), 1u);
        EXPECT_EQ(c.keys[0].path, Sub(QStringLiteral("Ü")));
        ASSERT_EQ(c.keys[0].values.size(), 2u);
        EXPECT_EQ(c.keys[0].values[0].value.text, QStringLiteral("日本 😀"));
        EXPECT_EQ(c.keys[0].values[1].value.bytes, QByteArray("\x01\x02"));
    }

    // UTF-16 needs its mark, and whole characters.
    EXPECT_FALSE(ParseRegFile(utf16(text, true).mid(2), kRoot).ok);
    const RegFileContent odd = ParseRegFile(utf16(text, true).chopped(1), kRoot);
    EXPECT_FALSE(odd.ok);
    EXPECT_EQ(odd.errorLine, 6);
}

TEST_F(RegFileTest, RefusesMalformedFilesWithoutChangingAnything) {
    struct Case {
        const char* what;
        QByteArray text;
        int line;
    };
    const QByteArray root = kRoot.toUtf8();
    // Lines 1-4 are valid and would change the store if applied.
    const QByteArray pre = kSig + "\n[" + root + "]\n\"Touched\"=dword:00000001\n";
    const Case cases[] = {
        {"empty file", "", 1},
        {"old signature", "REGEDIT4\n\n[" + root + "]\n", 1},
        {"wrong version after blanks", "\n\nWindows Registry Editor Version 4.00\n", 3},
        {"UTF-16 without mark", QByteArray("W\0i\0n\0", 6), 1},
        {"value before any key", kSig + "\n\"a\"=dword:00000001\n", 3},
        {"dword with 7 digits", pre + "\"a\"=dword:1234567\n", 5},
        {"dword with 9 digits", pre + "\"a\"=dword:123456789\n", 5},
        {"dword not hex", pre + "\"a\"=dword:0000000g\n", 5},
        {"hex cut off at end", pre + "\"a\"=hex:01,02,\\\n", 5},
        {"hex cut off, no newline", pre + "\"a\"=hex:01,\\", 5},
        {"hex continued by blank line", pre + "\"a\"=hex:01,\\\n\n\"b\"=dword:00000001\n", 5},
        {"odd hex digit", pre + "\"a\"=hex:01,2,03\n", 5},
        {"three hex digits", pre + "\"a\"=hex:01,023\n", 5},
        {"bad byte on continuation", pre + "\"a\"=hex:01,\\\n  02,zz\n", 6},
        {"continuation without comma", pre + "\"a\"=hex:01\\\n  02\n", 5},
        {"hex ends with comma", pre + "\"a\"=hex:01,\n", 5},
        {"empty hex byte", pre + "\"a\"=hex:01,,02\n", 5},
        {"hex(0)", pre + "\"a\"=hex(0):01\n", 5},
        {"hex(5)", pre + "\"a\"=hex(5):01,02,03,04\n", 5},
        {"hex(zz)", pre + "\"a\"=hex(zz):01\n", 5},
        {"hex(b) of 7 bytes", pre + "\"a\"=hex(b):01,02,03,04,05,06,07\n", 5},
        {"hex(4) of 3 bytes", pre + "\"a\"=hex(4):01,02,03\n", 5},
        {"hex(2) odd length", pre + "\"a\"=hex(2):41,00,00\n", 5},
        {"key outside root", pre + "[HKEY_CURRENT_USER\\Software\\Other]\n", 5},
        {"sibling-prefix key", pre + "[" + root + "X]\n", 5},
        {"delete of the parent", pre + "[-HKEY_CURRENT_USER\\Software]\n", 5},
        {"other hive", pre + "[HKEY_LOCAL_MACHINE\\Software\\Quorvane\\Veltrane]\n", 5},
        {"empty key component", pre + "[" + root + "\\\\Sub]\n", 5},
        {"missing ]", pre + "[" + root + "\\Sub\n", 5},
        {"unterminated string", pre + "\"a\"=\"abc\n", 5},
        {"unterminated name", pre + "\"abc\n", 5},
        {"bad escape", pre + "\"a\"=\"c:\\temp\"\n", 5},
        {"text after string", pre + "\"a\"=\"x\" y\n", 5},
        {"unknown data", pre + "\"a\"=qword:1\n", 5},
        {"junk line", pre + "hello\n", 5},
        {"value under deleted key", pre + "[-" + root + "\\Sub]\n\"a\"=dword:00000001\n", 6},
        {"invalid UTF-8", pre + "\"a\"=\"\xff\"\n", 5},
        {"CRLF lines", kSig.chopped(1) + "\r\n\r\n[" + root + "]\r\n\"a\"=dword:1\r\n", 4},
    };
    auto store = NewStore(QStringLiteral("s"));
    Populate(*store);
    // Captured over the whole hive, so a failed import that touched keys outside the root would
    // also show up.
    const auto before = Dump(*store);
    for (const Case& c : cases) {
        const RegFileContent content = ParseRegFile(c.text, kRoot);
        EXPECT_FALSE(content.ok) << c.what;
        EXPECT_EQ(content.errorLine, c.line) << c.what << ": " << content.error.toStdString();
        EXPECT_FALSE(content.error.isEmpty()) << c.what;
        EXPECT_TRUE(RegFileToOps(content).empty()) << c.what;

        const QString file = WriteFile(QStringLiteral("bad.reg"), c.text);
        QString error;
        // CheckRegFile is expected to report the same line as ParseRegFile, prefixed "line N: ".
        EXPECT_FALSE(CheckRegFile(file, kRoot, &error)) << c.what;
        EXPECT_TRUE(error.startsWith(QStringLiteral("line %1: ").arg(c.line)))
            << c.what << ": " << error.toStdString();
        for (bool replace : {false, true}) {
            EXPECT_FALSE(ImportRegFile(*store, file, kRoot, replace)) << c.what;
            EXPECT_EQ(Dump(*store), before) << c.what;
        }
    }
}

// Every prefix of a valid export is parsed, from zero bytes up to one short of the whole, first as
// UTF-8 and then as UTF-16LE, so cuts fall inside strings, escapes, multibyte characters and half
// UTF-16 units. A prefix may parse or fail, but a failure must name a line of at least 1.
TEST_F(RegFileTest, TruncatedFilesNeverCrash) {
    auto store = NewStore(QStringLiteral("s"));
    ASSERT_TRUE(store->Apply({
        Set(kRoot, QStringLiteral("s"), RegValue::Sz(QStringLiteral("é \"q\" \\"))),
        Set(kRoot, QStringLiteral("m"),
            RegValue::MultiSz({QStringLiteral("a"), QStringLiteral("b")})),
        Set(kRoot, QStringLiteral("b"), RegValue::Binary(QByteArray(100, 'x'))),
        Set(kRoot, QStringLiteral("q"), RegValue::Qword(5)),
        Set(Sub(QStringLiteral("k")), QStringLiteral("d"), RegValue::Dword(5)),
    }));
    const QByteArray full = WriteRegFile(*store, kRoot);
    ASSERT_TRUE(ParseRegFile(full, kRoot).ok);
    QByteArray utf16("\xff\xfe");
    for (QChar c : QString::fromUtf8(full)) {
        utf16 += char(c.unicode() & 0xff);
        utf16 += char(c.unicode() >> 8);
    }
    for (const QByteArray& whole : {full, utf16}) {
        for (qsizetype n = 0; n < whole.size(); ++n) {
            const RegFileContent c = ParseRegFile(whole.left(n), kRoot);
            if (!c.ok) {
                EXPECT_GE(c.errorLine, 1);
            }
        }
    }
}

TEST_F(RegFileTest, CheckRefusesMissingAndHugeFiles) {
    QString error;
    EXPECT_FALSE(CheckRegFile(m_dir.filePath(QStringLiteral("missing.reg")), kRoot, &error));
    EXPECT_FALSE(error.isEmpty());

    const QString huge = WriteFile(QStringLiteral("huge.reg"), kSig);
    // Extending the file with zeros to one byte over 64 MiB is expected to be refused with an
    // error message.
    ASSERT_TRUE(QFile::resize(huge, qint64(64) * 1024 * 1024 + 1));  // sparse, cheap
    error.clear();
    EXPECT_FALSE(CheckRegFile(huge, kRoot, &error));
    EXPECT_FALSE(error.isEmpty());

    // A file holding just the signature passes the check.
    EXPECT_TRUE(CheckRegFile(WriteFile(QStringLiteral("ok.reg"), kSig), kRoot));
}

// ---- importing ---------------------------------------------------------------

TEST_F(RegFileTest, ReplaceRootRemovesWhatTheFileLacks) {
    // The file sets only A\\new, so replacing the root must remove everything else under the root
    // that the store holds.
    const QByteArray text =
        kSig + "\n[" + Sub(QStringLiteral("A")).toUtf8() + "]\n\"new\"=dword:00000003\n";
    const QString file = WriteFile(QStringLiteral("f.reg"), text);
    for (bool replace : {false, true}) {
        // A separate store for each mode keeps the results of the first import from affecting the
        // second.
        auto store = NewStore(replace ? QStringLiteral("r") : QStringLiteral("m"));
        Populate(*store);
        ASSERT_TRUE(ImportRegFile(*store, file, kRoot, replace));
        EXPECT_EQ(store->Value(Sub(QStringLiteral("A")), QStringLiteral("new"))->number, 3u);
        // With replace set, A's old value "a", B\\Deep and Top disappear; when merging they remain
        // next to the new value.
        EXPECT_EQ(store->Value(Sub(QStringLiteral("A")), QStringLiteral("a")).has_value(),
                  !replace);
        EXPECT_EQ(store->KeyExists(Sub(QStringLiteral("B\\Deep"))), !replace);
        EXPECT_EQ(store->Value(kRoot, QStringLiteral("Top")).has_value(), !replace);
        // Keys outside the root are never touched.
        EXPECT_TRUE(store->Value(kRoot + QStringLiteral("X"), QStringLiteral("sibling")));
        EXPECT_TRUE(store->Value(QStringLiteral("HKEY_CURRENT_USER\\Software\\Other"),
                                 QStringLiteral("o")));
    }
}

// The failing write is the last op in the file, after New has been created and A deleted, so
// nothing is left unchanged only if all earlier ops in the same import are rolled back.
TEST_F(RegFileTest, ImportIsAllOrNothingWhenTheStoreFails) {
    const QString dbPath = m_dir.filePath(QStringLiteral("s.db"));
    auto store = std::make_unique<RegStore>(dbPath);
    Populate(*store);
    const auto before = Dump(*store);

    // Another connection makes one particular write fail inside the transaction.
    sqlite3* db = nullptr;
    // The trigger is added through a separate connection; the ASSERT checks that a table vals with
    // a name column exists in the store's database file.
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dbPath).constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER boom BEFORE INSERT ON vals WHEN NEW.name='boom' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    const QByteArray text = kSig + "\n[" + Sub(QStringLiteral("New")).toUtf8() +
                            "]\n\"a\"=dword:00000001\n[-" + Sub(QStringLiteral("A")).toUtf8() +
                            "]\n[" + kRoot.toUtf8() + "]\n\"boom\"=dword:00000001\n";
    const QString file = WriteFile(QStringLiteral("f.reg"), text);
    // The file passes the check, so the import failure below can only come from the store write
    // and not from parsing.
    ASSERT_TRUE(CheckRegFile(file, kRoot));
    for (bool replace : {false, true}) {
        QString error;
        EXPECT_FALSE(ImportRegFile(*store, file, kRoot, replace, &error));
        EXPECT_FALSE(error.isEmpty());
        // In both modes, including replace, which would otherwise clear the root, the store must
        // end exactly as it was before the import.
        EXPECT_EQ(Dump(*store), before);
    }
}

}  // namespace
