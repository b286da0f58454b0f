#pragma once

#include "corelib/BoolOpts.h"

#include <QByteArray>
#include <QColor>
#include <QString>

#include <array>

// The main frame's options: splitter, floating tree, dialog placements, stored
// column sets, panel colours and font.
class FrameOpts : public BoolOpts {
public:
    static constexpr int kPlacementSize = 44;  // one window placement record
    static constexpr quint32 kSystemColor = 0x0FFFFFFF;
    static constexpr int kCustomColors = 16;

    // Record sizes of the stored column sets.
    static constexpr int kColumnDataSize = 20;
    static constexpr int kColumnInfoSize = 184;
    static constexpr int kColumnWidthSize = 2;
    static constexpr int kSortColumnSize = 24;

    enum : int {
        kSplit = 0,
        kSideBySide = 1,
        kRightActive = 2,
        kFullScreen = 3,
        // The Rename dialog's choices.
        kStarForStar = 8,   // star-for-star mask matching
        kNumbering = 10,    // "#" in the new name becomes an auto-incrementing number
        kReuseStart = 11,   // the next rename starts from the same value again
        kNoZipNote = 12,
    };

    // Names of the windows whose placement is kept.
    static const std::array<const char*, 27> kPlacementNames;

    struct ColumnSet {
        quint32 count = 0;
        QByteArray columnData;   // count * 20 bytes
        QByteArray columnInfo;   // count * 184 bytes
        QByteArray columnWidth;  // count * 2 bytes
        quint32 sortCount = 0;
        QByteArray sortData;     // sortCount * 24 bytes
        bool operator==(const ColumnSet&) const = default;
    };

    struct Values {
        int SplitX = 0, SplitY = 0;
        // The panels' area when SplitX and SplitY were stored (0: not known), so that a
        // window of another size gets the same proportions.
        int SplitCX = 0, SplitCY = 0;
        int FTreeL = 50, FTreeT = 50, FTreeX = 320, FTreeY = 240;
        std::array<QByteArray, 27> placements;  // empty: never placed
        quint32 ImgRunDelay = 5;
        std::array<ColumnSet, 3> columns;       // suffix "", "1", "2"
        quint32 TextColor = kSystemColor;
        quint32 BkgColor = kSystemColor;
        QString Font;                            // empty: the system font
        std::array<quint32, kCustomColors> CustomColors{};
        quint32 RenAutoIncrement = 1;
        bool operator==(const Values&) const = default;
    };
    Values v;

    FrameOpts();

    // Colours are stored as 0x00BBGGRR.
    static QColor ColorOf(quint32 stored) {
        return QColor(int(stored & 0xFF), int((stored >> 8) & 0xFF), int((stored >> 16) & 0xFF));
    }
    static quint32 StoredColor(const QColor& c) {
        return quint32(c.red()) | (quint32(c.green()) << 8) | (quint32(c.blue()) << 16);
    }

    // The placement record of a window by its value name; empty when none is kept.
    QByteArray Placement(const QString& name) const;
    void SetPlacement(const QString& name, const QByteArray& record);

    void Reset() override;
    void CopyFrom(const KvOptsLoader& other) override;
    bool IsDifferent(const KvOptsLoader& other) const override;
    void OnLoad(RegKey& key) override;
    void OnStore(RegKey& key) override;

private:
    static int PlacementIndex(const QString& name);
};
