/*
 * Tests the text file layer: detecting a file's encoding, BOM and line ends, decoding it into text
 * with LF breaks, encoding it back from the recorded TextInfo, and writing files to disk. The
 * usual path runs from DecodeText or ReadText to a ReadResult. Its info is adjusted with ForSave
 * or WithFormat and passed with the edited text to EncodeText, and WriteTextFile stores the bytes.
 * Round-trip tests require decode then encode to reproduce the input exactly unless something was
 * substituted or the line ends need asking. File tests cover stamps, modes, links and failed
 * writes.
 */
#include "corelib/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

using namespace KvFile;

namespace {

// Builds a byte string from integers so that NUL and high bytes can be written inline; each value
// is narrowed to char.
QByteArray Bytes(std::initializer_list<int> b) {
    QByteArray out;
    for (int c : b) out += char(c);
    return out;
}

// Gives each line-end value a printable name so that EXPECT_STREQ shows which one differed. The
// final return covers values outside the enum.
const char* LineEndName(LineEnd le) {
    switch (le) {
        case LineEnd::CRLF:
            return "CRLF";
        case LineEnd::LF:
            return "LF";
        case LineEnd::CR:
            return "CR";
        case LineEnd::Mixed:
            return "Mixed";
        case LineEnd::None:
            return "None";
    }
    return "?";
}

QString U(const char16_t* s) {
    return QString::fromUtf16(s);
}

// A TextInfo with only the format set and everything else default.
TextInfo InfoOf(int fmt) {
    TextInfo info;
    info.fmt = fmt;
    return info;
}

// The path in the local file-name encoding, for the POSIX calls below.
QByteArray C(const QString& path) {
    return QFile::encodeName(path);
}

// Returns a marker text instead of failing, so an unreadable file shows up as a mismatch in the
// comparison.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return "<unreadable>";
    return f.readAll();
}

