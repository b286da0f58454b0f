/*
 * Checks the small markup language. Parse turns tagged text into a Doc of runs, each carrying
 * bold, colour, raw, link number and link sequence, or else a line break. DrawHTML lays a Doc out
 * at a given width into positioned fragments, a line count, a size and link areas, and then paints
 * it. Describe flattens runs into a compact string, so parse cases can be table rows. A link
 * area's id is the DrawHTML's base id plus the tag's link number: base 12 with <a1> gives 13.
 */
#include "corelib/DrawHTML.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace html;

namespace {

// A run as "{b,green,t,a1#0:text}" (plain text bare), a line break as "/".
std::string Describe(const Doc& doc) {
    QString out;
    for (const Run& r : doc.runs) {
        // A break run carries no text, so only the marker is written.
        if (r.lineBreak) {
            out += u'/';
            continue;
        }
        QStringList flags;
        if (r.bold) flags << QStringLiteral("b");
        if (r.colour == Colour::Green) flags << QStringLiteral("green");
        if (r.colour == Colour::Red) flags << QStringLiteral("red");
        if (r.raw) flags << QStringLiteral("t");
        // link is the tag's number (<a> is 0, <a1> is 1), and linkSeq counts links in the order
        // they appear, starting at 0.
        if (r.link != kNoLink) flags << QStringLiteral("a%1#%2").arg(r.link).arg(r.linkSeq);
        // Runs with no flags are written bare, so plain markup describes as itself.
        out += flags.isEmpty() ? r.text : u'{' + flags.join(u',') + u':' + r.text + u'}';
    }
    return out.toStdString();
}

struct ParseCase {
    const char* name;
    // UTF-16, so it can be wrapped in a QStringView without conversion.
    const char16_t* markup;
    // Compared with a toStdString result, so non-ASCII expectations are written as UTF-8 bytes.
    const char* runs;
};

// The rows show that only b, green, red, br, t, a and a1 to a9 are tags. a10, upper case,
// attributes and unmatched closers stay text. A close ends the open tag of its kind even across
// crossed nesting. Raw <t> spans keep tags as characters but still decode entities. Numeric
// entities that are 0, surrogates, above 0x10FFFF or negative stay literal.
const ParseCase kParseCases[] = {
    {"plain", u"hello world", "hello world"},
    {"empty", u"", ""},
    {"bold", u"a<b>b</b>c", "a{b:b}c"},
    {"colours", u"<green>x</green> <red>y</red>", "{green:x} {red:y}"},
    {"line breaks", u"a<br>b<br/>c", "a/b/c"},
    {"link numbers in writing order", u"<a>p</a><a1>q</a1><a9>r</a9>",
     "{a0#0:p}{a1#1:q}{a9#2:r}"},
    {"nesting: innermost colour wins", u"<green>g<red>r</red>g</green>",
     "{green:g}{red:r}{green:g}"},
    {"bold inside a link", u"<a1>x<b>y</b></a1>", "{a1#0:x}{b,a1#0:y}"},
    {"crossed nesting closes by kind", u"<green>a<red>b</green>c</red>d",
     "{green:a}{red:bc}d"},
    {"unknown tags are text", u"<i>x</i> <a10>y</a10> <B>z</B>",
     "<i>x</i> <a10>y</a10> <B>z</B>"},
    {"attributes are not understood", u"<a href=x>y</a>", "<a href=x>y</a>"},
    {"a closing tag without its opening one is text", u"x</b></a2></green></t>y",
     "x</b></a2></green></t>y"},
    {"unterminated tag at the end", u"x<b", "x<b"},
    {"unterminated tag before text", u"x<green y", "x<green y"},
    {"lone brackets", u"a < b > c <> <", "a < b > c <> <"},
    {"a tag left open runs to the end", u"<b>x<red>y", "{b:x}{b,red:y}"},
    {"raw text keeps tags as characters", u"<t>if (a<b> c) <br> </a></t>",
     "{t:if (a<b> c) <br> </a>}"},
    {"raw text inside a link", u"<a1><t><div</t></a1>", "{t,a1#0:<div}"},
    {"entities", u"&lt;b&gt; &amp; &quot;&apos; &#65;&#x42;", "<b> & \"' AB"},
    {"entities inside raw text", u"<t>&lt;/t&gt; end</t>", "{t:</t> end}"},
    {"broken entities are text", u"&foo; & &lt &#; &#0; &#xD800; &#x110000; &#-5;",
     "&foo; & &lt &#; &#0; &#xD800; &#x110000; &#-5;"},
    {"astral entity", u"&#x1F600;", "\xF0\x9F\x98\x80"},
    {"br closing tag is text", u"a</br>b", "a</br>b"},
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, Runs) {
    const ParseCase& c = GetParam();
    // The name is printed on failure, because the parameter itself is not readable in the test id.
    EXPECT_EQ(Describe(Parse(QStringView(c.markup))), c.runs) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Markup, ParseTable, ::testing::ValuesIn(kParseCases));

// EscapeHTML must protect any text, tags and entities included, so that parsing gives it back
// whole.
TEST(MarkupText, EscapeRoundTripsAnyText) {
    const QString nasty = QStringLiteral("<a1>x</a1> </t> &lt; <br> a&b > c");
    EXPECT_EQ(GetHTMLTextStripTags(EscapeHTML(nasty)), nasty);
    // The same inside a raw span and inside a link: the text comes out whole.
    const QString item = QStringLiteral("<a1><t>") + EscapeHTML(nasty) +
                         QStringLiteral("</t></a1> after");
    const Doc doc = Parse(item);
    // Tags inside the escaped text add no links: only the outer <a1> counts.
    ASSERT_EQ(doc.linkCount, 1);
    EXPECT_EQ(LinkText(doc, 0), nasty);
    EXPECT_EQ(GetHTMLTextStripTags(item), nasty + QStringLiteral(" after"));
}

// Stripping keeps only text. A line break becomes "\n" unless another separator is given, and
// unknown tags like <i> remain as text.
TEST(MarkupText, StripTags) {
    const QString item = QStringLiteral(
        "<a>sub/notes.txt</a><br><t>alpha </t><a1>beta</a1><t> gamma</t>");
    EXPECT_EQ(GetHTMLTextStripTags(item), QStringLiteral("sub/notes.txt\nalpha beta gamma"));
    EXPECT_EQ(GetHTMLTextStripTags(item, u"\r\n"),
              QStringLiteral("sub/notes.txt\r\nalpha beta gamma"));
    EXPECT_EQ(GetHTMLTextStripTags(u"Search <b>finished</b>. <i>"),
              QStringLiteral("Search finished. <i>"));
}

TEST(MarkupText, LinkTextsAndIds) {
    DrawHTMLTools tools;
    // 1430 is the base id; the three links get 1430 plus their numbers 0, 1 and 2.
    DrawHTML draw(1430, &tools);
    const Doc doc = Parse(u"Found <a>3 matches</a>, <a1>skipped</a1>: <a2>2</a2>.");
    ASSERT_EQ(doc.linkCount, 3);
    EXPECT_EQ(LinkText(doc, 0), QStringLiteral("3 matches"));
    EXPECT_EQ(LinkText(doc, 2), QStringLiteral("2"));
    // A width of 0 lays out without wrapping.
    const Layout l = draw.LayOut(doc, 0);
    std::vector<int> ids;
    for (const LinkArea& a : l.links.Areas()) ids.push_back(a.id);
    EXPECT_EQ(ids, (std::vector<int>{1430, 1431, 1432}));
    // A point inside the second link's area maps to its id; between links, to none.
    const LinkArea& second = l.links.Areas()[1];
    const LinkArea* hit = l.links.HitTest(second.rect.center());
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->id, 1431);
    // (1,1) falls on "Found" at the start of the line, which lies outside every link.
    EXPECT_EQ(l.links.HitTest(QPointF(1, 1)), nullptr);  // "Found"
}

