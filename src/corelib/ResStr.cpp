/*
 * Loads the numbered text table from a compiled-in resource once, on first lookup, and formats
 * printf-style texts with typed arguments. Table() parses lines of the form number, tab, text into
 * a hash that ResStr, HasResStr and ResStrIds read, and Unescape turns a text's escapes into
 * characters. FormatStr walks the format once, taking arguments in order for each conversion and
 * for each '*' width, and hands each converted piece to Pad.
 */
#include "corelib/ResStr.h"

#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <vector>

// Resources of a static library must be registered by name, outside any namespace.
static void InitCoreResources() { Q_INIT_RESOURCE(corelib); }

namespace {

QString Unescape(QStringView s) {
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c != QLatin1Char('\\') || i + 1 == s.size()) {
            out += c;
            continue;
        }
        const QChar n = s[++i];
        if (n == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (n == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (n == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else {
            out += c;
            out += n;
        }
    }
    return out;
}

const QHash<unsigned, QString>& Table() {
    // Built in a function-local static, so the file is read once even when several threads ask; if
    // the resource cannot be opened the table stays empty and every ResStr returns an empty
    // string.
    static const QHash<unsigned, QString> table = [] {
        InitCoreResources();
        QHash<unsigned, QString> t;
        QFile f(QStringLiteral(":/vltrn/strings.txt"));
        if (!f.open(QIODevice::ReadOnly)) return t;
        const QString all = QString::fromUtf8(f.readAll());
        for (QStringView line : QStringView(all).split(QLatin1Char('\n'))) {
            if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
            if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            // A line with no tab, or one that starts with it, has no number and is skipped, as is
            // one whose number does not parse; a repeated number keeps its last text.
            if (tab <= 0) continue;
            bool ok = false;
            const unsigned id = line.left(tab).toUInt(&ok);
            if (ok) t.insert(id, Unescape(line.mid(tab + 1)));
        }
        return t;
    }();
    return table;
}

// Left-justified bodies are padded with spaces whatever the fill; with zero fill and a sign, the
// zeros go after the sign: "-42" to width 6 gives "-00042".
QString Pad(QString body, int width, bool left, QChar fill, bool signAware) {
    if (width <= 0 || body.size() >= width) return body;
    const qsizetype n = width - body.size();
    if (left) return body + QString(n, QLatin1Char(' '));
    if (fill == QLatin1Char('0') && signAware && !body.isEmpty() &&
        (body[0] == QLatin1Char('-') || body[0] == QLatin1Char('+')))
        return body.left(1) + QString(n, fill) + body.mid(1);
    return QString(n, fill) + body;
}

}  // namespace

QString ResStr(unsigned id) { return Table().value(id); }
bool HasResStr(unsigned id) { return Table().contains(id); }

QList<unsigned> ResStrIds() {
    QList<unsigned> ids = Table().keys();
    std::sort(ids.begin(), ids.end());
    return ids;
}

QString FormatStr(const QString& fmt, std::initializer_list<FmtArg> argList) {
    const std::vector<FmtArg> args(argList);
    size_t next = 0;
    // Each conversion and each '*' takes the next argument; past the end it yields null, which the
    // cases turn into an empty or zero body.
    auto takeArg = [&]() -> const FmtArg* { return next < args.size() ? &args[next++] : nullptr; };
    QString out;
    out.reserve(fmt.size() + 16);
    const qsizetype n = fmt.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = fmt[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        const qsizetype start = i;
        // %% prints one percent sign and consumes no argument.
        if (i + 1 < n && fmt[i + 1] == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        bool left = false, plus = false, space = false, alt = false;
        QChar fill = QLatin1Char(' ');
        qsizetype j = i + 1;
        for (; j < n; ++j) {
            const QChar f = fmt[j];
            if (f == QLatin1Char('-')) left = true;
            else if (f == QLatin1Char('0')) fill = QLatin1Char('0');
            else if (f == QLatin1Char('+')) plus = true;
            else if (f == QLatin1Char(' ')) space = true;
            else if (f == QLatin1Char('#')) alt = true;
            else break;
        }
        int width = 0;
        if (j < n && fmt[j] == QLatin1Char('*')) {
            const FmtArg* a = takeArg();
            // A '*' width comes from an argument, clamped to ±4096; a text argument gives 0, and a
            // negative value means left-justified, so -8 is width 8 with '-'.
            width = a && a->kind() != FmtArg::Text ? int(qBound(-4096LL, a->number(), 4096LL)) : 0;
            if (width < 0) {
                left = true;
                width = -width;
            }
            ++j;
        } else {
            for (; j < n && fmt[j].isDigit() && width < 4096; ++j) width = width * 10 + fmt[j].digitValue();
        }
        int precision = -1;
        // A dot with no digits means precision 0.
        if (j < n && fmt[j] == QLatin1Char('.')) {
            precision = 0;
            for (++j; j < n && fmt[j].isDigit() && precision < 4096; ++j)
                precision = precision * 10 + fmt[j].digitValue();
        }
        // Length modifiers change nothing here: arguments carry their own type.
        while (j < n && (fmt[j] == QLatin1Char('l') || fmt[j] == QLatin1Char('h') ||
                         fmt[j] == QLatin1Char('z') || fmt[j] == QLatin1Char('I') ||
                         fmt[j] == QLatin1Char('L') ||
                         (fmt[j] == QLatin1Char('6') && j + 1 < n && fmt[j + 1] == QLatin1Char('4') &&
                          j > 0 && fmt[j - 1] == QLatin1Char('I')) ||
                         (fmt[j] == QLatin1Char('4') && j > 0 && fmt[j - 1] == QLatin1Char('6'))))
            ++j;
        // A format that ends inside a conversion is copied verbatim from its '%' on.
        if (j >= n) {
            out += fmt.mid(start);
            break;
        }
        const QChar conv = fmt[j];
        QString body;
        bool numeric = false;
        switch (conv.unicode()) {
            case 's':
            case 'S': {
                const FmtArg* a = takeArg();
                if (a) body = a->kind() == FmtArg::Text ? a->text()
                              : a->kind() == FmtArg::Char ? QString(QChar(char16_t(a->number())))
                                                          : QString::number(a->number());
                // Precision cuts the text: "%.3s" of "abcdef" gives "abc".
                if (precision >= 0) body.truncate(precision);
                break;
            }
            case 'c': {
                const FmtArg* a = takeArg();
                if (a) body = a->kind() == FmtArg::Text ? a->text().left(1)
                                                        : QString(QChar(char16_t(a->number())));
                break;
            }
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                const FmtArg* a = takeArg();
                long long v = 0;
                // A text argument is read as a whole number after trimming; text that does not
                // parse gives 0.
                if (a) v = a->kind() == FmtArg::Text ? a->text().trimmed().toLongLong() : a->number();
                numeric = true;
                if (conv == QLatin1Char('d') || conv == QLatin1Char('i')) {
                    body = QString::number(v);
                    if (v >= 0 && plus) body.prepend(QLatin1Char('+'));
                    else if (v >= 0 && space) body.prepend(QLatin1Char(' '));
                } else {
                    const int base = conv == QLatin1Char('o') ? 8 : conv == QLatin1Char('u') ? 10 : 16;
                    // %u of a negative value shows it as the unsigned number it was stored as.
                    const bool wasUnsigned = a && a->kind() == FmtArg::Unsigned;
                    const unsigned long long u =
                        wasUnsigned || v < 0 ? static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
                    // A negative value becomes its 64-bit two's complement, so %x of -1 gives
                    // sixteen f's.
                    body = QString::number(u, base);
                    if (conv == QLatin1Char('X')) body = body.toUpper();
                    // The 0x prefix is added only with the '#' flag and only to a non-zero hex
                    // value.
                    if (alt && base == 16 && u != 0) body.prepend(conv == QLatin1Char('X') ? QLatin1String("0X") : QLatin1String("0x"));
                }
                // Precision is a minimum digit count, zeros going after any minus sign: "%.5d" of
                // -42 gives "-00042".
                if (precision >= 0) {
                    const bool neg = body.startsWith(QLatin1Char('-'));
                    QString digits = neg ? body.mid(1) : body;
                    if (digits.size() < precision) digits.prepend(QString(precision - digits.size(), QLatin1Char('0')));
                    body = neg ? QLatin1Char('-') + digits : digits;
                }
                break;
            }
            default:
                // Not a form we know: show it as written rather than guess.
                out += fmt.mid(start, j - start + 1);
                // The conversion itself takes no argument, so later conversions keep theirs.
                i = j;
                continue;
        }
        // Zero fill applies only to numbers without precision that are not left-justified, so
        // "%05d" of -42 gives "-0042" while "%05s" pads with spaces.
        const QChar padChar = (numeric && precision < 0 && !left) ? fill : QLatin1Char(' ');
        out += Pad(body, width, left, padChar, numeric);
        i = j;
    }
    return out;
}