// Overwrites path with exactly these bytes, truncating longer old contents.
void Put(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Zeroed first, so a failed stat leaves every field 0.
struct stat Stat(const QString& path) {
    struct stat st {};
    ::stat(C(path).constData(), &st);
    return st;
}

// Format numbers 1 to 6 have names; 0, 7 and anything out of range are Unknown.
TEST(TextFile, FormatNames) {
    const std::pair<int, const char*> cases[] = {
        {0, "Unknown"},      {1, "ANSI"}, {2, "UNICODE"}, {3, "UNICODE B.E."}, {4, "UTF-8"},
        {5, "UTF-8 (UNIX)"}, {6, "UNIX"}, {7, "Unknown"}, {-1, "Unknown"},     {8, "Unknown"},
    };
    for (const auto& [fmt, name] : cases) EXPECT_EQ(TextFmtName(fmt), QLatin1String(name)) << fmt;
}

// Each case gives the input, the requested format (0 means detect), and the expected format, BOM
// flag, line-end kind, substitution flag and text, always with LF breaks. When detecting, ASCII or
// valid UTF-8 gives UTF-8 (UNIX) for LF or no line end and UTF-8 for CRLF or CR. Invalid UTF-8
// falls to the 8-bit page, as UNIX or ANSI by the same rule.
TEST(TextFile, DetectsFormatBomAndLineEnds) {
    struct Case {
        const char* what;
        QByteArray bytes;
        int requested;
        int fmt;
        bool bom;
        LineEnd lineEnd;
        bool substituted;
        QString text;
    } cases[] = {
        {"empty", "", 0, kFmtUtf8Unix, false, LineEnd::None, false, ""},
        {"ascii LF", "a\nb\n", 0, kFmtUtf8Unix, false, LineEnd::LF, false, "a\nb\n"},
        {"ascii CRLF", "a\r\nb", 0, kFmtUtf8, false, LineEnd::CRLF, false, "a\nb"},
        {"ascii CR", "a\rb\r", 0, kFmtUtf8, false, LineEnd::CR, false, "a\nb\n"},
        {"utf-8 LF", "caf\xC3\xA9\n", 0, kFmtUtf8Unix, false, LineEnd::LF, false,
         QString::fromUtf8("café\n")},
        {"utf-8 BOM CRLF", "\xEF\xBB\xBFx\r\ny", 0, kFmtUtf8, true, LineEnd::CRLF, false, "x\ny"},
        {"utf-8 BOM then a second BOM kept as text", "\xEF\xBB\xBF\xEF\xBB\xBFx", 0, kFmtUtf8Unix,
         true, LineEnd::None, false, QString(QChar(0xFEFF)) + u'x'},
        {"invalid utf-8 is 8-bit, LF", "caf\xE9\n", 0, kFmtUnix, false, LineEnd::LF, false,
         QString::fromUtf8("café\n")},
        {"invalid utf-8 is 8-bit, CRLF", "caf\xE9\r\n", 0, kFmtAnsi, false, LineEnd::CRLF, false,
         QString::fromUtf8("café\n")},
        {"overlong utf-8 is 8-bit", "\xC0\xAF", 0, kFmtUnix, false, LineEnd::None, false,
         QString::fromUtf8("À¯")},
        {"utf-8 surrogate is 8-bit", "\xED\xA0\x80", 0, kFmtUnix, false, LineEnd::None, false,
         QString::fromUtf8("í\u00A0€")},
        {"utf-8 BOM with invalid rest is 8-bit", "\xEF\xBB\xBF\xE9", 0, kFmtUnix, false,
         LineEnd::None, false, QString::fromUtf8("ï»¿é")},
        {"1252 high range", "\x80\x81\x9F", 0, kFmtUnix, false, LineEnd::None, false,
         QString::fromUtf8("€\u0081Ÿ")},
        {"utf-16 LE BOM", Bytes({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 'b', 0}), 0, kFmtUnicode,
         true, LineEnd::CRLF, false, "a\nb"},
        {"utf-16 BE BOM keeps LF", Bytes({0xFE, 0xFF, 0, 'a', 0, '\n', 0, 'b'}), 0, kFmtUnicodeBE,
         true, LineEnd::LF, false, "a\nb"},
        {"utf-16 LE without BOM", Bytes({'h', 0, 'i', 0, ' ', 0, 'x', 0, 0x00, 0x01}), 0,
         kFmtUnicode, false, LineEnd::None, false, U(u"hi x\u0100")},
        {"utf-16 BE without BOM", Bytes({0, 'h', 0, 'i'}), 0, kFmtUnicodeBE, false, LineEnd::None,
         false, "hi"},
        {"FF FE of odd length is 8-bit", Bytes({0xFF, 0xFE, 'a'}), 0, kFmtUnix, false,
         LineEnd::None, false, QString::fromUtf8("ÿþa")},
        {"binary: NULs replaced, 8-bit", Bytes({0x7F, 'E', 'L', 'F', 2, 1, 0, 0, 0xE9}), 0,
         kFmtUnix, false, LineEnd::None, true,
         QString::fromUtf8("\x7F"
                           "ELF\x02\x01..é")},
        {"utf-8 with a NUL: replaced, still UTF-8", Bytes({0xC3, 0xA9, 0, 'x', 'y'}), 0,
         kFmtUtf8Unix, false, LineEnd::None, true, QString::fromUtf8("é.xy")},
        {"mixed: majority CRLF", "a\r\nb\r\nc\nd", 0, kFmtUtf8, false, LineEnd::Mixed, false,
         "a\nb\nc\nd"},
        {"mixed: majority LF", "a\nb\nc\r\n", 0, kFmtUtf8Unix, false, LineEnd::Mixed, false,
         "a\nb\nc\n"},
        {"forced UTF-8 replaces bad bytes", "a\xE9z\xC3", kFmtUtf8, kFmtUtf8, false, LineEnd::None,
         true, "a.z."},
        {"forced UTF-8 follows LF", "x\ny", kFmtUtf8, kFmtUtf8Unix, false, LineEnd::LF, false,
         "x\ny"},
        {"forced ANSI on UTF-8 bytes", "\xC3\xA9\r\n", kFmtAnsi, kFmtAnsi, false, LineEnd::CRLF,
         false, QString::fromUtf8("Ã©\n")},
        {"forced UNIX on a line without end keeps UNIX", "abc", kFmtUnix, kFmtUnix, false,
         LineEnd::None, false, "abc"},
        {"forced ANSI on a line without end keeps ANSI", "abc", kFmtAnsi, kFmtAnsi, false,
         LineEnd::None, false, "abc"},
        {"forced UNICODE, odd last byte", Bytes({'a', 0, 'b'}), kFmtUnicode, kFmtUnicode, false,
         LineEnd::None, true, "a."},
        {"forced UNICODE strips its BOM", Bytes({0xFF, 0xFE, 'a', 0}), kFmtUnicode, kFmtUnicode,
         true, LineEnd::None, false, "a"},
        {"request 7 detects", "x\n", kFmtOther, kFmtUtf8Unix, false, LineEnd::LF, false, "x\n"},
    };
    // Every case must decode without an error. A NUL, an odd last UTF-16 byte or a bad byte under
    // a forced format becomes the default substitute '.' and sets substituted.
    for (const auto& c : cases) {
        const ReadResult r = DecodeText(c.bytes, c.requested);
        EXPECT_EQ(r.error, 0) << c.what;
        EXPECT_EQ(r.info.fmt, c.fmt) << c.what;
        EXPECT_EQ(r.info.bom, c.bom) << c.what;
        EXPECT_STREQ(LineEndName(r.info.lineEnd), LineEndName(c.lineEnd)) << c.what;
        EXPECT_EQ(r.info.substituted, c.substituted) << c.what;
        EXPECT_EQ(r.text, c.text) << c.what;
    }
}

TEST(TextFile, MixedLineEndsAskAndWriteTheMajority) {
    // Two CRLF, one LF and one CR: the majority, CRLF, is written for every line.
    // NeedsLineEndQuestion is true for this mixed input and false for a single style or none.
    const ReadResult r = DecodeText("a\r\nb\r\nc\nd\re", 0);
    EXPECT_TRUE(NeedsLineEndQuestion(r.info));
    EXPECT_EQ(EncodeText(r.text, r.info).bytes, QByteArray("a\r\nb\r\nc\r\nd\r\ne"));
    for (const char* single : {"a\nb", "a\r\nb", "a\rb", "ab"})
        EXPECT_FALSE(NeedsLineEndQuestion(DecodeText(single, 0).info)) << single;
}

// bytes -> text -> bytes is the identity for every file read without a substitution.
TEST(TextFile, RoundTripIsByteIdenticalPerFormat) {
    // Among the inputs are truncated UTF-8, undefined 8-bit bytes, a UTF-16 surrogate pair, a lone
    // surrogate and a bare BOM. Each must either come back exactly or be excluded by the check
    // below.
    const QByteArray inputs[] = {
        "",
        "plain\n",
        "no end",
        "dos\r\nlines\r\n\r\n",
        "old mac\rlines\r",
        "\n\n\n",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\n",                 // UTF-8 up to 4 bytes
        "\xEF\xBB\xBF#!/bin/sh\r\necho\r\n",                           // BOM kept
        "caf\xE9 \x80\x81\x8D\x8F\x90\x9D\xA0\xFF\r\n",                // 1252 with undefined
        "\xC3",                                                        // truncated UTF-8
        Bytes({0xFF, 0xFE, 'a', 0, '\n', 0, 0x3D, 0xD8, 0x00, 0xDE}),  // UTF-16 pair
        Bytes({0xFF, 0xFE, 0x00, 0xD8, 'x', 0}),                       // lone surrogate
        Bytes({0xFE, 0xFF, 0, 'a', 0, '\r', 0, '\n'}),
        Bytes({'a', 0, '\r', 0, '\n', 0}),  // UTF-16 LE without BOM
        Bytes({0xFF, 0xFE}),                // a BOM alone
        "\xC2\xA0nbsp\xE2\x80\xA8sep",
    };
    // Each input is read as every requested format from 0 to 6. Reads that substituted or need the
    // line-end question are skipped; all others must encode without loss to the same bytes, BOM
    // included.
    for (const QByteArray& in : inputs) {
        for (int requested = 0; requested <= 6; ++requested) {
            const ReadResult r = DecodeText(in, requested);
            if (r.info.substituted || NeedsLineEndQuestion(r.info)) continue;
            const Encoded e = EncodeText(r.text, r.info);
            EXPECT_FALSE(e.lossy) << in.toHex().constData() << " as " << requested;
            EXPECT_EQ(e.bytes.toHex(), in.toHex()) << "as " << requested;
        }
    }
}

// Length of the valid UTF-8 sequence at i, 0 for none: the table of well-formed byte
// sequences, written out plainly.
int WellFormedLength(const QByteArray& s, qsizetype i) {
    // at returns -1 past the end, which is below every lower bound, so a sequence cut off by the
    // end of the data is rejected.
    const auto at = [&](qsizetype k) { return k < s.size() ? int((unsigned char)s[k]) : -1; };
    const int c = at(i);
    // lo and hi bound only the second byte, and later bytes always use 0x80..0xBF. Lead bytes C0,
    // C1 and F5 to FF reach the final else and start no sequence.
    int len = 0, lo = 0x80, hi = 0xBF;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) len = 3, lo = 0xA0;
    else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) len = 3;
    else if (c == 0xED) len = 3, hi = 0x9F;
    else if (c == 0xF0) len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) len = 4, hi = 0x8F;
    else return 0;
    // For example, ED A0 80 fails here because ED sets hi to 9F, so it returns 0 and its bytes are
    // judged one at a time.
    if (at(i + 1) < lo || at(i + 1) > hi) return 0;
    for (int k = 2; k < len; ++k)
        if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
    return len;
}

