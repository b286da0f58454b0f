#pragma once

// The mark-up language of DrawHTML.h as text: parsing into runs, escaping outside text,
// stripping tags. Qt Core only, so that searches and reports can build and read it
// without the drawing side.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <vector>

namespace html {

enum class Colour : std::uint8_t { Normal, Green, Red };

inline constexpr int kNoLink = -1;
inline constexpr int kMaxLinkNumber = 9;

// A piece of text of one look; a line break is a run of its own.
struct Run {
    QString text;
    bool lineBreak = false;
    bool bold = false;
    bool raw = false;              // inside <t>
    Colour colour = Colour::Normal;
    int link = kNoLink;            // 0..9: <a>, <a1>..<a9>
    int linkSeq = kNoLink;         // which link of the text (0 = first one written)

    bool SameLook(const Run& o) const {
        return bold == o.bold && raw == o.raw && colour == o.colour && link == o.link &&
               linkSeq == o.linkSeq;
    }
};

struct Doc {
    std::vector<Run> runs;
    int linkCount = 0;             // number of links written in the text
};

Doc Parse(QStringView markup);

// '<', '>' and '&' written as entities, so the text shows as it stands in mark-up
// (inside <t> as well).
QString EscapeHTML(QStringView text);

// The text without tags, entities decoded, line breaks given as `lineBreak`.
QString GetHTMLTextStripTags(QStringView markup, QStringView lineBreak = u"\n");

// The text of the n-th link written in the document (linkSeq), tags stripped.
QString LinkText(const Doc& doc, int linkSeq);

}  // namespace html
