#include "panel/FolderView.h"

#include "panel/FolderModel.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Lines of name text under the icon in the icon modes.
int NameLines(FolderView::Mode mode) {
    return mode == FolderView::Mode::Medium ? 3 : 2;
}

QColor Mix(const QColor& a, const QColor& b, double towardsB) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * towardsB),
                            float(a.greenF() + (b.greenF() - a.greenF()) * towardsB),
                            float(a.blueF() + (b.blueF() - a.blueF()) * towardsB));
}

// A column is never made narrower than its title and the sort arrow.
int MinimumWidth(int column, const QFontMetrics& title) {
    return title.horizontalAdvance(FolderModel::ColumnTitle(column)) + 28;
}

// What a Details column needs for the values it usually shows and for its title.
int NaturalWidth(int column, const QFontMetrics& text, const QFontMetrics& title) {
    const auto fit = [&](const char* sample) { return text.horizontalAdvance(QLatin1String(sample)); };
    int w = 0;
    switch (column) {
        case FolderModel::Name: w = 240; break;
        case FolderModel::Size:
        case FolderModel::TotalSize:
        case FolderModel::FreeSpace: w = fit("1023.9 MB"); break;
        case FolderModel::Type: w = fit("Plain text document"); break;
        case FolderModel::Modified:
        case FolderModel::Created:
        case FolderModel::Accessed:
        case FolderModel::DateDeleted: w = fit("0000-00-00 00:00"); break;
        case FolderModel::Attributes: w = fit("HRL rwxrwxrwx"); break;
        case FolderModel::Owner: w = fit("username"); break;
        default: w = 160; break;
    }
    // Room for the cell margins, and in the title for the sort arrow.
    return std::max(w + 16, MinimumWidth(column, title));
}

}  // namespace

