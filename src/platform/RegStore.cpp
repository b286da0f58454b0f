/*
 * Registry-style keys and typed values are kept in an SQLite database with two tables: keys, one
 * row per key path, and vals, one row per path and name, both compared without regard to ASCII
 * case. The constructor opens or creates the file, sets up the schema and runs a quick check. A
 * file that is damaged or not a database is moved aside and replaced by a fresh one. Every reader
 * and Apply holds m_mutex for the whole call, and Apply runs a list of RegOp in one transaction
 * that is rolled back entirely on any failure. When the database could not be opened, reads return
 * empty results and Apply fails.
 */
#include "platform/RegStore.h"

#include "platform/XdgDirs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <sqlite3.h>

#include <algorithm>

// ---- RegValue ----------------------------------------------------------------

bool IsKnownRegType(quint32 type) {
    // Numbers that match no case, like None, fall through to false. ReadValue relies on this to
    // turn unknown stored types into Binary.
    switch (static_cast<RegType>(type)) {
        case RegType::Sz:
        case RegType::ExpandSz:
        case RegType::Binary:
        case RegType::Dword:
        case RegType::MultiSz:
        case RegType::Qword:
            return true;
        case RegType::None:
            break;
    }
    return false;
}

RegValue RegValue::Dword(quint32 v) {
    RegValue r;
    r.type = RegType::Dword;
    r.number = v;
    return r;
}
RegValue RegValue::Qword(quint64 v) {
    RegValue r;
    r.type = RegType::Qword;
    r.number = v;
    return r;
}
RegValue RegValue::Sz(const QString& s) {
    RegValue r;
    r.type = RegType::Sz;
    r.text = s;
    return r;
}
RegValue RegValue::ExpandSz(const QString& s) {
    RegValue r;
    r.type = RegType::ExpandSz;
    r.text = s;
    return r;
}
RegValue RegValue::MultiSz(const QStringList& l) {
    RegValue r;
    r.type = RegType::MultiSz;
    r.list = l;
    return r;
}
RegValue RegValue::Binary(const QByteArray& b) {
    RegValue r;
    r.type = RegType::Binary;
    r.bytes = b;
    return r;
}

// Only the member that belongs to the type is compared, so a stray text in a Dword value does not
// affect equality.
bool RegValue::operator==(const RegValue& o) const {
    if (type != o.type) return false;
    switch (type) {
        case RegType::Dword:
        case RegType::Qword:
            return number == o.number;
        case RegType::Sz:
        case RegType::ExpandSz:
            return text == o.text;
        case RegType::MultiSz:
            return list == o.list;
        case RegType::Binary:
            return bytes == o.bytes;
        case RegType::None:
            return true;
    }
    return false;
}

// ---- RegPath -----------------------------------------------------------------

namespace RegPath {

QString Normalize(const QString& path) {
    // Splitting on backslashes and skipping empty parts turns "\A\\B\" into "A\B". A path made
    // only of backslashes becomes empty, which callers treat as invalid.
    const QStringList parts = path.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    return parts.join(QLatin1Char('\\'));
}

QString Join(const QString& parent, const QString& sub) {
    // The parent is used as given and only sub is normalized. An empty sub gives back the parent
    // unchanged.
    if (parent.isEmpty()) return Normalize(sub);
    const QString s = Normalize(sub);
    return s.isEmpty() ? parent : parent + QLatin1Char('\\') + s;
}

QString Parent(const QString& path) {
    const qsizetype i = path.lastIndexOf(QLatin1Char('\\'));
    // A top-level path such as "HKEY_CURRENT_USER" has no backslash and yields an empty parent.
    return i < 0 ? QString() : path.left(i);
}

QString LastComponent(const QString& path) {
    const qsizetype i = path.lastIndexOf(QLatin1Char('\\'));
    return i < 0 ? path : path.mid(i + 1);
}

bool IsUnder(const QString& path, const QString& root) {
    // The character after the root must be a backslash, so "A\BC" is not under "A\B", while
    // "a\b\c" is.
    if (path.compare(root, Qt::CaseInsensitive) == 0) return true;
    return path.size() > root.size() && path.at(root.size()) == QLatin1Char('\\') &&
           path.left(root.size()).compare(root, Qt::CaseInsensitive) == 0;
}

}  // namespace RegPath

