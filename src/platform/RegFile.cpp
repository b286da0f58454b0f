/*
 * Reads and writes the settings database's option files, in the text format of registry exports.
 * Import runs ReadLimited (size cap), DecodeLines (UTF-16 with a byte-order mark, or UTF-8), then
 * Parser, which checks the signature and builds keys with their values, each key confined under an
 * allowed root; RegFileToOps turns the result into RegOps that one store.Apply call carries out.
 * Export walks the store depth-first in WriteText, writing values as quoted strings, dwords or
 * wrapped hex, which Parser reads back. ExportRegFile writes no file when a name had to be left
 * out.
 */
#include "platform/RegFile.h"

#include <QByteArrayView>
#include <QFile>
#include <QSaveFile>
#include <QStringView>
#include <QtEndian>

#include <utility>

namespace {

// The first non-blank line of a file must equal this once trimmed; export writes it first.
const QString kSignature = QStringLiteral("Windows Registry Editor Version 5.00");
// An option file is a few kilobytes; anything near this is not one.
constexpr qint64 kMaxFileSize = qint64(64) * 1024 * 1024;
// Hex lines are wrapped so that no line (backslash included) is longer than this.
constexpr qsizetype kMaxLineLength = 80;

// Gives 0 to 15 for a hex digit of either case and -1 otherwise, so callers can fold the validity
// test into the value.
int HexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    return -1;
}

// Halving the size drops an odd last byte, so callers check parity first. Example: bytes 41 00 42
// 00 give "AB".
QString Utf16LeToString(const QByteArray& bytes) {
    QString s(bytes.size() / 2, Qt::Uninitialized);
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    for (qsizetype i = 0; i < s.size(); ++i) s[i] = QChar(qFromLittleEndian<quint16>(p + 2 * i));
    return s;
}

// Each UTF-16 code unit becomes two bytes, low byte first; no terminator is added, so callers
// append QChar(0) themselves.
QByteArray StringToUtf16Le(const QString& s) {
    QByteArray out(s.size() * 2, Qt::Uninitialized);
    auto* p = reinterpret_cast<uchar*>(out.data());
    for (qsizetype i = 0; i < s.size(); ++i) qToLittleEndian<quint16>(s.at(i).unicode(), p + 2 * i);
    return out;
}

// ---- decoding ----------------------------------------------------------------

struct Lines {
    // errorLine stays 0 when decoding succeeded; otherwise it is a 1-based line number.
    QStringList lines;
    int errorLine = 0;
    QString error;
};

// Drops one trailing carriage return, so CRLF files give the same lines as LF ones.
QString ChopCr(QString line) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    return line;
}

// Splits the file into lines of text. UTF-16 needs its byte-order mark; everything
// else must be valid UTF-8 (with or without a mark).
Lines DecodeLines(QByteArrayView data) {
    Lines out;
    // FF FE marks little-endian UTF-16 and FE FF big-endian; without either mark the data must be
    // UTF-8.
    const bool le = data.startsWith("\xFF\xFE");
    if (le || data.startsWith("\xFE\xFF")) {
        data = data.sliced(2);
        QString text(data.size() / 2, Qt::Uninitialized);
        const auto* p = reinterpret_cast<const uchar*>(data.data());
        for (qsizetype i = 0; i < text.size(); ++i)
            text[i] = QChar(le ? qFromLittleEndian<quint16>(p + 2 * i)
                               : qFromBigEndian<quint16>(p + 2 * i));
        for (const QString& l : text.split(QLatin1Char('\n'))) out.lines.push_back(ChopCr(l));
        // The halving above ignores an odd last byte; the error then names the last line, e.g.
        // errorLine 3 for text of three lines.
        if (data.size() % 2 != 0) {
            out.errorLine = int(out.lines.size());
            out.error = QStringLiteral("the UTF-16 text ends in half a character");
        }
        return out;
    }
    // A UTF-8 byte-order mark is skipped, not required.
    if (data.startsWith("\xEF\xBB\xBF")) data = data.sliced(3);
    qsizetype start = 0;
    // The <= makes text after the last newline, or an empty file, still give one line: "a\nb"
    // gives "a" and "b", "a\n" gives "a" and "".
    while (start <= data.size()) {
        qsizetype end = data.indexOf('\n', start);
        if (end < 0) end = data.size();
        const QByteArrayView line = data.sliced(start, end - start);
        // Checked line by line so the error can name the line; the number is 1-based, one past the
        // lines already accepted.
        if (!line.isValidUtf8()) {
            out.errorLine = int(out.lines.size()) + 1;
            out.error = QStringLiteral("the text is not valid UTF-8");
            return out;
        }
        out.lines.push_back(ChopCr(QString::fromUtf8(line)));
        start = end + 1;
    }
    return out;
}

