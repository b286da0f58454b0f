#pragma once

#include "platform/RegValue.h"

#include <QMutex>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

// One change of a batch: applied together with the others of its batch or not at all.
struct RegOp {
    enum Kind { CreateKey, DeleteTree, SetValue, DeleteValue };
    Kind kind = CreateKey;
    QString path;  // full key path
    QString name;  // value name (SetValue, DeleteValue)
    RegValue value;
};

// The database behind the registry: one SQLite file in WAL mode that several
// processes share. Every write is one short transaction, so concurrent instances
// never lose each other's values.
class RegStore {
public:
    // Opens (or creates) the database at dbPath. A file that is not a usable
    // database is moved aside (kept) and a fresh one is created in its place.
    explicit RegStore(const QString& dbPath);
    ~RegStore();
    RegStore(const RegStore&) = delete;
    RegStore& operator=(const RegStore&) = delete;

    bool IsOpen() const { return m_db != nullptr; }
    QString DbPath() const { return m_path; }
    // Where a damaged database was moved by the constructor; empty when none was.
    QString MovedAsidePath() const { return m_movedAside; }
    QString LastError() const;

    bool KeyExists(const QString& path);
    std::vector<QString> SubKeyNames(const QString& path);  // names of direct subkeys, sorted
    std::vector<RegNamedValue> Values(const QString& path);  // in the order first written
    std::optional<RegValue> Value(const QString& path, const QString& name);
    // The stored spelling of a key path (names compare without regard to case).
    QString CanonicalPath(const QString& path);

    // Applies all operations in one transaction. CreateKey also creates the ancestors;
    // SetValue creates the key if needed.
    bool Apply(const std::vector<RegOp>& ops);

    // The per-user store at $XDG_CONFIG_HOME/Quorvane/Veltrane/registry.db, opened on
    // first use. Tests point it elsewhere with SetUserDbPath or by a temporary
    // XDG_CONFIG_HOME.
    static RegStore& User();
    static QString DefaultUserDbPath();
    static void SetUserDbPath(const QString& path);  // closes the current user store
    static void CloseUser();

private:
    int OpenDb();  // an SQLite result code
    int InitSchema();
    void CloseDb();
    void MoveAside();
    bool ApplyLocked(const std::vector<RegOp>& ops);
    bool ExecLocked(const char* sql);

    QString m_path;
    QString m_movedAside;
    sqlite3* m_db = nullptr;
    mutable QMutex m_mutex;
    QString m_error;
};

// Key path helpers: components are separated by '\', as in the Windows registry.
namespace RegPath {
QString Join(const QString& parent, const QString& sub);
QString Parent(const QString& path);
QString LastComponent(const QString& path);
// Cleans a path: no empty components, no leading or trailing separators.
QString Normalize(const QString& path);
bool IsUnder(const QString& path, const QString& root);  // path == root or below it
}  // namespace RegPath
