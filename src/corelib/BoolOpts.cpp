#include "corelib/BoolOpts.h"

const QString BoolOpts::kBitsValue = QStringLiteral("Bits");

QString KvOptsLoader::GetRegKeyName() const { return RegPath::Join(RegKey::AppPath(), m_regName); }

bool KvOptsLoader::Load() {
    RegKey key(m_store);
    const bool existed = key.Open(GetRegKeyName());
    DoLoad(key);
    return existed;
}

bool KvOptsLoader::Store() {
    RegKey key(m_store);
    if (!key.Open(GetRegKeyName(), true)) return false;
    DoStore(key);
    return key.Close();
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
    return !o || o->m_bits != m_bits;
}

bool BoolOpts::DoLoad(RegKey& key) {
    m_bits = key.GetDword(kBitsValue, m_bits);
    OnLoad(key);
    return true;
}

bool BoolOpts::DoStore(RegKey& key) {
    OnStore(key);
    key.PutDword(kBitsValue, m_bits);
    return true;
}

QString RegGetLogFont(const RegKey& key, const QString& name) { return key.GetStr(name); }

void RegPutLogFont(RegKey& key, const QString& name, const QString& font) {
    if (font.isEmpty())
        key.DeleteValue(name);
    else
        key.PutStr(name, font);
}