// ---- parsing -----------------------------------------------------------------

enum class QuoteResult { Ok, Unterminated, BadEscape };

// Reads the quoted string that starts at s[pos]; afterwards pos is past the closing quote.
// Only \\ and \" are escapes: the writer puts anything else into hex.
QuoteResult ReadQuoted(QStringView s, qsizetype& pos, QString* out) {
    // pos must point at the opening quote; the loop first steps past it.
    out->clear();
    for (++pos; pos < s.size(); ++pos) {
        const QChar c = s.at(pos);
        if (c == QLatin1Char('"')) {
            ++pos;
            return QuoteResult::Ok;
        }
        if (c == QLatin1Char('\\')) {
            // A backslash at the very end of the line counts as an unterminated string, not a bad
            // escape.
            if (++pos >= s.size()) return QuoteResult::Unterminated;
            const QChar e = s.at(pos);
            if (e != QLatin1Char('\\') && e != QLatin1Char('"')) return QuoteResult::BadEscape;
            out->append(e);
        } else {
            out->append(c);
        }
    }
    return QuoteResult::Unterminated;
}

void SkipBlanks(QStringView s, qsizetype& pos) {
    while (pos < s.size() && (s.at(pos) == QLatin1Char(' ') || s.at(pos) == QLatin1Char('\t')))
        ++pos;
}

// Walks the lines in order; key lines append to m_out.keys and each value goes to the last key, so
// values belong to the nearest key line above them.
class Parser {
public:
    Parser(QStringList lines, const QString& allowedRoot)
        : m_lines(std::move(lines)), m_root(RegPath::Normalize(allowedRoot)) {}

    RegFileContent Run() {
        int i = 0;
        while (i < m_lines.size() && m_lines.at(i).trimmed().isEmpty()) ++i;
        if (i >= m_lines.size() || m_lines.at(i).trimmed() != kSignature) {
            Fail(i < m_lines.size() ? i : 0, QStringLiteral("missing signature line"));
            return std::move(m_out);
        }
        for (++i; i < m_lines.size(); ++i) {
            const QStringView line = QStringView(m_lines.at(i)).trimmed();
            bool ok = true;
            if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
                continue;
            else if (line.startsWith(QLatin1Char('[')))
                ok = KeyLine(i, line);
            else if (line.startsWith(QLatin1Char('"')) || line.startsWith(QLatin1Char('@')))
                ok = ValueLine(i, line);
            else
                ok = Fail(i, QStringLiteral("unexpected text"));
            // On the first error the keys built so far are dropped so no caller can apply half a
            // file; errorLine and error remain.
            if (!ok) {
                m_out.keys.clear();
                return std::move(m_out);
            }
        }
        m_out.ok = true;
        return std::move(m_out);
    }

private:
    // Stores the 1-based line and the reason and returns false, so callers can write return
    // Fail(...).
    bool Fail(int index, const QString& why) {
        m_out.errorLine = index + 1;
        m_out.error = why;
        return false;
    }

