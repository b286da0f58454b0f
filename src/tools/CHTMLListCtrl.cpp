/*
 * Shows a scrolling list of mark-up items whose heights are kept in a tree of running sums. Each
 * item starts with a height estimated from its text length and line breaks. MakeExact measures it
 * only when it reaches the screen or must be scrolled to. LaidOut parses and lays out items on
 * demand and caches the result per index in m_laid; the cache is dropped whenever the text width
 * changes and trimmed to the painted items after a paint. The scroll range follows
 * m_heights.Total(); during bursts of insertions its update waits for a queued call, so
 * SetScrollPos and PageBy apply a pending update first.
 */
#include "tools/CHTMLListCtrl.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <cmath>

namespace {

// Background of the current item; every other item and the empty area use kBack.
const QColor kCurrentBack(0xF0, 0xF0, 0xF0);
const QColor kBack(0xFF, 0xFF, 0xFF);
const QColor kSeparator(0xC8, 0xC8, 0xC8);

// Painted layouts kept beyond the ones on screen before the cache is trimmed.
constexpr size_t kLaidCacheLimit = 512;

}  // namespace

// m_draw gets a pointer to m_tools, which is declared before it in the class and so is already
// built.
CHTMLListCtrl::CHTMLListCtrl(int id, QWidget* parent, const QFont& font)
    : QAbstractScrollArea(parent), m_tools(font), m_draw(id, &m_tools) {
    setObjectName(QStringLiteral("HTMLListCtrl"));
    setFocusPolicy(Qt::StrongFocus);
    // With the bar always shown, the viewport width, and with it TextWidth, does not change when
    // the list starts or stops overflowing.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tracking delivers mouseMoveEvent without a button held, which the link hover needs.
    viewport()->setMouseTracking(true);
    // paintEvent fills the whole dirty rectangle itself.
    viewport()->setAutoFillBackground(false);
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(kScrollStep);
    // The page step sizes the thumb; a click in the trough moves by a fixed step.
    connect(bar, &QScrollBar::actionTriggered, this, [this, bar](int action) {
        // actionTriggered comes before the slider applies the action, so setting the position here
        // replaces the page move: at value 100, a click below the thumb lands at 150 whatever the
        // page size.
        if (action == QAbstractSlider::SliderPageStepAdd)
            bar->setSliderPosition(std::min(bar->maximum(), bar->value() + kScrollStep));
        else if (action == QAbstractSlider::SliderPageStepSub)
            bar->setSliderPosition(std::max(bar->minimum(), bar->value() - kScrollStep));
    });
    // Starts the height tree empty, in step with m_items.
    m_heights.Clear();
}

CHTMLListCtrl::~CHTMLListCtrl() = default;

// Viewport width less the margin on each side, never below 1, so Estimate and the layout never
// work with a zero width; 400 px gives 390.
int CHTMLListCtrl::TextWidth() const {
    return std::max(1, viewport()->width() - 2 * kMarginLeft);
}

// With TextWidth 390 and an average character 6.5 px wide, perLine is 60. A 150-character text
// gives ceil(2.5) = 3 wrapped lines, which beats 1 + one break = 2. With a 16 px line this gives 5
// + 48 + 5 = 58. Tags count as characters, too.
int CHTMLListCtrl::Estimate(const HTMLLIST_ITEM& item) const {
    // One line per line break, more where the text looks too long for one line; the
    // item is measured when it comes into view.
    const qreal perLine = TextWidth() / std::max<qreal>(1, m_tools.AverageCharWidth());
    const int wrapped = int(std::ceil(item.text.size() / std::max<qreal>(1, perLine)));
    const int lines = std::max(1 + item.lineBreaks, wrapped);
    return kMarginTop + int(std::ceil(lines * m_tools.LineHeight())) + kMarginBottom;
}

// The returned reference stays valid until its entry is erased or the map is cleared or swapped;
// rehashing an unordered_map keeps references.
const CHTMLListCtrl::Laid& CHTMLListCtrl::LaidOut(int index) {
    // Every cached layout was wrapped at the old width, so a width change empties the cache before
    // any lookup.
    if (m_layoutWidth != TextWidth()) {
        m_laid.clear();
        m_layoutWidth = TextWidth();
    }
    auto it = m_laid.find(index);
    if (it == m_laid.end()) {
        Laid laid;
        laid.doc = html::Parse(m_items[size_t(index)].text);
        laid.layout = m_draw.LayOut(laid.doc, TextWidth());
        it = m_laid.emplace(index, std::move(laid)).first;
    }
    return it->second;
}