// Every item of a mode gets the same size, so that 100,000 items lay out without
// measuring each; tiles show their type and size under the name.
class FolderView::ItemStyle : public QProxyStyle {
public:
    explicit ItemStyle(FolderView* view)
        : QProxyStyle(QStyleFactory::create(QApplication::style()->name())), m_view(view) {}

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_ItemViewItem && widget == m_view->m_items && m_view->m_cell.isValid())
            return m_view->m_cell;
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }

    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override {
        if (IsTile(widget))
            if (const auto* item = qstyleoption_cast<const QStyleOptionViewItem*>(option)) {
                if (element == SE_ItemViewItemDecoration) return IconRect(*item);
                // The name's line: where an editor opens to rename.
                if (element == SE_ItemViewItemText) return LineRect(*item, 0, Lines(*item).size());
            }
        return QProxyStyle::subElementRect(element, option, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = element == CE_ItemViewItem ? qstyleoption_cast<const QStyleOptionViewItem*>(option) : nullptr;
        if (item && IsTile(widget)) {
            PaintTile(*item, painter, widget);
            return;
        }
        if (item && widget == m_view->m_items && m_view->m_mode != Mode::List && m_view->m_mode != Mode::Small) {
            // Under an icon a name breaks between words, and inside a word too long for
            // the line ("backup-2024-01-15.tar.gz"), rather than ending after a few letters.
            QStyleOptionViewItem o = *item;
            o.text = Breakable(o.text, o.fontMetrics, o.rect.width() - 8);
            // The name starts right under the icon; an icon that has no image as large as
            // the mode's (the delegate gives its real size) sits low, just above the name.
            o.displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
            const int lower = IconSize(m_view->m_mode) - o.decorationSize.height();
            if (lower > 0) o.rect.setTop(o.rect.top() + lower);
            QProxyStyle::drawControl(element, &o, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

private:
    static QString Breakable(const QString& text, const QFontMetrics& fm, int width) {
        if (fm.horizontalAdvance(text) <= width) return text;
        QString out;
        out.reserve(text.size() * 2);
        const QStringList words = text.split(QLatin1Char(' '));
        for (qsizetype w = 0; w < words.size(); ++w) {
            if (w) out += QLatin1Char(' ');
            const QString& word = words[w];
            if (fm.horizontalAdvance(word) <= width) {
                out += word;
                continue;
            }
            for (qsizetype i = 0; i < word.size(); ++i) {
                out += word[i];
                // A zero-width space: a place to break that shows nothing.
                if (i + 1 < word.size() && !word[i].isHighSurrogate() && !word[i + 1].isMark()) out += QChar(0x200B);
            }
        }
        return out;
    }

    bool IsTile(const QWidget* widget) const {
        return widget == m_view->m_items && m_view->m_mode == Mode::Tiles;
    }
    static QStringList Lines(const QStyleOptionViewItem& o) {
        QStringList lines{o.text};
        lines += o.index.data(FolderModel::TileLinesRole).toStringList();
        return lines;
    }
    static QRect IconRect(const QStyleOptionViewItem& o) {
        const QSize icon = o.decorationSize;
        return QRect(o.rect.left() + 4, o.rect.top() + (o.rect.height() - icon.height()) / 2, icon.width(), icon.height());
    }
    static QRect LineRect(const QStyleOptionViewItem& o, int line, qsizetype lines) {
        const int h = o.fontMetrics.lineSpacing();
        const int left = IconRect(o).right() + 8;
        const int top = o.rect.top() + (o.rect.height() - h * int(lines)) / 2;
        return QRect(left, top + line * h, std::max(0, o.rect.right() - 4 - left), h);
    }

    void PaintTile(const QStyleOptionViewItem& o, QPainter* p, const QWidget* widget) const {
        p->save();
        proxy()->drawPrimitive(PE_PanelItemViewItem, &o, p, widget);
        const QIcon::Mode iconMode = !(o.state & State_Enabled) ? QIcon::Disabled
                                     : (o.state & State_Selected) ? QIcon::Selected
                                                                  : QIcon::Normal;
        o.icon.paint(p, IconRect(o), Qt::AlignCenter, iconMode, QIcon::Off);
        const QPalette::ColorGroup group = !(o.state & State_Enabled) ? QPalette::Disabled
                                           : (o.state & State_Active) ? QPalette::Normal
                                                                      : QPalette::Inactive;
        const bool selected = o.state & State_Selected;
        const QColor text = o.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);
        const QColor under = o.palette.color(group, selected ? QPalette::Highlight : QPalette::Base);
        const QStringList lines = Lines(o);
        p->setFont(o.font);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QRect r = LineRect(o, int(i), lines.size());
            // Type and size are the quieter lines.
            p->setPen(i == 0 ? text : Mix(text, under, 0.4));
            p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                        o.fontMetrics.elidedText(lines[i], Qt::ElideRight, r.width()));
        }
        if (o.state & State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(o);
            focus.rect = o.rect;
            focus.state |= State_KeyboardFocusChange;
            focus.backgroundColor = under;
            proxy()->drawPrimitive(PE_FrameFocusRect, &focus, p, widget);
        }
        p->restore();
    }

    FolderView* m_view;
};

const std::vector<FolderView::MenuEntry>& FolderView::ViewMenu() {
    static const std::vector<MenuEntry> entries = {
        {"E&xtra large", 32832, Cmd::ViewModeExtraLarge, Mode::ExtraLarge},
        {"L&arge", 32833, Cmd::ViewModeLarge, Mode::Large},
        {"&Medium", 32834, Cmd::ViewModeMedium, Mode::Medium},
        {"&Small", 32835, Cmd::ViewModeSmall, Mode::Small},
        {"&List", 32836, Cmd::ViewModeList, Mode::List},
        {"&Details", 32837, Cmd::ViewModeDetails, Mode::Details},
        {"&Tiles", 32838, Cmd::ViewModeTiles, Mode::Tiles},
    };
    return entries;
}

bool FolderView::ModeForCommand(int command, Mode* mode) {
    // The classic commands still reach the view (the view button posts them).
    switch (command) {
        case Cmd::ViewIcons: *mode = Mode::Medium; return true;
        case Cmd::ViewSmallIcons: *mode = Mode::Small; return true;
        case Cmd::ViewList: *mode = Mode::List; return true;
        case Cmd::ViewReport: *mode = Mode::Details; return true;
        default: break;
    }
    for (const MenuEntry& e : ViewMenu())
        if (e.command == command) {
            *mode = e.mode;
            return true;
        }
    return false;
}