    bool KeyLine(int i, QStringView line) {
        if (!line.endsWith(QLatin1Char(']'))) return Fail(i, QStringLiteral("missing ']'"));
        // A line that starts with '[' and ends with ']' has at least two characters; "[]" leaves
        // an empty path, rejected below.
        QStringView path = line.sliced(1, line.size() - 2);
        RegFileKey key;
        // "[-path]" asks for the key and everything under it to be deleted.
        if (path.startsWith(QLatin1Char('-'))) {
            key.remove = true;
            path = path.sliced(1);
        }
        key.path = path.toString();
        // The path must already be written in normalized form and lie under the allowed root;
        // nothing is rewritten silently.
        if (key.path.isEmpty() || RegPath::Normalize(key.path) != key.path)
            return Fail(i, QStringLiteral("bad key path"));
        if (!RegPath::IsUnder(key.path, m_root))
            return Fail(i, QStringLiteral("key outside %1").arg(m_root));
        m_out.keys.push_back(std::move(key));
        return true;
    }

    // i is a reference because a hex value may consume continuation lines.
    bool ValueLine(int& i, QStringView line) {
        if (m_out.keys.empty()) return Fail(i, QStringLiteral("value before any key"));
        // A deleted key cannot also receive values.
        if (m_out.keys.back().remove) return Fail(i, QStringLiteral("value under a deleted key"));
        RegFileValue val;
        qsizetype pos = 0;
        // '@' names the default value, whose name stays empty; the writer writes empty names as
        // '@'.
        if (line.at(0) == QLatin1Char('@')) {
            pos = 1;
        } else {
            switch (ReadQuoted(line, pos, &val.name)) {
                case QuoteResult::Ok:
                    break;
                case QuoteResult::Unterminated:
                    return Fail(i, QStringLiteral("unterminated value name"));
                case QuoteResult::BadEscape:
                    return Fail(i, QStringLiteral("bad escape in value name"));
            }
        }
        SkipBlanks(line, pos);
        if (pos >= line.size() || line.at(pos) != QLatin1Char('='))
            return Fail(i, QStringLiteral("expected '=' after the value name"));
        ++pos;
        SkipBlanks(line, pos);
        const QStringView data = line.sliced(pos);

        // A lone "-" as data deletes the value.
        if (data == QLatin1String("-")) {
            val.remove = true;
        } else if (data.startsWith(QLatin1Char('"'))) {
            qsizetype p = 0;
            QString text;
            switch (ReadQuoted(data, p, &text)) {
                case QuoteResult::Ok:
                    break;
                case QuoteResult::Unterminated:
                    return Fail(i, QStringLiteral("unterminated string"));
                case QuoteResult::BadEscape:
                    return Fail(i, QStringLiteral("bad escape in string"));
            }
            // p counts from the start of data, so it must stop exactly at the closing quote; any
            // text after the string is rejected.
            if (p != data.size())
                return Fail(i, QStringLiteral("unexpected text after the string"));
            val.value = RegValue::Sz(text);
        } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            // Skips the six characters of "dword:"; exactly 8 digits are needed, e.g.
            // dword:0000002a gives 42.
            const QStringView digits = data.sliced(6);
            quint32 n = 0;
            bool good = digits.size() == 8;
            for (qsizetype k = 0; good && k < digits.size(); ++k) {
                const int d = HexDigit(digits.at(k));
                good = d >= 0;
                // A bad digit ORs in -1, but the loop ends at the next test and n is not used
                // then.
                n = (n << 4) | quint32(d);
            }
            if (!good) return Fail(i, QStringLiteral("a dword needs exactly 8 hex digits"));
            val.value = RegValue::Dword(n);
        } else if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
            // Passes what follows the three letters of "hex".
            if (!HexValue(i, data.sliced(3), &val.value)) return false;
        } else {
            return Fail(i, QStringLiteral("unknown kind of value"));
        }
        m_out.keys.back().values.push_back(std::move(val));
        return true;
    }

    // `rest` follows "hex": either ":" or "(n):", then the bytes. Consumes continuation
    // lines; i ends on the value's last line.
    bool HexValue(int& i, QStringView rest, RegValue* value) {
        // Errors about size or encoding name the value's first line; byte syntax errors name the
        // line where they occur.
        const int first = i;
        // Plain "hex:" means binary; "hex(n):" gives the type in 1 to 8 hex digits, e.g. hex(7)
        // for a string list.
        quint32 type = quint32(RegType::Binary);
        if (rest.startsWith(QLatin1Char('('))) {
            const qsizetype close = rest.indexOf(QLatin1Char(')'));
            // rest starts with '(', so close is never 0; with no ')' it is -1 and num stays empty,
            // which fails. Example: "(2):" gives num "2".
            const QStringView num = close > 0 ? rest.sliced(1, close - 1) : QStringView();
            bool good = !num.isEmpty() && num.size() <= 8;
            type = 0;
            for (qsizetype k = 0; good && k < num.size(); ++k) {
                const int d = HexDigit(num.at(k));
                good = d >= 0;
                type = (type << 4) | quint32(d);
            }
            if (!good) return Fail(i, QStringLiteral("bad hex value type"));
            if (!IsKnownRegType(type))
                return Fail(i, QStringLiteral("unsupported value type hex(%1)").arg(num));
            rest = rest.sliced(close + 1);
        }
        if (!rest.startsWith(QLatin1Char(':'))) return Fail(i, QStringLiteral("expected ':'"));
        QByteArray bytes;
        if (!HexBytes(i, rest.sliced(1), &bytes)) return false;

        auto utf16 = [&](QString* out) {
            if (bytes.size() % 2 != 0)
                return Fail(first, QStringLiteral("UTF-16 text with an odd number of bytes"));
            *out = Utf16LeToString(bytes);
            return true;
        };
        QString text;
        switch (static_cast<RegType>(type)) {
            case RegType::Binary:
                *value = RegValue::Binary(bytes);
                return true;
            case RegType::Dword:
                if (bytes.size() != 4) return Fail(first, QStringLiteral("hex(4) needs 4 bytes"));
                *value = RegValue::Dword(qFromLittleEndian<quint32>(bytes.constData()));
                return true;
            case RegType::Qword:
                if (bytes.size() != 8) return Fail(first, QStringLiteral("hex(b) needs 8 bytes"));
                *value = RegValue::Qword(qFromLittleEndian<quint64>(bytes.constData()));
                return true;
            case RegType::Sz:
            case RegType::ExpandSz:
                if (!utf16(&text)) return false;
                // The writer appends one NUL; chopping one gives the text back, and text without
                // the NUL is accepted too.
                if (text.endsWith(QChar(0))) text.chop(1);
                *value =
                    type == quint32(RegType::Sz) ? RegValue::Sz(text) : RegValue::ExpandSz(text);
                return true;
            case RegType::MultiSz: {
                if (!utf16(&text)) return false;
                // Each string ends in NUL and the list in one more; a missing final NUL
                // is forgiven.
                QStringList list;
                // Example: "a\0b\0\0" loses one NUL here and one below, giving ["a","b"]. An empty
                // list, written as one NUL, becomes empty text and an empty list; "\0\0" gives a
                // list holding one empty string.
                if (text.endsWith(QChar(0))) text.chop(1);
                if (!text.isEmpty()) {
                    if (text.endsWith(QChar(0))) text.chop(1);
                    list = text.split(QChar(0));
                }
                *value = RegValue::MultiSz(list);
                return true;
            }
            case RegType::None:
                break;
        }
        // RegType::None arrives here.
        return Fail(first, QStringLiteral("unsupported value type"));
    }

    // Comma-separated two-digit bytes; a line ending in ",\" continues on the next.
    bool HexBytes(int& i, QStringView seg, QByteArray* out) {
        // Carries over lines, so the state of the value's last line decides whether it ends with a
        // comma.
        bool trailingComma = false;
        for (;;) {
            seg = seg.trimmed();
            const bool cont = seg.endsWith(QLatin1Char('\\'));
            if (cont) seg = seg.chopped(1).trimmed();
            if (!seg.isEmpty()) {
                trailingComma = seg.endsWith(QLatin1Char(','));
                if (trailingComma) seg.chop(1);
                for (QStringView piece : seg.split(QLatin1Char(','))) {
                    piece = piece.trimmed();
                    if (piece.isEmpty()) return Fail(i, QStringLiteral("missing hex byte"));
                    const int hi = HexDigit(piece.at(0));
                    // Each byte needs exactly two digits; "a" or "abc" leave lo at -1 and fail.
                    const int lo = piece.size() == 2 ? HexDigit(piece.at(1)) : -1;
                    if (hi < 0 || lo < 0) return Fail(i, QStringLiteral("bad hex byte"));
                    out->append(char(hi << 4 | lo));
                }
                // A continued line must end in ",\" so bytes on consecutive lines never run
                // together.
                if (cont && !trailingComma)
                    return Fail(i, QStringLiteral("expected ',' before the line continuation"));
            }
            if (!cont) {
                if (trailingComma) return Fail(i, QStringLiteral("hex value ends with ','"));
                return true;
            }
            // A blank line cannot continue a value: the file was cut off here.
            if (i + 1 >= m_lines.size() || m_lines.at(i + 1).trimmed().isEmpty())
                return Fail(i, QStringLiteral("hex value breaks off after the line continuation"));
            // i advances, so the caller's loop resumes after the value's last line.
            seg = m_lines.at(++i);
        }
    }

    const QStringList m_lines;
    const QString m_root;
    RegFileContent m_out;
};