// Replaces the estimate with the laid-out height plus margins, once per width; fixed-height items
// keep their size. A hidden item gets its height stored only on the item, because the tree holds 0
// for it; SetItemVisible copies the height in when the item is shown.
void CHTMLListCtrl::MakeExact(int index) {
    HTMLLIST_ITEM& item = m_items[size_t(index)];
    if (item.fixedHeight || item.exact) return;
    const Laid& laid = LaidOut(index);
    item.height = kMarginTop + int(std::ceil(laid.layout.height)) + kMarginBottom;
    item.exact = true;
    if (item.visible) m_heights.Set(index, item.height);
}

int CHTMLListCtrl::InsertItem(const QString& markup, int fixedHeight, bool visible) {
    HTMLLIST_ITEM item;
    item.id = Count();
    item.text = markup;
    // Each explicit break adds a line to the estimate; any tag beginning "<br", such as "<br/>",
    // is counted.
    item.lineBreaks = int(markup.count(u"<br"));
    item.visible = visible;
    item.fixedHeight = fixedHeight > 0;
    item.height = item.fixedHeight ? fixedHeight : Estimate(item);
    m_items.push_back(std::move(item));
    const int index = Count() - 1;
    // A hidden item takes 0 in the tree, so the offsets of later items pass over it.
    m_heights.PushBack(visible ? m_items.back().height : 0);
    if (visible) {
        // Only the first item, or one whose top lies above the bottom of the view, is measured
        // now. With scroll 0 and a view 500 high, an item at 480 is measured and one at 520 is
        // not.
        const int pos = ScrollPos();
        const qint64 top = m_heights.Prefix(index);
        if (index == 0 || top < pos + viewport()->height()) {
            MakeExact(index);
            viewport()->update();
        }
        // Items come in bursts: the scroll bar follows once per burst.
        if (!m_barPending) {
            m_barPending = true;
            // The flag is checked again in the queued call because SetScrollPos, PageBy or
            // EnsureVisible may already have renewed the range and cleared it.
            QMetaObject::invokeMethod(this, [this] { if (m_barPending) UpdateScrollBar(); },
                                      Qt::QueuedConnection);
        }
    }
    return index;
}

void CHTMLListCtrl::SetItemData(int index, void* data) {
    // Indexes out of range are ignored.
    if (index >= 0 && index < Count()) m_items[size_t(index)].data = data;
}

void* CHTMLListCtrl::GetItemData(int index) const {
    // Out-of-range indexes, -1 among them, give null, so Notify can report "no item".
    return index >= 0 && index < Count() ? m_items[size_t(index)].data : nullptr;
}

int CHTMLListCtrl::ScrollPos() const { return verticalScrollBar()->value(); }

// Clears the pending flag, since the range is now current.
void CHTMLListCtrl::UpdateScrollBar() {
    m_barPending = false;
    QScrollBar* bar = verticalScrollBar();
    const int page = viewport()->height();
    const qint64 total = m_heights.Total();
    bar->setPageStep(std::max(1, page));
    // The range is the total height less one page, clamped to int because the tree total is
    // 64-bit. A total of 2000 with a page of 500 gives 0..1500; a list shorter than the view gives
    // 0..0.
    bar->setRange(0, int(std::clamp<qint64>(total - page, 0, INT_MAX)));
}

void CHTMLListCtrl::SetScrollPos(qint64 pos) {
    // Without this, the value would be clamped to the maximum of a stale range.
    if (m_barPending) UpdateScrollBar();
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(int(std::clamp<qint64>(pos, bar->minimum(), bar->maximum())));
}

// Nothing is shifted by pixels: paintEvent reads the scroll value and repaints the whole view.
void CHTMLListCtrl::scrollContentsBy(int, int) {
    viewport()->update();
}

int CHTMLListCtrl::ItemHeight(int index) {
    // Measuring may change this item's height and so the offsets of all later items.
    MakeExact(index);
    return m_items[size_t(index)].height;
}

