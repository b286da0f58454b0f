/*
 * Builds the Compare Folders dialog and converts its choices to and from the bit flags and
 * tolerance stored in AppOpts. FromOpts reads the stored state into Values; the constructor shows
 * those as check boxes and a spin box; Result reads the widgets back into Values; and ToOpts
 * writes them out again. Effective then turns Values into the options the comparison really uses.
 * Each side has seven check boxes that map one-to-one onto SideChoices and onto seven bits split
 * between opts2 and opts3. SetFileSystems may run after construction, using the paths the
 * constructor kept.
 */
#include "commands/DlgCompare.h"

#include "app/AppOpts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One side's seven bits: unique, newer, same time, older in AppOpts2 from uniqueBit;
// larger, same size, smaller in AppOpts3 from largerBit.
compare::SideChoices ReadSide(const AppOpts& o, int uniqueBit, int largerBit) {
    // Example: uniqueBit k reads opts2 bits k to k+3, so the four bits for a side must sit next to
    // each other.
    compare::SideChoices c;
    c.unique = o.opts2.IsOn(uniqueBit);
    c.newer = o.opts2.IsOn(uniqueBit + 1);
    c.sameTime = o.opts2.IsOn(uniqueBit + 2);
    c.older = o.opts2.IsOn(uniqueBit + 3);
    c.larger = o.opts3.IsOn(largerBit);
    c.sameSize = o.opts3.IsOn(largerBit + 1);
    c.smaller = o.opts3.IsOn(largerBit + 2);
    return c;
}

// Writes the same positions ReadSide reads, so ToOpts followed by FromOpts gives back the same
// choices.
void WriteSide(const compare::SideChoices& c, AppOpts& o, int uniqueBit, int largerBit) {
    o.opts2.SetBit(uniqueBit, c.unique);
    o.opts2.SetBit(uniqueBit + 1, c.newer);
    o.opts2.SetBit(uniqueBit + 2, c.sameTime);
    o.opts2.SetBit(uniqueBit + 3, c.older);
    o.opts3.SetBit(largerBit, c.larger);
    o.opts3.SetBit(largerBit + 1, c.sameSize);
    o.opts3.SetBit(largerBit + 2, c.smaller);
}

}  // namespace

// With tolerance off the result is always 0 whatever the seconds hold: off with 30 gives 0, on
// with -5 gives 0, and on with 30 gives 30.
compare::FolderCompareOptions DlgCompare::Values::Effective() const {
    compare::FolderCompareOptions o = options;
    o.toleranceSecs = toleranceOn ? std::clamp(options.toleranceSecs, 0, kMaxSeconds) : 0;
    return o;
}

DlgCompare::Values DlgCompare::FromOpts(const AppOpts& opts) {
    Values v;
    v.options.active = ReadSide(opts, AppOpts2::kCompareActiveUnique, AppOpts3::kCompareActiveLarger);
    v.options.passive = ReadSide(opts, AppOpts2::kComparePassiveUnique, AppOpts3::kComparePassiveLarger);
    v.options.recurse = opts.opts2.IsOn(AppOpts2::kCompareSubfolders);
    v.options.contents = opts.opts3.IsOn(AppOpts3::kCompareContents);
    v.options.ignoreDst = opts.opts3.IsOn(AppOpts3::kCompareIgnoreDst);
    // The stored unsigned value is capped before the conversion to int, so a huge stored number
    // cannot turn negative.
    v.options.toleranceSecs = int(std::min<quint32>(opts.v.IgnoreTimeDiffsSecs, kMaxSeconds));
    v.toleranceOn = opts.opts3.IsOn(AppOpts3::kCompareTolerance);
    return v;
}

