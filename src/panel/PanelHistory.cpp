/*
 * Keeps a panel's two navigation histories as vectors of PIDL, each with an int position where -1
 * means no current entry. RecordVisit is the only method that adds entries: it appends to
 * back/forward, cutting off the forward part, and places the folder right after the current
 * visited entry while removing one older copy. Then it walks back through the visited list for a
 * child of the new folder to select. The other methods load, trim, step, reposition or cut the
 * lists, keeping positions within range.
 */
#include "panel/PanelHistory.h"

#include <algorithm>

void PanelHistory::SetLimit(int limit) {
    // Limits below 1 become 1, so back/forward keeps at least two entries and visited at least
    // one.
    m_limit = std::max(1, limit);
    TrimVisited();
    // The back/forward list keeps the newest entries.
    while (int(m_back.size()) > m_limit + 1) {
        m_back.erase(m_back.begin());
        m_backPos = std::max(0, m_backPos - 1);
    }
}

void PanelHistory::TrimVisited() {
    const int size = int(m_visited.size());
    if (size <= m_limit) return;
    int excess = size - m_limit;
    // A window around the current entry: so many from the head, the rest from the tail.
    const int pos = std::clamp(m_visitedPos, 0, size - 1);
    // The current entry keeps limit - limit/2 - 1 entries before it when possible; e.g. limit 4,
    // seven entries, position 5: excess 3 and fromHead 3, so three leave the head and the position
    // becomes 2.
    const int fromHead = std::clamp(pos - (m_limit - m_limit / 2) + 1, 0, excess);
    m_visited.erase(m_visited.begin(), m_visited.begin() + fromHead);
    m_visitedPos = pos - fromHead;
    excess -= fromHead;
    m_visited.erase(m_visited.end() - excess, m_visited.end());
    m_visitedPos = std::clamp(m_visitedPos, 0, int(m_visited.size()) - 1);
}

void PanelHistory::SetBackForward(std::vector<PIDL> list, int pos) {
    m_back = std::move(list);
    // As in SetLimit the front goes first, but here the position may go negative and is clamped
    // back to 0 below.
    while (int(m_back.size()) > m_limit + 1) {
        m_back.erase(m_back.begin());
        --pos;
    }
    m_backPos = m_back.empty() ? -1 : std::clamp(pos, 0, int(m_back.size()) - 1);
}

void PanelHistory::SetVisited(std::vector<PIDL> list, int pos) {
    m_visited = std::move(list);
    m_visitedPos = m_visited.empty() ? -1 : std::clamp(pos, 0, int(m_visited.size()) - 1);
    // Trimming comes after the position is mended, so the window is built around the mended
    // position.
    TrimVisited();
}

std::optional<PIDL> PanelHistory::RecordVisit(const PIDL& folder, bool addToBackForward, bool selectionPending) {
    // Back/forward: a new folder cuts off what lay ahead.
    if (addToBackForward && !(m_backPos >= 0 && m_backPos < int(m_back.size()) && m_back[size_t(m_backPos)] == folder)) {
        // E.g. A B C at position 0, visiting D gives A D at position 1.
        if (m_backPos + 1 < int(m_back.size())) m_back.erase(m_back.begin() + (m_backPos + 1), m_back.end());
        m_back.push_back(folder);
        m_backPos = int(m_back.size()) - 1;
        // The newest entry is current, so dropping the oldest still leaves the position valid.
        while (int(m_back.size()) > m_limit + 1) {
            m_back.erase(m_back.begin());
            --m_backPos;
        }
    }

    // Visited folders.
    if (m_visitedPos < 0 || m_visitedPos >= int(m_visited.size()))
        m_visitedPos = m_visited.empty() ? -1 : int(m_visited.size()) - 1;
    // wasHere (empty list or folder already current) sets the direction of the selection search
    // below.
    const bool wasHere = m_visited.empty() || m_visited[size_t(m_visitedPos)] == folder;
    if (m_visited.empty()) {
        m_visited.push_back(folder);
        m_visitedPos = 0;
    } else if (m_visited[size_t(m_visitedPos)] != folder) {
        const int next = m_visitedPos + 1;
        if (next == int(m_visited.size())) {
            m_visited.push_back(folder);
        } else if (m_visited[size_t(next)] != folder) {
            m_visited.insert(m_visited.begin() + next, folder);
        }
        m_visitedPos = next;
    }
    // The first other copy of folder is removed, and the position moves down if that copy lay
    // before it; e.g. B C current at 1, visiting B gives B C B, then C B at 1.
    for (int i = 0; i < int(m_visited.size()); ++i) {
        if (i != m_visitedPos && m_visited[size_t(i)] == folder) {
            m_visited.erase(m_visited.begin() + i);
            if (i < m_visitedPos) --m_visitedPos;
            break;
        }
    }
    // Loads and SetLimit keep the list within the limit, so at most one entry is over here: it
    // leaves the tail when the position is in the first half, otherwise the head.
    if (int(m_visited.size()) > m_limit) {
        if (m_visitedPos < m_limit / 2) {
            m_visited.pop_back();
        } else {
            m_visited.erase(m_visited.begin());
            --m_visitedPos;
        }
    }

    // The child to select: the folder one came from, found by walking back through
    // the visited list.
    if (selectionPending) return std::nullopt;
    // The search starts one past the current entry when folder was already current, otherwise one
    // before it, and walks backward with wraparound; e.g. visiting /a after /a/b/c returns /a/b.
    const int size = int(m_visited.size());
    int start = wasHere ? m_visitedPos + 1 : m_visitedPos - 1;
    if (start < 0 || start >= size) start = size - 1;
    int i = start;
    for (int steps = 0; steps <= size; ++steps) {
        // The walk stops on reaching the current entry again, except on the first step when it
        // starts there.
        if (i == m_visitedPos && (steps > 0 || start != m_visitedPos)) break;
        const PIDL& entry = m_visited[size_t(i)];
        if (folder.IsParentOf(entry, false) && entry.Size() > folder.Size())
            return folder.Append(entry.Ids()[folder.Size()]);
        i = i == 0 ? size - 1 : i - 1;
    }
    return std::nullopt;
}

std::optional<PIDL> PanelHistory::Step(int delta) {
    const int to = m_backPos + delta;
    // An empty list or an out-of-range target leaves the position unchanged.
    if (m_backPos < 0 || to < 0 || to >= int(m_back.size())) return std::nullopt;
    m_backPos = to;
    return m_back[size_t(to)];
}

bool PanelHistory::SetBackForwardPos(int pos) {
    if (pos < 0 || pos >= int(m_back.size())) return false;
    m_backPos = pos;
    return true;
}

bool PanelHistory::SetVisitedPos(int pos) {
    if (pos < 0 || pos >= int(m_visited.size())) return false;
    m_visitedPos = pos;
    return true;
}

void PanelHistory::RemoveVisited(int index) {
    if (index < 0 || index >= int(m_visited.size())) return;
    m_visited.erase(m_visited.begin() + index);
    // Removing an entry before the position, or the last entry while it is current, moves the
    // position down one; removing the only entry leaves -1.
    if (index < m_visitedPos || m_visitedPos >= int(m_visited.size())) --m_visitedPos;
}

void PanelHistory::Clear() {
    // A list without a valid position is left as it is.
    if (m_backPos >= 0 && m_backPos < int(m_back.size())) {
        m_back = {m_back[size_t(m_backPos)]};
        m_backPos = 0;
    }
    if (m_visitedPos >= 0 && m_visitedPos < int(m_visited.size())) {
        m_visited = {m_visited[size_t(m_visitedPos)]};
        m_visitedPos = 0;
    }
}
