#pragma once

#include <QByteArray>
#include <QLocale>
#include <QString>

#include <optional>
#include <vector>

// The status indicators of the command bar: which panes, and what they say.

// Pane numbers (their strings name them).
enum IndicatorPane : int {
    kPaneCaps = 59137,
    kPaneNum = 59138,
    kPaneScrl = 59139,
    kPaneRam = 4131,
    kPaneFree = 4132,
    kPaneDate = 4133,
    kPaneTime = 4134,
    kPaneSizeAdaptive = 4135,
    kPaneNumObj = 4136,
    kPaneSizeExact = 4137,
};

// The option bits (of the application's first option record) that switch them on.
struct IndicatorBits {
    enum : int {
        kCompact = 0,
        kKeys = 8,
        kDate = 9,
        kTime = 10,
        kRam = 11,
        kFree = 12,
        kSizeAdaptive = 13,
        kSizeExact = 14,
        kNumObj = 15,
    };
    static constexpr quint32 kMask = 0xFF01;  // the bits above
};

// The panes that the bits switch on, in the bar's order.
std::vector<int> IndicatorPanes(quint32 bits);

// A size in KB as the free-space pane shows it: "512 KB", "1.5 MB", "3 GB".
QString KbSizeText(quint64 kb);
// Memory in use, truncated to whole percents.
QString RamText(quint64 totalKb, quint64 availableKb, bool compact);
// Empty without a value (a virtual folder, or not read yet).
QString FreeText(std::optional<quint64> freeKb, bool compact);
QString NumObjText(quint64 items, quint64 selected, bool compact);
// The selection's size with digit grouping ("1,234 bytes", compact "1,234b"), and in
// short form ("1.2 KB"); empty for nothing.
QString ExactSizeText(quint64 bytes, bool compact, const QLocale& locale);
QString AdaptiveSizeText(quint64 bytes, const QLocale& locale);

// MemTotal and MemAvailable of /proc/meminfo, in KB.
struct MemInfo {
    quint64 totalKb = 0;
    quint64 availableKb = 0;
};
std::optional<MemInfo> ParseMemInfo(const QByteArray& text);

// What the panes show of the active panel; the panels answer it.
struct IndicatorFacts {
    quint64 items = 0;
    quint64 selected = 0;
    quint64 selectedBytes = 0;  // of the selected files
    QString folder;        // empty for a virtual folder: no free space then
    QString volume;        // the mount point of the folder's volume
    bool volumeFixed = true;  // removable and network volumes are read once per visit
};