void DlgCompare::ToOpts(const Values& v, AppOpts& opts) {
    WriteSide(v.options.active, opts, AppOpts2::kCompareActiveUnique, AppOpts3::kCompareActiveLarger);
    WriteSide(v.options.passive, opts, AppOpts2::kComparePassiveUnique, AppOpts3::kComparePassiveLarger);
    opts.opts2.SetBit(AppOpts2::kCompareSubfolders, v.options.recurse);
    opts.opts3.SetBit(AppOpts3::kCompareContents, v.options.contents);
    opts.opts3.SetBit(AppOpts3::kCompareIgnoreDst, v.options.ignoreDst);
    opts.opts3.SetBit(AppOpts3::kCompareTolerance, v.toleranceOn);
    // A negative value becomes 0 before the conversion to unsigned, and anything above kMaxSeconds
    // is capped.
    opts.v.IgnoreTimeDiffsSecs = quint32(std::clamp(v.options.toleranceSecs, 0, kMaxSeconds));
}

QString DlgCompare::FolderText(const QString& path, const QString& fileSystem) {
    // Example: "/data" with "ext4" gives "/data [ext4]", and an empty name leaves the path alone.
    return fileSystem.isEmpty() ? path : QStringLiteral("%1 [%2]").arg(path, fileSystem);
}

