#pragma once

#include <algorithm>
#include <cstddef>
#include <list>

// An ordered list of pointers (not owned) with stable positions: a position stays
// valid while other elements are added or removed.
template <typename T>
class KvList {
public:
    using Position = typename std::list<T*>::iterator;
    using ConstPosition = typename std::list<T*>::const_iterator;

    Position AddHead(T* p) {
        m_items.push_front(p);
        return m_items.begin();
    }
    Position AddTail(T* p) {
        m_items.push_back(p);
        return std::prev(m_items.end());
    }
    Position InsertBefore(Position pos, T* p) { return m_items.insert(pos, p); }
    Position InsertAfter(Position pos, T* p) { return m_items.insert(std::next(pos), p); }

    Position Find(const T* p) { return std::find(m_items.begin(), m_items.end(), p); }
    ConstPosition Find(const T* p) const { return std::find(m_items.begin(), m_items.end(), p); }
    bool Contains(const T* p) const { return Find(p) != m_items.end(); }
    // Position of the index-th element, or End().
    Position FindIndex(std::size_t index) {
        if (index >= m_items.size()) return m_items.end();
        return std::next(m_items.begin(), static_cast<std::ptrdiff_t>(index));
    }

    // Removes the element at pos; returns the position after it.
    Position RemoveAt(Position pos) { return m_items.erase(pos); }
    bool Remove(const T* p) {
        auto it = Find(p);
        if (it == m_items.end()) return false;
        m_items.erase(it);
        return true;
    }
    T* RemoveHead() {
        if (m_items.empty()) return nullptr;
        T* p = m_items.front();
        m_items.pop_front();
        return p;
    }
    T* RemoveTail() {
        if (m_items.empty()) return nullptr;
        T* p = m_items.back();
        m_items.pop_back();
        return p;
    }
    void RemoveAll() { m_items.clear(); }
    // Moves an element to the front (most recent first lists).
    void MoveToHead(Position pos) { m_items.splice(m_items.begin(), m_items, pos); }

    T* GetHead() const { return m_items.empty() ? nullptr : m_items.front(); }
    T* GetTail() const { return m_items.empty() ? nullptr : m_items.back(); }
    std::size_t GetCount() const { return m_items.size(); }
    bool IsEmpty() const { return m_items.empty(); }

    Position Begin() { return m_items.begin(); }
    Position End() { return m_items.end(); }
    auto begin() { return m_items.begin(); }
    auto end() { return m_items.end(); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::list<T*> m_items;
};