// ---- writing -----------------------------------------------------------------

// Names with line breaks cannot be written in this format; neither can text that
// UTF-8 cannot carry.
bool Writable(const QString& name) {
    // A line break would split a key or value line; invalid UTF-16 could not be encoded as UTF-8.
    return !name.contains(QLatin1Char('\n')) && !name.contains(QLatin1Char('\r')) &&
           name.isValidUtf16();
}

// A quoted string has to stay on one line and be readable as UTF-8.
bool FitsQuoted(const QString& s) {
    // Control characters such as tab or newline send the string to the hex(1) form instead.
    for (QChar c : s)
        if (c.category() == QChar::Other_Control) return false;
    return s.isValidUtf16();
}

// Escapes only backslash and quote, the two escapes ReadQuoted accepts.
QString Quote(const QString& s) {
    QString out;
    out.reserve(s.size() + 2);
    out += QLatin1Char('"');
    for (QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// col counts characters on the current output line; continuation lines start with two spaces, so
// col restarts at 2.
void AppendHex(QString& out, const QString& head, const QByteArray& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    out += head;
    qsizetype col = head.size();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Room for "xx," and the continuation backslash.
        if (col + 4 > kMaxLineLength) {
            out += QLatin1String("\\\n  ");
            col = 2;
        }
        const uchar b = uchar(bytes.at(i));
        out += QLatin1Char(kDigits[b >> 4]);
        out += QLatin1Char(kDigits[b & 15]);
        col += 2;
        // No comma after the last byte, so written files never trip the parser's "ends with ','"
        // check.
        if (i + 1 < bytes.size()) {
            out += QLatin1Char(',');
            ++col;
        }
    }
    out += QLatin1Char('\n');
}

void AppendValue(QString& out, const RegNamedValue& nv) {
    // An empty name is written as '@', which the parser reads back as an empty name.
    const QString head =
        (nv.name.isEmpty() ? QStringLiteral("@") : Quote(nv.name)) + QLatin1Char('=');
    const RegValue& v = nv.value;
    switch (v.type) {
        case RegType::Dword:
            out +=
                head + QStringLiteral("dword:%1\n").arg(quint32(v.number), 8, 16, QLatin1Char('0'));
            return;
        case RegType::Qword: {
            QByteArray b(8, Qt::Uninitialized);
            qToLittleEndian<quint64>(v.number, b.data());
            AppendHex(out, head + QLatin1String("hex(b):"), b);
            return;
        }
        case RegType::Sz:
            if (FitsQuoted(v.text))
                out += head + Quote(v.text) + QLatin1Char('\n');
            else
                AppendHex(out, head + QLatin1String("hex(1):"), StringToUtf16Le(v.text + QChar(0)));
            return;
        case RegType::ExpandSz:
            // Always hex(2): a quoted string would read back as plain Sz and lose the type.
            AppendHex(out, head + QLatin1String("hex(2):"), StringToUtf16Le(v.text + QChar(0)));
            return;
        case RegType::MultiSz: {
            QString all;
            // Each string ends in NUL and the list in one more, matching the two chops in
            // HexValue.
            for (const QString& s : v.list) all += s + QChar(0);
            all += QChar(0);
            AppendHex(out, head + QLatin1String("hex(7):"), StringToUtf16Le(all));
            return;
        }
        case RegType::Binary:
        // None is written as plain "hex:", so it reads back as Binary.
        case RegType::None:
            AppendHex(out, head + QLatin1String("hex:"), v.bytes);
            return;
    }
}

// The export text; names that the format cannot carry are left out and the first of
// them is reported in *skipped.
QByteArray WriteText(RegStore& store, const QString& rootPath, QString* skipped) {
    QString out = kSignature + QLatin1Char('\n');
    const QString root = store.CanonicalPath(rootPath);
    // A missing root gives a file holding only the signature line.
    if (root.isEmpty() || !store.KeyExists(root)) return out.toUtf8();
    if (!Writable(root)) {
        *skipped = root;
        return out.toUtf8();
    }
    out += QLatin1Char('\n');
    // Depth-first without recursion: key depth comes from the database.
    std::vector<QString> stack{root};
    while (!stack.empty()) {
        const QString path = std::move(stack.back());
        stack.pop_back();
        out += QLatin1Char('[') + path + QLatin1String("]\n");
        for (const RegNamedValue& nv : store.Values(path)) {
            if (!Writable(nv.name)) {
                if (skipped->isEmpty()) *skipped = path + QLatin1Char('\\') + nv.name;
                continue;
            }
            AppendValue(out, nv);
        }
        out += QLatin1Char('\n');
        const std::vector<QString> children = store.SubKeyNames(path);
        // Children are pushed in reverse so they pop in the order SubKeyNames gives, each key's
        // subtree being written before its next sibling.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (!Writable(*it)) {
                // Only the first unwritable name is kept; the rest are still skipped.
                if (skipped->isEmpty()) *skipped = path + QLatin1Char('\\') + *it;
                continue;
            }
            stack.push_back(path + QLatin1Char('\\') + *it);
        }
    }
    return out.toUtf8();
}