// ---- statements --------------------------------------------------------------

namespace {

// Owns one prepared statement; binds and steps with checked results.
class Stmt {
public:
    // On a prepare failure m_st stays null, and ok() reports that.
    Stmt(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr) != SQLITE_OK) m_st = nullptr;
    }
    ~Stmt() { sqlite3_finalize(m_st); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool ok() const { return m_st != nullptr; }
    void bind(int i, const QString& s) {
        const QByteArray u = s.toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because u is destroyed when
        // bind returns.
        sqlite3_bind_text(m_st, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
    }
    void bind(int i, qint64 v) { sqlite3_bind_int64(m_st, i, v); }
    void bindBlob(int i, const QByteArray& b) {
        // A zero-length blob must stay a blob, not NULL.
        sqlite3_bind_blob(m_st, i, b.isEmpty() ? "" : b.constData(), int(b.size()),
                          SQLITE_TRANSIENT);
    }
    int step() { return sqlite3_step(m_st); }
    void reset() {
        // Bindings are cleared as well, so a reused statement never carries a parameter from the
        // previous op.
        sqlite3_reset(m_st);
        sqlite3_clear_bindings(m_st);
    }
    QString text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_st, col));
        // The byte count is passed, so NUL separators inside a MultiSz string survive.
        return QString::fromUtf8(p, sqlite3_column_bytes(m_st, col));
    }
    qint64 int64(int col) const { return sqlite3_column_int64(m_st, col); }
    QByteArray blob(int col) const {
        const void* p = sqlite3_column_blob(m_st, col);
        return QByteArray(static_cast<const char*>(p), sqlite3_column_bytes(m_st, col));
    }

private:
    sqlite3_stmt* m_st = nullptr;
};

// MultiSz entries are stored as one string with NUL between entries, so {"a","b"} is stored as a,
// NUL, b.
constexpr QChar kMultiSep = QChar(0);

RegValue ReadValue(const Stmt& st, int typeCol, int dataCol) {
    RegValue v;
    v.type = static_cast<RegType>(st.int64(typeCol));
    switch (v.type) {
        case RegType::Dword:
            // Only the low 32 bits of the stored integer are kept.
            v.number = quint32(st.int64(dataCol));
            break;
        case RegType::Qword:
            // A Qword is stored as a signed 64-bit bit pattern, so 0xFFFFFFFFFFFFFFFF is stored as
            // -1 and this cast restores it.
            v.number = quint64(st.int64(dataCol));
            break;
        case RegType::Sz:
        case RegType::ExpandSz:
            v.text = st.text(dataCol);
            break;
        case RegType::MultiSz: {
            const QString all = st.text(dataCol);
            // An empty string reads back as an empty list, not as a list holding one empty string.
            if (!all.isEmpty()) v.list = all.split(kMultiSep);
            break;
        }
        case RegType::Binary:
            v.bytes = st.blob(dataCol);
            break;
        case RegType::None:
            break;
    }
    if (!IsKnownRegType(quint32(v.type))) {
        // Another tool wrote a type we do not know: keep its bytes, as binary.
        v.bytes = st.blob(dataCol);
        // None also fails IsKnownRegType, so a stored None value reads back as Binary with its
        // bytes.
        v.type = RegType::Binary;
    }
    return v;
}

void BindValue(Stmt& st, int typeCol, int dataCol, const RegValue& v) {
    st.bind(typeCol, qint64(v.type));
    switch (v.type) {
        case RegType::Dword:
            // The value goes through quint32 so it is stored non-negative: 0xFFFFFFFF is stored as
            // 4294967295, not -1.
            st.bind(dataCol, qint64(quint32(v.number)));
            break;
        case RegType::Qword:
            st.bind(dataCol, qint64(v.number));
            break;
        case RegType::Sz:
        case RegType::ExpandSz:
            st.bind(dataCol, v.text);
            break;
        case RegType::MultiSz:
            st.bind(dataCol, v.list.join(kMultiSep));
            break;
        case RegType::Binary:
        case RegType::None:
            st.bindBlob(dataCol, v.bytes);
            break;
    }
}

