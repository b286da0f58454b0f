#include "corelib/listing/EntrySort.h"

#include "corelib/listing/FileType.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace {

bool IsAsciiDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The first character of the canonical decomposition: 'a' for 'ä' and for 'ǟ'.
char32_t BaseLetter(char32_t cp) {
    while (QChar::decompositionTag(cp) == QChar::Canonical) {
        const QString d = QChar::decomposition(cp);
        const char32_t first = d.isEmpty() ? cp
                               : d.at(0).isHighSurrogate() && d.size() > 1
                                   ? QChar::surrogateToUcs4(d.at(0), d.at(1))
                                   : d.at(0).unicode();
        if (first == cp) break;
        cp = first;
    }
    return cp;
}

// UTF-8 keeps the order of the values it encodes and no code is a prefix of another,
// so keys compare byte by byte, with memcmp.
void PutValue(std::string& out, char32_t v) {
    if (v < 0x80) {
        out.push_back(char(v));
    } else if (v < 0x800) {
        out.push_back(char(0xC0 | (v >> 6)));
        out.push_back(char(0x80 | (v & 0x3F)));
    } else if (v < 0x10000) {
        out.push_back(char(0xE0 | (v >> 12)));
        out.push_back(char(0x80 | ((v >> 6) & 0x3F)));
        out.push_back(char(0x80 | (v & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (v >> 18)));
        out.push_back(char(0x80 | ((v >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((v >> 6) & 0x3F)));
        out.push_back(char(0x80 | (v & 0x3F)));
    }
}

void AppendNaturalKey(std::string& out, const QString& text, bool caseSensitive) {
    const QChar* s = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const char16_t c = s[i].unicode();
        if (IsAsciiDigit(c)) {
            // '0' stands where the number was, so numbers still sort among the other
            // characters as digits do; then the count of significant digits, then
            // the digits: longer numbers are larger. Leading zeros do not count.
            qsizetype j = i;
            while (j < n && s[j].unicode() == u'0') ++j;
            qsizetype k = j;
            while (k < n && IsAsciiDigit(s[k].unicode())) ++k;
            out.push_back('0');
            PutValue(out, char32_t(k - j));
            for (qsizetype d = j; d < k; ++d) out.push_back(char(s[d].unicode()));
            i = k;
        } else if (c < 0x80) {
            out.push_back(char(!caseSensitive && c >= u'A' && c <= u'Z' ? c + 32 : c));
            ++i;
        } else {
            char32_t cp = c;
            if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate())
                cp = QChar::surrogateToUcs4(c, s[++i].unicode());
            ++i;
            // Accents do not count at first ("Ärger" sorts among the a's); the raw
            // bytes decide between names that differ only there.
            if (QChar::category(cp) == QChar::Mark_NonSpacing) continue;
            cp = BaseLetter(cp);
            PutValue(out, caseSensitive ? cp : QChar::toCaseFolded(cp));
        }
    }
}

// Text keys of all entries in one buffer.
class TextKeys {
public:
    // capacity: an upper bound of the bytes, so that the buffer is never copied;
    // memory reserved but unused is never touched.
    TextKeys(std::size_t n, std::size_t capacity) {
        m_data.reserve(capacity);
        m_start.reserve(n + 1);
        m_start.push_back(0);
    }
    void Add(const QString& text, bool caseSensitive) {
        AppendNaturalKey(m_data, text, caseSensitive);
        m_start.push_back(m_data.size());
    }
    int Compare(int a, int b) const { return View(a).compare(View(b)); }
    // The first eight bytes as a number: most comparisons end there.
    std::uint64_t Head(int i) const {
        const std::string_view v = View(i);
        std::uint64_t head = 0;
        for (std::size_t k = 0; k < 8; ++k)
            head = head << 8 | (k < v.size() ? std::uint8_t(v[k]) : 0u);
        return head;
    }

private:
    std::string_view View(int i) const {
        return std::string_view(m_data).substr(m_start[i], m_start[i + 1] - m_start[i]);
    }
    std::string m_data;
    std::vector<std::size_t> m_start;
};

class Sorter {
public:
    Sorter(const std::vector<Entry>& entries, const SortOptions& o)
        : m_entries(entries), m_cs(o.caseSensitive), m_foldersFirst(o.foldersFirst) {
        if (o.foldersFirst)
            AddNumber(true, [](const Entry& e) -> qint64 { return e.IsFolderLike() ? 0 : 1; });
        bool nameAscending = true;
        bool haveName = false;
        for (const SortKey& k : o.keys) {
            const bool up = k.ascending;
            switch (k.column) {
                case SortColumn::Name:
                    if (haveName) break;
                    haveName = true;
                    nameAscending = up;
                    AddText(up, [](const Entry& e, std::size_t) { return e.displayName; });
                    break;
                case SortColumn::Size:
                    // Folders have no size to show; they stay together below any file.
                    AddNumber(up, [](const Entry& e) {
                        return e.IsFolderLike() ? qint64(-1) : qint64(e.size);
                    });
                    break;
                case SortColumn::Type:
                    // By the text the column shows; folders still come first.
                    if (!o.foldersFirst)
                        AddNumber(up, [](const Entry& e) -> qint64 { return e.IsFolderLike() ? 0 : 1; });
                    if (o.typeText)
                        AddText(up, o.typeText);
                    else
                        AddText(up, [](const Entry& e, std::size_t) { return FileTypeText(e); });
                    break;
                case SortColumn::Modified:
                    AddNumber(up, [](const Entry& e) { return e.mtimeNs; });
                    break;
                case SortColumn::Accessed:
                    AddNumber(up, [](const Entry& e) { return e.atimeNs; });
                    break;
                case SortColumn::Created:
                    AddNumber(up, [](const Entry& e) {
                        return e.hasBirthTime ? e.btimeNs : std::numeric_limits<qint64>::min();
                    });
                    break;
                case SortColumn::Attributes:
                    AddNumber(up, [](const Entry& e) { return qint64(e.mode); });
                    break;
                case SortColumn::Owner:
                    if (o.ownerName || std::any_of(m_entries.begin(), m_entries.end(),
                                                   [](const Entry& e) { return !e.owner.isEmpty(); })) {
                        QHash<quint32, QString> names;
                        AddText(up, [&](const Entry& e, std::size_t) {
                            if (!e.owner.isEmpty() || !o.ownerName) return e.owner;
                            auto it = names.find(e.uid);
                            if (it == names.end()) it = names.insert(e.uid, o.ownerName(e.uid));
                            return *it;
                        });
                    } else {
                        AddNumber(up, [](const Entry& e) { return qint64(e.uid); });
                    }
                    break;
                case SortColumn::LinkTarget:
                    AddText(up, [](const Entry& e, std::size_t) { return QFile::decodeName(e.linkTarget); });
                    break;
            }
        }
        if (!haveName) AddText(true, [](const Entry& e, std::size_t) { return e.displayName; });
        m_keys.push_back({Kind::Bytes, nameAscending, 0});
    }

    std::vector<int> Order() const {
        // Sorted as (head, index) pairs side by side in memory; the head holds the
        // folder rank and the start of the first key, so that the full comparison,
        // which looks all over memory, is needed only for near ties.
        struct Item {
            std::uint64_t head;
            int index;
        };
        std::vector<Item> items(m_entries.size());
        for (std::size_t i = 0; i < items.size(); ++i) items[i] = {Head(int(i)), int(i)};
        std::stable_sort(items.begin(), items.end(), [this](const Item& a, const Item& b) {
            return a.head != b.head ? a.head < b.head : Less(a.index, b.index);
        });
        std::vector<int> order(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) order[i] = items[i].index;
        return order;
    }

private:
    enum class Kind { Number, Text, Bytes };
    struct Key {
        Kind kind;
        bool ascending;
        std::size_t slot;
    };

    template <typename F>
    void AddNumber(bool ascending, F value) {
        std::vector<qint64>& v = m_numbers.emplace_back();
        v.reserve(m_entries.size());
        for (const Entry& e : m_entries) v.push_back(value(e));
        m_keys.push_back({Kind::Number, ascending, m_numbers.size() - 1});
    }
    // text(entry, index) is asked once per entry.
    template <typename F>
    void AddText(bool ascending, F text) {
        std::vector<QString> texts;
        texts.reserve(m_entries.size());
        std::size_t units = 0;
        for (std::size_t i = 0; i < m_entries.size(); ++i) {
            texts.push_back(text(m_entries[i], i));
            units += std::size_t(texts.back().size());
        }
        // At most 3 bytes for each UTF-16 unit, digit runs with their marker included.
        TextKeys& t = m_texts.emplace_back(m_entries.size(), 3 * units);
        for (const QString& s : texts) t.Add(s, m_cs);
        m_keys.push_back({Kind::Text, ascending, m_texts.size() - 1});
    }

    // Orders like Less as far as it goes: the folder rank in the top bit, the first key
    // below it, reversed when it descends.
    std::uint64_t Head(int i) const {
        std::size_t k = 0;
        std::uint64_t rank = 0;
        if (m_foldersFirst) rank = std::uint64_t(m_numbers[m_keys[k++].slot][i]) << 63;
        const Key& key = m_keys[k];
        std::uint64_t v = 0;
        switch (key.kind) {
            case Kind::Number:
                v = std::uint64_t(m_numbers[key.slot][i]) ^ (std::uint64_t(1) << 63);
                break;
            case Kind::Text:
                v = m_texts[key.slot].Head(i);
                break;
            case Kind::Bytes:
                break;
        }
        if (!key.ascending) v = ~v;
        return rank | v >> 1;
    }

    bool Less(int a, int b) const {
        for (const Key& k : m_keys) {
            int c = 0;
            switch (k.kind) {
                case Kind::Number: {
                    const auto& v = m_numbers[k.slot];
                    c = v[a] < v[b] ? -1 : v[a] > v[b] ? 1 : 0;
                    break;
                }
                case Kind::Text:
                    c = m_texts[k.slot].Compare(a, b);
                    break;
                case Kind::Bytes:
                    c = m_entries[a].name.compare(m_entries[b].name);
                    break;
            }
            if (c != 0) return k.ascending ? c < 0 : c > 0;
        }
        return false;
    }

    const std::vector<Entry>& m_entries;
    const bool m_cs;
    const bool m_foldersFirst;
    std::vector<Key> m_keys;
    std::vector<std::vector<qint64>> m_numbers;
    std::vector<TextKeys> m_texts;
};

}  // namespace

QByteArray NaturalKey(const QString& text, bool caseSensitive) {
    std::string out;
    AppendNaturalKey(out, text, caseSensitive);
    return QByteArray(out.data(), qsizetype(out.size()));
}

std::vector<int> SortOrder(const std::vector<Entry>& entries, const SortOptions& options) {
    return Sorter(entries, options).Order();
}

void SortEntries(std::vector<Entry>& entries, const SortOptions& options) {
    std::vector<int> order = SortOrder(entries, options);
    // In place, cycle by cycle: no second copy of a large listing.
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] < 0 || std::size_t(order[start]) == start) continue;
        Entry held = std::move(entries[start]);
        std::size_t to = start;
        for (;;) {
            const std::size_t from = std::size_t(order[to]);
            order[to] = -1;
            if (from == start) {
                entries[to] = std::move(held);
                break;
            }
            entries[to] = std::move(entries[from]);
            to = from;
        }
    }
}
