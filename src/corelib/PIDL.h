#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// An item id list: the namespace's name of an object, as a sequence of item ids.
// The empty list is the Desktop. A file-system object's list starts with the id "/"
// (the root folder) followed by one id per path component, as bytes.
class PIDL {
public:
    PIDL() = default;
    explicit PIDL(QList<QByteArray> ids) : m_ids(std::move(ids)) {}

    // The list of an absolute file-system path; empty (the Desktop) for anything else.
    static PIDL FromPath(const QString& absolutePath);

    bool IsEmpty() const { return m_ids.isEmpty(); }  // the Desktop
    bool IsFileSystem() const { return !m_ids.isEmpty() && m_ids.front() == "/"; }
    const QList<QByteArray>& Ids() const { return m_ids; }
    // The file-system path, or an empty string for an object that has none.
    QString Path() const;

    // A self-contained byte form: count, then each id with its length (little-endian).
    QByteArray Serialize() const;
    // Refuses anything malformed or truncated instead of reading past its end.
    static std::optional<PIDL> Deserialize(const QByteArray& bytes);

    bool operator==(const PIDL&) const = default;

private:
    QList<QByteArray> m_ids;
};

PIDL GetPidlOf(const QString& path);
QString GetPathOf(const PIDL& pidl);