// Keys below path sort between "path\" and "path]" under NOCASE ('\' is 0x5C).
QString RangeLow(const QString& path) { return path + QLatin1Char('\\'); }
// For "A\B" the range covers descendants such as "A\B\C". "A\BC" falls above it, since 'c' sorts
// after ']', and "A\B" itself falls below it, so queries match the key separately with path=?1.
QString RangeHigh(const QString& path) { return path + QLatin1Char(']'); }

}  // namespace

// ---- RegStore ----------------------------------------------------------------

RegStore::RegStore(const QString& dbPath) : m_path(dbPath) {
    // The parent folder is created first. A failure here is not checked, and the open reports it
    // instead.
    QDir().mkpath(QFileInfo(dbPath).absolutePath());
    int rc = OpenDb();
    // Only a file that is not a database, or a damaged one, is moved aside; a file we
    // may not open (permissions, a folder in its place) is left alone.
    if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB) {
        CloseDb();
        MoveAside();
        // If the rename failed, nothing is reopened, so rc keeps the corruption code and the store
        // stays closed.
        if (!m_movedAside.isEmpty()) rc = OpenDb();
    }
    // A null m_db is what makes every read return empty and Apply fail with a message.
    if (rc != SQLITE_OK) CloseDb();
}

void RegStore::CloseDb() {
    // This also releases a handle left behind by a failed sqlite3_open_v2.
    if (m_db) sqlite3_close(m_db);
    m_db = nullptr;
}

RegStore::~RegStore() { CloseDb(); }

QString RegStore::LastError() const {
    QMutexLocker lock(&m_mutex);
    return m_error;
}

int RegStore::OpenDb() {
    const QByteArray p = QFile::encodeName(m_path);
    // FULLMUTEX serializes use of the connection inside SQLite, on top of the object's own
    // m_mutex.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX;
    // SQLite may hand back a handle even when opening fails. It is kept in m_db so that CloseDb
    // can free it.
    const int rc = sqlite3_open_v2(p.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        m_error = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        return rc;
    }
    // Writers of other instances hold the lock only for one short transaction.
    sqlite3_busy_timeout(m_db, 10000);
    return InitSchema();
}

bool RegStore::ExecLocked(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        m_error = QString::fromUtf8(err ? err : sqlite3_errmsg(m_db));
        sqlite3_free(err);
        return false;
    }
    return true;
}

// InitSchema returns an SQLite result code rather than a bool, so the constructor can tell
// SQLITE_CORRUPT and SQLITE_NOTADB apart from other failures.
int RegStore::InitSchema() {
    // NOCASE on both tables makes lookups, primary-key uniqueness and range scans all ignore ASCII
    // case.
    const char* const setup[] = {
        "PRAGMA journal_mode=WAL",
        "PRAGMA synchronous=NORMAL",
        "CREATE TABLE IF NOT EXISTS keys(path TEXT PRIMARY KEY COLLATE NOCASE);"
        "CREATE TABLE IF NOT EXISTS vals(path TEXT COLLATE NOCASE, name TEXT COLLATE NOCASE, "
        "type INTEGER, data, PRIMARY KEY(path, name));",
    };
    for (const char* sql : setup)
        if (!ExecLocked(sql)) return sqlite3_errcode(m_db);
    // A damaged page is found here rather than in the middle of a later write.
    Stmt st(m_db, "PRAGMA quick_check");
    if (!st.ok()) return sqlite3_errcode(m_db);
    const int rc = st.step();
    if (rc != SQLITE_ROW) return rc;
    // quick_check returns a single row "ok" when it finds no problem; otherwise its first row
    // describes a problem.
    if (st.text(0) != QLatin1String("ok")) {
        m_error = QStringLiteral("database check failed: ") + st.text(0);
        return SQLITE_CORRUPT;
    }
    return SQLITE_OK;
}

