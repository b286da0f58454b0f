/*
 * Keeps a most-recent-first list of texts in memory and moves it to and from one multi-string
 * value under the program's key. Load names the list and fills it from the store. Update and
 * Remove change only the copy in memory. Store writes that copy back under the name Load was
 * given.
 */
#include "corelib/KvHistList.h"

#include "platform/RegKey.h"

const QString KvHistList::kClearItem = QStringLiteral("<Clear list...>");

void KvHistList::Load(const QString& name, int max) {
    m_name = name;
    // A max of zero or less still keeps one entry, so Update always has room for the newest text.
    m_max = std::max(1, max);
    m_items.clear();
    RegKey key(m_store);
    if (!key.Open(RegKey::AppPath())) return;
    for (const QString& item : key.GetMultiStr(name)) {
        // Whatever the store holds, the list stays a list of real, distinct texts.
        if (item.isEmpty() || item.compare(kClearItem, Qt::CaseInsensitive) == 0 || m_items.contains(item)) continue;
        m_items.append(item);
        if (m_items.size() == m_max) break;
    }
}

void KvHistList::Update(const QString& text, unsigned flags) {
    if (text.isEmpty() || text.compare(kClearItem, Qt::CaseInsensitive) == 0) return;
    const Qt::CaseSensitivity cs = (flags & kCaseSensitive) ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].compare(text, cs) == 0) {
            m_items.removeAt(i);
            break;
        }
    m_items.prepend(text);
    while (m_items.size() > m_max) m_items.removeLast();
}

void KvHistList::Remove(int index) {
    if (index >= 0 && index < m_items.size()) m_items.removeAt(index);
}

bool KvHistList::Store() const {
    // Without a prior Load there is no value name to write to.
    if (m_name.isEmpty()) return false;
    RegKey key(m_store);
    if (!key.Open(RegKey::AppPath(), true)) return false;
    key.PutMultiStr(m_name, m_items);
    return key.Close();
}
