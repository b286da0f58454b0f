/*
 * Turns the mark-up into runs of equal look in one left-to-right pass. Parse reads tags with
 * ReadTag and entities with ReadEntity. Any '<' or '&' they do not accept, or whose tag the
 * current state refuses, is kept as a literal character. Bold is a depth count, colours and links
 * live in OpenTags, and raw mode after <t> accepts no tag but </t>. Text collects in a buffer that
 * flush appends to the last run or to a new one, so the look may change only after a flush.
 */
#include "corelib/MarkupText.h"

#include <algorithm>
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

// Looks for '>' within kMaxTagLength characters and gives up at an earlier '<'; an unknown name
// leaves kind None and length 0. For example, "<br/>" gives Br with length 5 and "</a3>" a closing
// Link 3. "</br>" gives nothing, since a line break has no closing form.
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
    // Zero, values past the last code point and surrogate halves are refused, so "&#0;" stays as
    // literal text. "&#65;" gives 'A' and takes 5 characters.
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

    // Links the new tag at the tail of the list of all open tags and pushes its index on its
    // kind's stack. Closed nodes stay in m_nodes, so it grows with every tag opened during one
    // Parse.
    void Open(int kind, int value) {
        const int idx = int(m_nodes.size());
        m_nodes.push_back({kind, value, m_tail, -1});
        if (m_tail >= 0) m_nodes[size_t(m_tail)].next = idx;
        m_tail = idx;
        m_byKind[size_t(kind)].push_back(idx);
    }
    // Unlinks the innermost open tag of this kind wherever it sits, so the tail is always the
    // innermost tag still open. After <green><red></green> red stays on top; after
    // <green><red></red> green is on top again.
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
    // Callers check Any() first; the tail index is read without a check.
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
    // A count, so in <b><b>x</b>y the y is bold as well.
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
    // A line-break run never takes text, so text after <br> starts a new run even when the look is
    // the same.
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
            // Entities are decoded inside <t> too, which lets text from EscapeHTML show there
            // unchanged.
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
                // A closing tag with nothing of its kind open is not taken and stays in the text
                // as written.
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
                    // <t> is taken only outside raw mode and </t> only inside it.
                    if (tag.closing == raw) raw = !raw;
                    else taken = false;
                    break;
                case TagKind::Link:
                    // Each opening link tag gets the next sequence number in written order. In
                    // "<a>x</a><a2>y</a2>", x has link 0 and seq 0, and y has link 2 and seq 1.
                    if (!tag.closing) links.Open(tag.link, doc.linkCount++);
                    else taken = links.Close(tag.link);
                    break;
                case TagKind::None:
                    break;
                }
            }
            if (taken) {
                // The text before the tag is flushed under the old look, then the look is
                // recomputed from the new state.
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

// Quotes are left as they are. Parse decodes the three entities back, so the escaped text parses
// to the original text with no tags.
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

// Each line-break run becomes lineBreak, so "a<br>b" gives "a", a newline, "b" with the default.
QString GetHTMLTextStripTags(QStringView markup, QStringView lineBreak) {
    const Doc doc = Parse(markup);
    QString out;
    for (const Run& r : doc.runs) {
        if (r.lineBreak) out += lineBreak;
        else out += r.text;
    }
    return out;
}

// Text of a link nested inside this one carries the inner link's sequence number, so
// "<a>x<a1>y</a1>z</a>" gives "xz" for link 0.
QString LinkText(const Doc& doc, int linkSeq) {
    QString out;
    for (const Run& r : doc.runs)
        if (r.linkSeq == linkSeq && !r.lineBreak) out += r.text;
    return out;
}

}  // namespace html
