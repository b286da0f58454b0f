/*
 * Keeps option records in RegKey and merges them with changes another instance wrote after this
 * one's load. Load takes a snapshot of every value before DoLoad runs. Store uses that snapshot to
 * filter the pending writes, then takes a new snapshot after a successful close. BoolOpts does the
 * same merge bit by bit for its one DWORD.
 */
#include "corelib/BoolOpts.h"

const QString BoolOpts::kBitsValue = QStringLiteral("Bits");

QString KvOptsLoader::GetRegKeyName() const { return RegPath::Join(RegKey::AppPath(), m_regName); }

bool KvOptsLoader::Load() {
    RegKey key(m_store);
    const bool existed = key.Open(GetRegKeyName());
    QHash<QString, RegValue> values;
    // The snapshot is taken before DoLoad, so a record's OnLoad can already see it through
    // LoadedValues. A missing key gives an empty snapshot, not none, so the next Store still
    // filters.
    for (const RegNamedValue& v : key.Values()) values.insert(v.name.toLower(), v.value);
    m_loaded = std::move(values);
    DoLoad(key);
    return existed;
}

bool KvOptsLoader::Store() {
    RegKey key(m_store);
    if (!key.Open(GetRegKeyName(), true)) return false;
    DoStore(key);
    if (m_loaded) {
        // Another instance may have written since we read. What this one did not
        // change since then is left as the store has it now, so its newer value stays.
        const QHash<QString, RegValue>& loaded = *m_loaded;
        // The predicate is true for a set whose name was not read, whose value differs from the
        // one read, or whose value the store no longer holds, and for a delete of a value that was
        // read.
        key.DropPending([&](const RegOp& op) {
            const auto it = loaded.constFind(op.name.toLower());
            if (op.kind == RegOp::SetValue)
                return it == loaded.constEnd() || !(*it == op.value) || !key.Store().Value(key.Path(), op.name);
            if (op.kind == RegOp::DeleteValue) return it != loaded.constEnd();
            return true;
        });
    }
    const bool ok = key.Close();
    if (ok) {
        // What is stored now is the new base for the next store.
        RegKey reread(m_store);
        QHash<QString, RegValue> values;
        // If the key cannot be reopened the base becomes empty, so every later set counts as a
        // change.
        if (reread.Open(GetRegKeyName()))
            for (const RegNamedValue& v : reread.Values()) values.insert(v.name.toLower(), v.value);
        m_loaded = std::move(values);
    }
    return ok;
}

void KvOptsLoader::MoveToKey(const QString& regName) {
    m_regName = regName;
    // With no base, the next Store sends every pending operation without filtering.
    m_loaded.reset();
}

bool KvOptsLoader::DoLoad(RegKey& key) {
    OnLoad(key);
    return true;
}

bool KvOptsLoader::DoStore(RegKey& key) {
    OnStore(key);
    return true;
}

void KvOptsLoader::OnLoad(RegKey&) {}
void KvOptsLoader::OnStore(RegKey&) {}

void KvOptsLoader::LoadDword(const RegKey& key, const QString& name, quint32& v) {
    v = key.GetDword(name, v);
}

void KvOptsLoader::LoadDword(const RegKey& key, const QString& name, int& v) {
    // The int is stored as its unsigned 32-bit conversion and converted back on reading.
    v = int(key.GetDword(name, quint32(v)));
}

void KvOptsLoader::LoadStr(const RegKey& key, const QString& name, QString& v) {
    const QString s = key.GetStr(name);
    if (!s.isEmpty()) v = s;
}

void KvOptsLoader::LoadBin(const RegKey& key, const QString& name, QByteArray& v) {
    const auto value = key.GetValue(name);
    if (value && value->type == RegType::Binary) v = value->bytes;
}

void BoolOpts::CopyFrom(const KvOptsLoader& other) {
    if (const auto* o = dynamic_cast<const BoolOpts*>(&other)) m_bits = o->m_bits;
}

bool BoolOpts::IsDifferent(const KvOptsLoader& other) const {
    const auto* o = dynamic_cast<const BoolOpts*>(&other);
    // A record of another type always counts as different.
    return !o || o->m_bits != m_bits;
}

bool BoolOpts::DoLoad(RegKey& key) {
    const auto stored = key.GetValue(kBitsValue);
    if (stored && stored->type == RegType::Dword) {
        m_bits = quint32(stored->number);
        m_loadedBits = m_bits;
    } else {
        // With no DWORD stored, the next DoStore has no base and writes m_bits as they are.
        m_loadedBits.reset();
    }
    OnLoad(key);
    return true;
}

bool BoolOpts::DoStore(RegKey& key) {
    OnStore(key);
    // Only the bits changed here replace the stored ones; bits another instance changed
    // meanwhile are kept (and taken over).
    const auto stored = key.GetValue(kBitsValue);
    if (m_loadedBits && stored && stored->type == RegType::Dword) {
        // Example: loaded 0101 and now 0110, so changed is 0011; if the store meanwhile holds
        // 1101, the result is 1100 | 0010 = 1110, which keeps the other instance's high bit.
        const quint32 changed = m_bits ^ *m_loadedBits;
        m_bits = (quint32(stored->number) & ~changed) | (m_bits & changed);
    }
    key.PutDword(kBitsValue, m_bits);
    m_loadedBits = m_bits;
    return true;
}

void BoolOpts::MoveToKey(const QString& regName) {
    KvOptsLoader::MoveToKey(regName);
    m_loadedBits.reset();
}

QString RegGetLogFont(const RegKey& key, const QString& name) { return key.GetStr(name); }

void RegPutLogFont(RegKey& key, const QString& name, const QString& font) {
    if (font.isEmpty())
        key.DeleteValue(name);
    else
        key.PutStr(name, font);
}