QRect CHTMLListCtrl::ItemRect(int index) {
    MakeExact(index);
    const HTMLLIST_ITEM& item = m_items[size_t(index)];
    // The item's top is the sum of the heights before it less the scroll offset; it may be
    // negative or below the view.
    const qint64 top = m_heights.Prefix(index) - ScrollPos();
    return QRect(0, int(top), viewport()->width(), item.visible ? item.height : 0);
}

int CHTMLListCtrl::ItemAt(QPoint pt) const {
    if (pt.y() < 0 || pt.y() >= viewport()->height()) return -1;
    // A result at or past Count() means the point lies below the last item.
    const int i = m_heights.Find(qint64(ScrollPos()) + pt.y());
    return i < Count() ? i : -1;
}

void CHTMLListCtrl::EnsureVisible(int index) {
    if (index < 0 || index >= Count() || !m_items[size_t(index)].visible) return;
    MakeExact(index);
    // The range is renewed here because the measurement above, or a pending burst, may have
    // changed the total.
    UpdateScrollBar();
    const qint64 top = m_heights.Prefix(index);
    const qint64 bottom = top + m_items[size_t(index)].height;
    const int pos = ScrollPos();
    const int page = viewport()->height();
    // Above the view, the item's top is aligned with the view's top; below it, its bottom is
    // aligned with the view's bottom. At pos 0 with a page of 500, an item spanning 900..960
    // scrolls to 460.
    if (top < pos) {
        SetScrollPos(top);
    } else if (bottom > pos + page) {
        // The items that will share the page above it are measured first, so that
        // their heights do not change (and push the item off) once they are painted.
        qint64 above = 0;
        for (int i = index - 1; i >= 0 && above < page; --i) {
            MakeExact(i);
            above += m_heights.Get(i);
        }
        // Measuring the items above may have changed the total, so the range is renewed before
        // scrolling.
        UpdateScrollBar();
        SetScrollPos(m_heights.Prefix(index) + m_items[size_t(index)].height - page);
    }
}

void CHTMLListCtrl::Notify(int code, int index) {
    Q_EMIT notify(code, index, GetItemData(index));
}

void CHTMLListCtrl::SetCurrent(int index, bool notifyParent) {
    // -1 clears the current item; EnsureVisible ignores -1 and hidden items.
    if (index < -1 || index >= Count()) return;
    const bool changed = index != m_current;
    m_current = index;
    EnsureVisible(index);
    viewport()->update();
    if (changed && notifyParent) Notify(kNotifyCurrentChanged, index);
}

void CHTMLListCtrl::SelectItem(int index) {
    SetCurrent(index, true);
}

void CHTMLListCtrl::DeleteAllItems() {
    // Taken out first, so that a parent answering the announcement sees an empty list.
    std::vector<HTMLLIST_ITEM> items;
    items.swap(m_items);
    m_heights.Clear();
    m_laid.clear();
    m_current = -1;
    m_hoverItem = -1;
    m_hoverSeq = html::kNoLink;
    m_pressedItem = -1;
    // With the tree empty, the range becomes 0..0.
    UpdateScrollBar();
    // Hands back each item's data pointer with the index it had.
    for (size_t i = 0; i < items.size(); ++i)
        Q_EMIT notify(kNotifyDeleteItem, int(i), items[i].data);
    viewport()->update();
}

void CHTMLListCtrl::Relayout() {
    // Keep the item at the top of the view where it is.
    const int pos = ScrollPos();
    const int anchor = m_heights.Find(pos);
    const qint64 offset = anchor < Count() ? pos - m_heights.Prefix(anchor) : 0;

    // The cache is cleared even at an unchanged width, because SetStyle and font changes also call
    // Relayout.
    m_laid.clear();
    m_layoutWidth = TextWidth();
    std::vector<int> heights(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i) {
        HTMLLIST_ITEM& item = m_items[i];
        // Ids are renumbered so that each one still equals its index.
        item.id = int(i);
        if (!item.fixedHeight) {
            item.exact = false;
            item.height = Estimate(item);
        }
        heights[i] = item.visible ? item.height : 0;
    }
    m_heights.Assign(std::move(heights));
    if (anchor < Count()) {
        // The anchor is measured before scrolling, so the offset within it refers to its exact
        // height.
        MakeExact(anchor);
        UpdateScrollBar();
        SetScrollPos(m_heights.Prefix(anchor) +
                     std::min<qint64>(offset, m_items[size_t(anchor)].height - 1));
    } else {
        UpdateScrollBar();
    }
    viewport()->update();
}