// Text mostly of ASCII and two-byte letters is checked many bytes at a time: any other
// sequence, broken or not, wherever it falls among them, is judged as the table says,
// and each byte that starts no valid sequence is the one replaced.
TEST(TextFile, Utf8CheckAgreesWithTheTableOfSequences) {
    // The first five pieces are ASCII or two-byte text and are chosen most of the time. The rest
    // mix longer valid sequences with ones the table rejects.
    const QByteArray pieces[] = {"a", "abcdefghijklmnopq", "\xC3\xA9", "\xC3\x9F", "\xDF\xBF", "\xC2\x80",
                                 "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF", "\x80", "\xBF", "\xC0\xAF",
                                 "\xC1\xBF", "\xC2", "\xDF", "\xE0\x80\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                                 "\xF5", "\xFF", "\xC3\xC3\xA9"};
    // A fixed seed makes every run build the same 2000 inputs.
    QRandomGenerator rng(7);
    for (int round = 0; round < 2000; ++round) {
        QByteArray in;
        const int count = int(rng.bounded(1, 24));
        for (int i = 0; i < count; ++i) {
            // Mostly text that is valid, now and then a piece of any kind.
            const int k = rng.bounded(8) ? int(rng.bounded(5)) : int(rng.bounded(int(std::size(pieces))));
            in += pieces[k];
        }
        QString expected;
        bool valid = true;
        // The expected text is built from the table: a rejected byte becomes '#', and only that
        // one byte is skipped, so what follows is judged afresh. For example, C3 C3 A9 gives '#'
        // then é.
        for (qsizetype i = 0; i < in.size();) {
            const int len = WellFormedLength(in, i);
            if (len == 0) {
                valid = false;
                expected += u'#';
                ++i;
            } else {
                expected += QString::fromUtf8(in.constData() + i, len);
                i += len;
            }
        }
        SCOPED_TRACE(in.toHex().toStdString());
        ASSERT_EQ(IsValidUtf8(in), valid);
        // Requesting UTF-8 (UNIX) forces the UTF-8 decoder with '#' as the substitute, so its
        // output is comparable with the table's.
        ASSERT_EQ(DecodeText(in, kFmtUtf8Unix, u'#').text, expected);
    }
}

// Every byte string of the 8-bit page comes back, whatever its line-end style.
TEST(TextFile, Cp1252RoundTripsRandomBytes) {
    QRandomGenerator rng(18);
    const QByteArray styles[] = {"\n", "\r\n", "\r"};
    for (int round = 0; round < 3000; ++round) {
        const QByteArray& eol = styles[round % 3];
        QByteArray in;
        const int len = int(rng.bounded(200));
        for (int i = 0; i < len; ++i) {
            // Bytes 1 to 255, never NUL. Any CR or LF is replaced with the round's one line-end
            // style, so the input never has mixed ends.
            const char b = char(rng.bounded(1, 256));
            if (b == '\r' || b == '\n')
                in += eol;
            else
                in += b;
        }
        if (round % 2) in += char(0x81);  // never valid UTF-8: always the 8-bit page
        // Read as detected, as ANSI and as UNIX, the bytes must decode without substitution and
        // encode back exactly. Rounds without the trailing 0x81 may be detected as UTF-8 and must
        // round-trip as well.
        for (int requested : {0, int(kFmtAnsi), int(kFmtUnix)}) {
            const ReadResult r = DecodeText(in, requested);
            ASSERT_FALSE(r.info.substituted);
            ASSERT_FALSE(NeedsLineEndQuestion(r.info)) << in.toHex().constData();
            const Encoded e = EncodeText(r.text, r.info);
            ASSERT_FALSE(e.lossy);
            ASSERT_EQ(e.bytes.toHex(), in.toHex()) << "as " << requested;
        }
    }
    // A NUL is the one byte that does not survive: marked, and shown as the substitute.
    const ReadResult r = DecodeText(Bytes({'a', 0, 'b'}), kFmtAnsi, u'#');
    EXPECT_TRUE(r.info.substituted);
    EXPECT_EQ(r.text, "a#b");
    // SaveLossOf reports Substituted for text that was read with a substitution, here the NUL
    // shown as '#'.
    EXPECT_EQ(SaveLossOf(r.info, EncodeText(r.text, r.info)), SaveLoss::Substituted);
}

TEST(TextFile, EncodesEachFormatWithItsLineEnds) {
    struct Case {
        int fmt;
        QByteArray bytes;
    } cases[] = {
        {kFmtAnsi, "a\r\nb"},
        {kFmtUnix, "a\nb"},
        {kFmtUtf8, "a\r\nb"},
        {kFmtUtf8Unix, "a\nb"},
        {kFmtUnicode, Bytes({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 'b', 0})},
        {kFmtUnicodeBE, Bytes({0xFE, 0xFF, 0, 'a', 0, '\r', 0, '\n', 0, 'b'})},
    };
    for (const auto& c : cases) {
        // A new document: no format yet, saved in the default format.
        const TextInfo info = ForSave(TextInfo{}, c.fmt);
        EXPECT_EQ(info.fmt, c.fmt);
        EXPECT_EQ(EncodeText(QStringLiteral("a\nb"), info).bytes.toHex(), c.bytes.toHex()) << c.fmt;
    }
    // A format out of range falls back to ANSI; a known one is kept.
    EXPECT_EQ(ForSave(InfoOf(kFmtOther), 9).fmt, kFmtAnsi);
    EXPECT_EQ(ForSave(InfoOf(kFmtUnicodeBE), kFmtUnix).fmt, kFmtUnicodeBE);
}

TEST(TextFile, SaveAsAnotherFormatTakesItsBomAndLineEnds) {
    // WithFormat carries a BOM between UTF-8 forms and drops it for ANSI, while UTF-16 always gets
    // one. LF carries over between UTF-16 forms, a UNIX variant takes LF, and UTF-8 takes CRLF
    // even from an LF file.
    const TextInfo utf8Bom = DecodeText("\xEF\xBB\xBFx\r\n", 0).info;
    const TextInfo utf16Lf = DecodeText(Bytes({0xFF, 0xFE, 'x', 0, '\n', 0}), 0).info;
    struct Case {
        const char* what;
        TextInfo from;
        int fmt;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8 with BOM to UNIX variant keeps the BOM", utf8Bom, kFmtUtf8Unix, "\xEF\xBB\xBFx\n"},
        {"UTF-8 with BOM to ANSI drops it", utf8Bom, kFmtAnsi, "x\r\n"},
        {"UTF-16 LF to BE keeps LF", utf16Lf, kFmtUnicodeBE, Bytes({0xFE, 0xFF, 0, 'x', 0, '\n'})},
        {"UTF-16 LF to UTF-8", utf16Lf, kFmtUtf8, "x\r\n"},
        {"UTF-8 to UNICODE gets a BOM", utf8Bom, kFmtUnicode,
         Bytes({0xFF, 0xFE, 'x', 0, '\r', 0, '\n', 0})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeText("x\n", WithFormat(c.from, c.fmt)).bytes.toHex(), c.bytes.toHex())
            << c.what;
}

TEST(TextFile, LossySaveAsksExactlyForUnmappableCharacters) {
    // Unmappable is expected exactly where the target cannot hold a character: U+0100 and U+0080
    // in the 8-bit page, or a lone surrogate in UTF-8. U+0081 and U+009D map to the page's
    // undefined bytes, and UTF-16 keeps a lone surrogate.
    struct Case {
        int fmt;
        QString text;
        SaveLoss loss;
    } cases[] = {
        {kFmtAnsi, U(u"A\u0100"), SaveLoss::Unmappable},
        {kFmtUnix, U(u"\u0100"), SaveLoss::Unmappable},
        {kFmtAnsi, U(u"\u00FF"), SaveLoss::None},
        {kFmtUnix, U(u"\u00FF"), SaveLoss::None},
        {kFmtAnsi, U(u"\u20AC\u0160\u2122"), SaveLoss::None},  // in the page above 0xFF
        {kFmtAnsi, U(u"\u0080"), SaveLoss::Unmappable},        // below 0xFF, not in it
        {kFmtAnsi, U(u"\u0081\u009D"), SaveLoss::None},        // the undefined bytes
        {kFmtUtf8, U(u"\u0100\U0001F600"), SaveLoss::None},
        {kFmtUtf8Unix, QString(QChar(0xD800)), SaveLoss::Unmappable},  // lone surrogate
        {kFmtUnicode, QString(QChar(0xD800)), SaveLoss::None},
        {kFmtUnicodeBE, U(u"\u0100"), SaveLoss::None},
    };
    for (const auto& c : cases) {
        const TextInfo info = ForSave(TextInfo{}, c.fmt);
        EXPECT_EQ(SaveLossOf(info, EncodeText(c.text, info)), c.loss)
            << c.fmt << " " << c.text.toStdString();
    }
}

TEST(TextFile, OtherEightBitPageThroughIconv) {
    // KOI8-R defines all 256 bytes: every one comes back.
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n') all += char(b);
    // A page name passed to DecodeText decodes through iconv, and the returned info carries that
    // page, so EncodeText writes it back in the same page.
    const ReadResult r = DecodeText(all, kFmtAnsi, u'.', "KOI8-R");
    ASSERT_EQ(r.error, 0);
    EXPECT_FALSE(r.info.substituted);
    // Byte b sits at b-1, less one for each of LF and CR below it, so 0xC1 sits at 0xC1-3.
    EXPECT_EQ(r.text.at(0xC1 - 3), QChar(0x0430));  // а
    const Encoded back = EncodeText(r.text, r.info);
    EXPECT_FALSE(back.lossy);
    EXPECT_EQ(back.bytes, all);
    // A character outside this page makes the encoding report loss.
    EXPECT_TRUE(EncodeText(QStringLiteral("\u20AC"), r.info).lossy);

    // ISO-8859-3 leaves 0xA5 undefined: substituted, never dropped.
    const ReadResult holes = DecodeText("a\xA5z", kFmtUnix, u'.', "ISO-8859-3");
    EXPECT_TRUE(holes.info.substituted);
    EXPECT_EQ(holes.text, "a.z");

    // An unknown page name fails with EINVAL on both decode and encode rather than falling back.
    EXPECT_EQ(DecodeText("x", kFmtAnsi, u'.', "NO-SUCH-PAGE").error, EINVAL);
    TextInfo bad = ForSave(TextInfo{}, kFmtAnsi);
    bad.codec = "NO-SUCH-PAGE";
    EXPECT_EQ(EncodeText("x", bad).error, EINVAL);
}

TEST(TextFile, ReadTextErrors) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing");
    // ReadText reports errno values: ENOENT for a missing path, EISDIR for a folder and EINVAL for
    // a FIFO. A regular file decodes as DecodeText would, with its BOM and CRLF recognised.
    EXPECT_EQ(ReadText(missing, 0).error, ENOENT);
    EXPECT_EQ(ReadText(dir.path(), 0).error, EISDIR);
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(C(fifo).constData(), 0600), 0);
    EXPECT_EQ(ReadText(fifo, 0).error, EINVAL);  // and does not hang
    Put(dir.filePath("f"), "\xEF\xBB\xBFok\r\n");
    const ReadResult r = ReadText(dir.filePath("f"), 0);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.text, "ok\n");
    EXPECT_EQ(r.info.fmt, kFmtUtf8);
}

