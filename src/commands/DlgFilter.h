#pragma once

#include "corelib/ShellObjFilter.h"
#include "ui/ResizingDialog.h"

#include <array>

class CHistComboBox;
class QCheckBox;
class RegStore;

// Set Filter: the masks of the names to list and to leave out, and the seven kinds of
// object, each required (checked), left out (cleared) or open (the third state).
class DlgFilter : public CResizingDialog {
    Q_OBJECT
public:
    struct Values {
        QString include;
        QString exclude;
        quint32 flags = 0;
        bool operator==(const Values&) const = default;
    };
    // The kinds in the order of their boxes, with the boxes' texts.
    struct KindBox {
        ShellObjFilter::Kind kind;
        const char* text;
    };
    static const std::array<KindBox, ShellObjFilter::kKindCount>& Kinds();

    explicit DlgFilter(const Values& start, QWidget* parent = nullptr, RegStore* store = nullptr);

    // What OK gives: the masks without blanks around them, the boxes as flags (a kind
    // shown open has neither bit).
    Values Result() const;
    // Both masks empty, every box open.
    void Reset();

    CHistComboBox* IncludeBox() const { return m_include; }
    CHistComboBox* ExcludeBox() const { return m_exclude; }
    QCheckBox* Box(ShellObjFilter::Kind kind) const;

    void accept() override;

Q_SIGNALS:
    void helpRequested();

private:
    CHistComboBox* m_include;
    CHistComboBox* m_exclude;
    std::array<QCheckBox*, ShellObjFilter::kKindCount> m_boxes{};
};
