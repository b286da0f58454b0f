#pragma once

#include "frame/ToolbarLayout.h"

#include <QDialog>

#include <vector>

class FrameBar;
class QListWidget;
class QPushButton;
class RegStore;

// The editing of a toolbar's buttons, without widgets: the current buttons in order (0
// a separator) and the ones that may still be added.
class ToolbarEdit {
public:
    ToolbarEdit(const ToolbarLayoutSpec& spec, std::vector<int> current);

    const std::vector<int>& Current() const { return m_current; }
    // The separator (0) first, then the buttons not on the bar, in image order.
    std::vector<int> Available() const;
    // Inserts before position at (past the end: at the end). The index it went to, or -1
    // when the command is not available or already on the bar.
    int Add(int command, int at);
    bool Remove(int index);
    bool MoveUp(int index);
    bool MoveDown(int index);
    void Reset();

private:
    const ToolbarLayoutSpec& m_spec;
    std::vector<int> m_current;
};

// "Customize Toolbar": available and current buttons; every change shows on the bar at
// once, and the layout is stored when the dialog closes.
class DlgCustomizeToolbar : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpId = 39451;
    // store: the settings store (null: the user's).
    DlgCustomizeToolbar(FrameBar& bar, const ToolbarLayoutSpec& spec, RegStore* store = nullptr,
                        QWidget* parent = nullptr);

    QListWidget* AvailableList() const { return m_available; }
    QListWidget* CurrentList() const { return m_current; }
    QPushButton* Button(const QString& text) const;

Q_SIGNALS:
    void helpRequested();

protected:
    void done(int result) override;

private:
    void Fill(int selectCurrent);
    void Apply(int selectCurrent);

    FrameBar& m_bar;
    const ToolbarLayoutSpec& m_spec;
    RegStore* m_store;
    ToolbarEdit m_edit;
    QListWidget* m_available = nullptr;
    QListWidget* m_current = nullptr;
};
