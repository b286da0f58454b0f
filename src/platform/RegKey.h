#pragma once

#include "platform/RegStore.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// An open key of the registry. Reads see the key's own pending writes; writes are
// kept until Close (or destruction) and then committed in one transaction.
class RegKey {
public:
    static QString Hkcu();     // "HKEY_CURRENT_USER"
    static QString AppPath();  // "HKEY_CURRENT_USER\Software\Quorvane\Veltrane"

    RegKey() = default;
    explicit RegKey(RegStore* store) : m_store(store) {}
    ~RegKey();
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    RegKey(RegKey&& o) noexcept;
    RegKey& operator=(RegKey&& o) noexcept;

    // Opens a key by its full path. With create, missing keys are created.
    bool Open(const QString& path, bool create = false);
    // Opens a subkey of an open key.
    bool Open(const RegKey& parent, const QString& sub, bool create = false);
    // Commits pending writes; false when they could not be written.
    bool Close();
    bool IsOpen() const { return !m_path.isEmpty(); }
    QString Path() const { return m_path; }
    RegStore& Store() const;

    // Typed values. Getters return the default when the value is missing or of
    // another type.
    quint32 GetDword(const QString& name, quint32 def = 0) const;
    quint64 GetQword(const QString& name, quint64 def = 0) const;
    QString GetStr(const QString& name, const QString& def = {}) const;  // Sz or ExpandSz
    QStringList GetMultiStr(const QString& name) const;
    QByteArray GetBin(const QString& name) const;
    std::optional<RegValue> GetValue(const QString& name) const;
    bool HasValue(const QString& name) const { return GetValue(name).has_value(); }

    void PutDword(const QString& name, quint32 v);
    void PutQword(const QString& name, quint64 v);
    void PutStr(const QString& name, const QString& v);
    void PutExpandStr(const QString& name, const QString& v);
    void PutMultiStr(const QString& name, const QStringList& v);
    void PutBin(const QString& name, const QByteArray& v);
    void PutValue(const QString& name, const RegValue& v);
    void DeleteValue(const QString& name);

    std::vector<RegNamedValue> Values() const;
    QStringList ValueNames() const;
    QStringList SubKeyNames() const;
    // Drops pending writes that keep returns false for (before they are committed).
    void DropPending(const std::function<bool(const RegOp&)>& keep);

    // Deletes a subkey with everything below it, at once.
    bool DeleteSubKey(const QString& sub);

    // Whole-store helpers by full path.
    static bool Exists(const QString& path, RegStore* store = nullptr);
    static bool DeleteTree(const QString& path, RegStore* store = nullptr);

private:
    RegStore* m_store = nullptr;  // null: the user store
    QString m_path;
    std::vector<RegOp> m_ops;  // pending writes in order
};
