/*
 * Finds installed applications from desktop entries in the XDG application folders, reads the
 * mimeapps.list association files, and answers which applications open a MIME type and which one
 * is its default. Load ranks every association list by preference, then walks the folders so that
 * the first file with a given id wins. DefaultAppId and AppsForMimeType walk the type and its
 * ancestors, then those ranks. LaunchWith turns an entry's Exec line into argument lists through
 * ParseExec, Build and ExpandExecAll and starts one process per list. SetDefaultApp rewrites the
 * user's own mimeapps.list, keeping its other lines.
 */
#include "corelib/AppDatabase.h"

#include "corelib/Msg.h"
#include "corelib/RunFile.h"
#include "corelib/Terminal.h"
#include "platform/XdgDirs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

// ---- XDG folders, read at every load so that a changed environment counts.

QStringList DirList(const char* variable, const char* fallback) {
    // An unset or empty variable uses the fallback. For example, XDG_DATA_DIRS unset gives
    // "/usr/local/share:/usr/share", which yields two folders. "/a//b/" is cleaned to "/a/b", and
    // empty items between colons are skipped.
    QString value = qEnvironmentVariable(variable);
    if (value.isEmpty()) value = QLatin1String(fallback);
    QStringList dirs;
    for (const QString& d : value.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(d)) dirs << QDir::cleanPath(d);  // relative ones are invalid
    return dirs;
}

QString DataHome() {
    return QDir::cleanPath(XdgBaseDir("XDG_DATA_HOME", "/.local/share"));
}
QString ConfigHome() {
    return QDir::cleanPath(XdgBaseDir("XDG_CONFIG_HOME", "/.config"));
}