// The pieces a window fills its document with give the text and facts of a whole read,
// wherever the pieces are cut.
TEST(TextFile, DecodingInPiecesMatchesTheWholeText) {
    const QByteArray inputs[] = {
        "",
        "one line",
        "a\nbb\nccc\n\n\ndddd",
        "dos\r\nlines\r\n\r\nend",
        "old\rmac\r\rlines\r",
        "mixed\r\nends\nand\rmore\r\n",
        "caf\xC3\xA9\n\xE2\x82\xAC\r\n\xF0\x9F\x98\x80\n",     // UTF-8 sequences beside breaks
        QByteArray("bad\xC3\nutf\xE2\x82\r\nnul\0here\n", 21),   // substitutions at line ends
        "\xEF\xBB\xBF" "bom\r\nfirst\r\n",
        "ansi\xE9\r\n\x80\r\n",
        Bytes({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0, 'b', 0, '\r', 0, 'c', 0, '\n', 0, 0x3D, 0xD8, 0x00, 0xDE}),
        Bytes({0xFE, 0xFF, 0, 'a', 0, '\n', 0, 'b', 0, '\r'}),
        Bytes({'x', 0, '\n', 0, 'y'}),  // UTF-16 with a lone last byte
    };
    for (const QByteArray& in : inputs) {
        // Detection and formats 1, 2, 4 and 6 are compared against a single whole read.
        for (int requested : {0, 1, 2, 4, 6}) {
            const ReadResult whole = DecodeText(in, requested);
            for (qsizetype pieceBytes : {1, 2, 3, 5, 8, 1000}) {
                SCOPED_TRACE(testing::Message() << in.toHex().constData() << " as " << requested << ", pieces of "
                                                << pieceBytes);
                // The last argument is the piece size in bytes. The text then arrives only in
                // pieces, each but the last ending at a line break, and the info must match the
                // whole read even for 1-byte pieces that cut UTF-8 and UTF-16 units apart.
                const ReadResult r = DecodeText(in, requested, u'.', {}, pieceBytes);
                EXPECT_TRUE(r.text.isEmpty());
                EXPECT_EQ(r.pieces.join(QString()), whole.text);
                for (qsizetype i = 0; i + 1 < r.pieces.size(); ++i)
                    EXPECT_TRUE(r.pieces[i].endsWith(u'\n')) << i;
                EXPECT_EQ(r.info.fmt, whole.info.fmt);
                EXPECT_EQ(r.info.bom, whole.info.bom);
                EXPECT_STREQ(LineEndName(r.info.lineEnd), LineEndName(whole.info.lineEnd));
                EXPECT_STREQ(LineEndName(r.info.majority), LineEndName(whole.info.majority));
                EXPECT_EQ(r.info.substituted, whole.info.substituted);
            }
        }
    }
    // A page through iconv is decoded piece by piece alike.
    const ReadResult koi = DecodeText("\xC1\n\xC2\n", kFmtUnix, u'.', "KOI8-R", 1);
    // Through KOI8-R with 1-byte pieces, each line becomes its own piece.
    EXPECT_EQ(koi.pieces, QList<QString>({U(u"\u0430\n"), U(u"\u0431\n")}));
}