void RegStore::MoveAside() {
    // The new name is the database path plus ".damaged-" and a local timestamp; if that name is
    // taken, "-1", "-2" and so on are added.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = m_path + QStringLiteral(".damaged-") + stamp;
    for (int n = 1; QFile::exists(target); ++n)
        target = m_path + QStringLiteral(".damaged-") + stamp + QLatin1Char('-') + QString::number(n);
    if (QFile::rename(m_path, target)) {
        m_movedAside = target;
        // The journal files belong to the damaged database; keep them beside it.
        for (const char* ext : {"-wal", "-shm"}) {
            const QString side = m_path + QLatin1String(ext);
            // Failures to rename these side files are ignored.
            if (QFile::exists(side)) QFile::rename(side, target + QLatin1String(ext));
        }
    }
}

bool RegStore::KeyExists(const QString& path) {
    QMutexLocker lock(&m_mutex);
    if (!m_db) return false;
    // The NOCASE primary key makes the existence test case-insensitive.
    Stmt st(m_db, "SELECT 1 FROM keys WHERE path=?1");
    st.bind(1, RegPath::Normalize(path));
    return st.step() == SQLITE_ROW;
}

QString RegStore::CanonicalPath(const QString& path) {
    QMutexLocker lock(&m_mutex);
    const QString norm = RegPath::Normalize(path);
    // Without a database the normalized input is returned as is.
    if (!m_db) return norm;
    Stmt st(m_db, "SELECT path FROM keys WHERE path=?1");
    st.bind(1, norm);
    return st.step() == SQLITE_ROW ? st.text(0) : norm;
}

