/*
 * Builds the texts shown around a search: a summary of its parameters, the closing status line,
 * and the plain-text report for copying. The summary and status lines are mark-up with numbered
 * link tags, and names and masks from the user go through Esc first. ReportText then strips the
 * tags from those same lines and from each written item, and joins them with CRLF and rules of
 * dashes.
 */
#include "corelib/search/QuickFind.h"

#include "corelib/MarkupText.h"

namespace QuickFind {

namespace {

QString Esc(const QString& s) { return html::EscapeHTML(s); }

// ", in 2 selected file(s): <a5>a.txt, etc.</a5>" and the like.
QString SelectedPart(const char* format, const QStringList& names, int link) {
    // names must not be empty, because the first name is always shown. A single name is shown in
    // green; more names become link number link with ", etc." after the first. Example: a.txt and
    // b.txt with link 5 give ", in 2 selected file(s): " then a.txt, etc. inside link 5.
    const bool one = names.size() == 1;
    const QString open = one ? QStringLiteral("<green>") : QStringLiteral("<a%1>").arg(link);
    const QString close = one ? QStringLiteral("</green>") : QStringLiteral("</a%1>").arg(link);
    return QString::fromLatin1(format).arg(names.size()).arg(open + Esc(names.first()) +
                                                             (one ? QString() : QStringLiteral(", etc.")) + close);
}

QString MaskPart(const QString& mask, const char* none, const char* some, int link) {
    // With link 0 the tag number is empty, so the tags come out bare. arg replaces every %1, which
    // fills both the opening and the closing tag from one value.
    const QString tag = link ? QString::number(link) : QString();
    if (mask.trimmed().isEmpty()) return QString::fromLatin1(none).arg(tag);
    return QString::fromLatin1(some).arg(tag, Esc(mask));
}

}  // namespace

QString SummaryLine(const Params& p) {
    QString s = QStringLiteral("Search in active folder <green>%1</green>")
                    .arg(Esc(p.folderPath.isEmpty() ? p.folderName : p.folderPath));
    const bool quick = p.mode == Mode::QuickFind;
    bool masks = true;
    // Selected files and folders are named only in Quick Find mode; folders follow files with ",
    // and ".
    if (quick && !p.files.isEmpty()) s += SelectedPart(", in %1 selected file(s): %2", p.files, 5);
    if (quick && !p.folders.isEmpty())
        s += (p.files.isEmpty() ? QStringLiteral(", ") : QStringLiteral(", and ")) +
             SelectedPart("in %1 selected folder(s): %2", p.folders, 6);
    // When Quick Find has selected files but no selected folders, no mask part is shown. In Find
    // Files mode the include-files mask is never shown in the summary.
    if (quick && !p.files.isEmpty() && p.folders.isEmpty()) masks = false;
    if (masks) {
        if (quick) s += MaskPart(p.inclFiles, ", search in <a%1>all files</a%1>", ", search in files <a%1>%2</a%1>", 2);
        s += MaskPart(p.exclFiles, ", exclude <a%1>no files</a%1>", ", exclude files <a%1>%2</a%1>", 3);
        s += MaskPart(p.inclDirs, ", search in <a%1>all subfolders</a%1>", ", search in subfolders <a%1>%2</a%1>", 1);
        s += MaskPart(p.exclDirs, ", exclude <a%1>no subfolders</a%1>", ", exclude subfolders <a%1>%2</a%1>", 7);
    }
    // The limit is always shown, as link 4.
    s += QStringLiteral(", limit the number of results to <a4>%1</a4>.").arg(p.limit);
    return s;
}

QString StatusLine(Mode mode, const Counts& c, bool showSkipped) {
    // limitReached takes precedence over stopped, so a run that hit the limit reads "Reached the
    // limit." even when stopped is also set.
    const QString head = c.limitReached ? QStringLiteral("Reached the limit.")
                         : c.stopped    ? QStringLiteral("Search stopped.")
                                        : QStringLiteral("Search finished.");
    // Quick Find reports matches and Find Files reports files; a found count of zero gets no link.
    const quint32 found = mode == Mode::QuickFind ? c.matches : c.files;
    const QString a = found ? QStringLiteral("<a>") : QString();
    const QString ae = found ? QStringLiteral("</a>") : QString();
    const QString s1 = c.skipped ? QStringLiteral("<a1>") : QString();
    const QString s1e = c.skipped ? QStringLiteral("</a1>") : QString();
    // The word "skipped" becomes link 1 whenever any file was skipped, and the number becomes link
    // 2 only if showSkipped is also true. Example: a finished Quick Find with 3 matches in 2
    // files, 10 searched and 0 skipped reads "Search finished. Found 3 matches in 2 files, total
    // files searched: 10, skipped: 0.", with "3 matches" linked.
    const bool linkCount = c.skipped && showSkipped;
    const QString skipped = (linkCount ? QStringLiteral("<a2>") : QString()) + QString::number(c.skipped) +
                            (linkCount ? QStringLiteral("</a2>") : QString());
    if (mode == Mode::QuickFind)
        return QStringLiteral("%1 Found %2%3 matches%4 in %5 files, total files searched: %6, %7skipped%8: %9.")
            .arg(head, a, QString::number(c.matches), ae, QString::number(c.files), QString::number(c.searched),
                 s1, s1e, skipped);
    return QStringLiteral("%1 Found %2%3 files%4, total files searched: %5, %6skipped%7: %8.")
        .arg(head, a, QString::number(c.files), ae, QString::number(c.searched), s1, s1e, skipped);
}

// Gives the markup's text with its tags removed, passing CRLF as the line break.
QString ItemReportText(QStringView markup) { return html::GetHTMLTextStripTags(markup, u"\r\n"); }

QString ReportText(const Params& p, const QString& summaryMarkup, const std::vector<const Item*>& writtenItems,
                   const QString& statusMarkup) {
    // Each item and the status line are preceded by a rule of 64 dashes; the summary follows the
    // two header lines directly. The find text and the include mask are written unescaped, since
    // the report is plain text.
    static const QString kRule = QString(64, u'-');
    const QString eol = QStringLiteral("\r\n");
    QString out;
    if (p.mode == Mode::QuickFind) {
        out += QStringLiteral("Veltrane Quick Find results:") + eol;
        out += QStringLiteral("Find text: '%1' (%2)")
                   .arg(p.findText, p.matchCase ? QStringLiteral("Match case") : QStringLiteral("Ignore case")) +
               eol;
    } else {
        out += QStringLiteral("Veltrane Find Files results:") + eol;
        out += QStringLiteral("Find files: %1").arg(p.inclFiles) + eol;
    }
    out += ItemReportText(summaryMarkup) + eol;
    for (const Item* item : writtenItems) out += kRule + eol + ItemReportText(item->markup) + eol;
    out += kRule + eol + ItemReportText(statusMarkup) + eol;
    return out;
}

bool ParseLimit(const QString& text, quint32* out) {
    const QString t = text.trimmed();
    // More than seven characters cannot be in range (1000000 has seven), and the limit also keeps
    // toUInt far from overflow. Only ASCII digits pass, so signs and inner spaces fail, while
    // leading zeros are accepted: "0000001" gives 1.
    if (t.isEmpty() || t.size() > 7) return false;
    for (QChar c : t)
        if (c < u'0' || c > u'9') return false;
    const quint32 v = t.toUInt();
    // Zero fails; on every failure *out is left unchanged.
    if (v < 1 || v > 1000000) return false;
    *out = v;
    return true;
}

}  // namespace QuickFind