// The stamp a read takes is the file's as it was read: a change since shows.
TEST(TextFile, ReadTakesTheFilesStamp) {
    QTemporaryDir dir;
    const QString path = dir.filePath("f.txt");
    Put(path, "one\n");
    const ReadResult r = ReadText(path, 0);
    ASSERT_TRUE(r.stamp.valid);
    // The stamp taken by the read equals CurrentStamp of the unchanged file, and its size is the
    // byte count, 4. A missing file gives an invalid stamp.
    EXPECT_EQ(r.stamp, CurrentStamp(path));
    EXPECT_EQ(r.stamp.size, 4);
    EXPECT_FALSE(CurrentStamp(dir.filePath("missing")).valid);

    // The same size and an older time: still another file's contents.
    Put(path, "two\n");
    // Same size, new contents and the time set back to 1000 s: the stamp must still differ, so an
    // older time is not mistaken for the same file.
    const timespec past[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, C(path).constData(), past, 0), 0);
    EXPECT_NE(CurrentStamp(path), r.stamp);
    // Replaced by another file of the same size and time (a rename over it).
    const QString other = dir.filePath("other");
    Put(other, "one\n");
    // other gets the read file's exact modification time, with the access time left as is, and the
    // same size, then replaces the file by rename. The stamp must still differ, so size and time
    // alone do not decide it.
    const timespec same[2] = {{0, UTIME_OMIT}, {time_t(r.stamp.mtimeNs / 1000000000), long(r.stamp.mtimeNs % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, C(other).constData(), same, 0), 0);
    ASSERT_EQ(::rename(C(other).constData(), C(path).constData()), 0);
    EXPECT_NE(CurrentStamp(path), r.stamp);
}

