#pragma once

#include <QtGlobal>

#include <vector>

// Heights of the items of a long list with their running sums (a Fenwick tree): the
// top of any item, the item at any offset and a change of one height all take
// O(log n), so a list of a million items pages and scrolls without walking it.
class HeightTree {
public:
    int Size() const { return int(m_values.size()); }
    qint64 Total() const { return m_total; }
    int Get(int i) const { return m_values[size_t(i)]; }

    void Clear() {
        m_values.clear();
        m_tree.assign(1, 0);
        m_total = 0;
    }

    // Builds the tree in O(n).
    void Assign(std::vector<int> values) {
        m_values = std::move(values);
        const size_t n = m_values.size();
        m_tree.assign(n + 1, 0);
        m_total = 0;
        for (size_t i = 1; i <= n; ++i) {
            m_tree[i] += m_values[i - 1];
            m_total += m_values[i - 1];
            const size_t parent = i + (i & (~i + 1));
            if (parent <= n) m_tree[parent] += m_tree[i];
        }
    }

    void PushBack(int h) {
        const size_t i = m_values.size() + 1;  // 1-based slot of the new value
        m_values.push_back(h);
        // The slot covers (i - lowbit(i), i]: the new value plus the values before it.
        const size_t low = i & (~i + 1);
        m_tree.push_back(h + Prefix(int(i - 1)) - Prefix(int(i - low)));
        m_total += h;
    }

    void Set(int index, int h) {
        const qint64 delta = qint64(h) - m_values[size_t(index)];
        if (delta == 0) return;
        m_values[size_t(index)] = h;
        m_total += delta;
        for (size_t i = size_t(index) + 1; i < m_tree.size(); i += i & (~i + 1))
            m_tree[i] += delta;
    }

    // Sum of the heights of items [0, count).
    qint64 Prefix(int count) const {
        qint64 sum = 0;
        for (size_t i = size_t(count); i > 0; i -= i & (~i + 1)) sum += m_tree[i];
        return sum;
    }

    // The item whose span [top, top + height) holds the offset y; items of height 0 are
    // never returned. Size() when y is at or beyond the total, 0 for a negative y.
    int Find(qint64 y) const {
        if (y < 0) return m_values.empty() ? Size() : 0;
        size_t pos = 0;
        size_t step = 1;
        while (step * 2 < m_tree.size()) step *= 2;
        for (; step > 0; step /= 2) {
            if (pos + step < m_tree.size() && m_tree[pos + step] <= y) {
                pos += step;
                y -= m_tree[pos];
            }
        }
        return int(pos);
    }

private:
    std::vector<int> m_values;
    std::vector<qint64> m_tree{0};
    qint64 m_total = 0;
};
