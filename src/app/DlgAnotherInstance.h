#pragma once

#include <QDialog>

class AppOpts;
class QCheckBox;
class QRadioButton;

// Asked at a start while another window of the program exists: open a new window or
// switch to the existing one.
class DlgAnotherInstance : public QDialog {
    Q_OBJECT
public:
    struct Choice {
        bool useExisting = false;  // AppOpts::kUseExistingWindow
        bool dontAsk = false;      // sets AppOpts::kNoAnotherInstancePrompt
    };

    explicit DlgAnotherInstance(bool useExistingPreset, QWidget* parent = nullptr);
    Choice Result() const;

    // OK: the radio choice becomes kUseExistingWindow and a checked box sets
    // kNoAnotherInstancePrompt.
    static void Apply(AppOpts& opts, const Choice& choice);

    QRadioButton* NewWindowButton() const { return m_newWindow; }
    QRadioButton* ExistingButton() const { return m_existing; }
    QCheckBox* DontAskBox() const { return m_dontAsk; }

private:
    QRadioButton* m_newWindow;
    QRadioButton* m_existing;
    QCheckBox* m_dontAsk;
};