// Saves back what was read, through ReadText and WriteTextFile.
TEST(TextFile, SaveReplacesAtomicallyKeepingModeAndOwner) {
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.txt");
    Put(path, "old\r\n");
    ::chmod(C(path).constData(), 0640);
    // The owner checks run only as root, since only root can give the file another owner.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(C(path).constData(), 65534, 65534), 0);
    }
    const ino_t before = Stat(path).st_ino;
    const ReadResult r = ReadText(path, 0);
    // The read info records CRLF, so the appended LF line is written as CRLF.
    const Encoded e = EncodeText(r.text + QStringLiteral("new\n"), r.info);
    ASSERT_EQ(WriteTextFile(path, e.bytes), 0);
    EXPECT_EQ(ReadAll(path), QByteArray("old\r\nnew\r\n"));
    const struct stat st = Stat(path);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65534u);
    }
    // A new inode shows the file was replaced rather than rewritten, and the listing shows nothing
    // else is left in the folder.
    EXPECT_NE(st.st_ino, before);  // replaced, not rewritten
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"doc.txt"});
}

TEST(TextFile, NewFileTakesTheUmask) {
    QTemporaryDir dir;
    const QString path = dir.filePath("new.txt");
    // The new file's mode follows the umask: with 022 it must be 0644.
    const mode_t old = ::umask(022);
    const int err = WriteTextFile(path, "x");
    ::umask(old);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(ReadAll(path), "x");
    EXPECT_EQ(Stat(path).st_mode & 07777, 0644u);
}