void CHTMLListCtrl::SetStyle(int flags) {
    m_style = flags;
    Relayout();
}

void CHTMLListCtrl::Walk(const std::function<bool(HTMLLIST_ITEM&)>& fn) {
    // Texts are copied before fn runs so that changed items can be found afterwards. Those items
    // are re-estimated and their layouts dropped; unchanged items keep their heights. The whole
    // tree is rebuilt from each item's visible flag, which picks up any change of visibility fn
    // made.
    std::vector<QString> before;
    before.reserve(m_items.size());
    for (const HTMLLIST_ITEM& item : m_items) before.push_back(item.text);
    for (HTMLLIST_ITEM& item : m_items)
        if (!fn(item)) break;
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].text != before[i]) {
            m_items[i].exact = false;
            m_items[i].lineBreaks = int(m_items[i].text.count(u"<br"));
            if (!m_items[i].fixedHeight) m_items[i].height = Estimate(m_items[i]);
            m_laid.erase(int(i));
        }
    }
    std::vector<int> heights(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i)
        heights[i] = m_items[i].visible ? m_items[i].height : 0;
    m_heights.Assign(std::move(heights));
    UpdateScrollBar();
    viewport()->update();
}

void CHTMLListCtrl::SetItemVisible(int index, bool visible) {
    if (index < 0 || index >= Count()) return;
    HTMLLIST_ITEM& item = m_items[size_t(index)];
    if (item.visible == visible) return;
    item.visible = visible;
    // Showing the item puts back its last known height, estimated or exact.
    m_heights.Set(index, visible ? item.height : 0);
    UpdateScrollBar();
    viewport()->update();
}

// Scans from the neighbour of from in the direction of step (+1 or -1) and returns -1 when none is
// visible. FirstVisible starts at -1 and LastVisible at Count(), so the first and last items are
// included.
int CHTMLListCtrl::NextVisible(int from, int step) const {
    for (int i = from + step; i >= 0 && i < Count(); i += step)
        if (m_items[size_t(i)].visible) return i;
    return -1;
}

void CHTMLListCtrl::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    const QRect clip = event->rect();
    p.fillRect(clip, kBack);
    const int width = viewport()->width();
    const int page = viewport()->height();
    const qint64 pos = ScrollPos();
    // Remembered so that the range is renewed only if measuring changed the total.
    const qint64 totalBefore = m_heights.Total();

    int i = m_heights.Find(pos);
    // Past the last item there is nothing to paint beyond the background.
    if (i >= Count()) return;
    // The first item usually starts above the view by the scroll offset into it, so top may be
    // negative.
    qint64 top = m_heights.Prefix(i) - pos;
    std::vector<int> painted;
    // The loop stops at the first item whose top is at or below the bottom of the view.
    for (; i < Count() && top < page; ++i) {
        HTMLLIST_ITEM& item = m_items[size_t(i)];
        if (!item.visible) continue;
        // Measuring an item on screen never moves the ones above it.
        MakeExact(i);
        const QRect r(0, int(top), width, item.height);
        item.rect = r;
        top += item.height;
        painted.push_back(i);
        // Items outside the dirty rectangle are still measured and placed, but not drawn.
        if (!r.intersects(clip)) continue;

        p.fillRect(r, i == m_current ? kCurrentBack : kBack);
        if (m_style & kStyleSeparators) {
            p.setPen(kSeparator);
            p.drawLine(r.bottomLeft(), r.bottomRight());
            // A grey line on the left edge, then a white one a pixel to its right.
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(Qt::white);
            p.drawLine(r.left() + 1, r.top(), r.left() + 1, r.bottom() - 1);
        }
        const Laid& laid = LaidOut(i);
        // Fixed-height items are drawn from their top edge, with no top margin.
        const QPointF origin(r.left() + kMarginLeft, r.top() + (item.fixedHeight ? 0 : kMarginTop));
        p.save();
        p.setClipRect(r.intersected(clip));
        m_draw.Draw(p, laid.doc, laid.layout, origin, i == m_hoverItem ? m_hoverSeq : html::kNoLink);
        p.restore();
        // The item keeps the link areas of its last paint.
        item.links = laid.layout.links;
        if (hasFocus() && i == m_current) {
            QStyleOptionFocusRect opt;
            opt.initFrom(this);
            opt.rect = r.adjusted(1, 1, -1, -1);
            opt.backgroundColor = kCurrentBack;
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
        }
    }
    // Past the limit, the cache keeps only this paint's items, whose layouts are moved into the
    // new map rather than rebuilt.
    if (m_laid.size() > kLaidCacheLimit) {
        std::unordered_map<int, Laid> keep;
        for (int k : painted) {
            auto it = m_laid.find(k);
            if (it != m_laid.end()) keep.emplace(k, std::move(it->second));
        }
        m_laid.swap(keep);
    }
    if (m_heights.Total() != totalBefore) UpdateScrollBar();
}

