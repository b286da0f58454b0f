#pragma once

#include "corelib/fileop/FileOp.h"
#include "corelib/fileop/Stamp.h"
#include "ui/ResizingDialog.h"

#include <QByteArray>

#include <memory>
#include <vector>

class CHistComboBox;
class QCheckBox;
class QLabel;
class RegStore;

// The dialog of Stamp: a date and/or a clock time in the locale's order, which of the
// times they go to, and whether the objects inside the selected folders get them too.
// OK checks the texts and asks before more than one object is changed.
class DlgStamp : public CResizingDialog {
    Q_OBJECT
public:
    struct Settings {
        bool subfolders = true;
        bool accessed = true;
        bool modified = true;
        int files = 0;  // of the selection, as the panel lists them
        int folders = 0;
    };

    DlgStamp(const QByteArray& srcFolder, std::vector<QByteArray> names, const Settings& settings,
             const stamp::LocaleFormat& format, QByteArray* placement, QWidget* parent = nullptr,
             RegStore* store = nullptr);

    const Settings& ChosenSettings() const { return m_settings; }
    std::unique_ptr<FileOpData> TakeData() { return std::move(m_data); }
    const stamp::Options& EngineOptions() const { return m_options; }

    CHistComboBox* DateBox() const { return m_date; }
    CHistComboBox* TimeBox() const { return m_time; }
    QLabel* DateHint() const { return m_dateHint; }
    QLabel* TimeHint() const { return m_timeHint; }
    QCheckBox* SubfoldersBox() const { return m_subfolders; }
    QCheckBox* CreatedBox() const { return m_created; }
    QCheckBox* AccessedBox() const { return m_accessed; }
    QCheckBox* ModifiedBox() const { return m_modified; }

    void accept() override;

Q_SIGNALS:
    void helpRequested();

private:
    QByteArray m_src;
    std::vector<QByteArray> m_names;
    Settings m_settings;
    stamp::LocaleFormat m_format;
    stamp::Options m_options;
    std::unique_ptr<FileOpData> m_data;

    CHistComboBox* m_date = nullptr;
    CHistComboBox* m_time = nullptr;
    QLabel* m_dateHint = nullptr;
    QLabel* m_timeHint = nullptr;
    QCheckBox* m_subfolders = nullptr;
    QCheckBox* m_created = nullptr;
    QCheckBox* m_accessed = nullptr;
    QCheckBox* m_modified = nullptr;
};