DlgCompare::DlgCompare(const QString& activeFolder, const QString& passiveFolder, const Values& start,
                       QByteArray* placement, QWidget* parent)
    : CResizingDialog(kResizeWidth, placement, parent), m_activePath(activeFolder), m_passivePath(passiveFolder) {
    setWindowTitle(QStringLiteral("Compare Folders"));
    auto* layout = new QVBoxLayout(this);
    auto* sides = new QHBoxLayout;
    sides->addWidget(MakeSide(QStringLiteral("Active folder"), QStringLiteral("&Unique for the Active folder"), m_active,
                              start.options.active, m_activeLabel));
    sides->addWidget(MakeSide(QStringLiteral("Passive folder"), QStringLiteral("&Unique for the Passive folder"),
                              m_passive, start.options.passive, m_passiveLabel));
    // The labels start with the bare paths; SetFileSystems may add names later.
    m_activeLabel->setText(activeFolder);
    m_passiveLabel->setText(passiveFolder);
    layout->addLayout(sides);

    m_recurse = new QCheckBox(QStringLiteral("&Include subfolders"), this);
    // Box finds widgets by these object names, so renaming one changes what Box returns.
    m_recurse->setObjectName(QStringLiteral("recurse"));
    m_recurse->setChecked(start.options.recurse);
    layout->addWidget(m_recurse);
    m_contents = new QCheckBox(QStringLiteral("Compare the &contents of files of the same size"), this);
    m_contents->setObjectName(QStringLiteral("contents"));
    m_contents->setChecked(start.options.contents);
    layout->addWidget(m_contents);
    m_dst = new QCheckBox(QStringLiteral("Ignore Daylight Sa&vings time differences"), this);
    m_dst->setObjectName(QStringLiteral("dst"));
    m_dst->setChecked(start.options.ignoreDst);
    layout->addWidget(m_dst);
    auto* tolRow = new QHBoxLayout;
    m_tolerance = new QCheckBox(QStringLiteral("Ignore time differences less than"), this);
    m_tolerance->setObjectName(QStringLiteral("tolerance"));
    m_tolerance->setChecked(start.toleranceOn);
    m_seconds = new QSpinBox(this);
    // The spin box bound matches the clamps in Effective and ToOpts.
    m_seconds->setRange(0, kMaxSeconds);
    m_seconds->setValue(std::clamp(start.options.toleranceSecs, 0, kMaxSeconds));
    tolRow->addWidget(m_tolerance);
    tolRow->addWidget(m_seconds);
    tolRow->addWidget(new QLabel(QStringLiteral("secs"), this));
    tolRow->addStretch(1);
    layout->addLayout(tolRow);
    connect(m_tolerance, &QCheckBox::toggled, this, &DlgCompare::UpdateSecondsEnabled);
    // One call now makes the spin box's first state match the check box; the connection handles
    // later toggles.
    UpdateSecondsEnabled();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    buttons->button(QDialogButtonBox::Help)->setText(QStringLiteral("&Help"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &DlgCompare::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &DlgCompare::reject);
    // Help emits helpRequested and leaves the dialog open.
    connect(buttons, &QDialogButtonBox::helpRequested, this, &DlgCompare::helpRequested);
}

// Fills b with the side's boxes and sets folder to its path label through the reference. Names are
// prefixed by the title's first word in lower case: "Active folder" gives "active.newer". The
// unique box spans the top row, the time boxes fill the left column and the size boxes the right
// one.
QWidget* DlgCompare::MakeSide(const QString& title, const QString& uniqueText, SideBoxes& b,
                              const compare::SideChoices& c, QLabel*& folder) {
    auto* group = new QGroupBox(title, this);
    auto* grid = new QGridLayout(group);
    folder = new QLabel(group);
    folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    folder->setWordWrap(true);
    grid->addWidget(folder, 0, 0, 1, 2);
    const QString side = title.section(QLatin1Char(' '), 0, 0).toLower();
    const auto box = [&](const QString& text, const char* name, bool on) {
        auto* cb = new QCheckBox(text, group);
        cb->setObjectName(side + QLatin1Char('.') + QLatin1String(name));
        cb->setChecked(on);
        return cb;
    };
    b.unique = box(uniqueText, "unique", c.unique);
    b.newer = box(QStringLiteral("&Newer"), "newer", c.newer);
    b.sameTime = box(QStringLiteral("&Same time"), "sameTime", c.sameTime);
    b.older = box(QStringLiteral("&Older"), "older", c.older);
    b.larger = box(QStringLiteral("&Larger"), "larger", c.larger);
    b.sameSize = box(QStringLiteral("Same si&ze"), "sameSize", c.sameSize);
    b.smaller = box(QStringLiteral("S&maller"), "smaller", c.smaller);
    grid->addWidget(b.unique, 1, 0, 1, 2);
    grid->addWidget(b.newer, 2, 0);
    grid->addWidget(b.sameTime, 3, 0);
    grid->addWidget(b.older, 4, 0);
    grid->addWidget(b.larger, 2, 1);
    grid->addWidget(b.sameSize, 3, 1);
    grid->addWidget(b.smaller, 4, 1);
    return group;
}

void DlgCompare::UpdateSecondsEnabled() { m_seconds->setEnabled(m_tolerance->isChecked()); }

// Builds from the stored paths, so a second call replaces the names instead of adding to them.
void DlgCompare::SetFileSystems(const QString& active, const QString& passive) {
    m_activeLabel->setText(FolderText(m_activePath, active));
    m_passiveLabel->setText(FolderText(m_passivePath, passive));
}

// Reads the boxes that MakeSide filled, field for field, in the same order as ReadSide.
compare::SideChoices DlgCompare::Read(const SideBoxes& b) {
    compare::SideChoices c;
    c.unique = b.unique->isChecked();
    c.newer = b.newer->isChecked();
    c.sameTime = b.sameTime->isChecked();
    c.older = b.older->isChecked();
    c.larger = b.larger->isChecked();
    c.sameSize = b.sameSize->isChecked();
    c.smaller = b.smaller->isChecked();
    return c;
}

DlgCompare::Values DlgCompare::Result() const {
    Values v;
    v.options.active = Read(m_active);
    v.options.passive = Read(m_passive);
    v.options.recurse = m_recurse->isChecked();
    v.options.contents = m_contents->isChecked();
    v.options.ignoreDst = m_dst->isChecked();
    // The seconds are taken even when the tolerance is off; Effective zeroes them, and ToOpts
    // still stores them.
    v.options.toleranceSecs = m_seconds->value();
    v.toleranceOn = m_tolerance->isChecked();
    return v;
}

// Looks up by object name, such as "recurse" or "passive.older"; nullptr when no check box has
// that name.
QCheckBox* DlgCompare::Box(const char* name) const { return findChild<QCheckBox*>(QLatin1String(name)); }
