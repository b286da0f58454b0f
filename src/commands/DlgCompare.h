#pragma once

#include "corelib/compare/FolderCompare.h"
#include "ui/ResizingDialog.h"

class AppOpts;
class QCheckBox;
class QLabel;
class QSpinBox;

// Compare Folders: what counts as a difference on each side, whether subfolders are
// compared inside, and how lenient the time comparison is.
class DlgCompare : public CResizingDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 914;
    static constexpr int kMaxSeconds = 9;

    struct Values {
        compare::FolderCompareOptions options;  // toleranceSecs: the box's value
        bool toleranceOn = false;
        bool operator==(const Values&) const = default;
        // What the comparison uses: the seconds only while their box is checked.
        compare::FolderCompareOptions Effective() const;
    };
    static Values FromOpts(const AppOpts& opts);
    static void ToOpts(const Values& v, AppOpts& opts);

    // "path [file system]", or the path alone while the file system is not known.
    static QString FolderText(const QString& path, const QString& fileSystem);

    DlgCompare(const QString& activeFolder, const QString& passiveFolder, const Values& start, QByteArray* placement,
               QWidget* parent = nullptr);

    // The file systems, once a worker has found them.
    void SetFileSystems(const QString& active, const QString& passive);
    Values Result() const;

    QCheckBox* Box(const char* name) const;
    QSpinBox* SecondsBox() const { return m_seconds; }
    QLabel* ActiveLabel() const { return m_activeLabel; }
    QLabel* PassiveLabel() const { return m_passiveLabel; }

Q_SIGNALS:
    void helpRequested();

private:
    struct SideBoxes {
        QCheckBox *unique, *newer, *sameTime, *older, *larger, *sameSize, *smaller;
    };
    QWidget* MakeSide(const QString& title, const QString& uniqueText, SideBoxes& boxes, const compare::SideChoices& c,
                      QLabel*& folder);
    static compare::SideChoices Read(const SideBoxes& b);
    void UpdateSecondsEnabled();

    QString m_activePath, m_passivePath;
    QLabel* m_activeLabel;
    QLabel* m_passiveLabel;
    SideBoxes m_active{}, m_passive{};
    QCheckBox* m_recurse;
    QCheckBox* m_contents;
    QCheckBox* m_dst;
    QCheckBox* m_tolerance;
    QSpinBox* m_seconds;
};