QStringList ApplicationDirs() {
    // The user's data home comes first, so Load's seen set lets an id there hide the same id in
    // system folders.
    QStringList dirs{DataHome() + QStringLiteral("/applications")};
    for (const QString& d : DirList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        dirs << d + QStringLiteral("/applications");
    return dirs;
}

QStringList CurrentDesktops() {
    // A colon list such as "A:B" gives ["A", "B"]; unset gives an empty list.
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// ---- Desktop entry syntax.

// \s \n \t \r \\ of string values. Other escapes are left as they are: the Exec quoting
// has its own, and files in the wild often carry them unescaped once.
QString Unescape(const QString& v) {
    QString out;
    out.reserve(v.size());
    for (qsizetype i = 0; i < v.size(); ++i) {
        // A backslash that ends the string is kept as it is.
        if (v[i] != QLatin1Char('\\') || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (v[++i].unicode()) {
            case 's':
                out += QLatin1Char(' ');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            case '\\':
                out += QLatin1Char('\\');
                break;
            // An unknown escape keeps both characters: "\x" stays "\x".
            default:
                out += QLatin1Char('\\');
                out += v[i];
        }
    }
    return out;
}

// A ';' list; "\;" is a ';' inside an item.
QStringList SplitList(const QString& v) {
    QStringList items;
    QString cur;
    for (qsizetype i = 0; i < v.size(); ++i) {
        // "\;" is tested before ';', so "a\;b;c" gives ["a;b", "c"]. Items are trimmed and then
        // unescaped, and empty items from "a;;b" or a trailing ';' are dropped.
        if (v[i] == QLatin1Char('\\') && i + 1 < v.size() && v[i + 1] == QLatin1Char(';')) {
            cur += QLatin1Char(';');
            ++i;
        } else if (v[i] == QLatin1Char(';')) {
            if (!cur.trimmed().isEmpty()) items << Unescape(cur.trimmed());
            cur.clear();
        } else {
            cur += v[i];
        }
    }
    if (!cur.trimmed().isEmpty()) items << Unescape(cur.trimmed());
    return items;
}

using Group = QHash<QString, QString>;  // key (with its [locale]) -> raw value

// Every group of an ini-like file of the desktop entry kind. The first of duplicate
// keys wins.
QHash<QString, Group> ParseGroups(const QByteArray& data) {
    QHash<QString, Group> groups;
    Group* current = nullptr;
    // Lines are split on '\n' only; a trailing '\r' goes with trimmed. Key lines before the first
    // header are ignored because current is still null. A repeated header reopens its group, so
    // first-wins holds across both parts.
    for (const QByteArray& raw : data.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = &groups[line.mid(1, line.size() - 2)];
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // A line whose '=' is at position 0 has no key and is skipped.
        if (!current || eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        if (!current->contains(key)) current->insert(key, line.mid(eq + 1).trimmed());
    }
    return groups;
}

bool IsTrue(const QString& v) {
    // Only the exact strings "true" and "1" count; "True" or "yes" are false.
    return v == QLatin1String("true") || v == QLatin1String("1");
}

// Name[lang_COUNTRY@MODIFIER] and its shorter forms, then the plain key.
QString Localized(const Group& g, const QString& key) {
    // Precedence is LC_ALL, then LC_MESSAGES, then LANG. For "de_AT@euro" the tries are
    // de_AT@euro, de_AT, de@euro, de. For plain "de" only "de" is tried, since locale equals lang.
    // For empty, C or POSIX only the plain key is used.
    QString locale = qEnvironmentVariable("LC_ALL");
    if (locale.isEmpty()) locale = qEnvironmentVariable("LC_MESSAGES");
    if (locale.isEmpty()) locale = qEnvironmentVariable("LANG");
    locale = locale.section(QLatin1Char('.'), 0, 0);  // no encoding
    QString modifier;
    if (const qsizetype at = locale.indexOf(QLatin1Char('@')); at >= 0) {
        modifier = locale.mid(at);
        locale.truncate(at);
    }
    const QString lang = locale.section(QLatin1Char('_'), 0, 0);
    QStringList tries;
    if (!locale.isEmpty() && locale != QLatin1String("C") && locale != QLatin1String("POSIX")) {
        if (!modifier.isEmpty()) tries << locale + modifier;
        if (locale != lang) tries << locale;
        if (!modifier.isEmpty()) tries << lang + modifier;
        tries << lang;
    }
    for (const QString& t : tries) {
        const auto it = g.find(key + QLatin1Char('[') + t + QLatin1Char(']'));
        // A localized key that is present but empty falls through to the next try.
        if (it != g.end() && !it->isEmpty()) return Unescape(*it);
    }
    return Unescape(g.value(key));
}

bool ProgramExists(const QString& program) {
    // An absolute path must be an executable regular file; any other name is searched along PATH.
    if (QDir::isAbsolutePath(program)) {
        const QFileInfo fi(program);
        return fi.isFile() && fi.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

bool ShownInThisDesktop(const Group& g) {
    const QStringList desktops = CurrentDesktops();
    const auto any = [&desktops](const QString& list) {
        for (const QString& d : SplitList(list))
            if (desktops.contains(d, Qt::CaseInsensitive)) return true;
        return false;
    };
    // A present OnlyShowIn with no match hides the entry, and so does any match in NotShowIn;
    // names compare case-insensitively. With XDG_CURRENT_DESKTOP unset, every entry that has
    // OnlyShowIn is hidden.
    if (g.contains(QStringLiteral("OnlyShowIn")) && !any(g.value(QStringLiteral("OnlyShowIn"))))
        return false;
    return !any(g.value(QStringLiteral("NotShowIn")));
}

// Aliases and their canonical names are one type.
QString CanonicalMime(const QMimeDatabase& db, const QString& name) {
    const QMimeType t = db.mimeTypeForName(name);
    // An unknown name stays as given, so it still compares equal to itself.
    return t.isValid() ? t.name() : name;
}

// The type, then its parents nearest first. Every type descends from
// application/octet-stream: offering byte editors for every file helps nobody, so that
// parent counts only when asked for itself.
QStringList TypeChain(const QString& mime) {
    QMimeDatabase db;
    const QMimeType t = db.mimeTypeForName(mime);
    // An unknown type yields a chain of one. application/octet-stream asked for itself is kept,
    // because it is the first element and not an ancestor.
    if (!t.isValid()) return {mime};
    QStringList chain{t.name()};
    for (const QString& a : t.allAncestors())
        if (a != QLatin1String("application/octet-stream") && !chain.contains(a)) chain << a;
    return chain;
}

// ---- Association lists (mimeapps.list), most preferred first.

struct AssocFile {
    // The position of the list in AssocPlaces; a lower level is more preferred.
    int level = 0;
    QHash<QString, QStringList> defaults, added, removed;
};

// The places a list may be, in the order of preference, with the rank of each. A folder
// of desktop entries ranks as its own plain mimeapps.list.
struct AssocPlace {
    QString path;
    int level;
};

// The order is config home, then XDG_CONFIG_DIRS, then the application folders. Within each, the
// desktop-specific lists come before the plain one. With desktops "A:B", the config home yields
// a-mimeapps.list at level 0, b-mimeapps.list at 1 and mimeapps.list at 2. Levels continue from
// there.
std::vector<AssocPlace> AssocPlaces(QHash<QString, int>* appDirLevel) {
    std::vector<AssocPlace> places;
    QStringList desktops;
    for (const QString& d : CurrentDesktops()) desktops << d.toLower();
    const auto addDir = [&](const QString& dir) {
        for (const QString& d : desktops)
            places.push_back({dir + QLatin1Char('/') + d + QStringLiteral("-mimeapps.list"),
                              int(places.size())});
        places.push_back({dir + QStringLiteral("/mimeapps.list"), int(places.size())});
        return places.back().level;
    };
    addDir(ConfigHome());
    for (const QString& d : DirList("XDG_CONFIG_DIRS", "/etc/xdg")) addDir(d);
    for (const QString& d : ApplicationDirs()) {
        const int level = addDir(d);
        // A folder listed twice keeps the level of its first appearance.
        if (appDirLevel && !appDirLevel->contains(d)) appDirLevel->insert(d, level);
    }
    return places;
}

// A missing, unreadable or non-regular file yields empty data with ok false.
QByteArray ReadSmallFile(const QString& path, bool* ok = nullptr) {
    QFile f(path);
    if (ok) *ok = false;
    // A fifo would block the reader; only regular files are read.
    if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) return {};
    QByteArray data = f.readAll();
    if (ok) *ok = f.error() == QFileDevice::NoError;
    return data;
}

QHash<QString, QStringList> AssocGroup(const QMimeDatabase& db, const Group& g) {
    QHash<QString, QStringList> out;
    for (auto it = g.begin(); it != g.end(); ++it) {
        const QString mime = CanonicalMime(db, it.key());
        // When two keys name the same canonical type, only one of them is kept.
        if (!out.contains(mime)) out.insert(mime, SplitList(it.value()));
    }
    return out;
}

}  // namespace

struct AppDatabase::Assoc {
    // Every place gets an entry, even a missing file, so index i holds level i; RemovedUpTo's
    // early break relies on that order.
    std::vector<AssocFile> files;  // by level
};

// Rejects the entry when it is unreadable, has no Desktop Entry group, has a Type other than
// Application, is Hidden, has an empty Exec, or names a TryExec that cannot be found.
std::optional<DesktopApp> ReadDesktopFile(const QString& file, const QString& id) {
    bool ok = false;
    const QByteArray data = ReadSmallFile(file, &ok);
    if (!ok) return std::nullopt;
    const QHash<QString, Group> groups = ParseGroups(data);
    const auto git = groups.find(QStringLiteral("Desktop Entry"));
    if (git == groups.end()) return std::nullopt;
    const Group& g = *git;
    if (g.value(QStringLiteral("Type")) != QLatin1String("Application")) return std::nullopt;
    if (IsTrue(g.value(QStringLiteral("Hidden")))) return std::nullopt;
    DesktopApp app;
    app.id = id;
    app.file = file;
    app.exec = Unescape(g.value(QStringLiteral("Exec")));
    if (app.exec.trimmed().isEmpty()) return std::nullopt;
    const QString tryExec = Unescape(g.value(QStringLiteral("TryExec")));
    if (!tryExec.isEmpty() && !ProgramExists(tryExec)) return std::nullopt;
    app.name = Localized(g, QStringLiteral("Name"));
    // Without a Name the id stands in for it, minus ".desktop": "org.x.Viewer.desktop" gives
    // "org.x.Viewer".
    if (app.name.isEmpty()) app.name = id.chopped(id.endsWith(QLatin1String(".desktop")) ? 8 : 0);
    app.icon = Localized(g, QStringLiteral("Icon"));
    app.mimeTypes = SplitList(g.value(QStringLiteral("MimeType")));
    app.terminal = IsTrue(g.value(QStringLiteral("Terminal")));
    app.path = Unescape(g.value(QStringLiteral("Path")));
    // An unlisted entry is left out only of ListedApps; Find and the type lookups still return it.
    app.listed = !IsTrue(g.value(QStringLiteral("NoDisplay"))) && ShownInThisDesktop(g);
    return app;
}

// Each call builds a new database from disk and keeps no state between calls.
AppDatabase AppDatabase::Load() {
    AppDatabase db;
    QMimeDatabase mimeDb;
    QHash<QString, int> dirLevel;
    const std::vector<AssocPlace> places = AssocPlaces(&dirLevel);
    auto assoc = std::make_shared<Assoc>();
    for (const AssocPlace& p : places) {
        AssocFile f;
        f.level = p.level;
        // A missing file parses to no groups and empty hashes, but it is still pushed so that the
        // levels stay aligned.
        const QHash<QString, Group> groups = ParseGroups(ReadSmallFile(p.path));
        f.defaults = AssocGroup(mimeDb, groups.value(QStringLiteral("Default Applications")));
        f.added = AssocGroup(mimeDb, groups.value(QStringLiteral("Added Associations")));
        f.removed = AssocGroup(mimeDb, groups.value(QStringLiteral("Removed Associations")));
        assoc->files.push_back(std::move(f));
    }
    db.m_assoc = std::move(assoc);

    QSet<QString> seen;  // an id found once hides the same id in later folders, usable or not
    for (const QString& dir : ApplicationDirs()) {
        QStringList found;
        // Linked folders are not followed: a loop must not trap the walk.
        QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) found << it.next();
        // Sorting decides which of two paths that give the same id is read. For example,
        // a-b.desktop and a/b.desktop both become "a-b.desktop"; '-' sorts before '/', so the
        // top-level file wins.
        found.sort();
        for (const QString& file : found) {
            // The id is the path relative to the folder with '/' turned into '-', e.g.
            // "kde/x.desktop" becomes "kde-x.desktop".
            const QString id = file.mid(dir.size() + 1).replace(QLatin1Char('/'), QLatin1Char('-'));
            if (seen.contains(id)) continue;
            seen.insert(id);
            std::optional<DesktopApp> app = ReadDesktopFile(file, id);
            if (!app) continue;
            // Declared types are canonicalised so they compare equal to the names TypeChain
            // produces.
            for (QString& m : app->mimeTypes) m = CanonicalMime(mimeDb, m);
            // An application ranks as its folder's plain mimeapps.list, so only removals in lists
            // up to that rank affect its own declarations.
            db.m_appLevel.insert(id, dirLevel.value(dir));
            db.m_apps.insert(id, std::move(*app));
        }
    }
    return db;
}

const DesktopApp* AppDatabase::Find(const QString& id) const {
    const auto it = m_apps.find(id);
    // The pointer refers into m_apps and is valid while this database lives unchanged.
    return it == m_apps.end() ? nullptr : &*it;
}

namespace {

// True when a list at level or before it removes the association of id with mime.
bool RemovedUpTo(const std::vector<AssocFile>& files, const QString& mime, const QString& id,
                 int level) {
    // The loop stops at the first list ranked after level. Level -1 therefore checks nothing and
    // returns false.
    for (const AssocFile& f : files) {
        if (f.level > level) break;
        if (f.removed.value(mime).contains(id)) return true;
    }
    return false;
}

bool ByName(const DesktopApp* a, const DesktopApp* b) {
    // Names compare case-insensitively by locale, and equal names fall back to the id so the order
    // is stable.
    const int c = QString::localeAwareCompare(a->name.toLower(), b->name.toLower());
    return c != 0 ? c < 0 : a->id < b->id;
}

}  // namespace

// Each type of the chain is tried nearest first, then the lists in preference order, then the ids
// of each list in written order. The first installed id not removed by a strictly more preferred
// list is taken. If level 0 removes X for text/plain and level 2 makes X its default,
// RemovedUpTo(..., 1) is true and X is skipped. A default for a parent serves a child that has
// none of its own.
QString AppDatabase::DefaultAppId(const QString& mime) const {
    // With no association data (m_assoc unset) there is no default.
    if (!m_assoc) return {};
    for (const QString& t : TypeChain(mime)) {
        for (const AssocFile& f : m_assoc->files) {
            for (const QString& id : f.defaults.value(t)) {
                // A default set at one level is not undone by a removal at the same level.
                if (m_apps.contains(id) && !RemovedUpTo(m_assoc->files, t, id, f.level - 1))
                    return id;
            }
        }
    }
    return {};
}

// The default comes first. Then, for each type of the chain, come the Added Associations in list
// order and after them the applications declaring the type, sorted by name. taken drops
// duplicates, and ids that are not installed are skipped.
QList<DesktopApp> AppDatabase::AppsForMimeType(const QString& mime) const {
    QList<DesktopApp> out;
    if (!m_assoc) return out;
    QSet<QString> taken;
    const auto take = [&](const QString& id) {
        if (taken.contains(id)) return;
        const auto it = m_apps.find(id);
        if (it == m_apps.end()) return;
        taken.insert(id);
        out << *it;
    };
    const QString def = DefaultAppId(mime);
    if (!def.isEmpty()) take(def);
    for (const QString& t : TypeChain(mime)) {
        for (const AssocFile& f : m_assoc->files)
            for (const QString& id : f.added.value(t))
                if (!RemovedUpTo(m_assoc->files, t, id, f.level)) take(id);
        std::vector<const DesktopApp*> declaring;
        for (const DesktopApp& app : m_apps)
            if (app.mimeTypes.contains(t) &&
                !RemovedUpTo(m_assoc->files, t, app.id, m_appLevel.value(app.id)))
                declaring.push_back(&app);
        std::sort(declaring.begin(), declaring.end(), ByName);
        for (const DesktopApp* app : declaring) take(app->id);
    }
    return out;
}

// Only entries marked listed, sorted by name.
QList<DesktopApp> AppDatabase::ListedApps() const {
    std::vector<const DesktopApp*> listed;
    for (const DesktopApp& app : m_apps)
        if (app.listed) listed.push_back(&app);
    std::sort(listed.begin(), listed.end(), ByName);
    QList<DesktopApp> out;
    for (const DesktopApp* app : listed) out << *app;
    return out;
}

// Loads a whole new database on every call.
QList<DesktopApp> AppsForMimeType(const QString& mime) {
    return AppDatabase::Load().AppsForMimeType(mime);
}

// ---- Exec

namespace {

enum class Code { Text, File, Url, Files, Urls, Icon };

struct Segment {
    Code code = Code::Text;
    QString text;
};

// One argument of the command line, after its quoting is undone.
struct Word {
    std::vector<Segment> segments;
    bool literal = false;  // holds text or quotes of its own, so it stays even when empty
};

// Always returns false, so callers can return its result directly.
bool Fail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

bool IsReserved(QChar c) {
    // Characters that must sit inside double quotes in Exec; space is handled apart, as the word
    // separator.
    static const QString reserved = QStringLiteral("\t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

// Splits Exec into words and resolves the field codes of each: %F %U %i stand alone,
// file and URL codes never sit inside quotes (that text may go to a shell).
bool ParseExec(const QString& exec, const DesktopApp& app, std::vector<Word>* words,
               QString* error) {
    Word word;
    bool inWord = false;
    bool quoted = false;
    QString text;  // literal text since the last field code
    const auto flushText = [&] {
        if (!text.isEmpty()) word.segments.push_back({Code::Text, text});
        text.clear();
    };
    // A word is pushed only once something started it, so runs of spaces make no empty words,
    // while "" does because the opening quote sets inWord.
    const auto endWord = [&] {
        flushText();
        if (inWord) words->push_back(std::move(word));
        word = Word();
        inWord = false;
    };
    int fileCodes = 0;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('"')) {
                quoted = false;
                continue;
            }
            if (c == QLatin1Char('\\')) {
                const QChar n = i + 1 < exec.size() ? exec[i + 1] : QChar();
                if (n != QLatin1Char('"') && n != QLatin1Char('`') && n != QLatin1Char('$') &&
                    n != QLatin1Char('\\'))
                    return Fail(error, QStringLiteral("invalid escape inside quotes"));
                text += n;
                ++i;
                continue;
            }
        } else if (c == QLatin1Char(' ')) {
            endWord();
            continue;
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            inWord = word.literal = true;
            continue;
        } else if (IsReserved(c)) {
            const QString shown =
                c.isPrint() ? QString(c)
                            : QStringLiteral("U+%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            return Fail(error, QStringLiteral("%1 must be quoted").arg(shown));
        }
        // Quoted characters other than '"' and '\' also reach here, so a '%' inside quotes is
        // still read as a field code.
        inWord = true;
        if (c != QLatin1Char('%')) {
            text += c;
            word.literal = true;
            continue;
        }
        if (i + 1 == exec.size()) return Fail(error, QStringLiteral("a lone '%' ends the command"));
        const char code = exec[++i].toLatin1();
        switch (code) {
            case '%':
                text += QLatin1Char('%');
                word.literal = true;
                break;
            case 'f':
            case 'u':
            case 'F':
            case 'U':
            case 'i': {
                if (quoted)
                    return Fail(
                        error,
                        QStringLiteral("field code %%1 inside quotes").arg(QLatin1Char(code)));
                // %i does not count toward the limit; a second of %f, %u, %F or %U fails.
                if (code != 'i' && ++fileCodes > 1)
                    return Fail(error, QStringLiteral("more than one file field code"));
                flushText();
                const Code kind = code == 'f'   ? Code::File
                                  : code == 'u' ? Code::Url
                                  : code == 'F' ? Code::Files
                                  : code == 'U' ? Code::Urls
                                                : Code::Icon;
                word.segments.push_back({kind, {}});
                break;
            }
            case 'c':
                text += app.name;
                break;
            case 'k':
                text += app.file;
                break;
            case 'd':
            case 'D':
            case 'n':
            case 'N':
            case 'v':
            case 'm':
                // A word made only of such a code, e.g. "%d", ends with no segments and is not
                // literal, so Build leaves it out.
                break;  // deprecated: dropped
            default:
                return Fail(error, QStringLiteral("unknown field code %%1").arg(exec[i]));
        }
    }
    if (quoted) return Fail(error, QStringLiteral("unbalanced quotes"));
    endWord();
    for (const Word& w : *words) {
        for (const Segment& s : w.segments) {
            const bool alone =
                s.code == Code::Files || s.code == Code::Urls || s.code == Code::Icon;
            // "--files=%F" fails: the code must be the whole word.
            if (alone && (w.literal || w.segments.size() != 1))
                return Fail(error, QStringLiteral("%F, %U and %i must stand alone"));
        }
    }
    // The first word must be plain literal text. "%f x" fails, and so does a first word that is
    // just "".
    if (words->empty() || !words->front().literal ||
        std::any_of(words->front().segments.begin(), words->front().segments.end(),
                    [](const Segment& s) { return s.code != Code::Text; }) ||
        words->front().segments.empty())
        return Fail(error, QStringLiteral("the command does not start with a program"));
    return true;
}

// A local path as a file: URL, from the bytes the path stands for.
QString FileUrl(const QString& path) {
    return QStringLiteral("file://") +
           QString::fromLatin1(QUrl::toPercentEncoding(QFile::encodeName(path), "/"));
}

QStringList Build(const std::vector<Word>& words, const QStringList& files, const DesktopApp& app) {
    QStringList argv;
    for (const Word& w : words) {
        // A word with no segments, such as "", reads as empty text and stays because it is
        // literal.
        const Segment& first = w.segments.empty() ? Segment() : w.segments.front();
        if (first.code == Code::Files || first.code == Code::Urls) {
            // %F gives one argument per file, %U one URL per file, and nothing at all when files
            // is empty.
            for (const QString& f : files) argv << (first.code == Code::Files ? f : FileUrl(f));
            continue;
        }
        if (first.code == Code::Icon) {
            // %i gives the two arguments "--icon" and the icon, or nothing when the entry has no
            // icon.
            if (!app.icon.isEmpty()) argv << QStringLiteral("--icon") << app.icon;
            continue;
        }
        QString arg;
        for (const Segment& s : w.segments) {
            if (s.code == Code::Text)
                arg += s.text;
            else if (!files.isEmpty())
                arg += s.code == Code::File ? files.front() : FileUrl(files.front());
        }
        // A word that was nothing but a field code vanishes when the code gives nothing.
        if (!arg.isEmpty() || w.literal) argv << arg;
    }
    return argv;
}

}  // namespace

QList<QStringList> ExpandExecAll(const QString& exec, const QStringList& absPaths,
                                 const DesktopApp& app, QString* error) {
    for (const QString& p : absPaths)
        if (!QDir::isAbsolutePath(p)) {
            Fail(error, QStringLiteral("not an absolute path: %1").arg(p));
            return {};
        }
    std::vector<Word> words;
    QString why;
    if (!ParseExec(exec, app, &words, &why)) {
        Fail(error, QStringLiteral("Invalid command line (%1): %2").arg(why, exec));
        return {};
    }
    // Records which file code the line uses; ParseExec allows at most one.
    Code fileCode = Code::Text;
    for (const Word& w : words)
        for (const Segment& s : w.segments)
            if (s.code != Code::Text && s.code != Code::Icon) fileCode = s.code;
    QList<QStringList> launches;
    // %F, %U or no paths at all give a single launch. With %f or %u and three paths there are
    // three launches of one path each.
    if (fileCode == Code::Files || fileCode == Code::Urls || absPaths.isEmpty()) {
        launches << Build(words, absPaths, app);
        return launches;
    }
    // A line with no file code gets a %f word appended, so each path becomes the last argument of
    // its own launch: "viewer" with /a and /b gives ["viewer","/a"] and ["viewer","/b"].
    if (fileCode == Code::Text) words.push_back({{{Code::File, {}}}, false});  // no code: as %f
    for (const QString& p : absPaths) launches << Build(words, {p}, app);
    return launches;
}

QStringList ExpandExec(const QString& exec, const QStringList& absPaths, const DesktopApp& app,
                       QString* error) {
    const QList<QStringList> all = ExpandExecAll(exec, absPaths, app, error);
    // Succeeds only when one launch is enough, i.e. %F, %U, no file code with at most one path, or
    // no paths.
    if (all.size() > 1) {
        Fail(error, QStringLiteral("the command takes one file at a time"));
        return {};
    }
    return all.isEmpty() ? QStringList() : all.front();
}

QString TerminalProgram() {
    // Terminal=true applications need a terminal that takes "-e program args...".
    return FindTerminal(qEnvironmentVariable("TERMINAL"), false);
}

bool LaunchWith(const DesktopApp& app, const QStringList& paths, const QString& workingDir,
                QString* error) {
    // Relative paths are resolved against workingDir, or the home folder when workingDir is empty.
    QStringList abs;
    for (const QString& p : paths)
        abs << (QDir::isAbsolutePath(p) ? p
                                        : QDir(workingDir.isEmpty() ? QDir::homePath() : workingDir)
                                              .absoluteFilePath(p));
    QString why;
    const QList<QStringList> launches = ExpandExecAll(app.exec, abs, app, &why);
    // A successful expansion always holds at least one argument list, so an empty result means why
    // holds the error.
    if (launches.isEmpty()) return Fail(error, why);
    QString terminal;
    if (app.terminal) {
        terminal = TerminalProgram();
        if (terminal.isEmpty())
            return Fail(
                error,
                QStringLiteral("%1 runs in a terminal, and none was found: set TERMINAL to one.")
                    .arg(app.name));
    }
    // The working folder is the entry's Path, then the caller's folder, then home.
    const QString wd = !app.path.isEmpty()     ? app.path
                       : !workingDir.isEmpty() ? workingDir
                                               : QDir::homePath();
    for (const QStringList& argv : launches) {
        // The terminal gets the program and its arguments as separate words after -e.
        const QString program = app.terminal ? terminal : argv.front();
        const QStringList args =
            app.terminal ? QStringList{QStringLiteral("-e")} + argv : argv.mid(1);
        // The first launch that fails stops the loop; those before it have already started. A zero
        // errno is reported as ENOENT.
        if (!LaunchProgram(program, args, wd))
            return Fail(error, QStringLiteral("%1: %2").arg(
                                   program, SystemErrorText(errno ? errno : ENOENT)));
    }
    return true;
}

// ---- Writing the user's default

namespace {

bool ValidMime(const QString& mime) {
    // ASCII type/subtype: "text/plain" passes, while "text" and "text/plain;charset=x" fail.
    static const QRegularExpression re(
        QStringLiteral("^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*$"));
    return re.match(mime).hasMatch();
}

// An id goes into a ';' list on a line of its own: nothing may end the item or the line.
bool ValidAppId(const QString& id) {
    // The id must end in ".desktop" and be more than just ".desktop", which is 8 characters long.
    if (!id.endsWith(QLatin1String(".desktop")) || id.size() == 8) return false;
    return std::none_of(id.begin(), id.end(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f || c == QLatin1Char(';') ||
               c == QLatin1Char('\\') || c == QLatin1Char('[') || c == QLatin1Char(']') ||
               c == QLatin1Char('=');
    });
}

QByteArray GroupOf(const QByteArray& line) {
    const QByteArray t = line.trimmed();
    // Anything that is not a header gives an empty name. So does "[]", which therefore leaves the
    // current group unchanged.
    return t.startsWith('[') && t.endsWith(']') ? t.mid(1, t.size() - 2) : QByteArray();
}

QString KeyOf(const QMimeDatabase& db, const QByteArray& line) {
    const QByteArray t = line.trimmed();
    const qsizetype eq = t.indexOf('=');
    // Comments and lines without a key give an empty key, which never equals the canonical name of
    // a valid MIME type.
    if (t.startsWith('#') || eq <= 0) return {};
    return CanonicalMime(db, QString::fromUtf8(t.left(eq).trimmed()));
}

}  // namespace

bool SetDefaultApp(const QString& mime, const QString& appId, QString* error) {
    if (!ValidMime(mime)) return Fail(error, QStringLiteral("Not a MIME type: %1").arg(mime));
    if (!ValidAppId(appId))
        return Fail(error, QStringLiteral("Not an application id: %1").arg(appId));
    const QString dir = ConfigHome();
    const QString path = dir + QStringLiteral("/mimeapps.list");
    if (!QDir().mkpath(dir)) return Fail(error, QStringLiteral("Cannot create %1").arg(dir));
    QByteArray data;
    // Without a file, data stays empty and the result is a new file holding only the defaults
    // group.
    if (QFileInfo::exists(path)) {
        // What cannot be read must not be replaced by a file that lost it.
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return Fail(error, QStringLiteral("%1: %2").arg(path, in.errorString()));
        data = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return Fail(error, QStringLiteral("%1: %2").arg(path, in.errorString()));
    }
    QMimeDatabase db;
    const QString key = CanonicalMime(db, mime);
    // The line keeps the type as the caller wrote it. Matching uses the canonical name, so a line
    // written with an alias is replaced too.
    const QByteArray entry = mime.toUtf8() + '=' + appId.toUtf8() + ';';
    QList<QByteArray> lines = data.isEmpty() ? QList<QByteArray>() : data.split('\n');
    // The final newline would otherwise leave an empty last element; the file is written back with
    // exactly one trailing '\n'.
    const bool endedWithNewline = data.endsWith('\n');
    if (endedWithNewline) lines.removeLast();
    QList<QByteArray> out;
    QByteArray group;
    bool written = false;
    qsizetype defaultsEnd = -1;  // where a new key of the defaults group goes
    for (const QByteArray& line : lines) {
        const QByteArray g = GroupOf(line);
        if (!g.isEmpty()) group = g;
        // Header lines are never keyed, and the group name persists until the next header.
        const bool keyed = g.isEmpty() && KeyOf(db, line) == key;
        if (group == "Default Applications") {
            if (keyed) {
                // The first matching line of the defaults group is replaced in place, and later
                // duplicates in that group are dropped.
                if (!written) out << entry;  // in place of the old value; duplicates go
                written = true;
                defaultsEnd = out.size();
                continue;
            }
            out << line;
            // The insertion point follows the last non-blank line of the defaults group, so blank
            // lines before the next header stay in place.
            if (!line.trimmed().isEmpty()) defaultsEnd = out.size();
            continue;
        }
        if (group == "Removed Associations" && keyed) {
            // A removal of the same pair in the same file would hide the new default.
            const QByteArray value = line.mid(line.indexOf('=') + 1);
            QList<QByteArray> kept;
            for (const QByteArray& item : value.split(';'))
                if (!item.trimmed().isEmpty() && item.trimmed() != appId.toUtf8())
                    kept << item.trimmed();
            if (!kept.isEmpty()) out << line.left(line.indexOf('=') + 1) + kept.join(';') + ';';
            continue;
        }
        out << line;
    }
    if (!written) {
        if (defaultsEnd >= 0) {
            out.insert(defaultsEnd, entry);
        } else {
            // A blank line separates the new group unless the file is empty or already ends blank.
            if (!out.isEmpty() && !out.back().trimmed().isEmpty()) out << QByteArray();
            out << QByteArrayLiteral("[Default Applications]") << entry;
        }
    }
    // QSaveFile writes to a temporary file and replaces the old one only on commit, so a failed
    // write leaves the previous list intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Fail(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
    file.write(out.join('\n') + '\n');
    if (!file.commit()) return Fail(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
    return true;
}
