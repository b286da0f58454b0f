#pragma once

#include "corelib/PIDL.h"

#include <functional>
#include <optional>
#include <vector>

// A panel's two histories: the back/forward list (at most limit + 1 entries) and the
// visited-folders list (at most limit entries), each with a current position.
class PanelHistory {
public:
    explicit PanelHistory(int limit = 20) : m_limit(std::max(1, limit)) {}

    int Limit() const { return m_limit; }
    // A lower limit trims the visited list around its current entry.
    void SetLimit(int limit);

    // Records that the panel now shows folder. Returns the child of folder to select
    // (an entry of the visited list that lies inside it) when one is found and no name
    // was pending.
    std::optional<PIDL> RecordVisit(const PIDL& folder, bool addToBackForward, bool selectionPending);

    const std::vector<PIDL>& BackForward() const { return m_back; }
    int BackForwardPos() const { return m_backPos; }
    bool CanPrevious() const { return m_backPos > 0 && m_backPos < int(m_back.size()); }
    bool CanNext() const { return m_backPos >= 0 && m_backPos + 1 < int(m_back.size()); }
    // Moves the back/forward position and returns the entry now current.
    std::optional<PIDL> Step(int delta);
    bool SetBackForwardPos(int pos);
    // Another back/forward list (a tab's): a position outside it is mended.
    void SetBackForward(std::vector<PIDL> list, int pos);

    const std::vector<PIDL>& Visited() const { return m_visited; }
    int VisitedPos() const { return m_visitedPos; }
    bool SetVisitedPos(int pos);
    void RemoveVisited(int index);

    // Cuts both lists down to their current entries.
    void Clear();
    bool CanClear() const { return !(m_back.size() == 1 && m_visited.size() == 1); }

    // A loaded list: positions outside it are mended, oversized lists trimmed.
    void SetVisited(std::vector<PIDL> list, int pos);

private:
    void TrimVisited();

    int m_limit;
    std::vector<PIDL> m_back;
    int m_backPos = -1;
    std::vector<PIDL> m_visited;
    int m_visitedPos = -1;
};
