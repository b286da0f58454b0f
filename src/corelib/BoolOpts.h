#pragma once

#include "platform/RegKey.h"

#include <QHash>
#include <QString>

#include <optional>

// Loads and stores an option record under its own subkey of the program's key.
// The virtual operations keep this order; records override Reset, OnLoad and OnStore.
class KvOptsLoader {
public:
    explicit KvOptsLoader(const QString& regName) : m_regName(regName) {}
    virtual ~KvOptsLoader() = default;

    // Reads the record. Values missing from the store keep their current (default)
    // contents; a missing key still runs OnLoad. True when the key existed.
    virtual bool Load();
    // Writes the record in one transaction; false when it could not be written.
    virtual bool Store();
    virtual void Reset() = 0;
    virtual void CopyFrom(const KvOptsLoader& other) = 0;
    virtual bool IsDifferent(const KvOptsLoader& other) const = 0;
    virtual bool DoLoad(RegKey& key);
    virtual bool DoStore(RegKey& key);
    virtual void OnLoad(RegKey& key);
    virtual void OnStore(RegKey& key);
    virtual QString GetRegKeyName() const;  // full key path

    QString RegName() const { return m_regName; }
    // The record belongs under another subkey from now on (the panels swapped places).
    // What was read from the old one is no base for merging into the new one.
    virtual void MoveToKey(const QString& regName);
    // The store records read and write; null means the user's store.
    void SetStore(RegStore* store) { m_store = store; }
    RegStore* GetStore() const { return m_store; }

protected:
    // Typed value helpers: a missing value (or one of another type) leaves v as it is.
    static void LoadDword(const RegKey& key, const QString& name, quint32& v);
    static void LoadDword(const RegKey& key, const QString& name, int& v);
    // An empty stored string also leaves the default in place.
    static void LoadStr(const RegKey& key, const QString& name, QString& v);
    static void LoadBin(const RegKey& key, const QString& name, QByteArray& v);

    // Values as they were read, by lower-case name; empty before the first Load.
    const std::optional<QHash<QString, RegValue>>& LoadedValues() const { return m_loaded; }

private:
    QString m_regName;
    RegStore* m_store = nullptr;
    std::optional<QHash<QString, RegValue>> m_loaded;
};

// A record whose yes/no options are the bits of one 32-bit set, stored as the DWORD
// value "Bits" after the record's typed values.
class BoolOpts : public KvOptsLoader {
public:
    static const QString kBitsValue;

    BoolOpts(const QString& regName, quint32 defaultBits)
        : KvOptsLoader(regName), m_defaultBits(defaultBits), m_bits(defaultBits) {}

    quint32 Bits() const { return m_bits; }
    quint32& BitsRef() { return m_bits; }
    quint32 DefaultBits() const { return m_defaultBits; }
    bool IsOn(int bit) const { return (m_bits >> bit) & 1u; }
    bool IsSet(quint32 mask) const { return (m_bits & mask) == mask; }
    // Sets or clears every bit of mask.
    void Set(quint32 mask, bool on) { m_bits = on ? (m_bits | mask) : (m_bits & ~mask); }
    void SetBit(int bit, bool on) { Set(1u << bit, on); }
    // Replaces the bits of mask with those of value.
    void SetBits(quint32 mask, quint32 value) { m_bits = (m_bits & ~mask) | (value & mask); }

    void Reset() override { m_bits = m_defaultBits; }
    void CopyFrom(const KvOptsLoader& other) override;
    bool IsDifferent(const KvOptsLoader& other) const override;
    bool DoLoad(RegKey& key) override;
    bool DoStore(RegKey& key) override;
    void MoveToKey(const QString& regName) override;

private:
    quint32 m_defaultBits;
    quint32 m_bits;
    std::optional<quint32> m_loadedBits;  // as read, when the store had them
};

inline constexpr quint32 Bit(int n) { return 1u << n; }

// Fonts are kept as the text form of a QFont description; absent means the system font.
QString RegGetLogFont(const RegKey& key, const QString& name);
// An empty description removes the value (back to the system font).
void RegPutLogFont(RegKey& key, const QString& name, const QString& font);
