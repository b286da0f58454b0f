#pragma once

#include "corelib/KvHistList.h"
#include "ui/ComboBox2.h"

class RegStore;

// A combo box that remembers what was typed in it, under a value name ending in "MRU":
// at most 15 entries, most recent first, "<Clear list...>" at the end, Delete on an
// entry of the open list removes it for good.
class CHistComboBox : public CComboBox2 {
    Q_OBJECT
public:
    enum : quint32 {
        kShowClearItem = 0x1,
        kUpdateFlag8 = 0x8,
        kUpdateFlag10 = 0x10,
        kOwnerHandlesClear = 0x1000000,  // choosing "<Clear list...>" does not clear by itself
        kChooseIsEnter = 0x2000000,      // choosing an entry acts as Enter
        kDeleteKey = 0x4000000,          // Delete removes the highlighted entry of the open list
    };

    explicit CHistComboBox(QWidget* parent = nullptr, RegStore* store = nullptr);

    // Loads the list and shows its newest entry.
    void Init(const QString& valueName, quint32 flags);
    // Records the text (called when the owner accepts it) and stores the list.
    void UpdateAndStore();
    // Asks first; true when the list was cleared.
    bool ClearHistory();
    void DeleteEntry(int index);
    QString Text() const { return currentText(); }
    bool IsClearItem(int index) const;
    const KvHistList& History() const { return m_hist; }

Q_SIGNALS:
    // Enter in the edit, or an entry chosen with kChooseIsEnter.
    void enterPressed();

protected:
    bool OnListKey(QKeyEvent* e, int row) override;
    bool OnEditKey(QKeyEvent* e) override;

private:
    void Fill();
    void OnChosen(int index);

    KvHistList m_hist;
    quint32 m_flags = 0;
    QString m_textBefore;  // what the edit held before an entry was chosen
};