int FolderView::CheckedMenuId(Mode mode) {
    for (const MenuEntry& e : ViewMenu())
        if (e.mode == mode) return e.menuId;
    return 0;
}

FolderView::Mode FolderView::NextClassicMode(Mode mode) {
    switch (mode) {
        case Mode::ExtraLarge:
        case Mode::Large:
        case Mode::Medium:
        case Mode::Tiles:
            return Mode::Small;
        case Mode::Small:
            return Mode::List;
        case Mode::List:
            return Mode::Details;
        case Mode::Details:
            return Mode::Medium;
    }
    return Mode::Details;
}

int FolderView::IconSize(Mode mode) {
    switch (mode) {
        case Mode::ExtraLarge: return 256;
        case Mode::Large: return 96;
        case Mode::Medium: return 48;
        case Mode::Tiles: return 48;
        default: return 16;
    }
}

FolderView::FolderView(FolderModel* model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_details = new QTreeView(m_stack);
    m_details->setModel(model);
    m_details->setRootIsDecorated(false);
    m_details->setItemsExpandable(false);
    m_details->setUniformRowHeights(true);  // keeps 100,000 rows fast
    m_details->setSortingEnabled(true);
    QHeaderView* header = m_details->header();
    header->setSortIndicator(FolderModel::Name, Qt::AscendingOrder);
    m_details->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_details->setEditTriggers(QAbstractItemView::EditKeyPressed);
    header->setSectionsMovable(true);
    // Columns keep the widths they were given, as stored layouts expect.
    header->setStretchLastSection(false);
    header->resizeSection(FolderModel::Name, 260);
    for (int c : {FolderModel::Modified, FolderModel::Created, FolderModel::Accessed})
        header->resizeSection(c, 130);
    header->resizeSection(FolderModel::Size, 80);
    connect(header, &QHeaderView::sectionResized, this, [this] {
        // The user sized a column: from now on the widths are theirs.
        if (!m_fitting && m_headerPressed) m_fitColumns = false;
    });

    m_items = new QListView(m_stack);
    m_items->setModel(model);
    m_items->setSelectionModel(m_details->selectionModel());
    m_items->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_items->setUniformItemSizes(true);
    m_items->setResizeMode(QListView::Adjust);
    m_items->setMovement(QListView::Static);
    m_style = std::make_unique<ItemStyle>(this);
    m_items->setStyle(m_style.get());

    m_stack->addWidget(m_details);
    m_stack->addWidget(m_items);
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(m_details), static_cast<QAbstractItemView*>(m_items)})
    {
        connect(v, &QAbstractItemView::activated, this, [this](const QModelIndex& i) { Q_EMIT itemActivated(i.row()); });
        connect(v, &QAbstractItemView::clicked, this, [this](const QModelIndex& i) {
            if (m_singleClick && !(QApplication::keyboardModifiers() & (Qt::ControlModifier | Qt::ShiftModifier)))
                Q_EMIT itemActivated(i.row());
        });
        v->viewport()->installEventFilter(this);
    }
    header->viewport()->installEventFilter(this);

    // List and Small fit their columns to the longest name; names come in batches, so
    // the measuring waits for a pause.
    m_measureTimer = new QTimer(this);
    m_measureTimer->setSingleShot(true);
    m_measureTimer->setInterval(50);
    connect(m_measureTimer, &QTimer::timeout, this, &FolderView::MeasureNames);
    connect(model, &QAbstractItemModel::modelReset, this, &FolderView::LaterMeasureNames);
    connect(model, &QAbstractItemModel::layoutChanged, this, &FolderView::LaterMeasureNames);
    connect(model, &QAbstractItemModel::rowsInserted, this, &FolderView::LaterMeasureNames);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &FolderView::LaterMeasureNames);

    ApplyPalette();
    SetMode(Mode::Details);
}

FolderView::~FolderView() {
    // The views go first: the items view uses the style to its end, and nothing they
    // send while going may reach the filter.
    m_details->header()->viewport()->removeEventFilter(this);
    m_details->viewport()->removeEventFilter(this);
    m_items->viewport()->removeEventFilter(this);
    delete m_stack;
}

QAbstractItemView* FolderView::CurrentView() const {
    return m_mode == Mode::Details ? static_cast<QAbstractItemView*>(m_details) : m_items;
}

