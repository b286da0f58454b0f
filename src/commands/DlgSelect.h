#pragma once

#include "ui/ResizingDialog.h"

#include <functional>

class AppOpts2;
class CHistComboBox;
class QCheckBox;
class QLabel;
class RegStore;
class iShellView;

// Select: selects or deselects the items of the active panel whose names match a mask,
// files and folders as chosen. Modeless; it acts on whichever panel is active when a
// button is pressed, and goes away (deleting itself) when closed.
class DlgSelect : public CResizingDialog {
    Q_OBJECT
public:
    // activeView: the active panel's view at the moment of asking (may be null);
    // opts: where the two boxes are remembered (AppOpts2::kSelectFiles, kSelectFolders).
    DlgSelect(std::function<iShellView*()> activeView, AppOpts2* opts, QByteArray* placement,
              QWidget* parent = nullptr, RegStore* store = nullptr);

    // Select or Deselect as the buttons do: checks the boxes, remembers the mask, runs
    // the matcher. The count of items matched (0 also when refused).
    int Apply(bool select);
    // Select All and Deselect All: every item, files and folders.
    int ApplyAll(bool select);
    // The matcher on the active view; tells when nothing matched.
    int Run(const QString& mask, bool files, bool folders, bool select);

    CHistComboBox* MaskBox() const { return m_mask; }
    QCheckBox* FilesBox() const { return m_files; }
    QCheckBox* FoldersBox() const { return m_folders; }
    QString ResultText() const;

    // Close (also Escape and the window's close button): the boxes and the mask are
    // remembered, the dialog goes.
    void reject() override;

Q_SIGNALS:
    void helpRequested();

private:
    std::function<iShellView*()> m_activeView;
    AppOpts2* m_opts;
    CHistComboBox* m_mask;
    QCheckBox* m_files;
    QCheckBox* m_folders;
    QLabel* m_result;
};
