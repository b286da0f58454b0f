#pragma once

#include "corelib/fileop/FileOp.h"
#include "corelib/fileop/SplitMerge.h"
#include "frame/CommandIds.h"
#include "ui/ResizingDialog.h"

#include <QByteArray>

#include <memory>
#include <optional>
#include <vector>

class CHistComboBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class RegStore;

// The dialog of Split and Merge: what is selected, where the segments (or the merged
// file) go and under what name; Split adds the segment size with its unit, the "»"
// fractions of the file and the Result line. OK fills the operation record.
class DlgSplit : public CResizingDialog {
    Q_OBJECT
public:
    struct Settings {
        quint64 sizeNumber = 1457152;  // the segment size as the controls show it
        int unit = splitmerge::kBytes;
        bool deleteSource = false;
        bool checksum = true;  // Split: write the checksum file
        // The one selected item: a file of this size (from the listing), or a folder.
        std::optional<quint64> fileSize;
        bool oneFolder = false;
    };

    // command: Cmd::Split or Cmd::Merge.
    DlgSplit(int command, const QByteArray& srcFolder, std::vector<QByteArray> names, const QByteArray& destination,
             const Settings& settings, QByteArray* placement, QWidget* parent = nullptr, RegStore* store = nullptr);

    bool IsMerge() const { return m_merge; }
    // The free space where the segments go, once known (asked in the background): a
    // single file larger than it is proposed in pieces that fit, unless the user has
    // changed the size meanwhile.
    void SetFreeSpace(quint64 bytes);
    // After OK.
    const Settings& ChosenSettings() const { return m_settings; }
    std::unique_ptr<FileOpData> TakeData() { return std::move(m_data); }
    splitmerge::Options EngineOptions() const;

    QLabel* SelectionLabel() const { return m_selection; }
    QLineEdit* ToFolder() const { return m_to; }
    CHistComboBox* NameBox() const { return m_name; }
    CHistComboBox* SizeBox() const { return m_size; }
    QComboBox* UnitBox() const { return m_unit; }
    QPushButton* FractionButton() const { return m_fraction; }
    QLineEdit* ResultLine() const { return m_result; }
    QCheckBox* DeleteSourceBox() const { return m_deleteSource; }
    QCheckBox* ChecksumBox() const { return m_checksum; }
    QPushButton* OkButton() const;
    // The byte size the controls show; nothing when they do not hold a number.
    std::optional<quint64> ShownBytes() const;
    // "1/n file size": the segment size the "»" menu's item n sets.
    void ChooseFraction(int n);

    void accept() override;

Q_SIGNALS:
    void helpRequested();

private:
    void ShowSize(const splitmerge::ShownSize& s);
    void UpdateResult();
    void OnUnitChanged(int unit);

    int m_command;
    bool m_merge;
    QByteArray m_src;
    std::vector<QByteArray> m_names;
    Settings m_settings;
    bool m_canRun = true;  // not a single folder
    bool m_sizeEdited = false;
    bool m_updating = false;
    quint64 m_takenBytes = 0;  // the byte size as last taken from the controls
    std::unique_ptr<FileOpData> m_data;

    class QDialogButtonBox* m_buttons = nullptr;
    QLabel* m_selection = nullptr;
    QLineEdit* m_to = nullptr;
    CHistComboBox* m_name = nullptr;
    CHistComboBox* m_size = nullptr;
    QComboBox* m_unit = nullptr;
    QPushButton* m_fraction = nullptr;
    QLineEdit* m_result = nullptr;
    QCheckBox* m_deleteSource = nullptr;
    QCheckBox* m_checksum = nullptr;
};
