/*
 * Each RegKey is a handle on one key of a RegStore, where a null store means the shared user
 * store. Open normalizes the path, can create a missing key at once through its own single-op
 * Apply, and keeps the spelling the database already holds. Put and Delete calls only queue RegOp
 * entries in m_ops. GetValue and Values lay those pending ops over what the store returns, so a
 * key sees its own writes before they are committed. Close commits the queue in one Apply and
 * forgets the path; the destructor, move assignment and every Open call it first.
 */
#include "platform/RegKey.h"

#include <algorithm>

// Functions, not constants: static data of other files may need them before this
// file's statics are initialised.
QString RegKey::Hkcu() { return QStringLiteral("HKEY_CURRENT_USER"); }
QString RegKey::AppPath() {
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Quorvane\\Veltrane");
}

RegKey::~RegKey() { Close(); }

RegKey::RegKey(RegKey&& o) noexcept
    : m_store(o.m_store), m_path(std::move(o.m_path)), m_ops(std::move(o.m_ops)) {
    // With the path cleared, the source's destructor sees a closed key and does nothing, so the
    // moved queue is committed only once, by this object.
    o.m_path.clear();
    o.m_ops.clear();
}

RegKey& RegKey::operator=(RegKey&& o) noexcept {
    if (this != &o) {
        // This key's own pending writes are committed before it takes over the other key's path
        // and queue.
        Close();
        m_store = o.m_store;
        m_path = std::move(o.m_path);
        m_ops = std::move(o.m_ops);
        o.m_path.clear();
        o.m_ops.clear();
    }
    return *this;
}

RegStore& RegKey::Store() const { return m_store ? *m_store : RegStore::User(); }

// A missing key without create returns false and leaves this handle closed. A created key is
// committed at once, apart from any later writes.
bool RegKey::Open(const QString& path, bool create) {
    Close();
    const QString norm = RegPath::Normalize(path);
    if (norm.isEmpty()) return false;
    RegStore& store = Store();
    if (!store.KeyExists(norm)) {
        if (!create) return false;
        RegOp op;
        op.kind = RegOp::CreateKey;
        op.path = norm;
        if (!store.Apply({op})) return false;
    }
    // Opening "hkey_current_user\software" when "HKEY_CURRENT_USER\Software" is stored yields the
    // stored spelling.
    m_path = store.CanonicalPath(norm);
    return true;
}

bool RegKey::Open(const RegKey& parent, const QString& sub, bool create) {
    if (!parent.IsOpen()) return false;
    // When a key reopens a subkey of itself, it keeps its store. The joined path is built from
    // parent.Path() as an argument, before the inner Open closes this key and clears that path.
    if (&parent != this) m_store = parent.m_store;
    return Open(RegPath::Join(parent.Path(), sub), create);
}

bool RegKey::Close() {
    // A closed key has nothing queued, because PutValue and DeleteValue ignore calls on a closed
    // key.
    if (m_path.isEmpty()) return true;
    // The queue is dropped whether or not Apply succeeds.
    const bool ok = Store().Apply(m_ops);
    m_ops.clear();
    m_path.clear();
    return ok;
}

// ---- reading -----------------------------------------------------------------

std::optional<RegValue> RegKey::GetValue(const QString& name) const {
    if (!IsOpen()) return std::nullopt;
    // The newest pending write of this name wins over the database.
    for (auto it = m_ops.rbegin(); it != m_ops.rend(); ++it) {
        if (it->name.compare(name, Qt::CaseInsensitive) != 0) continue;
        if (it->kind == RegOp::SetValue) return it->value;
        if (it->kind == RegOp::DeleteValue) return std::nullopt;
    }
    return Store().Value(m_path, name);
}

quint32 RegKey::GetDword(const QString& name, quint32 def) const {
    const auto v = GetValue(name);
    // A Qword value gives def here and is not truncated.
    return v && v->type == RegType::Dword ? quint32(v->number) : def;
}

quint64 RegKey::GetQword(const QString& name, quint64 def) const {
    const auto v = GetValue(name);
    if (v && v->type == RegType::Qword) return v->number;
    // A Dword is widened, so either integer type can be read as a Qword.
    if (v && v->type == RegType::Dword) return v->number;
    return def;
}

