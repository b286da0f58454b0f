/*
 * Helpers for POSIX path strings, for the user's standard folders and files shipped with the
 * program, and for turning file-name bytes into editable text and back. FileNameToEdit decodes
 * valid UTF-8 and maps every other byte to a lone surrogate offset from kEscapeBase.
 * FileNameFromEdit reverses that mapping and encodes the rest with AppendUtf8, so an untouched
 * name comes back byte for byte.
 */
#include "corelib/PathUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString AppendBackSlash(const QString& path) {
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

QString RemoveBackSlash(const QString& path) {
    QString p = path;
    while (p.size() > 1 && p.endsWith(QLatin1Char('/'))) p.chop(1);
    return p;
}

QString FindLastPathComponent(const QString& path) {
    const QString p = RemoveBackSlash(path);
    // Without this the root would yield the empty text after its only slash.
    if (p == QLatin1String("/")) return p;
    const qsizetype i = p.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? p : p.mid(i + 1);
}

bool IsRootFolder(const QString& path) { return RemoveBackSlash(path) == QLatin1String("/"); }

QString GetHomeDir() { return QDir::homePath(); }

QString GetAppDataDir() {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return dir.isEmpty() ? GetHomeDir() : dir;
}

QString GetSatellitePath(const QString& name) {
    // applicationDirPath needs a running application object; without one only the shared data
    // folders are searched, and locate gives an empty string when nothing matches.
    if (QCoreApplication::instance()) {
        const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
        if (QFileInfo::exists(beside)) return beside;
    }
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("veltrane/") + name);
}

QString GetPathForm(const QString& path, bool asPath, bool alias) {
    Q_UNUSED(alias);
    return asPath ? path : FindLastPathComponent(path);
}

QString GetDefaultFolder(const QString& path) {
    if (!path.isEmpty()) return path;
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return desktop.isEmpty() ? GetHomeDir() : desktop;
}

namespace {

// Byte 0x80 becomes U+DC80 and 0xFF becomes U+DCFF; bytes below 0x80 are always ASCII and never
// escaped.
constexpr char16_t kEscapeBase = 0xDC00;  // + the byte, for bytes 0x80..0xFF

// Standard UTF-8 encoding of one code point in one to four bytes, e.g. U+00E9 gives 0xC3 0xA9.
void AppendUtf8(QByteArray& out, char32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// The length of the valid UTF-8 sequence at p[0] (0 when there is none) and its code
// point. Overlong forms, surrogates and values past U+10FFFF are not valid: their
// bytes must come back as they were, and re-encoding would change them.
int Utf8SequenceAt(const uchar* p, qsizetype left, char32_t* cp) {
    const uchar c = p[0];
    int len = 0;
    char32_t value = 0;
    char32_t least = 0;
    // 0xC0, 0xC1 and 0xF5 and above can only start overlong or out-of-range forms, so they get no
    // length; overlong three- and four-byte forms are caught by the least check below.
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        value = c & 0x1F;
        least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        value = c & 0x0F;
        least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        value = c & 0x07;
        least = 0x10000;
    }
    // A sequence cut off by the end of the name is not valid, so its bytes are escaped.
    if (len == 0 || left < len) return 0;
    for (int k = 1; k < len; ++k) {
        if ((p[k] & 0xC0) != 0x80) return 0;
        value = (value << 6) | (p[k] & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, and ED A0 80 to U+D800, a surrogate: both are refused.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return len;
}

}  // namespace

QString FileNameToEdit(const QByteArray& name) {
    QString out;
    out.reserve(name.size());
    const auto* p = reinterpret_cast<const uchar*>(name.constData());
    for (qsizetype i = 0; i < name.size();) {
        if (p[i] < 0x80) {
            out += QChar(p[i++]);
            continue;
        }
        char32_t cp = 0;
        const int len = Utf8SequenceAt(p + i, name.size() - i, &cp);
        // Only the lead byte is escaped; the following bytes are tried again on their own, so C3
        // 28 gives U+DCC3 and then '('.
        if (len == 0) {
            out += QChar(char16_t(kEscapeBase + p[i++]));
            continue;
        }
        if (QChar::requiresSurrogates(cp)) {
            out += QChar(QChar::highSurrogate(cp));
            out += QChar(QChar::lowSurrogate(cp));
        } else {
            out += QChar(char16_t(cp));
        }
        i += len;
    }
    return out;
}

QByteArray FileNameFromEdit(const QString& text, bool* ok) {
    QByteArray out;
    out.reserve(text.size());
    bool good = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // A pair is taken before the escape range is checked, so a proper high-low pair always
        // becomes its four UTF-8 bytes.
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode())) {
            AppendUtf8(out, QChar::surrogateToUcs4(u, text[i + 1].unicode()));
            ++i;
        } else if (u >= kEscapeBase + 0x80 && u <= kEscapeBase + 0xFF) {
            out += char(u - kEscapeBase);
        } else if (QChar::isSurrogate(u)) {
            good = false;
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    if (ok) *ok = good;
    return out;
}

QString NotAFileNameText() {
    return QStringLiteral("The text contains characters that cannot be part of a file name.");
}
