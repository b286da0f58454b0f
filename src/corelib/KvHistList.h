#pragma once

#include <QString>
#include <QStringList>

class RegStore;

// A remembered list of typed texts, most recent first, kept as one multi-string value
// under the program's key.
class KvHistList {
public:
    static constexpr int kDefaultMax = 15;
    // Update flags.
    enum : unsigned {
        kReserved = 0x8,
        kCaseSensitive = 0x10,  // "Data" and "data" are two entries
    };
    static const QString kClearItem;  // "<Clear list...>"

    explicit KvHistList(RegStore* store = nullptr) : m_store(store) {}

    // Reads the list; at most max entries are kept (a longer stored list is cut).
    void Load(const QString& name, int max = kDefaultMax);
    // Puts text first; an equal entry moves there. Empty texts and the clear item are
    // never recorded. The oldest entry drops out beyond the maximum.
    void Update(const QString& text, unsigned flags = 0);
    void Remove(int index);
    void Clear() { m_items.clear(); }
    bool Store() const;

    const QStringList& Items() const { return m_items; }
    QString Name() const { return m_name; }

private:
    RegStore* m_store;
    QString m_name;
    int m_max = kDefaultMax;
    QStringList m_items;
};