QItemSelectionModel* FolderView::Selection() const { return m_details->selectionModel(); }

void FolderView::SetMode(Mode mode) {
    // The window's focus widget, not the application's: a mode chosen from a menu
    // leaves the focus with the menu for the moment.
    const QWidget* focus = window()->focusWidget();
    const bool hadFocus = focus && (focus == CurrentView() || CurrentView()->isAncestorOf(focus));
    m_mode = mode;
    if (mode != Mode::Details) {
        const int icon = IconSize(mode);
        m_items->setIconSize(QSize(icon, icon));
        const bool iconMode = mode == Mode::ExtraLarge || mode == Mode::Large || mode == Mode::Medium;
        m_items->setViewMode(iconMode ? QListView::IconMode : QListView::ListMode);
        m_items->setWrapping(true);
        m_items->setWordWrap(iconMode);
        // Long names end in "..." on one line; the tooltip has them whole.
        m_items->setTextElideMode(Qt::ElideRight);
        // List runs down the columns; small icons and tiles run across the rows.
        m_items->setFlow(mode == Mode::List ? QListView::TopToBottom : QListView::LeftToRight);
        m_items->setModelColumn(FolderModel::Name);
        m_namesMeasured = false;
        UpdateItemSize();
    }
    m_stack->setCurrentWidget(CurrentView());
    if (hadFocus) CurrentView()->setFocus();
    Q_EMIT modeChanged(mode);
}

bool FolderView::OnViewCommand(int command) {
    if (command == Cmd::ViewButton) {
        SetMode(NextClassicMode(m_mode));
        return true;
    }
    Mode mode;
    if (!ModeForCommand(command, &mode)) return false;
    SetMode(mode);
    return true;
}

void FolderView::LaterMeasureNames() {
    m_namesMeasured = false;
    // Not restarted by every batch: a long listing is measured as it grows.
    if ((m_mode == Mode::List || m_mode == Mode::Small) && !m_measureTimer->isActive()) m_measureTimer->start();
}

void FolderView::MeasureNames() {
    // Only the few longest names are measured: the widest of all is nearly always
    // among them, and this stays cheap for any number of items.
    constexpr size_t kMeasured = 12;
    std::vector<std::pair<qsizetype, int>> longest;  // length, row
    const int rows = m_model->rowCount();
    for (int r = 0; r < rows; ++r) {
        const qsizetype n = m_model->EntryAt(r).displayName.size();
        if (longest.size() == kMeasured && n <= longest.back().first) continue;
        auto at = std::upper_bound(longest.begin(), longest.end(), n,
                                   [](qsizetype v, const auto& e) { return v > e.first; });
        longest.insert(at, {n, r});
        if (longest.size() > kMeasured) longest.pop_back();
    }
    const QFontMetrics fm(m_items->font());
    int widest = 0;
    for (const auto& [n, r] : longest) widest = std::max(widest, fm.horizontalAdvance(m_model->EntryAt(r).displayName));
    m_namesMeasured = true;
    if (widest != m_nameWidth) {
        m_nameWidth = widest;
        UpdateItemSize();
    }
}

void FolderView::UpdateItemSize() {
    if (m_mode == Mode::Details) return;
    const QFontMetrics fm(m_items->font());
    const int icon = IconSize(m_mode);
    const int line = fm.lineSpacing();
    const int viewWidth = m_items->viewport()->width();
    QSize cell;
    QSize gap(0, 0);
    switch (m_mode) {
        case Mode::List:
        case Mode::Small: {
            if (!m_namesMeasured && !m_measureTimer->isActive()) m_measureTimer->start();
            // As wide as the longest name, but a column always fits into the view, and
            // small icons keep at least two to a row.
            int cap = std::max(200, std::min(560, viewWidth - 8));
            const int scrollBar = m_items->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_items);
            if (m_mode == Mode::Small) cap = std::max(160, std::min(cap, (viewWidth - scrollBar) / 2 - 4));
            const int wanted = icon + 8 + m_nameWidth + 16;
            cell = QSize(std::clamp(wanted, 120, cap), std::max(icon, fm.height()) + 4);
            break;
        }
        case Mode::Tiles:
            cell = QSize(std::max(icon + 12 + fm.averageCharWidth() * 30, 220), std::max(icon, 3 * line) + 10);
            gap = QSize(6, 6);
            break;
        default:
            // The icon with its name wrapped below it, a few lines at most.
            cell = QSize(std::max(icon + 24, fm.averageCharWidth() * 13 + 8), icon + 10 + NameLines(m_mode) * line);
            gap = QSize(8, 8);
            break;
    }
    if (cell == m_cell && m_items->gridSize() == cell + gap) return;
    m_cell = cell;
    m_items->setGridSize(cell + gap);
    m_items->doItemsLayout();
}

