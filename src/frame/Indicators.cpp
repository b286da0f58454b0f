/*
 * Turns the option bits into the list of status panes, formats the text each pane shows, and
 * parses /proc/meminfo. The functions keep no state; what they are given is all they read.
 */
#include "frame/Indicators.h"

#include <QList>

std::vector<int> IndicatorPanes(quint32 bits) {
    const auto on = [bits](int bit) { return (bits >> bit) & 1u; };
    std::vector<int> panes;
    // The keys bit yields three panes, and they always come first.
    if (on(IndicatorBits::kKeys)) panes = {kPaneCaps, kPaneNum, kPaneScrl};
    // The bar's order, not the bit order: adaptive size comes before exact size.
    const std::pair<int, int> rest[] = {
        {IndicatorBits::kRam, kPaneRam},          {IndicatorBits::kFree, kPaneFree},
        {IndicatorBits::kSizeAdaptive, kPaneSizeAdaptive}, {IndicatorBits::kSizeExact, kPaneSizeExact},
        {IndicatorBits::kNumObj, kPaneNumObj},    {IndicatorBits::kDate, kPaneDate},
        {IndicatorBits::kTime, kPaneTime},
    };
    for (const auto& [bit, pane] : rest)
        if (on(bit)) panes.push_back(pane);
    return panes;
}

QString KbSizeText(quint64 kb) {
    // 64-bit throughout: more than 2 TB free is ordinary.
    if (kb < 1024) return QStringLiteral("%1 KB").arg(kb);
    if (kb < 1048576) {
        const quint64 mb = kb / 1024, rest = kb % 1024;
        // A remainder under 103 KB drops the decimal. 1100 KB is 1 MB with rest 76, shown as "1
        // MB". 1600 KB has rest 576, and 5760 / 1024 = 5 gives "1.5 MB".
        if (rest < 103) return QStringLiteral("%1 MB").arg(mb);
        return QStringLiteral("%1.%2 MB").arg(mb).arg(rest * 10 / 1024);
    }
    const quint64 gb = kb / 1048576;
    // kb / 1024 gives whole MB, and times 10 minus gb * 10240 leaves tenths of a MB beyond the
    // whole GB. For 1572864 KB: 1536 * 10 - 10240 = 5120, and 5120 / 1024 = 5, giving "1.5 GB".
    const quint64 tenth = (kb / 1024 * 10 - gb * 10240) / 1024;
    if (tenth == 0) return QStringLiteral("%1 GB").arg(gb);
    return QStringLiteral("%1.%2 GB").arg(gb).arg(tenth);
}

QString RamText(quint64 totalKb, quint64 availableKb, bool compact) {
    if (totalKb == 0) return {};
    // Available above total counts as nothing used, rather than wrapping around.
    const quint64 used = availableKb < totalKb ? totalKb - availableKb : 0;
    // Truncated, not rounded: total 8000000 with 2000000 available gives 6000000 * 100 / 8000000 =
    // "75%".
    const QString text = QStringLiteral("%1%").arg(used * 100 / totalKb);
    return compact ? text : text + QStringLiteral(" RAM used");
}

QString FreeText(std::optional<quint64> freeKb, bool compact) {
    if (!freeKb) return {};
    return compact ? KbSizeText(*freeKb) : KbSizeText(*freeKb) + QStringLiteral(" free");
}

QString NumObjText(quint64 items, quint64 selected, bool compact) {
    // With fewer than two selected the item count is shown: "12 objects", or "12 obj" in compact
    // form.
    if (selected < 2)
        return QStringLiteral("%1 obj").arg(items) + (compact ? QString() : QStringLiteral("ects"));
    return QStringLiteral("%1 sel").arg(selected) + (compact ? QString() : QStringLiteral("ected"));
}

QString ExactSizeText(quint64 bytes, bool compact, const QLocale& locale) {
    if (bytes == 0) return {};
    return locale.toString(bytes) + (compact ? QStringLiteral("b") : QStringLiteral(" bytes"));
}

QString AdaptiveSizeText(quint64 bytes, const QLocale& locale) {
    if (bytes == 0) return {};
    // One decimal, in powers of 1024 with the traditional unit names.
    return locale.formattedDataSize(qint64(bytes), 1, QLocale::DataSizeTraditionalFormat);
}

std::optional<MemInfo> ParseMemInfo(const QByteArray& text) {
    std::optional<quint64> total, available;
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) continue;
        const QByteArray key = line.left(colon);
        // Only these two keys are read; every other line is skipped.
        if (key != "MemTotal" && key != "MemAvailable") continue;
        QByteArray value = line.mid(colon + 1).trimmed();
        if (value.endsWith(" kB")) value.chop(3);
        bool ok = false;
        const quint64 n = value.trimmed().toULongLong(&ok);
        // A bad number in either key fails the whole parse rather than giving half a reading.
        if (!ok) return std::nullopt;
        (key == "MemTotal" ? total : available) = n;
    }
    // Both values are needed, and a total of 0 counts as no reading.
    if (!total || !available || *total == 0) return std::nullopt;
    return MemInfo{*total, *available};
}
