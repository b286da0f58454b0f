#pragma once

#include <QDialog>

class CHistComboBox;
class RegStore;

// A one-line prompt whose box remembers earlier answers: a prompt above the box, an
// optional note below it, OK, Cancel and Help. OK records the answer in the history.
class DlgCombo : public QDialog {
    Q_OBJECT
public:
    struct Texts {
        QString caption, prompt, note;  // note may be empty
        QString history;                // value name of the history, ending in "MRU"
    };
    DlgCombo(const Texts& texts, const QString& initial, QWidget* parent = nullptr, RegStore* store = nullptr);

    QString Text() const;
    CHistComboBox* Box() const { return m_box; }

    void accept() override;

Q_SIGNALS:
    void helpRequested();

private:
    CHistComboBox* m_box;
};