void SetError(QString* error, const QString& text) {
    if (error) *error = text;
}

bool ReadLimited(const QString& filePath, QByteArray* data, QString* error) {
    QFile f(filePath);
    if (!f.open(QIODevice::ReadOnly)) {
        SetError(error, f.errorString());
        return false;
    }
    const QString tooLarge = QStringLiteral("the file is too large to be an option file");
    // The size test rejects large regular files at once; the loop below also limits pipes and
    // devices, whose size is not meaningful.
    if (f.size() > kMaxFileSize) {
        SetError(error, tooLarge);
        return false;
    }
    // Read in pieces: the size of a pipe or device says nothing.
    data->clear();
    for (;;) {
        // Reads 1 MiB at a time; an empty chunk means the end or an error, told apart after the
        // loop.
        const QByteArray chunk = f.read(1 << 20);
        if (chunk.isEmpty()) break;
        *data += chunk;
        // At most one chunk past the limit is held before reading stops.
        if (data->size() > kMaxFileSize) {
            SetError(error, tooLarge);
            return false;
        }
    }
    if (f.error() != QFileDevice::NoError) {
        SetError(error, f.errorString());
        return false;
    }
    return true;
}

RegFileContent ReadAndParse(const QString& filePath, const QString& allowedRoot, QString* error) {
    QByteArray data;
    // A read error returns default content, with the reason in *error.
    if (!ReadLimited(filePath, &data, error)) return {};
    RegFileContent content = ParseRegFile(data, allowedRoot);
    if (!content.ok)
        SetError(error, QStringLiteral("line %1: %2").arg(content.errorLine).arg(content.error));
    return content;
}

}  // namespace