void FolderView::SetColors(const QColor& text, const QColor& back) {
    m_text = text;
    m_back = back;
    ApplyPalette();
}

void FolderView::ApplyPalette() {
    for (QAbstractItemView* v : {static_cast<QAbstractItemView*>(m_details), static_cast<QAbstractItemView*>(m_items)}) {
        QPalette p = v->palette();
        if (m_text.isValid()) p.setColor(QPalette::Text, m_text);
        if (m_back.isValid()) p.setColor(QPalette::Base, m_back);
        // A view without the focus paints with the inactive colours; its selection is
        // a pale tint of the active one with the normal text colour.
        const QColor base = p.color(QPalette::Active, QPalette::Base);
        const QColor highlight = p.color(QPalette::Active, QPalette::Highlight);
        p.setColor(QPalette::Inactive, QPalette::Highlight, Mix(highlight, base, 0.7));
        p.setColor(QPalette::Inactive, QPalette::HighlightedText, p.color(QPalette::Active, QPalette::Text));
        v->setPalette(p);
    }
}

void FolderView::SetColumnsFit(bool on) {
    m_fitColumns = on;
    if (on) FitColumns();
}

void FolderView::FitColumns() {
    QHeaderView* h = m_details->header();
    const int avail = m_details->viewport()->width();
    if (avail <= 0) return;
    const QFontMetrics text(m_details->font());
    const QFontMetrics title(h->font());
    std::vector<std::pair<int, int>> widths;  // column, width
    int others = 0;
    int othersMin = 0;
    for (int visual = 0; visual < h->count(); ++visual) {
        const int c = h->logicalIndex(visual);
        if (h->isSectionHidden(c)) continue;
        const int w = NaturalWidth(c, text, title);
        widths.push_back({c, w});
        if (c != FolderModel::Name) {
            others += w;
            othersMin += MinimumWidth(c, title);
        }
    }
    // The name takes what the other columns leave, within reason; when even its least
    // is too much, the other columns give up room down to their titles.
    const int nameMin = std::max(120, avail * 2 / 5);
    const int nameMax = std::max(300, avail * 55 / 100);
    const int name = std::clamp(avail - others, nameMin, nameMax);
    const int over = name + others - avail;
    const double shrink = over > 0 && others > othersMin
                              ? std::min(1.0, double(over) / double(others - othersMin))
                              : 0.0;
    m_fitting = true;
    for (const auto& [c, w] : widths) {
        const int min = MinimumWidth(c, title);
        h->resizeSection(c, c == FolderModel::Name ? name : w - int((w - min) * shrink + 0.999));
    }
    m_fitting = false;
}

bool FolderView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type t = event->type();
    if (watched == m_details->header()->viewport()) {
        if (t == QEvent::MouseButtonPress || t == QEvent::MouseButtonDblClick)
            m_headerPressed = true;
        else if (t == QEvent::MouseButtonRelease)
            m_headerPressed = false;
    } else if (t == QEvent::Resize) {
        if (watched == m_details->viewport() && m_fitColumns)
            FitColumns();
        else if (watched == m_items->viewport() && (m_mode == Mode::List || m_mode == Mode::Small))
            // Only the limit to the view's width can change; later, not inside the layout.
            QTimer::singleShot(0, this, &FolderView::UpdateItemSize);
    } else if (t == QEvent::FontChange && watched == m_items->viewport()) {
        // Names and lines take other room in another font.
        QTimer::singleShot(0, this, [this] {
            m_namesMeasured = false;
            UpdateItemSize();
        });
    }
    return QWidget::eventFilter(watched, event);
}
