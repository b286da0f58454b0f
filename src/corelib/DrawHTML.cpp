/*
 * Turns parsed mark-up runs into positioned text and paints it. LineBuilder walks the runs once,
 * gathering each word's pieces across runs and wrapping at blanks, or between characters for an
 * overlong word. It emits fragments that merge when they continue the same run on the same line.
 * LayOut turns the fragments of link runs into link areas. Draw must get the Doc its Layout was
 * made from, since fragments index that Doc's runs.
 */
#include "corelib/DrawHTML.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <array>

namespace html {

void DrawHTMLLinks::Add(const LinkArea& a) {
    // Pieces of one link side by side on a line make one area.
    if (!m_areas.empty()) {
        LinkArea& last = m_areas.back();
        // Only the last area is compared, so areas must arrive in layout order; pieces of one link
        // from different runs, such as a bold part, are joined here.
        if (last.linkSeq == a.linkSeq && last.rect.top() == a.rect.top() &&
            std::abs(last.rect.right() - a.rect.left()) < 0.01) {
            last.rect = last.rect.united(a.rect);
            return;
        }
    }
    m_areas.push_back(a);
}

const LinkArea* DrawHTMLLinks::HitTest(QPointF pt) const {
    for (const LinkArea& a : m_areas)
        if (a.rect.contains(pt)) return &a;
    return nullptr;
}

QRectF DrawHTMLLinks::Bounds(int linkSeq) const {
    QRectF r;
    for (const LinkArea& a : m_areas)
        if (a.linkSeq == linkSeq) r = r.isNull() ? a.rect : r.united(a.rect);
    return r;
}

// QFontMetricsF has no default constructor, so both metrics are built here and then rebuilt by
// SetFont.
DrawHTMLTools::DrawHTMLTools(const QFont& font) : m_fm(font), m_fmBold(font) {
    SetFont(font);
}

void DrawHTMLTools::SetFont(const QFont& font) {
    m_font = font;
    m_bold = font;
    m_bold.setBold(true);
    m_fm = QFontMetricsF(m_font);
    m_fmBold = QFontMetricsF(m_bold);
    // The taller of the two fonts, rounded up so that line tops fall on whole pixels; for example,
    // spacings of 15.2 and 15.6 give 16.
    m_lineHeight = std::ceil(std::max(m_fm.lineSpacing(), m_fmBold.lineSpacing()));
    m_ascent = std::max(m_fm.ascent(), m_fmBold.ascent());
}

namespace {

const DrawHTMLTools& DefaultTools() {
    // Built on first use with the default QFont and shared by every DrawHTML given no tools.
    static const DrawHTMLTools tools;
    return tools;
}

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

// Lays out word by word. A word can span runs ("a<b>b</b>c"), so its pieces are
// collected until a blank, a line break or the end, and placed together.
class LineBuilder {
public:
    LineBuilder(const Doc& doc, const DrawHTMLTools& tools, qreal width, Layout& out)
        : m_doc(doc), m_tools(tools), m_width(width), m_out(out) {}

    void Run() {
        for (int ri = 0; ri < int(m_doc.runs.size()); ++ri) {
            const html::Run& run = m_doc.runs[size_t(ri)];
            // An explicit break ends the word and starts a line that keeps its leading blanks,
            // unlike a line started by a wrap.
            if (run.lineBreak) {
                PlaceWord();
                NewLine(false);
                continue;
            }
            const QString& t = run.text;
            qsizetype i = 0;
            while (i < t.size()) {
                qsizetype j = i;
                const bool blank = IsBlank(t[i]);
                while (j < t.size() && IsBlank(t[j]) == blank) ++j;
                if (blank) {
                    PlaceWord();
                    PlaceBlanks(ri, j - i);
                } else {
                    const QString piece = t.mid(i, j - i);
                    const qreal w = m_tools.Metrics(run.bold).horizontalAdvance(piece);
                    m_word.push_back({ri, piece, w});
                    m_wordWidth += w;
                }
                i = j;
            }
        }
        PlaceWord();
        // m_line counts from 0, so even an empty text has one line; NewLine has not yet taken the
        // last line's width.
        m_out.lines = m_line + 1;
        m_out.height = m_out.lines * m_tools.LineHeight();
        m_out.width = std::max(m_out.width, m_inked);
    }

private:
    struct Piece {
        int run;
        QString text;
        qreal width;
    };

    void NewLine(bool wrapped) {
        // Widths use m_inked, so blanks after a line's last word do not widen the text.
        m_out.width = std::max(m_out.width, m_inked);
        ++m_line;
        m_x = 0;
        m_inked = 0;
        m_wrappedStart = wrapped;
    }

    void Emit(int run, const QString& text, qreal w) {
        const QPointF pos(m_x, m_line * m_tools.LineHeight());
        auto& frags = m_out.fragments;
        // Extends the previous fragment when it is the same run on the same line and ends where
        // this one starts, so a word and the blanks after it can make one fragment.
        if (!frags.empty() && frags.back().run == run && frags.back().pos.y() == pos.y() &&
            std::abs(frags.back().pos.x() + frags.back().width - pos.x()) < 0.01) {
            frags.back().text += text;
            frags.back().width += w;
        } else {
            frags.push_back({pos, w, run, text});
        }
        m_x += w;
        m_wrappedStart = false;
    }