RegFileContent ParseRegFile(const QByteArray& data, const QString& allowedRoot) {
    Lines lines = DecodeLines(data);
    // Decoding errors keep the line DecodeLines reported; the parser is not run.
    if (lines.errorLine > 0) {
        RegFileContent bad;
        bad.errorLine = lines.errorLine;
        bad.error = lines.error;
        return bad;
    }
    return Parser(std::move(lines.lines), allowedRoot).Run();
}

// Each key gives CreateKey or DeleteTree followed by its values' SetValue or DeleteValue ops in
// file order, so a key is created before its values are set.
std::vector<RegOp> RegFileToOps(const RegFileContent& content) {
    std::vector<RegOp> ops;
    if (!content.ok) return ops;
    for (const RegFileKey& key : content.keys) {
        RegOp op;
        op.path = key.path;
        op.kind = key.remove ? RegOp::DeleteTree : RegOp::CreateKey;
        ops.push_back(op);
        for (const RegFileValue& v : key.values) {
            RegOp vop;
            vop.kind = v.remove ? RegOp::DeleteValue : RegOp::SetValue;
            vop.path = key.path;
            vop.name = v.name;
            vop.value = v.value;
            ops.push_back(std::move(vop));
        }
    }
    return ops;
}

// Names that the format cannot carry (line breaks) are left out.
QByteArray WriteRegFile(RegStore& store, const QString& rootPath) {
    // The skipped name is discarded: this text silently lacks names that cannot be written.
    QString skipped;
    return WriteText(store, rootPath, &skipped);
}