void CHTMLListCtrl::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // A width change makes every wrap wrong, so all heights are estimated again; a change of
    // height alters only the page and the range.
    if (TextWidth() != m_layoutWidth) Relayout();
    else UpdateScrollBar();
}

void CHTMLListCtrl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The measuring tools take the new font before Relayout, so the estimates use its
        // character width and line height.
        m_tools.SetFont(font());
        m_layoutWidth = -1;
        Relayout();
    }
    QAbstractScrollArea::changeEvent(event);
}

// Scrolls by one view height and moves the current item by the same distance. At either end of the
// range, the first or last visible item is chosen instead. With a page of 500 and the current item
// spanning 1000..1060, its centre is 1030, so paging down picks the item under 1530.
void CHTMLListCtrl::PageBy(int direction) {
    // The minimum and maximum tested below must include any pending burst.
    if (m_barPending) UpdateScrollBar();
    const int page = viewport()->height();
    QScrollBar* bar = verticalScrollBar();
    const qint64 wanted = qint64(ScrollPos()) + qint64(direction) * page;
    int next = m_current;
    if (wanted <= bar->minimum() && direction < 0) next = FirstVisible();
    else if (wanted >= bar->maximum() && direction > 0) next = LastVisible();
    else if (m_current >= 0 && m_items[size_t(m_current)].visible) {
        MakeExact(m_current);
        const qint64 centre = m_heights.Prefix(m_current) + m_items[size_t(m_current)].height / 2;
        // Clamped at 0, so paging up near the top looks up the first item rather than a negative
        // offset.
        const int found = m_heights.Find(std::max<qint64>(0, centre + qint64(direction) * page));
        next = found < Count() ? found : LastVisible();
    }
    SetScrollPos(wanted);
    if (next != m_current && next >= 0) SetCurrent(next, true);
    else viewport()->update();
}

