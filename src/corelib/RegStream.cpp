/*
 * Keeps a view's state as one binary value under KeyPath(), named per panel or per hashed folder.
 * The constructor reads the stored value in either mode, SetData only buffers, and Close writes
 * back once when something was set.
 */
#include "corelib/RegStream.h"

#include "platform/RegKey.h"

#include <QCryptographicHash>

QString RegStream::KeyPath() { return RegKey::AppPath() + QStringLiteral("\\Streams"); }

RegStream::RegStream(QString name, Mode mode, RegStore* store)
    : m_name(std::move(name)), m_mode(mode), m_store(store) {
    RegKey key(m_store);
    // A missing key or value leaves the data empty, and a Write stream starts from what is stored.
    if (key.Open(KeyPath())) m_data = key.GetBin(m_name);
}

RegStream& RegStream::operator=(RegStream&& o) noexcept {
    if (this != &o) {
        // Closing first stores this stream's pending write; clearing the source's name makes its
        // own Close write nothing.
        Close();
        m_name = std::move(o.m_name);
        m_mode = o.m_mode;
        m_store = o.m_store;
        m_data = std::move(o.m_data);
        m_dirty = o.m_dirty;
        o.m_name.clear();
        o.m_dirty = false;
    }
    return *this;
}

RegStream RegStream::OpenFileSys(int panelIndex, Mode mode, RegStore* store) {
    return RegStream(QStringLiteral("Panel%1").arg(panelIndex), mode, store);
}

RegStream RegStream::Open(const PIDL& folder, Mode mode, RegStore* store) {
    // Hashed: a value name must stay short whatever the folder's list holds.
    const QByteArray hash = QCryptographicHash::hash(folder.Serialize(), QCryptographicHash::Sha1).toHex();
    return RegStream(QStringLiteral("Folder-") + QString::fromLatin1(hash), mode, store);
}

void RegStream::SetData(QByteArray data) {
    if (m_mode != Write || !IsOpen()) return;
    m_data = std::move(data);
    m_dirty = true;
}

bool RegStream::Close() {
    if (!IsOpen()) return true;
    bool ok = true;
    if (m_dirty) {
        RegKey key(m_store);
        ok = key.Open(KeyPath(), true);
        if (ok) {
            key.PutBin(m_name, m_data);
            ok = key.Close();
        }
    }
    // Cleared even when writing failed, so the stream counts as closed and a second Close returns
    // true.
    m_name.clear();
    m_dirty = false;
    return ok;
}