QString RegKey::GetStr(const QString& name, const QString& def) const {
    const auto v = GetValue(name);
    return v && (v->type == RegType::Sz || v->type == RegType::ExpandSz) ? v->text : def;
}

QStringList RegKey::GetMultiStr(const QString& name) const {
    const auto v = GetValue(name);
    return v && v->type == RegType::MultiSz ? v->list : QStringList();
}

QByteArray RegKey::GetBin(const QString& name) const {
    const auto v = GetValue(name);
    return v && v->type == RegType::Binary ? v->bytes : QByteArray();
}

std::vector<RegNamedValue> RegKey::Values() const {
    if (!IsOpen()) return {};
    std::vector<RegNamedValue> out = Store().Values(m_path);
    // Ops are replayed in order. A set of an existing name replaces it in place, so the value
    // keeps its position from the store. New names are appended, and deleting a name that is not
    // present changes nothing.
    for (const RegOp& op : m_ops) {
        auto it = std::find_if(out.begin(), out.end(), [&](const RegNamedValue& v) {
            return v.name.compare(op.name, Qt::CaseInsensitive) == 0;
        });
        if (op.kind == RegOp::SetValue) {
            if (it != out.end())
                it->value = op.value;
            else
                out.push_back({op.name, op.value});
        } else if (op.kind == RegOp::DeleteValue && it != out.end()) {
            out.erase(it);
        }
    }
    return out;
}

QStringList RegKey::ValueNames() const {
    QStringList names;
    for (const RegNamedValue& v : Values()) names.append(v.name);
    return names;
}

QStringList RegKey::SubKeyNames() const {
    QStringList names;
    if (!IsOpen()) return names;
    for (const QString& n : Store().SubKeyNames(m_path)) names.append(n);
    return names;
}

// ---- writing -----------------------------------------------------------------

void RegKey::PutValue(const QString& name, const RegValue& v) {
    if (!IsOpen()) return;
    RegOp op;
    op.kind = RegOp::SetValue;
    op.path = m_path;
    op.name = name;
    op.value = v;
    m_ops.push_back(std::move(op));
}

void RegKey::PutDword(const QString& name, quint32 v) { PutValue(name, RegValue::Dword(v)); }
void RegKey::PutQword(const QString& name, quint64 v) { PutValue(name, RegValue::Qword(v)); }
void RegKey::PutStr(const QString& name, const QString& v) { PutValue(name, RegValue::Sz(v)); }
void RegKey::PutExpandStr(const QString& name, const QString& v) {
    PutValue(name, RegValue::ExpandSz(v));
}
void RegKey::PutMultiStr(const QString& name, const QStringList& v) {
    PutValue(name, RegValue::MultiSz(v));
}
void RegKey::PutBin(const QString& name, const QByteArray& v) {
    PutValue(name, RegValue::Binary(v));
}

void RegKey::DeleteValue(const QString& name) {
    if (!IsOpen()) return;
    RegOp op;
    op.kind = RegOp::DeleteValue;
    op.path = m_path;
    op.name = name;
    m_ops.push_back(std::move(op));
}

void RegKey::DropPending(const std::function<bool(const RegOp&)>& keep) {
    // Ops for which keep returns true stay queued, in their original order.
    m_ops.erase(std::remove_if(m_ops.begin(), m_ops.end(), [&](const RegOp& op) { return !keep(op); }),
                m_ops.end());
}

bool RegKey::DeleteSubKey(const QString& sub) {
    // An empty or all-backslash sub is rejected, so the call can never delete this key itself.
    if (!IsOpen() || RegPath::Normalize(sub).isEmpty()) return false;
    // The delete goes straight to the store in its own transaction and is not part of this key's
    // pending writes.
    return DeleteTree(RegPath::Join(m_path, sub), &Store());
}

bool RegKey::Exists(const QString& path, RegStore* store) {
    return (store ? *store : RegStore::User()).KeyExists(path);
}

bool RegKey::DeleteTree(const QString& path, RegStore* store) {
    RegOp op;
    op.kind = RegOp::DeleteTree;
    op.path = path;
    return (store ? *store : RegStore::User()).Apply({op});
}
