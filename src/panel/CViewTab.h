#pragma once

#include "corelib/PIDL.h"

#include <QByteArray>
#include <QString>
#include <QTabBar>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The short text of a tab: the last part of a folder's display text, cut to fewer than
// 20 characters ("..." after at most 16), never inside a character.
QString TabTitle(const QString& displayText);
// A tab's tooltip: the whole display text, at most 79 characters.
QString TabTip(const QString& displayText);

// What a panel keeps of a tab while another tab is shown; the panel's own business.
struct TabKeep {
    virtual ~TabKeep() = default;
};

struct TabItem {
    quint64 id = 0;  // unique in its list, for callers that must find a tab again later
    PIDL folder;
    QString text;   // the folder's whole display text
    QString title;  // what the row shows
    QByteArray remembered;  // the item focused when the panel last left this tab
    std::shared_ptr<TabKeep> keep;
};

// What the tabs need from their panel.
class TabHost {
public:
    virtual ~TabHost() = default;
    // The current tab is left: the panel puts its folder, focused item and whatever it
    // keeps per tab into it.
    virtual void LeaveTab(TabItem& tab) = 0;
    // Shows a tab; false when its folder could not be shown (the panel shows another).
    virtual bool EnterTab(TabItem& tab) = 0;
    virtual QString TabText(const PIDL& folder) const = 0;
    // The name of the item focused in the panel's view (empty: none).
    virtual QByteArray FocusedName() const = 0;
};

// The tabs of one panel: their order, which one is current, and the rules of every
// tab operation. No widgets: the row mirrors it.
class TabList {
public:
    static constexpr int kMaxTabs = 1000;  // a stored list never makes more

    explicit TabList(TabHost* host) : m_host(host) {}

    int Count() const { return int(m_tabs.size()); }
    // -1 while no tab is current (before the first folder is shown, or after the
    // current tab was removed).
    int Current() const { return m_current; }
    const TabItem& At(int i) const { return m_tabs[size_t(i)]; }
    int IndexOf(quint64 id) const;
    std::vector<PIDL> Folders() const;

    // Appends (at < 0) or inserts a tab; returns its index.
    int Insert(const PIDL& folder, const QByteArray& remembered = {}, int at = -1);
    void Update(int i, const PIDL& folder, const std::optional<QByteArray>& remembered = std::nullopt);
    // The panel now shows folder: the current tab gets it. With no current tab, the tab
    // that already holds it becomes current, or a new one is added for it.
    void FolderShown(const PIDL& folder);

    // Leaves the current tab (when there is one) and shows tab i.
    bool Switch(int i);
    // Refused below two tabs. A removed current tab hands over to the tab that takes
    // its place, or to the new last one.
    bool Close(int i);
    void CloseOthers(int keep);
    // Exchanges tab i with its neighbour (delta -1 or +1); the moved tab stays current
    // when it was.
    bool Move(int i, int delta);
    // A tab dragged from one place to another.
    void MoveTo(int from, int to);
    // A copy of tab i at the end, shown.
    bool Duplicate(int i);
    // Appends a tab for folder and shows it; when it cannot be shown the tab goes again
    // and the previous tab is shown.
    bool OpenNew(const PIDL& folder);
    // Takes back a new tab whose folder turned out to be unreadable: the tab goes and
    // the tab that was current before it is shown again.
    bool Rollback(quint64 newTab, quint64 previousTab);
    // Removes a tab without showing another; the current index follows.
    void RemoveAt(int i);
    void RemoveAll();
    // A stored list: at most kMaxTabs; current -1 or out of range selects nothing.
    void Load(std::vector<PIDL> folders, int current);
    void SetCurrent(int i) { m_current = (i >= 0 && i < Count()) ? i : -1; }

    static int Next(int current, int count) { return current < count - 1 ? current + 1 : 0; }
    static int Previous(int current, int count) { return current >= 1 ? current - 1 : count - 1; }
    static bool RowVisible(bool disabled, bool alwaysShow, int count) {
        return !disabled && (alwaysShow || count >= 2);
    }

private:
    void SetFolder(TabItem& tab, const PIDL& folder);

    TabHost* m_host;
    std::vector<TabItem> m_tabs;
    int m_current = -1;
    quint64 m_nextId = 1;
};

// The row of tabs above a panel's view.
class CViewTab : public QTabBar {
    Q_OBJECT
public:
    explicit CViewTab(QWidget* parent = nullptr);

    // Makes the row show the list: its titles, in its order, its current tab selected.
    // Selecting here starts no tab switch.
    void Mirror(const TabList& tabs);
    void SetTipSource(std::function<QString(int)> tip) { m_tip = std::move(tip); }

Q_SIGNALS:
    void closeRequested(int index);      // middle click on a tab
    void newTabRequested();              // double click beside the tabs
    void menuRequested(int index, const QPoint& globalPos);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::function<QString(int)> m_tip;
    int m_middlePressed = -1;
};