TEST(MarkupLayout, WrapsAtBlanksAndBreaksLongWords) {
    DrawHTMLTools tools;
    DrawHTML draw(0, &tools);
    const qreal lh = tools.LineHeight();
    const qreal word = tools.Metrics(false).horizontalAdvance(QStringLiteral("wordy"));

    // Unwrapped: one line; a line break adds one.
    EXPECT_EQ(draw.MeasureHeight(u"wordy wordy wordy", 0), lh);
    EXPECT_EQ(draw.MeasureHeight(u"wordy<br>wordy", 0), 2 * lh);
    // Empty text still takes one line's height.
    EXPECT_EQ(draw.MeasureHeight(u"", 100), lh);

    // Room for two words a line: three lines for five words, no line wider than the width.
    const qreal width = word * 2 + tools.Metrics(false).horizontalAdvance(u' ') + 1;
    const Layout l = draw.LayOut(Parse(u"wordy wordy wordy wordy wordy"), width);
    EXPECT_EQ(l.lines, 3);
    EXPECT_LE(l.width, width);
    // Wrapped lines do not start with the blank they were wrapped at.
    for (const auto& f : l.fragments) {
        // A fragment at x 0 begins a line.
        if (f.pos.x() == 0) {
            EXPECT_FALSE(f.text.startsWith(u' ')) << f.text.toStdString();
        }
    }

    // A word across runs stays whole: "ab<b>cd</b>" moves to the next line together.
    const qreal narrow = tools.Metrics(false).horizontalAdvance(QStringLiteral("xx ab")) +
                         tools.Metrics(true).horizontalAdvance(QStringLiteral("cdcd")) - 1;
    const Layout w = draw.LayOut(Parse(u"xx ab<b>cdcd</b>"), narrow);
    ASSERT_EQ(w.lines, 2);
    for (const auto& f : w.fragments) {
        if (f.text.startsWith(u"ab")) {
            EXPECT_EQ(f.pos.y(), lh);
        }
    }

    // One word far wider than the width is broken between characters.
    const Layout longWord = draw.LayOut(Parse(QString(200, u'm')), word);
    EXPECT_GT(longWord.lines, 10);
    EXPECT_LE(longWord.width, word);
    QString joined;
    for (const auto& f : longWord.fragments) joined += f.text;
    // Joining the fragments gives back every character once and in order.
    EXPECT_EQ(joined, QString(200, u'm'));
}

