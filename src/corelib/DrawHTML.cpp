#include "corelib/DrawHTML.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <array>

namespace html {
namespace {

enum class TagKind { None, Br, Bold, Green, Red, Raw, Link };

struct Tag {
    TagKind kind = TagKind::None;
    bool closing = false;
    int link = 0;
    int length = 0;  // characters taken, '<' and '>' included
};

// The longest tag is "</green>".
constexpr int kMaxTagLength = 8;

Tag ReadTag(QStringView s, qsizetype at) {
    Tag tag;
    const qsizetype end = std::min<qsizetype>(s.size(), at + kMaxTagLength);
    qsizetype close = -1;
    for (qsizetype i = at + 1; i < end; ++i) {
        if (s[i] == u'>') { close = i; break; }
        if (s[i] == u'<') break;
    }
    if (close < 0) return tag;
    QStringView name = s.mid(at + 1, close - at - 1);
    if (name.startsWith(u'/')) {
        tag.closing = true;
        name = name.mid(1);
    } else if (name == u"br/") {
        name = u"br";
    }
    if (name == u"br" && !tag.closing) tag.kind = TagKind::Br;
    else if (name == u"b") tag.kind = TagKind::Bold;
    else if (name == u"green") tag.kind = TagKind::Green;
    else if (name == u"red") tag.kind = TagKind::Red;
    else if (name == u"t") tag.kind = TagKind::Raw;
    else if (name == u"a") tag.kind = TagKind::Link;
    else if (name.size() == 2 && name[0] == u'a' && name[1] >= u'1' && name[1] <= u'9') {
        tag.kind = TagKind::Link;
        tag.link = name[1].unicode() - u'0';
    }
    if (tag.kind != TagKind::None) tag.length = int(close - at + 1);
    return tag;
}

// Reads an entity at s[at] == '&'; returns the characters taken (0: not an entity).
int ReadEntity(QStringView s, qsizetype at, QString& out) {
    constexpr int kMaxEntity = 10;  // "&#x10FFFF;"
    const qsizetype end = std::min<qsizetype>(s.size(), at + kMaxEntity);
    qsizetype semi = -1;
    for (qsizetype i = at + 1; i < end; ++i)
        if (s[i] == u';') { semi = i; break; }
    if (semi < 0) return 0;
    const QStringView name = s.mid(at + 1, semi - at - 1);
    const int taken = int(semi - at + 1);
    static constexpr std::array<std::pair<const char16_t*, char16_t>, 5> named{{
        {u"lt", u'<'}, {u"gt", u'>'}, {u"amp", u'&'}, {u"quot", u'"'}, {u"apos", u'\''}}};
    for (const auto& [n, c] : named) {
        if (name == QStringView(n)) {
            out += QChar(c);
            return taken;
        }
    }
    if (name.size() < 2 || name[0] != u'#') return 0;
    const bool hex = name[1] == u'x' || name[1] == u'X';
    const QStringView digits = name.mid(hex ? 2 : 1);
    if (digits.isEmpty()) return 0;
    bool ok = false;
    const uint cp = digits.toUInt(&ok, hex ? 16 : 10);
    if (!ok || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    // toUInt accepts a sign or blanks; the digits alone are wanted.
    for (QChar c : digits)
        if (!(c.isDigit() || (hex && QStringView(u"abcdefABCDEF").contains(c)))) return 0;
    const char32_t ucs = cp;
    out += QString::fromUcs4(&ucs, 1);
    return taken;
}

// Open tags of one kind group (colours, links): the innermost still open one wins, and
// a closing tag closes the innermost open tag of its own kind, whatever was opened after
// it. Every step is O(1), so deep or crossed nesting stays linear.
class OpenTags {
public:
    explicit OpenTags(int kinds) : m_byKind(size_t(kinds)) {}

    void Open(int kind, int value) {
        const int idx = int(m_nodes.size());
        m_nodes.push_back({kind, value, m_tail, -1});
        if (m_tail >= 0) m_nodes[size_t(m_tail)].next = idx;
        m_tail = idx;
        m_byKind[size_t(kind)].push_back(idx);
    }
    bool Close(int kind) {
        auto& stack = m_byKind[size_t(kind)];
        if (stack.empty()) return false;
        const int idx = stack.back();
        stack.pop_back();
        Node& n = m_nodes[size_t(idx)];
        if (n.prev >= 0) m_nodes[size_t(n.prev)].next = n.next;
        if (n.next >= 0) m_nodes[size_t(n.next)].prev = n.prev;
        if (m_tail == idx) m_tail = n.prev;
        return true;
    }
    bool Any() const { return m_tail >= 0; }
    int TopKind() const { return m_nodes[size_t(m_tail)].kind; }
    int TopValue() const { return m_nodes[size_t(m_tail)].value; }

private:
    struct Node {
        int kind, value, prev, next;
    };
    std::vector<Node> m_nodes;
    std::vector<std::vector<int>> m_byKind;
    int m_tail = -1;
};

}  // namespace

Doc Parse(QStringView s) {
    Doc doc;
    OpenTags colours(2);  // 0 green, 1 red
    OpenTags links(kMaxLinkNumber + 1);
    int boldDepth = 0;
    bool raw = false;

    Run look;
    QString text;
    const auto lookNow = [&] {
        Run r;
        r.bold = boldDepth > 0;
        r.raw = raw;
        r.colour = !colours.Any() ? Colour::Normal
                   : colours.TopKind() == 0 ? Colour::Green
                                            : Colour::Red;
        if (links.Any()) {
            r.link = links.TopKind();
            r.linkSeq = links.TopValue();
        }
        return r;
    };
    const auto flush = [&] {
        if (text.isEmpty()) return;
        if (!doc.runs.empty() && !doc.runs.back().lineBreak && doc.runs.back().SameLook(look))
            doc.runs.back().text += text;
        else {
            Run r = look;
            r.text = std::move(text);
            doc.runs.push_back(std::move(r));
        }
        text.clear();
    };
    const auto setLook = [&] {
        flush();
        look = lookNow();
    };

    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s[i];
        if (c == u'&') {
            if (const int taken = ReadEntity(s, i, text)) {
                i += taken;
                continue;
            }
        } else if (c == u'<') {
            const Tag tag = ReadTag(s, i);
            bool taken = tag.kind != TagKind::None;
            if (raw && !(tag.kind == TagKind::Raw && tag.closing)) taken = false;
            if (taken) {
                switch (tag.kind) {
                case TagKind::Br: {
                    flush();
                    Run r = look;
                    r.lineBreak = true;
                    doc.runs.push_back(std::move(r));
                    break;
                }
                case TagKind::Bold:
                    if (!tag.closing) ++boldDepth;
                    else if (boldDepth > 0) --boldDepth;
                    else taken = false;
                    break;
                case TagKind::Green:
                case TagKind::Red: {
                    const int kind = tag.kind == TagKind::Green ? 0 : 1;
                    if (!tag.closing) colours.Open(kind, 0);
                    else taken = colours.Close(kind);
                    break;
                }
                case TagKind::Raw:
                    if (tag.closing == raw) raw = !raw;
                    else taken = false;
                    break;
                case TagKind::Link:
                    if (!tag.closing) links.Open(tag.link, doc.linkCount++);
                    else taken = links.Close(tag.link);
                    break;
                case TagKind::None:
                    break;
                }
            }
            if (taken) {
                setLook();
                i += tag.length;
                continue;
            }
        }
        text += c;
        ++i;
    }
    flush();
    return doc;
}

QString EscapeHTML(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'&': out += u"&amp;"; break;
        default: out += c;
        }
    }
    return out;
}

