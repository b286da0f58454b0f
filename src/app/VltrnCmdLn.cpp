#include "app/VltrnCmdLn.h"

#include "corelib/PathUtil.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <sys/stat.h>

namespace {

constexpr qsizetype kMaxHandOverBytes = 64 * 1024;
constexpr qsizetype kMaxHandOverWords = 1000;
// Smaller id-list numbers are not list handles.
constexpr quint64 kFirstIdListHandle = 0x10000;

enum class Slot { Left, Right };

const QLatin1Char kComma(',');

bool IsSwitch(const QString& word) { return word.startsWith(QLatin1Char('-')); }

bool IsKeyword(const QString& key, const char* name) {
    return key.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// A switch word: the keyword after '-' up to the first comma, and what follows the
// comma (null when there is none).
void SplitSwitch(const QString& word, QString& key, QString& rest) {
    const qsizetype comma = word.indexOf(kComma);
    key = word.mid(1, comma < 0 ? -1 : comma - 1);
    rest = comma < 0 ? QString() : word.mid(comma + 1);
}

// A path piece as given, made absolute; empty when it names nothing usable. A quoted
// folder ending in a separator can arrive with its closing quote left over.
QString AbsolutePiece(QString piece, const QString& workingDir) {
    if (piece.endsWith(QLatin1Char('"'))) piece.chop(1);
    if (piece.isEmpty()) return {};
    if (QDir::isRelativePath(piece)) {
        if (workingDir.isEmpty()) return {};
        piece = QDir(workingDir).absoluteFilePath(piece);
    }
    return QDir::cleanPath(piece);
}

// A word with commas that names an existing file or folder as a whole is one path:
// commas are ordinary in names here. Only the sender of a hand-over asks this, in a
// process that has no window yet; the parsers leave it to ResolveStartupPaths.
bool IsWholePath(const QString& word, const QString& workingDir) {
    if (!word.contains(kComma)) return false;
    const QString abs = AbsolutePiece(word, workingDir);
    return !abs.isEmpty() && QFileInfo::exists(abs);
}

// No process here hands over id lists; a handle would be turned into a list here.
std::optional<PIDL> IdListOfHandle(quint64 /*handle*/) { return std::nullopt; }

class ParamHandler {
public:
    ParamHandler(StartupSlots& slots, const QString& workingDir)
        : m_slots(slots), m_workingDir(workingDir) {}

    void Word(const QString& word) {
        if (IsSwitch(word))
            Switch(word);
        else
            PathList(word);
    }

private:
    void Switch(const QString& word) {
        QString key, rest;
        SplitSwitch(word, key, rest);
        if (IsKeyword(key, "path")) {
            // The whole rest, so that a folder with a comma in its name can be given.
            if (!rest.isNull()) Path(Slot::Left, rest);
        } else if (IsKeyword(key, "idlist")) {
            IdList(rest);
        } else if (IsKeyword(key, "minimize")) {
            m_slots.showMode = 1;
        } else if (IsKeyword(key, "maximize")) {
            m_slots.showMode = 2;
        } else if (IsKeyword(key, "iconize")) {
            m_slots.showMode = 3;
        } else if (IsKeyword(key, "nosplash")) {
            m_slots.showSplash = false;
        }
    }

    void PathList(const QString& word) {
        StartupPath p;
        if (word.contains(kComma)) p.whole = AbsolutePiece(word, m_workingDir);
        const QStringList pieces = word.split(kComma);
        p.left = AbsolutePiece(pieces[0], m_workingDir);
        if (pieces.size() > 1) p.right = AbsolutePiece(pieces[1], m_workingDir);
        Add(std::move(p));
    }

    void IdList(const QString& rest) {
        if (!rest.startsWith(QLatin1Char(':'))) return;
        const QString digits = rest.mid(1);
        // toULongLong accepts signs and spaces; a handle is plain digits.
        for (const QChar c : digits)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return;
        bool ok = false;
        const quint64 n = digits.toULongLong(&ok);
        if (!ok || n < kFirstIdListHandle) return;
        // The unassigned slot shares the left panel's selection.
        if (std::optional<PIDL> pidl = IdListOfHandle(n)) {
            m_slots.unassigned = std::move(*pidl);
            m_slots.leftSelect.clear();
            StartupPath drop;
            drop.dropLeftSelect = true;
            m_slots.paths.push_back(std::move(drop));
        }
    }

    void Path(Slot slot, const QString& piece) {
        StartupPath p;
        (slot == Slot::Left ? p.left : p.right) = AbsolutePiece(piece, m_workingDir);
        Add(std::move(p));
    }

    void Add(StartupPath p) {
        if (!p.whole.isEmpty() || !p.left.isEmpty() || !p.right.isEmpty()) m_slots.paths.push_back(std::move(p));
    }

    StartupSlots& m_slots;
    const QString m_workingDir;
};

// A plain word for the receiver, or empty when nothing of it survives. A left piece whose
// absolute form has a comma travels as a separate -path word, which takes the whole rest;
// a right piece like that has no form and is dropped rather than cut to a wrong folder.
QStringList EncodePathList(const QString& word, const QString& workingDir) {
    if (IsWholePath(word, workingDir))
        return {QStringLiteral("-path,") + AbsolutePiece(word, workingDir)};
    const QStringList pieces = word.split(kComma);
    QString left = AbsolutePiece(pieces[0], workingDir);
    QString right = pieces.size() > 1 ? AbsolutePiece(pieces[1], workingDir) : QString();
    QStringList out;
    if (left.contains(kComma)) {
        out.append(QStringLiteral("-path,") + left);
        left.clear();
    }
    if (right.contains(kComma)) right.clear();
    if (!left.isEmpty() || !right.isEmpty())
        out.append(right.isEmpty() ? left : left + kComma + right);
    return out;
}

void AppendUtf16Le(QByteArray& out, const QString& text) {
    char buf[2];
    for (const QChar c : text) {
        qToLittleEndian<quint16>(c.unicode(), buf);
        out.append(buf, 2);
    }
    qToLittleEndian<quint16>(0, buf);
    out.append(buf, 2);
}

// The one handler both readers feed. With an empty workingDir relative pieces are ignored.
void HandleWords(StartupSlots& slots, const QStringList& words, const QString& workingDir) {
    ParamHandler handler(slots, workingDir);
    for (const QString& word : words) handler.Word(word);
}

}  // namespace

void ApplyStartupOptions(StartupSlots& slots, bool useStartupWnd, quint32 startupWnd,
                         bool navigateToStartupFolders, const QString& folder1,
                         const QString& folder2) {
    // A hand-edited value outside the known modes is left alone.
    if (useStartupWnd && startupWnd <= 3) slots.showMode = int(startupWnd);
    if (!navigateToStartupFolders) return;
    for (const bool left : {true, false}) {
        const QString& folder = left ? folder1 : folder2;
        if (folder.isEmpty() || !QDir::isAbsolutePath(folder)) continue;
        StartupPath p;
        (left ? p.left : p.right) = folder;
        p.foldersOnly = true;
        slots.paths.push_back(std::move(p));
    }
}

PathKind ProbePath(const QString& path) {
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return PathKind::Missing;
    if (S_ISREG(st.st_mode)) return PathKind::File;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

void ResolveStartupPaths(StartupSlots& slots, const PathProbe& probe) {
    const auto put = [&slots](bool left, const QString& folder, const std::optional<QString>& select) {
        (left ? slots.left : slots.right) = GetPidlOf(RemoveBackSlash(folder));
        if (select) (left ? slots.leftSelect : slots.rightSelect) = *select;
    };
    // A file opens its folder with it selected; a folder replaces an earlier file's
    // selection, which named an item elsewhere.
    const auto apply = [&](bool left, const QString& path) {
        if (probe(path) != PathKind::File) {
            put(left, path, QString());
            return;
        }
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString select = path.mid(slash + 1);
        put(left, slash > 0 ? path.left(slash) : QStringLiteral("/"), select);
    };
    for (const StartupPath& p : std::exchange(slots.paths, {})) {
        if (p.dropLeftSelect) {
            slots.leftSelect.clear();
        } else if (p.foldersOnly) {
            for (const bool left : {true, false})
                if (const QString& folder = left ? p.left : p.right;
                    !folder.isEmpty() && probe(folder) == PathKind::Folder)
                    put(left, folder, std::nullopt);
        } else if (!p.whole.isEmpty() && probe(p.whole) != PathKind::Missing) {
            apply(true, p.whole);
        } else {
            if (!p.left.isEmpty()) apply(true, p.left);
            if (!p.right.isEmpty()) apply(false, p.right);
        }
    }
}

void VltrnCmdLn::Parse(const QStringList& words, const QString& workingDir) {
    HandleWords(m_slots, words, workingDir);
}

void VltrnCmdLn::Parse() {
    Parse(QCoreApplication::arguments().mid(1), QDir::currentPath());
}

void MyKvCmdLine::Parse(const QStringList& words) {
    m_slots = StartupSlots();
    HandleWords(m_slots, words, QString());
}

bool MyKvCmdLine::ParseHandOver(const QByteArray& bytes) {
    const std::optional<QStringList> words = DecodeHandOver(bytes);
    if (!words) return false;
    Parse(*words);
    return true;
}

bool IsCommandLineEmpty(const QStringList& words) {
    for (const QString& word : words)
        if (!word.trimmed().isEmpty()) return false;
    return true;
}

QByteArray EncodeHandOver(const QStringList& words, const QString& workingDir) {
    QStringList out;
    for (QString word : words) {
        // U+0000 ends a word in the hand-over form, and an empty word would end the list.
        const qsizetype nul = word.indexOf(QChar(0));
        if (nul >= 0) word.truncate(nul);
        if (word.isEmpty()) continue;
        if (!IsSwitch(word)) {
            out.append(EncodePathList(word, workingDir));
            continue;
        }
        QString key, rest;
        SplitSwitch(word, key, rest);
        if (IsKeyword(key, "path") && !rest.isNull()) {
            const QString path = AbsolutePiece(rest, workingDir);
            if (!path.isEmpty()) out.append(QStringLiteral("-path,") + path);
        } else {
            out.append(word);
        }
    }
    QByteArray bytes;
    for (const QString& word : out) AppendUtf16Le(bytes, word);
    AppendUtf16Le(bytes, QString());
    return bytes;
}

std::optional<QStringList> DecodeHandOver(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() % 2 != 0 || bytes.size() > kMaxHandOverBytes)
        return std::nullopt;
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    for (qsizetype i = 0; i < units; ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(bytes.constData() + 2 * i));

    QStringList words;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype end = text.indexOf(QChar(0), pos);
        if (end < 0) return std::nullopt;  // a word or the list without its terminator
        if (end == pos) {
            // The list's own terminator must be the last unit.
            if (end != units - 1) return std::nullopt;
            return words;
        }
        if (words.size() == kMaxHandOverWords) return std::nullopt;
        words.append(text.mid(pos, end - pos));
        pos = end + 1;
    }
}