    void PlaceBlanks(int run, qsizetype count) {
        if (m_wrappedStart) return;  // blanks where a line was wrapped are not shown
        // Each blank, tab and line end is drawn as one space in the run's font. Blanks never wrap,
        // so they can run past the width, and the next word then starts a new line.
        const QString blanks(count, u' ');
        Emit(run, blanks, m_tools.Metrics(m_doc.runs[size_t(run)].bold).horizontalAdvance(blanks));
    }

    void PlaceWord() {
        if (m_word.empty()) return;
        const bool wraps = m_width > 0;
        // Only a word that does not start its line is wrapped. With width 50 and x at 30, a word
        // of 40 moves to a new line and fits there, while a word of 120 moves and is then broken.
        if (wraps && m_x > 0 && m_x + m_wordWidth > m_width) NewLine(true);
        if (!wraps || m_x + m_wordWidth <= m_width) {
            for (const Piece& p : m_word) Emit(p.run, p.text, p.width);
            m_inked = m_x;
        } else {
            // Wider than a line: break between characters (never inside a pair).
            for (const Piece& p : m_word) {
                const QFontMetricsF& fm = m_tools.Metrics(m_doc.runs[size_t(p.run)].bold);
                qsizetype k = 0;
                while (k < p.text.size()) {
                    const qsizetype len =
                        (p.text[k].isHighSurrogate() && k + 1 < p.text.size()) ? 2 : 1;
                    const QString ch = p.text.mid(k, len);
                    const qreal w = fm.horizontalAdvance(ch);
                    // The m_x > 0 test puts at least one character on each line, even one wider
                    // than the width.
                    if (m_x > 0 && m_x + w > m_width) NewLine(true);
                    Emit(p.run, ch, w);
                    m_inked = m_x;
                    k += len;
                }
            }
        }
        m_word.clear();
        m_wordWidth = 0;
    }

    const Doc& m_doc;
    const DrawHTMLTools& m_tools;
    qreal m_width;
    Layout& m_out;
    std::vector<Piece> m_word;
    qreal m_wordWidth = 0;
    qreal m_x = 0;
    qreal m_inked = 0;  // end of the line's last word: trailing blanks do not count
    int m_line = 0;
    bool m_wrappedStart = false;
};

}  // namespace

DrawHTML::DrawHTML(int baseId, const DrawHTMLTools* tools)
    : m_baseId(baseId), m_tools(tools ? tools : &DefaultTools()) {}

Layout DrawHTML::LayOut(const Doc& doc, qreal width) const {
    Layout out;
    LineBuilder(doc, *m_tools, width, out).Run();
    const qreal lh = m_tools->LineHeight();
    for (const Layout::Fragment& f : out.fragments) {
        const Run& r = doc.runs[size_t(f.run)];
        if (r.link == kNoLink) continue;
        const QRectF rect(f.pos, QSizeF(f.width, lh));
        // Each fragment of a link run becomes an area of full line height with id baseId plus the
        // link number.
        out.links.Add({rect, m_baseId + r.link, r.linkSeq});
    }
    return out;
}

qreal DrawHTML::MeasureHeight(QStringView markup, qreal width) const {
    return LayOut(Parse(markup), width).height;
}

void DrawHTML::Draw(QPainter& p, const Doc& doc, const Layout& layout, QPointF origin,
                    int hoverSeq, int focusSeq) const {
    const DrawHTMLTools& t = *m_tools;
    p.save();
    const QRectF clip = p.clipBoundingRect();
    // Without a usable clip nothing is skipped; with one, a fragment is skipped only when its line
    // box lies wholly above or below it.
    const bool clipped = p.hasClipping() && !clip.isEmpty();
    for (const Layout::Fragment& f : layout.fragments) {
        const QPointF at = origin + f.pos;
        if (clipped && (at.y() > clip.bottom() || at.y() + t.LineHeight() < clip.top()))
            continue;
        const Run& r = doc.runs[size_t(f.run)];
        QFont font = t.Font(r.bold);
        QColor colour = r.colour == Colour::Green ? t.green
                        : r.colour == Colour::Red ? t.red
                                                  : t.text;
        if (r.link != kNoLink) {
            font.setUnderline(true);
            colour = r.linkSeq == hoverSeq ? t.linkHover : t.link;
        }
        p.setFont(font);
        p.setPen(colour);
        // Fragment positions are line box tops, so the base line is one ascent lower.
        p.drawText(at + QPointF(0, t.Ascent()), f.text);
    }
    if (focusSeq != kNoLink) {
        QPen pen(t.text);
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        for (const LinkArea& a : layout.links.Areas())
            if (a.linkSeq == focusSeq) p.drawRect(a.rect.translated(origin).adjusted(0, 0, -1, -1));
    }
    p.restore();
}

}  // namespace html
