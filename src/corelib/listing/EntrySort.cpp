#include "corelib/listing/EntrySort.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

namespace {

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

void AppendNaturalKey(std::u16string& out, const QString& text, bool caseSensitive) {
    const QChar* s = text.constData();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        char16_t c = s[i].unicode();
        if (IsAsciiDigit(c)) {
            // '0' stands where the number was, so numbers still sort among the other
            // characters as digits do; then the count of significant digits, then
            // the digits: longer numbers are larger. Leading zeros do not count.
            qsizetype j = i;
            while (j < n && s[j].unicode() == u'0') ++j;
            qsizetype k = j;
            while (k < n && IsAsciiDigit(s[k].unicode())) ++k;
            out.push_back(u'0');
            out.push_back(char16_t(k - j));
            for (qsizetype d = j; d < k; ++d) out.push_back(s[d].unicode());
            i = k;
        } else if (c < 0x80) {
            if (!caseSensitive && c >= u'A' && c <= u'Z') c = char16_t(c + 32);
            out.push_back(c);
            ++i;
        } else {
            char32_t cp = c;
            qsizetype len = 1;
            if (QChar::isHighSurrogate(c) && i + 1 < n && s[i + 1].isLowSurrogate()) {
                cp = QChar::surrogateToUcs4(c, s[i + 1].unicode());
                len = 2;
            }
            if (!caseSensitive) cp = QChar::toCaseFolded(cp);
            if (QChar::requiresSurrogates(cp)) {
                out.push_back(QChar::highSurrogate(cp));
                out.push_back(QChar::lowSurrogate(cp));
            } else {
                out.push_back(char16_t(cp));
            }
            i += len;
        }
    }
}

// Text keys of all entries in one buffer, with the first four units packed into an
// integer so that most comparisons never look at the text.
class TextKeys {
public:
    explicit TextKeys(std::size_t n) {
        m_start.reserve(n + 1);
        m_prefix.reserve(n);
        m_start.push_back(0);
    }
    void Add(const QString& text, bool caseSensitive) {
        const std::size_t begin = m_data.size();
        AppendNaturalKey(m_data, text, caseSensitive);
        std::uint64_t prefix = 0;
        for (std::size_t i = 0; i < 4; ++i)
            prefix = prefix << 16 | (begin + i < m_data.size() ? m_data[begin + i] : 0u);
        m_prefix.push_back(prefix);
        m_start.push_back(m_data.size());
    }
    int Compare(int a, int b) const {
        if (m_prefix[a] != m_prefix[b]) return m_prefix[a] < m_prefix[b] ? -1 : 1;
        return View(a).compare(View(b));
    }

private:
    std::u16string_view View(int i) const {
        return std::u16string_view(m_data).substr(m_start[i], m_start[i + 1] - m_start[i]);
    }
    std::u16string m_data;
    std::vector<std::size_t> m_start;
    std::vector<std::uint64_t> m_prefix;
};

// The Type column's grouping before the suffix: folders, files, then each special kind.
qint64 TypeRank(EntryType t) {
    switch (t) {
    case EntryType::Dir:
    case EntryType::LinkToDir: return 0;
    case EntryType::Fifo: return 2;
    case EntryType::Socket: return 3;
    case EntryType::CharDevice: return 4;
    case EntryType::BlockDevice: return 5;
    default: return 1;
    }
}

class Sorter {
public:
    Sorter(const std::vector<Entry>& entries, const SortOptions& o) : m_entries(entries), m_cs(o.caseSensitive) {
        if (o.foldersFirst) AddNumber(true, [](const Entry& e) -> qint64 { return e.IsFolderLike() ? 0 : 1; });
        bool nameAscending = true;
        bool haveName = false;
        for (const SortKey& k : o.keys) {
            const bool up = k.ascending;
            switch (k.column) {
            case SortColumn::Name:
                if (haveName) break;
                haveName = true;
                nameAscending = up;
                AddText(up, [](const Entry& e) { return e.displayName; });
                break;
            case SortColumn::Size:
                // Folders have no size to show; they stay together below any file.
                AddNumber(up, [](const Entry& e) { return e.IsFolderLike() ? qint64(-1) : qint64(e.size); });
                break;
            case SortColumn::Type:
                AddNumber(up, [](const Entry& e) { return TypeRank(e.type); });
                AddText(up, [](const Entry& e) { return e.IsFolderLike() ? QString() : TypeSuffix(e.displayName); });
                break;
            case SortColumn::Modified: AddNumber(up, [](const Entry& e) { return e.mtimeNs; }); break;
            case SortColumn::Accessed: AddNumber(up, [](const Entry& e) { return e.atimeNs; }); break;
            case SortColumn::Created:
                AddNumber(up, [](const Entry& e) {
                    return e.hasBirthTime ? e.btimeNs : std::numeric_limits<qint64>::min();
                });
                break;
            case SortColumn::Attributes: AddNumber(up, [](const Entry& e) { return qint64(e.mode); }); break;
            case SortColumn::Owner:
                if (o.ownerName) {
                    QHash<quint32, QString> names;
                    AddText(up, [&](const Entry& e) {
                        auto it = names.find(e.uid);
                        if (it == names.end()) it = names.insert(e.uid, o.ownerName(e.uid));
                        return *it;
                    });
                } else {
                    AddNumber(up, [](const Entry& e) { return qint64(e.uid); });
                }
                break;
            case SortColumn::LinkTarget:
                AddText(up, [](const Entry& e) { return QFile::decodeName(e.linkTarget); });
                break;
            }
        }
        if (!haveName) AddText(true, [](const Entry& e) { return e.displayName; });
        m_keys.push_back({Kind::Bytes, nameAscending, 0});
    }

    std::vector<int> Order() const {
        std::vector<int> order(m_entries.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = int(i);
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) { return Less(a, b); });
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
    template <typename F>
    void AddText(bool ascending, F text) {
        TextKeys& t = m_texts.emplace_back(m_entries.size());
        for (const Entry& e : m_entries) t.Add(text(e), m_cs);
        m_keys.push_back({Kind::Text, ascending, m_texts.size() - 1});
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
            case Kind::Text: c = m_texts[k.slot].Compare(a, b); break;
            case Kind::Bytes: c = m_entries[a].name.compare(m_entries[b].name); break;
            }
            if (c != 0) return k.ascending ? c < 0 : c > 0;
        }
        return false;
    }

    const std::vector<Entry>& m_entries;
    const bool m_cs;
    std::vector<Key> m_keys;
    std::vector<std::vector<qint64>> m_numbers;
    std::vector<TextKeys> m_texts;
};

}  // namespace

std::u16string NaturalKey(const QString& text, bool caseSensitive) {
    std::u16string out;
    AppendNaturalKey(out, text, caseSensitive);
    return out;
}

QString TypeSuffix(const QString& displayName) {
    const qsizetype dot = displayName.lastIndexOf(u'.');
    if (dot <= 0) return {};
    return displayName.mid(dot + 1);
}

std::vector<int> SortOrder(const std::vector<Entry>& entries, const SortOptions& options) {
    return Sorter(entries, options).Order();
}

void SortEntries(std::vector<Entry>& entries, const SortOptions& options) {
    const std::vector<int> order = SortOrder(entries, options);
    std::vector<Entry> sorted;
    sorted.reserve(entries.size());
    for (int i : order) sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}
