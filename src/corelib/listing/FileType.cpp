#include "corelib/listing/FileType.h"

#include "corelib/Executor.h"

#include <QHash>
#include <QMimeDatabase>
#include <QMutex>

namespace {

// Names that share this key share their type: the suffix, with "tar." before it for
// compressed tar archives; the whole name when there is no suffix ("Makefile", "README").
// Exact case: some patterns tell "*.C" from "*.c".
QString TypeKey(const QString& name, qsizetype* suffixAt) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0 || dot == name.size() - 1) {
        *suffixAt = -1;
        return name;
    }
    qsizetype from = dot + 1;
    const qsizetype before = name.lastIndexOf(u'.', dot - 1);
    if (before > 0 && dot - before == 4 && name.mid(before + 1, 3).compare(QLatin1String("tar"), Qt::CaseInsensitive) == 0)
        from = before + 1;
    *suffixAt = from;
    return QLatin1Char('.') + name.mid(from);
}

QString UpperFirst(QString s) {
    if (!s.isEmpty() && s.at(0).isLower()) s[0] = s.at(0).toUpper();
    return s;
}

// "Link to plain text document", but "Link to PNG image".
QString LowerFirst(QString s) {
    if (s.size() > 1 && s.at(0).isUpper() && s.at(1).isLower()) s[0] = s.at(0).toLower();
    return s;
}

FileType ByMime(const QString& mimeName) {
    const QMimeType mt = QMimeDatabase().mimeTypeForName(mimeName);
    return {UpperFirst(mt.comment()), mt.iconName(), mt.genericIconName()};
}

FileType LookUp(const QString& key, bool hasSuffix) {
    // A stand-in name with the key's suffix: every name with this key gets the same answer.
    const QString probe = hasSuffix ? QStringLiteral("x") + key : key;
    const QMimeType mt = QMimeDatabase().mimeTypeForFile(probe, QMimeDatabase::MatchExtension);
    if (mt.isDefault()) {
        const QString suffix = key.mid(1).toUpper();
        return {hasSuffix ? QStringLiteral("%1 File").arg(suffix) : QStringLiteral("File"), mt.iconName(),
                mt.genericIconName()};
    }
    return {UpperFirst(mt.comment()), mt.iconName(), mt.genericIconName()};
}

struct Cache {
    QMutex lock;
    QHash<QString, FileType> byKey;
    // Names without a suffix ("Makefile", "README.md" aside): the MIME database's
    // patterns that are not "*.suffix", read once. Asking the database for every such
    // name costs a pattern match each; a folder of 100,000 of them sorted by type
    // would take minutes.
    bool patternsRead = false;
    QHash<QString, QString> literal;                  // exact name (and lower case) -> MIME type
    std::vector<std::pair<QString, QString>> prefix;  // "README*"
    std::vector<std::pair<QString, QString>> suffix;  // "*~"
};

void ReadNamePatterns(Cache& c) {
    c.patternsRead = true;
    for (const QMimeType& mt : QMimeDatabase().allMimeTypes())
        for (const QString& glob : mt.globPatterns()) {
            if (glob.startsWith(QLatin1String("*."))) continue;
            const qsizetype stars = glob.count(u'*');
            if (glob.contains(u'?') || glob.contains(u'[')) continue;
            if (stars == 0) {
                c.literal.insert(glob, mt.name());
                c.literal.insert(glob.toLower(), mt.name());
            } else if (stars == 1 && glob.endsWith(u'*') && glob.size() > 1) {
                c.prefix.push_back({glob.chopped(1).toLower(), mt.name()});
            } else if (stars == 1 && glob.startsWith(u'*') && glob.size() > 1) {
                c.suffix.push_back({glob.mid(1).toLower(), mt.name()});
            }
        }
}

// The MIME type a name without a suffix has by the patterns; empty when none.
QString MimeOfBareName(Cache& c, const QString& name) {
    if (!c.patternsRead) ReadNamePatterns(c);
    if (auto it = c.literal.constFind(name); it != c.literal.cend()) return *it;
    const QString lower = name.toLower();
    if (auto it = c.literal.constFind(lower); it != c.literal.cend()) return *it;
    for (const auto& [start, mime] : c.prefix)
        if (lower.startsWith(start)) return mime;
    for (const auto& [end, mime] : c.suffix)
        if (lower.endsWith(end)) return mime;
    return {};
}

Cache& TheCache() {
    static Cache cache;
    return cache;
}

FileType ByName(const QString& name) {
    qsizetype suffixAt = -1;
    QString key = TypeKey(name, &suffixAt);
    Cache& c = TheCache();
    {
        QMutexLocker hold(&c.lock);
        if (suffixAt < 0) {
            // Keyed by the type, not the name: there are as many names as files.
            const QString mime = MimeOfBareName(c, name);
            key = mime.isEmpty() ? QString() : QLatin1Char('/') + mime;
            if (key.isEmpty()) {
                static const FileType plain = [] {
                    FileType t = ByMime(QStringLiteral("application/octet-stream"));
                    t.text = QStringLiteral("File");
                    return t;
                }();
                return plain;
            }
        }
        auto it = c.byKey.constFind(key);
        if (it != c.byKey.constEnd()) return *it;
    }
    if (suffixAt < 0) {
        const FileType t = ByMime(key.mid(1));
        QMutexLocker hold(&c.lock);
        c.byKey.insert(key, t);
        return t;
    }
    FileType t = LookUp(key, suffixAt >= 0);
    QMutexLocker hold(&c.lock);
    // Answers never change, so a full cache can simply start again: it stays small even
    // for folders of many names without a suffix.
    if (c.byKey.size() >= 20000) c.byKey.clear();
    c.byKey.insert(key, t);
    return t;
}

FileType Kind(EntryType type) {
    // The kinds that are not files, looked up once.
    static const FileType folder{QStringLiteral("Folder"), {}, {}};
    static const FileType fifo = ByMime(QStringLiteral("inode/fifo"));
    static const FileType socket = ByMime(QStringLiteral("inode/socket"));
    static const FileType chr = ByMime(QStringLiteral("inode/chardevice"));
    static const FileType blk = ByMime(QStringLiteral("inode/blockdevice"));
    switch (type) {
        case EntryType::Dir: return folder;
        case EntryType::Fifo: return fifo;
        case EntryType::Socket: return socket;
        case EntryType::CharDevice: return chr;
        default: return blk;
    }
}

}  // namespace

FileType FileTypeOf(const QString& displayName, EntryType type) {
    switch (type) {
        case EntryType::Dir:
        case EntryType::Fifo:
        case EntryType::Socket:
        case EntryType::CharDevice:
        case EntryType::BlockDevice:
            return Kind(type);
        case EntryType::LinkToDir:
            return {QStringLiteral("Link to folder"), {}, {}};
        case EntryType::DanglingLink:
            return {QStringLiteral("Broken link"), QStringLiteral("emblem-unreadable"), {}};
        case EntryType::LinkToFile: {
            FileType t = ByName(displayName);
            t.text = QStringLiteral("Link to %1").arg(LowerFirst(t.text));
            return t;
        }
        case EntryType::Unknown:
        case EntryType::File:
        case EntryType::Symlink:  // not looked at yet: by its name until it is
            break;
    }
    return ByName(displayName);
}

void StartLoadingFileTypes(Executor& executor) {
    // A bare name reads the patterns; one without a type also the default type.
    executor.Run(QStringLiteral("read the file types"), Executor::Lane::Pool,
                 [](const Executor::Task&) { ByName(QStringLiteral("x")); });
}