QString GetHTMLTextStripTags(QStringView markup, QStringView lineBreak) {
    const Doc doc = Parse(markup);
    QString out;
    for (const Run& r : doc.runs) {
        if (r.lineBreak) out += lineBreak;
        else out += r.text;
    }
    return out;
}

QString LinkText(const Doc& doc, int linkSeq) {
    QString out;
    for (const Run& r : doc.runs)
        if (r.linkSeq == linkSeq && !r.lineBreak) out += r.text;
    return out;
}

void DrawHTMLLinks::Add(const LinkArea& a) {
    // Pieces of one link side by side on a line make one area.
    if (!m_areas.empty()) {
        LinkArea& last = m_areas.back();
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

DrawHTMLTools::DrawHTMLTools(const QFont& font) : m_fm(font), m_fmBold(font) {
    SetFont(font);
}

void DrawHTMLTools::SetFont(const QFont& font) {
    m_font = font;
    m_bold = font;
    m_bold.setBold(true);
    m_fm = QFontMetricsF(m_font);
    m_fmBold = QFontMetricsF(m_bold);
    m_lineHeight = std::ceil(std::max(m_fm.lineSpacing(), m_fmBold.lineSpacing()));
    m_ascent = std::max(m_fm.ascent(), m_fmBold.ascent());
}

namespace {

const DrawHTMLTools& DefaultTools() {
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
        m_out.width = std::max(m_out.width, m_inked);
        ++m_line;
        m_x = 0;
        m_inked = 0;
        m_wrappedStart = wrapped;
    }

    void Emit(int run, const QString& text, qreal w) {
        const QPointF pos(m_x, m_line * m_tools.LineHeight());
        auto& frags = m_out.fragments;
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
        const QString blanks(count, u' ');
        Emit(run, blanks, m_tools.Metrics(m_doc.runs[size_t(run)].bold).horizontalAdvance(blanks));
    }

    void PlaceWord() {
        if (m_word.empty()) return;
        const bool wraps = m_width > 0;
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