std::vector<QString> RegStore::SubKeyNames(const QString& path) {
    QMutexLocker lock(&m_mutex);
    std::vector<QString> out;
    if (!m_db) return out;
    const QString norm = RegPath::Normalize(path);
    // The range selects every descendant, not only children.
    Stmt st(m_db, "SELECT path FROM keys WHERE path>=?1 AND path<?2");
    st.bind(1, RangeLow(norm));
    st.bind(2, RangeHigh(norm));
    while (st.step() == SQLITE_ROW) {
        // Only direct children are kept. For path "A", the row "A\B" gives "B", while "A\B\C" is
        // skipped.
        const QString rest = st.text(0).mid(norm.size() + 1);
        if (!rest.isEmpty() && !rest.contains(QLatin1Char('\\'))) out.push_back(rest);
    }
    std::sort(out.begin(), out.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return out;
}

std::vector<RegNamedValue> RegStore::Values(const QString& path) {
    QMutexLocker lock(&m_mutex);
    std::vector<RegNamedValue> out;
    if (!m_db) return out;
    // Rows come back in rowid order, which is insertion order. The upsert in ApplyLocked updates
    // rows in place, so a changed value keeps its place.
    Stmt st(m_db, "SELECT name, type, data FROM vals WHERE path=?1 ORDER BY rowid");
    st.bind(1, RegPath::Normalize(path));
    while (st.step() == SQLITE_ROW) out.push_back({st.text(0), ReadValue(st, 1, 2)});
    return out;
}

std::optional<RegValue> RegStore::Value(const QString& path, const QString& name) {
    QMutexLocker lock(&m_mutex);
    if (!m_db) return std::nullopt;
    Stmt st(m_db, "SELECT type, data FROM vals WHERE path=?1 AND name=?2");
    st.bind(1, RegPath::Normalize(path));
    // The name is not normalized; it matches through NOCASE.
    st.bind(2, name);
    if (st.step() != SQLITE_ROW) return std::nullopt;
    return ReadValue(st, 0, 1);
}

bool RegStore::Apply(const std::vector<RegOp>& ops) {
    // An empty list succeeds even when the database is not open.
    if (ops.empty()) return true;
    QMutexLocker lock(&m_mutex);
    if (!m_db) {
        m_error = QStringLiteral("the settings database is not open");
        return false;
    }
    // IMMEDIATE takes the write lock up front, so a busy database waits here
    // (busy timeout) instead of failing half-way.
    if (!ExecLocked("BEGIN IMMEDIATE")) return false;
    if (!ApplyLocked(ops)) {
        // The rollback discards every op of the list that had already run.
        ExecLocked("ROLLBACK");
        return false;
    }
    if (!ExecLocked("COMMIT")) {
        // A failed COMMIT can leave the transaction open, so it is rolled back too.
        ExecLocked("ROLLBACK");
        return false;
    }
    return true;
}

bool RegStore::ApplyLocked(const std::vector<RegOp>& ops) {
    // The statements are prepared for each call and finalized by their destructors when it
    // returns.
    Stmt insKey(m_db, "INSERT OR IGNORE INTO keys(path) VALUES(?1)");
    Stmt delKeys(m_db, "DELETE FROM keys WHERE path=?1 OR (path>=?2 AND path<?3)");
    Stmt delVals(m_db, "DELETE FROM vals WHERE path=?1 OR (path>=?2 AND path<?3)");
    Stmt setVal(m_db,
                "INSERT INTO vals(path, name, type, data) VALUES(?1, ?2, ?3, ?4) "
                "ON CONFLICT(path, name) DO UPDATE SET type=excluded.type, data=excluded.data");
    Stmt delVal(m_db, "DELETE FROM vals WHERE path=?1 AND name=?2");
    if (!insKey.ok() || !delKeys.ok() || !delVals.ok() || !setVal.ok() || !delVal.ok()) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    // Each step is followed by a reset, so the same statement serves the next op. Any result other
    // than SQLITE_DONE records SQLite's message.
    auto run = [&](Stmt& st) {
        const int rc = st.step();
        st.reset();
        if (rc != SQLITE_DONE) {
            m_error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return false;
        }
        return true;
    };
    auto createKey = [&](const QString& path) {
        // Ancestors first, so that enumeration from any level finds the key.
        QString cur;
        // "A\B\C" inserts "A", then "A\B", then "A\B\C". INSERT OR IGNORE leaves existing rows,
        // and their spelling, untouched.
        for (const QString& part : path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
            cur = cur.isEmpty() ? part : cur + QLatin1Char('\\') + part;
            insKey.bind(1, cur);
            if (!run(insKey)) return false;
        }
        return true;
    };
    for (const RegOp& op : ops) {
        const QString path = RegPath::Normalize(op.path);
        // One op with an empty path fails the whole list, and Apply rolls it back.
        if (path.isEmpty()) {
            m_error = QStringLiteral("empty key path");
            return false;
        }
        switch (op.kind) {
            case RegOp::CreateKey:
                if (!createKey(path)) return false;
                break;
            case RegOp::DeleteTree:
                // Both the key and everything below it are removed from both tables; the parent
                // key stays.
                for (Stmt* st : {&delKeys, &delVals}) {
                    st->bind(1, path);
                    st->bind(2, RangeLow(path));
                    st->bind(3, RangeHigh(path));
                    if (!run(*st)) return false;
                }
                break;
            case RegOp::SetValue:
                // Setting a value first creates the key and all its ancestors.
                if (!createKey(path)) return false;
                setVal.bind(1, path);
                setVal.bind(2, op.name);
                BindValue(setVal, 3, 4, op.value);
                if (!run(setVal)) return false;
                break;
            case RegOp::DeleteValue:
                delVal.bind(1, path);
                delVal.bind(2, op.name);
                // Deleting a value that does not exist still ends in SQLITE_DONE and counts as
                // success.
                if (!run(delVal)) return false;
                break;
        }
    }
    return true;
}

// ---- the user store ----------------------------------------------------------

namespace {
// g_userMutex guards g_user and g_userPath only. Each store's queries are guarded by its own
// m_mutex.
QMutex g_userMutex;
std::unique_ptr<RegStore> g_user;
QString g_userPath;
}  // namespace

QString RegStore::DefaultUserDbPath() {
    return XdgBaseDir("XDG_CONFIG_HOME", "/.config") + QStringLiteral("/Quorvane/Veltrane/registry.db");
}

RegStore& RegStore::User() {
    QMutexLocker lock(&g_userMutex);
    if (!g_user) {
        // An empty path stands for the default location.
        if (g_userPath.isEmpty()) g_userPath = DefaultUserDbPath();
        g_user = std::make_unique<RegStore>(g_userPath);
    }
    return *g_user;
}

void RegStore::SetUserDbPath(const QString& path) {
    QMutexLocker lock(&g_userMutex);
    // Destroying the store closes its database, and the next User() call opens a new store at the
    // given path.
    g_user.reset();
    g_userPath = path;
}

// An empty path makes the next User() call open the default database.
void RegStore::CloseUser() { SetUserDbPath(QString()); }