// A write function that fails with a full disk after `allow` bytes.
struct FullDisk {
    // Bytes still allowed, kept static so the stateless Write can reach it.
    static inline qsizetype allow = 0;
    // Writes at most allow bytes in total, then fails every call with ENOSPC. With allow 2000, a
    // 5000-byte write writes 2000 and the next call fails.
    static ssize_t Write(int fd, const void* buf, size_t n) {
        if (allow <= 0) {
            errno = ENOSPC;
            return -1;
        }
        const size_t part = std::min<size_t>(n, size_t(allow));
        allow -= qsizetype(part);
        return ::write(fd, buf, part);
    }
};

TEST(TextFile, FullDiskLeavesTheOriginalByteIdentical) {
    QTemporaryDir dir;
    const QByteArray original = "precious\nlines\n";
    const QByteArray longer(5000, 'x');
    struct Case {
        const char* what;
        bool hardLink;
        qsizetype allow;
    } cases[] = {
        {"replace, nothing written", false, 0},
        {"replace, half written", false, 2000},
        {"hard link in place, nothing written", true, 0},
        {"hard link in place, half written", true, 2000},
    };
    // Whether the file is replaced or, being hard-linked, written in place, a write that fails
    // after 0 or 2000 of the 5000 bytes must return ENOSPC. It must also leave the original bytes
    // and no extra file.
    for (const auto& c : cases) {
        const QString path = dir.filePath("f");
        const QString other = dir.filePath("other");
        QFile::remove(path);
        QFile::remove(other);
        Put(path, original);
        if (c.hardLink) {
            ASSERT_EQ(::link(C(path).constData(), C(other).constData()), 0);
        }
        FullDisk::allow = c.allow;
        EXPECT_EQ(WriteTextFile(path, longer, 0, &FullDisk::Write), ENOSPC) << c.what;
        EXPECT_EQ(ReadAll(path), original) << c.what;
        QStringList names =
            QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        // other is the second hard link, present in the listing only in the link cases.
        names.removeAll("other");
        EXPECT_EQ(names, QStringList{"f"}) << c.what << ": no temporary file left";
    }
}

TEST(TextFile, HardLinkedFileIsWrittenInPlace) {
    QTemporaryDir dir;
    const QString path = dir.filePath("a"), other = dir.filePath("b");
    Put(path, "long old contents\n");
    ASSERT_EQ(::link(C(path).constData(), C(other).constData()), 0);
    const ino_t ino = Stat(path).st_ino;
    // A file with two links is written through its own inode, so the other name sees the new,
    // shorter contents and the link count stays 2.
    ASSERT_EQ(WriteTextFile(path, "new\n"), 0);
    EXPECT_EQ(ReadAll(other), "new\n");  // both names see it, shortened
    EXPECT_EQ(Stat(path).st_ino, ino);
    EXPECT_EQ(Stat(path).st_nlink, 2u);
}

TEST(TextFile, SymlinkIsWrittenThroughToItsTarget) {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("real");
    const QString target = dir.filePath("real/t.txt");
    const QString link = dir.filePath("link.txt");
    Put(target, "before");
    ASSERT_EQ(::symlink("real/t.txt", C(link).constData()), 0);  // relative link
    // The relative link is resolved from the link's folder. The link stays a link pointing at the
    // same target, which gets the new contents.
    ASSERT_EQ(WriteTextFile(link, "after"), 0);
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), QFileInfo(target).absoluteFilePath());
    EXPECT_EQ(ReadAll(target), "after");
    // A link to nothing yet: the save makes the file it points to.
    const QString dangling = dir.filePath("dangling");
    ASSERT_EQ(::symlink("real/made.txt", C(dangling).constData()), 0);
    ASSERT_EQ(WriteTextFile(dangling, "made"), 0);
    EXPECT_EQ(ReadAll(dir.filePath("real/made.txt")), "made");
    EXPECT_TRUE(QFileInfo(dangling).isSymLink());
}

TEST(TextFile, ReadOnlyFileNeedsTheFlagAndStaysReadOnly) {
    QTemporaryDir dir;
    for (bool hardLink : {false, true}) {
        const QString path = dir.filePath(hardLink ? "ro-linked" : "ro");
        Put(path, "old");
        if (hardLink) {
            ASSERT_EQ(::link(C(path).constData(), C(path + "2").constData()), 0);
        }
        ::chmod(C(path).constData(), 0444);
        // Without kWriteLiftReadOnly a 0444 file gives EACCES and is left unchanged. With it the
        // write goes through and the mode is put back to 0444, for a single file and a hard-linked
        // one.
        EXPECT_EQ(WriteTextFile(path, "new"), EACCES) << hardLink;
        EXPECT_EQ(ReadAll(path), "old") << hardLink;
        EXPECT_EQ(WriteTextFile(path, "new", kWriteLiftReadOnly), 0) << hardLink;
        EXPECT_EQ(ReadAll(path), "new") << hardLink;
        EXPECT_EQ(Stat(path).st_mode & 07777, 0444u) << hardLink;
        // A failed write puts the mode back too.
        FullDisk::allow = 0;
        EXPECT_EQ(WriteTextFile(path, "newer", kWriteLiftReadOnly, &FullDisk::Write), ENOSPC);
        EXPECT_EQ(ReadAll(path), "new") << hardLink;
        EXPECT_EQ(Stat(path).st_mode & 07777, 0444u) << hardLink;
    }
}

