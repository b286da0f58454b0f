#pragma once

#include <QDialog>

#include <array>

class QCheckBox;

// "Status bar Indicators": which panes the command bar shows, and their compact form.
class DlgIndicators : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpId = 912;
    // The option bits as the dialog opens; bits it does not own are kept as they are.
    explicit DlgIndicators(quint32 bits, QWidget* parent = nullptr);

    // The bits with the boxes as they are now.
    quint32 Bits() const;
    QCheckBox* Box(int bit) const;

Q_SIGNALS:
    void helpRequested();

private:
    struct Item {
        const char* text;
        int bit;
    };
    static const std::array<Item, 9> kItems;
    quint32 m_bits;
    std::array<QCheckBox*, 9> m_boxes{};
};