TEST(MarkupLayout, LinkWrappedOverTwoLinesHasTwoAreas) {
    DrawHTMLTools tools;
    DrawHTML draw(12, &tools);
    const qreal word = tools.Metrics(false).horizontalAdvance(QStringLiteral("linkword"));
    // Two pixels of slack fit one "linkword" per line, so the one link wraps and gets two areas
    // that share id 12 + 1.
    const Layout l = draw.LayOut(Parse(u"<a1>linkword linkword</a1>"), word + 2);
    ASSERT_EQ(l.links.Areas().size(), 2u);
    EXPECT_EQ(l.links.Areas()[0].id, 13);
    EXPECT_EQ(l.links.Areas()[1].id, 13);
    EXPECT_LT(l.links.Areas()[0].rect.top(), l.links.Areas()[1].rect.top());
}

TEST(MarkupLayout, HugeAndDeeplyNestedTextsParse) {
    // 100,000 nested opening tags and as many stray closings of another kind: linear work,
    // no recursion.
    QString deep;
    // 100,000 opening tags, with only green ever closed; red stays open, and the innermost colour
    // decides x's run.
    for (int i = 0; i < 50000; ++i) deep += QStringLiteral("<green><red>");
    deep += QStringLiteral("x");
    for (int i = 0; i < 50000; ++i) deep += QStringLiteral("</green>");
    const Doc doc = Parse(deep);
    ASSERT_FALSE(doc.runs.empty());
    EXPECT_EQ(doc.runs.back().colour, Colour::Red);

    QString huge;
    // At width 400 each of the 20,000 short links fits on one line, so each gets one area.
    for (int i = 0; i < 20000; ++i) huge += QStringLiteral("<a1>w</a1> <b>b</b> <t><x></t> ");
    DrawHTMLTools tools;
    DrawHTML draw(0, &tools);
    const Layout l = draw.LayOut(Parse(huge), 400);
    EXPECT_GT(l.lines, 100);
    EXPECT_EQ(l.links.Areas().size(), 20000u);
}

TEST(MarkupDraw, PaintsColoursOfTheTags) {
    QFont font;
    // A fixed pixel size gives the glyphs enough pixels of their own colour to find.
    font.setPixelSize(20);
    DrawHTMLTools tools(font);
    DrawHTML draw(0, &tools);
    const Doc doc = Parse(u"<green>MMMM</green><br><red>MMMM</red><br><a>MMMM</a>");
    const Layout l = draw.LayOut(doc, 0);
    // A 4-pixel margin keeps the glyphs' edges inside the image.
    QImage img(int(l.width) + 4, int(l.height) + 4, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        draw.Draw(p, doc, l, QPointF(0, 0));
    }
    // The dominant non-white colour of each line is the tag's colour.
    const auto lineHas = [&](int line, const QColor& want) {
        // The band of image rows for a line is taken from LineHeight.
        const int top = int(line * tools.LineHeight());
        for (int y = top; y < top + int(tools.LineHeight()); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (QColor(img.pixel(x, y)) == want) return true;
        return false;
    };
    EXPECT_TRUE(lineHas(0, tools.green));
    EXPECT_TRUE(lineHas(1, tools.red));
    EXPECT_TRUE(lineHas(2, tools.link));
    // Colours stay on their own lines; red must not leak onto the green line.
    EXPECT_FALSE(lineHas(0, tools.red));
}

}  // namespace
