#pragma once

#include "corelib/DrawHTML.h"
#include "tools/HeightTree.h"

#include <QAbstractScrollArea>
#include <QRect>

#include <functional>
#include <unordered_map>
#include <vector>

// One item of the list; its id is its index.
struct HTMLLIST_ITEM {
    int id = 0;
    int height = 0;
    QString text;                 // mark-up
    void* data = nullptr;         // the caller's, not owned
    QRect rect;                   // where it was last painted (viewport coordinates)
    bool visible = true;
    bool fixedHeight = false;
    bool exact = false;           // height measured at the current text width
    int lineBreaks = 0;           // "<br" in the text, for the estimate
    html::DrawHTMLLinks links;    // relative to the text's origin, as last painted
};

// A list of mark-up texts of varying heights (the result list of the searches). Only
// the items on screen are laid out and painted; the others keep an estimated height
// until they are shown, and positions come from a tree of running sums, so a list of
// a million items scrolls, pages and resizes without walking it.
// The parent hears of events through notify() with the codes below and of link clicks
// through command(base id + link number).
class CHTMLListCtrl : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum NotifyCode {
        kNotifyCurrentChanged = 1,
        kNotifyLButtonDown = 2,
        kNotifyLButtonUp = 3,
        kNotifyDoubleClick = 4,
        kNotifyRButtonDown = 6,
        kNotifyRButtonUp = 7,
        kNotifyDeleteItem = 8,
    };
    enum StyleFlag { kStyleSeparators = 2 };

    static constexpr int kMarginTop = 5;
    static constexpr int kMarginBottom = 5;
    static constexpr int kMarginLeft = 5;
    static constexpr int kScrollStep = 50;   // scroll bar lines and pages
    static constexpr int kWheelStep = 40;    // one notch of the wheel

    explicit CHTMLListCtrl(int id, QWidget* parent = nullptr, const QFont& font = QFont());
    ~CHTMLListCtrl() override;

    int BaseId() const { return m_draw.BaseId(); }
    int Count() const { return int(m_items.size()); }

    // Appends an item and returns its index. fixedHeight 0 measures the text.
    int InsertItem(const QString& markup, int fixedHeight = 0, bool visible = true);
    void SetItemData(int index, void* data);
    void* GetItemData(int index) const;
    const HTMLLIST_ITEM& Item(int index) const { return m_items[size_t(index)]; }

    int GetCurrentItem() const { return m_current; }
    // Makes the item current, scrolls it into view and tells the parent.
    void SelectItem(int index);
    void EnsureVisible(int index);

    // Announces every item (kNotifyDeleteItem) and then empties the list.
    void DeleteAllItems();
    // Lays every item out again for the present width.
    void Relayout();
    void SetStyle(int flags);
    int Style() const { return m_style; }

    // Calls fn for each item in order until it returns false; fn may change an item's
    // visibility, data and text. The list is laid out again afterwards.
    void Walk(const std::function<bool(HTMLLIST_ITEM&)>& fn);
    void SetItemVisible(int index, bool visible);

    // The item's height, measured now if it was only estimated.
    int ItemHeight(int index);
    // The item's place in viewport coordinates (a hidden item has no height).
    QRect ItemRect(int index);
    // The visible item at a point of the viewport, -1 for none.
    int ItemAt(QPoint pt) const;
    int ScrollPos() const;
    qint64 ScrollRange() const { return m_heights.Total(); }
    int TextWidth() const;

Q_SIGNALS:
    void notify(int code, int index, void* data);
    void command(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    struct Laid {
        html::Doc doc;
        html::Layout layout;
    };

    const Laid& LaidOut(int index);
    void MakeExact(int index);
    int Estimate(const HTMLLIST_ITEM& item) const;
    void UpdateScrollBar();
    void SetScrollPos(qint64 pos);
    void SetCurrent(int index, bool notifyParent);
    void Notify(int code, int index);
    int NextVisible(int from, int step) const;
    int FirstVisible() const { return NextVisible(-1, 1); }
    int LastVisible() const { return NextVisible(Count(), -1); }
    void PageBy(int direction);
    void UpdateHover(QPoint pt);
    const html::LinkArea* LinkAt(QPoint pt, int* item = nullptr);
    void CopyCurrent();
    void ActivateFirstLink();

    html::DrawHTMLTools m_tools;
    html::DrawHTML m_draw;
    std::vector<HTMLLIST_ITEM> m_items;
    HeightTree m_heights;          // visible items' heights, 0 for hidden ones
    std::unordered_map<int, Laid> m_laid;  // layouts of items painted lately
    int m_layoutWidth = -1;
    int m_current = -1;
    int m_style = 0;
    int m_hoverItem = -1;
    int m_hoverSeq = html::kNoLink;
    int m_pressedItem = -1;
    bool m_barPending = false;  // the scroll bar's range waits for the end of a burst
};