TEST(TextFile, UnwritableFolderFallsBackToWritingInPlace) {
    if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("locked");
    const QString path = dir.filePath("locked/f");
    Put(path, "old");
    ::chmod(C(dir.filePath("locked")).constData(), 0555);
    // The folder mode is restored before the checks, so QTemporaryDir can remove the folder even
    // when a check fails.
    const int err = WriteTextFile(path, "new");
    ::chmod(C(dir.filePath("locked")).constData(), 0755);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ReadAll(path), "new");
}

TEST(TextFile, SizeTextAndOpenChecks) {
    // Sizes are shown in KB rounded to the nearest, so 512 bytes is the first to show 1 KB. 524288
    // bytes (512 KB) already shows 1 MB and 536870912 shows 1 GB, so each unit takes over at half
    // of itself.
    const std::pair<qint64, const char*> sizes[] = {
        {0, "0 KB"},        {511, "0 KB"},    {512, "1 KB"},       {204801, "200 KB"},
        {523775, "511 KB"}, {524288, "1 MB"}, {536870912, "1 GB"}, {5368709120LL, "5 GB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(SizeText(bytes), QLatin1String(text));

    struct Case {
        qint64 bytes;
        bool confirm;
        OpenSizeCheck result;
    } cases[] = {
        {204800, true, OpenSizeCheck::Open},
        {204801, true, OpenSizeCheck::Ask},
        {204801, false, OpenSizeCheck::Open},
        {kMaxEditFileSize, true, OpenSizeCheck::Ask},
        {kMaxEditFileSize + 1, true, OpenSizeCheck::TooLarge},
        // The limit holds with the confirmation off as well.
        {kMaxEditFileSize + 1, false, OpenSizeCheck::TooLarge},
        {0x100000000LL, false, OpenSizeCheck::TooLarge},
    };
    // The last argument, 200, is the threshold in KB. 204800 bytes opens, and one byte more asks
    // when confirmation is on. Above kMaxEditFileSize the file is too large whether or not
    // confirmation is on.
    for (const auto& c : cases)
        EXPECT_EQ(CheckOpenSize(c.bytes, c.confirm, 200), c.result) << c.bytes << c.confirm;
}

TEST(TextFile, StatusTexts) {
    EXPECT_EQ(PathStatusText(""), "Untitled");
    EXPECT_EQ(PathStatusText("/home/ann/a.txt"), "/home/ann/a.txt");
    // The code is shown in decimal and in upper-case hex. -1 means no character, shown as EOL, or
    // as EOF when the last flag is set.
    EXPECT_EQ(PositionStatusText(1, 1, 65, false), "Line 1 Pos 1 Code 65 Hex 41");
    EXPECT_EQ(PositionStatusText(3, 7, 0x100, false), "Line 3 Pos 7 Code 256 Hex 100");
    EXPECT_EQ(PositionStatusText(3, 7, 0xabcd, false), "Line 3 Pos 7 Code 43981 Hex ABCD");
    EXPECT_EQ(PositionStatusText(2, 4, -1, false), "Line 2 Pos 4 Code EOL");
    EXPECT_EQ(PositionStatusText(9, 1, -1, true), "Line 9 Pos 1 Code EOF");
    // Selection offsets are a 0-based start and end, shown 1-based with the count end minus start:
    // 10 and 25 give 11 - 25, 15 chars.
    EXPECT_EQ(SelectionStatusText(0, 3), "Sel: 1 - 3 (3 chars)");
    EXPECT_EQ(SelectionStatusText(10, 25), "Sel: 11 - 25 (15 chars)");
}

// The format pane names the line ends when the format's name does not say them.
TEST(TextFile, FormatStatusSaysTheLineEnds) {
    const struct {
        QByteArray bytes;
        const char* text;
    } cases[] = {
        {"a\r\nb", "UTF-8"},
        {"a\nb", "UTF-8 (UNIX)"},
        {"a\rb\r", "UTF-8 (CR)"},
        {"a\r\nb\nc\r\n", "UTF-8 (mixed)"},
        {"a\nb\rc\n", "UTF-8 (mixed)"},
        {"caf\xE9\r\n", "ANSI"},
        {"caf\xE9\n", "UNIX"},
        {"caf\xE9\r", "ANSI (CR)"},
        {"caf\xE9\n\r\n\n", "ANSI (mixed)"},
        {"one line", "UTF-8 (UNIX)"},
        {Bytes({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0}), "UNICODE"},
        {Bytes({0xFF, 0xFE, 'a', 0, '\n', 0}), "UNICODE (UNIX)"},
        {Bytes({0xFE, 0xFF, 0, 'a', 0, '\r'}), "UNICODE B.E. (CR)"},
    };
    // CRLF adds nothing to UTF-8, ANSI or UNICODE names. LF shows as the UNIX format, or as (UNIX)
    // after UNICODE. CR and mixed ends add (CR) or (mixed). A file with no line end is detected as
    // UTF-8 (UNIX).
    for (const auto& c : cases)
        EXPECT_EQ(FormatStatusText(DecodeText(c.bytes, 0).info), QLatin1String(c.text)) << c.bytes.toHex().constData();
    EXPECT_EQ(FormatStatusText(InfoOf(kFmtOther)), "Unknown");
    // An info with a format but no line ends read shows the bare format name.
    EXPECT_EQ(FormatStatusText(WithFormat(TextInfo{}, kFmtUtf8)), "UTF-8");
}

}  // namespace
