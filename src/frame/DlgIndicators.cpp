/*
 * Builds a dialog with one check box per entry of kItems, each tied to one option bit. The
 * constructor ticks each box from the incoming bits and keeps the whole value. Bits() folds the
 * boxes back into that value, so bits that no box owns pass through unchanged. Box finds a box by
 * its bit.
 */
#include "frame/DlgIndicators.h"

#include "frame/Indicators.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

// The order of this table is the order of the boxes on screen and in m_boxes. Its size must match
// the 9 of m_boxes.
const std::array<DlgIndicators::Item, 9> DlgIndicators::kItems = {{
    {"&Keys (CAPS,NUM,SCRL)", IndicatorBits::kKeys},
    {"&Memory usage", IndicatorBits::kRam},
    {"&Free drive space", IndicatorBits::kFree},
    {"File size (e&xact)", IndicatorBits::kSizeExact},
    {"File size (&adaptive)", IndicatorBits::kSizeAdaptive},
    {"&Number of objects", IndicatorBits::kNumObj},
    {"&Date", IndicatorBits::kDate},
    {"&Time", IndicatorBits::kTime},
    {"&Use compact indicators", IndicatorBits::kCompact},
}};

DlgIndicators::DlgIndicators(quint32 bits, QWidget* parent) : QDialog(parent), m_bits(bits) {
    setWindowTitle(QStringLiteral("Status bar Indicators"));
    auto* layout = new QVBoxLayout(this);
    for (size_t i = 0; i < kItems.size(); ++i) {
        // A gap sets the compact box apart from the pane choices above it.
        if (kItems[i].bit == IndicatorBits::kCompact) layout->addSpacing(8);
        m_boxes[i] = new QCheckBox(QString::fromUtf8(kItems[i].text), this);
        m_boxes[i]->setChecked((bits >> kItems[i].bit) & 1u);
        layout->addWidget(m_boxes[i]);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, &DlgIndicators::helpRequested);
}

quint32 DlgIndicators::Bits() const {
    quint32 bits = m_bits;
    for (size_t i = 0; i < kItems.size(); ++i) {
        const quint32 mask = 1u << kItems[i].bit;
        // Each owned bit is set or cleared from its box. For example, m_bits 0x80000000 with only
        // the Keys box ticked gives 0x80000100.
        bits = m_boxes[i]->isChecked() ? bits | mask : bits & ~mask;
    }
    return bits;
}

QCheckBox* DlgIndicators::Box(int bit) const {
    for (size_t i = 0; i < kItems.size(); ++i)
        if (kItems[i].bit == bit) return m_boxes[i];
    // Null for a bit that no item owns.
    return nullptr;
}