// A root key that does not exist exports as a file with only the signature: importing
// it with replaceRoot gives back that empty state.
bool ExportRegFile(RegStore& store, const QString& rootPath, const QString& filePath,
                   QString* error) {
    if (!store.IsOpen()) {
        SetError(error, QStringLiteral("the settings database is not open"));
        return false;
    }
    QString skipped;
    const QByteArray text = WriteText(store, rootPath, &skipped);
    // Rather no file than one that silently lacks settings.
    if (!skipped.isEmpty()) {
        SetError(error,
                 QStringLiteral("a name cannot be written to an option file: %1").arg(skipped));
        return false;
    }
    QSaveFile f(filePath);
    // QSaveFile replaces the target only on commit, so a failed write leaves any older file as it
    // was.
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size() || !f.commit()) {
        SetError(error, f.errorString());
        return false;
    }
    return true;
}

bool CheckRegFile(const QString& filePath, const QString& allowedRoot, QString* error) {
    return ReadAndParse(filePath, allowedRoot, error).ok;
}

bool ImportRegFile(RegStore& store, const QString& filePath, const QString& allowedRoot,
                   bool replaceRoot, QString* error) {
    const RegFileContent content = ReadAndParse(filePath, allowedRoot, error);
    if (!content.ok) return false;
    std::vector<RegOp> ops;
    // With replaceRoot the whole allowed root is deleted first, in the same batch passed to Apply
    // as the file's own ops.
    if (replaceRoot) {
        RegOp wipe;
        wipe.kind = RegOp::DeleteTree;
        wipe.path = RegPath::Normalize(allowedRoot);
        ops.push_back(wipe);
    }
    for (RegOp& op : RegFileToOps(content)) ops.push_back(std::move(op));
    if (!store.Apply(ops)) {
        SetError(error, store.LastError());
        return false;
    }
    return true;
}
