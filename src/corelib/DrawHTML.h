#pragma once

// The program's small mark-up language for short texts (summary and status lines,
// result items, masks lines):
//   <br> or <br/>        line break
//   <a>..</a>            link 0; <a1>..</a1> up to <a9>..</a9> links 1 to 9
//   <green>..</green>    names of selected items; <red>..</red> reasons of skipped items
//   <b>..</b>            bold
//   <t>..</t>            text taken from a file: '<' and '>' are plain characters inside
// The entities &lt; &gt; &amp; &quot; &apos; &#N; and &#xH; are understood everywhere,
// <t> included, so that any outside text can be inserted through EscapeHTML (a file
// line holding "</t>" would otherwise end the raw span early).
// Tags are lower case and take no attributes. Anything else that starts with '<', and a
// closing tag without its opening one, is shown as it stands. A tag left open runs to
// the end of the text.
//
// A text is parsed once into runs; layout wraps it for a width; painting draws a layout
// on a QPainter. Only Qt Gui is used here.

#include "corelib/MarkupText.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QRectF>

class QPainter;

namespace html {

// One link's place in a laid-out text; a link that wraps has one area per line.
struct LinkArea {
    QRectF rect;       // relative to the text's origin
    int id = 0;        // base id + link number
    int linkSeq = 0;
};

// The link areas of one drawn text (kept per text so that clicks can be mapped).
class DrawHTMLLinks {
public:
    void Clear() { m_areas.clear(); }
    void Add(const LinkArea& a);
    const std::vector<LinkArea>& Areas() const { return m_areas; }
    bool Empty() const { return m_areas.empty(); }
    // The area under a point (relative to the text's origin), or null.
    const LinkArea* HitTest(QPointF pt) const;
    // The areas of one link (for focus and hover drawing).
    QRectF Bounds(int linkSeq) const;

private:
    std::vector<LinkArea> m_areas;
};

// Fonts and colours of the renderer.
class DrawHTMLTools {
public:
    explicit DrawHTMLTools(const QFont& font = QFont());
    void SetFont(const QFont& font);
    const QFont& Font(bool bold) const { return bold ? m_bold : m_font; }
    const QFontMetricsF& Metrics(bool bold) const { return bold ? m_fmBold : m_fm; }
    qreal LineHeight() const { return m_lineHeight; }
    qreal Ascent() const { return m_ascent; }
    qreal AverageCharWidth() const { return m_fm.averageCharWidth(); }

    QColor text{0, 0, 0};
    QColor green{0x00, 0x80, 0x00};
    QColor red{0xC0, 0x00, 0x00};
    QColor link{0x00, 0x00, 0xEE};
    QColor linkHover{0xFF, 0x00, 0x00};

private:
    QFont m_font;
    QFont m_bold;
    QFontMetricsF m_fm;
    QFontMetricsF m_fmBold;
    qreal m_lineHeight = 0;
    qreal m_ascent = 0;
};

// A document laid out for one width.
struct Layout {
    struct Fragment {
        QPointF pos;          // left end of the base line's line box top
        qreal width = 0;
        int run = 0;
        QString text;
    };
    std::vector<Fragment> fragments;
    int lines = 1;
    qreal width = 0;          // widest line
    qreal height = 0;
    DrawHTMLLinks links;
};

class DrawHTML {
public:
    explicit DrawHTML(int baseId = 0, const DrawHTMLTools* tools = nullptr);

    void SetBaseId(int id) { m_baseId = id; }
    int BaseId() const { return m_baseId; }
    void SetTools(const DrawHTMLTools* tools) { m_tools = tools; }
    const DrawHTMLTools& Tools() const { return *m_tools; }

    // Word wrap at blanks; a word wider than the width is broken between characters.
    // A width <= 0 does not wrap.
    Layout LayOut(const Doc& doc, qreal width) const;
    qreal MeasureHeight(QStringView markup, qreal width) const;

    // Draws at `origin`; the link `hoverSeq` is drawn highlighted, `focusSeq` with a
    // focus frame (kNoLink for none).
    void Draw(QPainter& p, const Doc& doc, const Layout& layout, QPointF origin,
              int hoverSeq = kNoLink, int focusSeq = kNoLink) const;

private:
    int m_baseId;
    const DrawHTMLTools* m_tools;
};

}  // namespace html