void CHTMLListCtrl::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        CopyCurrent();
        return;
    }
    // Moves go to visible items only: a hidden item has no place to show the selection.
    int next = -2;
    switch (event->key()) {
    case Qt::Key_Up:
        // With no current item, Up starts at the first visible item and Down at the last.
        next = m_current < 0 ? FirstVisible() : NextVisible(m_current, -1);
        if (next < 0) next = m_current;
        break;
    case Qt::Key_Down:
        next = m_current < 0 ? LastVisible() : NextVisible(m_current, 1);
        if (next < 0) next = m_current;
        break;
    case Qt::Key_Home:
        next = FirstVisible();
        break;
    case Qt::Key_End:
        next = LastVisible();
        break;
    case Qt::Key_PageUp:
        PageBy(-1);
        return;
    case Qt::Key_PageDown:
        PageBy(1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        ActivateFirstLink();
        return;
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    // -1, from a list with no visible item, changes nothing.
    if (next >= 0) SetCurrent(next, true);
}

// Emits the base id plus the link number of the first linked run in the current item's parsed
// text, laying the item out if it is not cached. An item without links does nothing.
void CHTMLListCtrl::ActivateFirstLink() {
    if (m_current < 0 || !m_items[size_t(m_current)].visible) return;
    const Laid& laid = LaidOut(m_current);
    for (const html::Run& r : laid.doc.runs) {
        if (r.link != html::kNoLink) {
            Q_EMIT command(BaseId() + r.link);
            return;
        }
    }
}

void CHTMLListCtrl::CopyCurrent() {
    if (m_current < 0) return;
    // The clipboard gets the current item's text without its tags.
    QGuiApplication::clipboard()->setText(
        html::GetHTMLTextStripTags(m_items[size_t(m_current)].text));
}

// Hit-tests in the coordinates of the item's text origin, the one paintEvent uses: the left
// margin, plus the top margin unless the height is fixed. itemOut receives the item even when no
// link is hit.
const html::LinkArea* CHTMLListCtrl::LinkAt(QPoint pt, int* itemOut) {
    const int i = ItemAt(pt);
    if (itemOut) *itemOut = i;
    if (i < 0) return nullptr;
    const HTMLLIST_ITEM& item = m_items[size_t(i)];
    const QPointF origin(kMarginLeft, qreal(m_heights.Prefix(i) - ScrollPos()) +
                                          (item.fixedHeight ? 0 : kMarginTop));
    return LaidOut(i).layout.links.HitTest(QPointF(pt) - origin);
}

void CHTMLListCtrl::UpdateHover(QPoint pt) {
    int item = -1;
    const html::LinkArea* link = LinkAt(pt, &item);
    const int seq = link ? link->linkSeq : html::kNoLink;
    // The hover counts only when a link is under the pointer, so an item without one is not
    // marked.
    if (!link) item = -1;
    viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Repaints only when the hovered link changes, not on every move.
    if (item != m_hoverItem || seq != m_hoverSeq) {
        m_hoverItem = item;
        m_hoverSeq = seq;
        viewport()->update();
    }
}

void CHTMLListCtrl::mouseMoveEvent(QMouseEvent* event) {
    UpdateHover(event->position().toPoint());
    QAbstractScrollArea::mouseMoveEvent(event);
}

bool CHTMLListCtrl::viewportEvent(QEvent* event) {
    // Clears the hover so that a link does not stay highlighted after the pointer has left the
    // view.
    if (event->type() == QEvent::Leave && m_hoverItem >= 0) {
        m_hoverItem = -1;
        m_hoverSeq = html::kNoLink;
        viewport()->setCursor(Qt::ArrowCursor);
        viewport()->update();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void CHTMLListCtrl::mousePressEvent(QMouseEvent* event) {
    const int i = ItemAt(event->position().toPoint());
    // A press on empty space reports -1 with null data.
    if (event->button() == Qt::LeftButton) Notify(kNotifyLButtonDown, i);
    else if (event->button() == Qt::RightButton) Notify(kNotifyRButtonDown, i);
    // Remembered so that a release counts as a click only over the same item.
    m_pressedItem = i;
    event->accept();
}

void CHTMLListCtrl::mouseReleaseEvent(QMouseEvent* event) {
    const bool left = event->button() == Qt::LeftButton;
    if (!left && event->button() != Qt::RightButton) return;
    // The focus is taken on release, for both buttons; other buttons are ignored.
    setFocus(Qt::MouseFocusReason);
    const QPoint pt = event->position().toPoint();
    const int i = ItemAt(pt);
    const html::LinkArea* link = LinkAt(pt);
    const int linkId = link ? link->id : 0;
    // A release below the last item passes -1 and so clears the current item.
    SetCurrent(i, true);
    Notify(left ? kNotifyLButtonUp : kNotifyRButtonUp, m_current);
    // A link is followed only after a left press and release on the same item, so a drag from one
    // item to another does not follow it.
    if (left && link && i >= 0 && i == m_pressedItem) Q_EMIT command(linkId);
    m_pressedItem = -1;
    event->accept();
}

// Qt sends this in place of the second press, so recording the item here lets the release that
// follows count as a click on it.
void CHTMLListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        Notify(kNotifyDoubleClick, ItemAt(event->position().toPoint()));
    m_pressedItem = ItemAt(event->position().toPoint());
    event->accept();
}

void CHTMLListCtrl::wheelEvent(QWheelEvent* event) {
    int dy = 0;
    // Touchpad pixel deltas scroll exactly; otherwise each 120-unit notch scrolls kWheelStep
    // pixels. An angle of -120 (one notch down) gives dy 40; the sign is reversed because positive
    // deltas mean up.
    if (!event->pixelDelta().isNull()) dy = -event->pixelDelta().y();
    else dy = -event->angleDelta().y() * kWheelStep / 120;
    if (dy != 0) SetScrollPos(qint64(ScrollPos()) + dy);
    viewport()->update();
    event->accept();
}

void CHTMLListCtrl::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    // Repaints so that the focus frame on the current item appears.
    viewport()->update();
}

void CHTMLListCtrl::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Repaints so that the focus frame on the current item disappears.
    viewport()->update();
}
