/*
 * Resolves the folders and paths that Go to works with. GoToFolders builds a fixed list of special
 * folder numbers and labels, and gives a path only to those with a counterpart on an XDG desktop,
 * taken from XDG variables, the namespace context and user-dirs.dirs. A typed path goes through
 * ExpandEnvironment; then "X:" becomes that volume's mount point, and "~" and relative forms are
 * made absolute against a base folder. ParseJumpText does the expansion and drive step through
 * callbacks, and splits off a last name holding '*' or '#' as a filter.
 */
#include "nav/GoTo.h"

#include "corelib/PathUtil.h"

#include "corelib/ns/SpecialFolders.h"
#include "corelib/ns/VolumeSource.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

// An unset or empty variable gives the fallback under the home folder; for example, an unset
// XDG_CONFIG_HOME gives "<home>/.config".
QString XdgDir(const char* variable, const char* fallback) {
    const QString env = qEnvironmentVariable(variable);
    return env.isEmpty() ? QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback) : env;
}

// The user folders of user-dirs.dirs by name ("XDG_TEMPLATES_DIR").
QHash<QByteArray, QByteArray> ReadUserDirs() {
    // The file lives under the config folder; a missing or unreadable file gives an empty table,
    // and every lookup in it then yields empty.
    QFile f(XdgDir("XDG_CONFIG_HOME", ".config") + QStringLiteral("/user-dirs.dirs"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return ParseUserDirs(f.readAll(), QFile::encodeName(QDir::homePath()));
}

}  // namespace

QList<GoToFolder> GoToFolders() {
    const QString config = XdgDir("XDG_CONFIG_HOME", ".config");
    const QString data = XdgDir("XDG_DATA_HOME", ".local/share");
    const auto ctx = CurrentNsContext();
    const QString desktop = QFile::decodeName(ctx->dirs.desktop);
    const QString documents = QFile::decodeName(ctx->dirs.documents);
    const QString home = QFile::decodeName(ctx->dirs.home);
    const QHash<QByteArray, QByteArray> userDirs = ReadUserDirs();
    // Pictures falls back to Qt's location when user-dirs.dirs names none.
    QString pictures = QFile::decodeName(userDirs.value("XDG_PICTURES_DIR"));
    if (pictures.isEmpty()) pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    // Templates has no fallback: if user-dirs.dirs has no entry it stays empty, and an empty path
    // keeps an entry out of the Go to list. The numbers are what the hidden list stores, so they
    // must stay fixed.
    const QString templates = QFile::decodeName(userDirs.value("XDG_TEMPLATES_DIR"));
    // The stand-ins of a Linux desktop; the rest have none.
    return {
        {48, QStringLiteral("Administrative tools"), {}},
        {47, QStringLiteral("Administrative tools (common)"), {}},
        {29, QStringLiteral("Nonlocalized Startup program group"), {}},
        {30, QStringLiteral("Nonlocalized Startup program group (common)"), {}},
        {26, QStringLiteral("Application data"), config},
        {35, QStringLiteral("Application data (common)"), QStringLiteral("/etc/xdg")},
        {28, QStringLiteral("Application data (local)"), data},
        {16, QStringLiteral("Desktop"), desktop},
        {25, QStringLiteral("Desktop (common)"), {}},
        {5, QStringLiteral("Documents"), documents},
        {46, QStringLiteral("Documents (common)"), {}},
        {6, QStringLiteral("Favorites"), {}},
        {31, QStringLiteral("Favorites (common)"), {}},
        // Launcher entries are no folder a user goes to here.
        {2, QStringLiteral("Start - Programs"), {}},
        {23, QStringLiteral("Start - Programs (common)"), {}},
        {11, QStringLiteral("Start Menu"), {}},
        {22, QStringLiteral("Start Menu (common)"), {}},
        {7, QStringLiteral("StartUp"), config + QStringLiteral("/autostart")},
        {24, QStringLiteral("StartUp (common)"), QStringLiteral("/etc/xdg/autostart")},
        {21, QStringLiteral("Templates"), templates},
        {45, QStringLiteral("Templates (common)"), {}},
        {33, QStringLiteral("Cookies folder"), {}},
        {20, QStringLiteral("Fonts folder"), data + QStringLiteral("/fonts")},
        {34, QStringLiteral("History folder"), {}},
        {32, QStringLiteral("Temporary Internet Files"), {}},
        {39, QStringLiteral("My Pictures"), pictures},
        {19, QStringLiteral("My Network Places"), {}},
        {27, QStringLiteral("Printers folder"), {}},
        {40, QStringLiteral("User's profile folder"), home},
        {38, QStringLiteral("Program Files"), QStringLiteral("/opt")},
        {43, QStringLiteral("Common Program Files"), QStringLiteral("/usr/lib")},
        {8, QStringLiteral("Recently used documents"), {}},
        {9, QStringLiteral("Send To folder"), {}},
        {36, QStringLiteral("Windows folder"), {}},
        {37, QStringLiteral("Windows - System folder"), {}},
        {238, QStringLiteral("Windows Spotlight images"), {}},
    };
}

QString ExpandEnvironment(const QString& text) {
    // Matches three forms, %NAME%, ${NAME} and $NAME, where a name starts with a letter or
    // underscore; the static compiles the expression once.
    static const QRegularExpression ref(
        QStringLiteral(R"(%([A-Za-z_][A-Za-z0-9_]*)%|\$\{([A-Za-z_][A-Za-z0-9_]*)\}|\$([A-Za-z_][A-Za-z0-9_]*))"));
    QString out;
    qsizetype last = 0;
    for (auto it = ref.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Only one of the three groups captures in any match.
        QString name = m.captured(1);
        if (name.isEmpty()) name = m.captured(2);
        if (name.isEmpty()) name = m.captured(3);
        // Text between matches is copied unchanged.
        out += text.mid(last, m.capturedStart() - last);
        const QByteArray value = qgetenv(name.toLocal8Bit().constData());
        // An unset variable leaves its reference as typed, while a set but empty one becomes empty
        // text; with HOME=/home/u, "$HOME/x" gives "/home/u/x" and "%NOPE%" stays as it is.
        out += qEnvironmentVariableIsSet(name.toLocal8Bit().constData()) ? QString::fromLocal8Bit(value) : m.captured(0);
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

QString DriveRoot(QChar letter) {
    // The result is empty when there is no volume source or no drive with that letter; the letter
    // is compared upper-cased.
    if (const auto vols = CurrentNsContext()->volumes)
        for (const Drive& d : vols->Volumes())
            if (d.letter == letter.toUpper()) return d.mountPoint;
    return {};
}

QString AbsoluteTyped(const QString& text, const QString& base) {
    // Typed paths are edit texts (FileNameToEdit), the home folder's too.
    const QString home = FileNameToEdit(QFile::encodeName(QDir::homePath()));
    if (text == QLatin1String("~")) return home;
    // "~/a" becomes home + "/a", because mid(1) keeps the '/'; "~user" is not expanded and is
    // treated as relative.
    if (text.startsWith(QLatin1String("~/"))) return home + text.mid(1);
    // With an empty base, a relative text stays relative.
    if (QDir::isAbsolutePath(text) || base.isEmpty()) return text;
    // Example: base "/home/u" with text "docs" gives "/home/u/docs".
    return QDir(base).absoluteFilePath(text);
}

QString ResolveTypedPath(const QString& text, const QString& base) {
    QString path = ExpandEnvironment(text);
    // Only text of exactly two characters ending in ':' counts, so "D:" maps and "D:/x" does not;
    // a text whose first character is no drive letter finds no root and stays as it is.
    if (path.size() == 2 && path[1] == QLatin1Char(':'))
        if (const QString root = DriveRoot(path[0]); !root.isEmpty()) path = root;
    // Expansion runs first, so "$HOME/x" is already absolute by the time it gets here.
    return AbsoluteTyped(path, base);
}

JumpRequest ParseJumpText(const QString& text, const std::function<QString(QChar)>& driveRoot,
                          const std::function<bool(const QString&)>& folderExists) {
    JumpRequest r;
    QString path = ExpandEnvironment(text.trimmed());
    // A path that exists as a folder is never split, even when its last name contains '*' or '#'.
    if (!folderExists(path)) {
        // Both '/' and '\' count as separators, and the later one wins.
        const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
        if (cut >= 0) {
            const QString last = path.mid(cut + 1);
            if (last.contains(QLatin1Char('*')) || last.contains(QLatin1Char('#'))) {
                r.filter = last;
                path = path.left(cut == 0 ? 1 : cut);
            }
        }
    }
    // Example: "#foo" sets filterOn and leaves quickFilter off; "*.txt" sets quickFilter; with no
    // filter both stay off.
    r.filterOn = r.filter.startsWith(QLatin1Char('#'));
    r.quickFilter = !r.filter.isEmpty() && !r.filterOn;
    // "D:" is the root of the volume with that letter.
    if (path.size() == 2 && path[1] == QLatin1Char(':') && path[0].isLetter()) {
        // driveRoot gets the letter upper-cased; an empty answer leaves "D:" as it is.
        const QString root = driveRoot(path[0].toUpper());
        if (!root.isEmpty()) path = root;
    }
    // The path is neither made absolute nor "~"-expanded here.
    r.path = path;
    return r;
}
