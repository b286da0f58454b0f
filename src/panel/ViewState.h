#pragma once

#include "corelib/BoolOpts.h"
#include "corelib/PIDL.h"

#include <QString>

#include <vector>

// What a panel shows, kept from one run to the next: its folder, view settings,
// filter, selection and folder bar. One record per panel, under "P1" or "P2"; every
// value name ends in the panel's number as well.
class ViewState : public BoolOpts {
public:
    // Bits.
    enum : int {
        kFilterEnabled = 28,
        kFolderBarHidden = 29,
    };
    static constexpr quint32 kDetailsMode = 4;
    static constexpr int kFolderSettingsSize = 8;  // view mode, then flags

    struct Values {
        QString path;  // empty for a folder without one
        PIDL folder;   // the Desktop until one is known
        quint32 viewMode = kDetailsMode;
        quint32 viewFlags = 1;
        QString filterInclude;
        QString filterExclude;
        quint32 filterFlags = 0;
        bool filterEnabled = false;
        QString quickFilter;
        QString selected;  // name of the item to select on return
        quint32 folderBarWidth = 150;
        quint32 folderBarRatio = 333;  // thousandths of the panel
        bool folderBarHidden = false;
        bool operator==(const Values&) const = default;
    };
    Values v;

    explicit ViewState(int panelIndex);  // 0 or 1

    int PanelIndex() const { return m_panel; }
    // The panel took the other place: its record and value names follow it.
    void SetPanelIndex(int panelIndex);
    // A value name with this panel's number appended ("Path" -> "Path1").
    QString ValueName(const char* base) const;

    void Reset() override;
    void CopyFrom(const KvOptsLoader& other) override;
    bool IsDifferent(const KvOptsLoader& other) const override;
    void OnLoad(RegKey& key) override;
    void OnStore(RegKey& key) override;

    // The 8-byte folder settings value: view mode then flags, little-endian.
    static QByteArray EncodeFolderSettings(quint32 viewMode, quint32 flags);

private:
    int m_panel;
};

// A panel's visited-folders list and its tabs live directly under the program's key
// ("MRVF1Count", "MRVF1Ind", "MRVF1"; "Tabs1Count", "Tabs1Ind", "Tabs1"). Stores return
// false when the values could not be written. An empty list writes count 0 and index 0
// and removes the list itself.
bool StoreVisited(int panelIndex, const std::vector<PIDL>& list, int current, RegStore* store = nullptr);
bool StoreTabs(int panelIndex, const std::vector<PIDL>& tabs, int current, RegStore* store = nullptr);

// Reads what the Store functions wrote. The stored count only ever shortens the list
// in the blob; a blob that does not decode gives an empty list. current is -1 when the
// list is empty or the stored index lies beyond it (the caller picks one). True when a
// non-empty list was read.
bool LoadVisited(int panelIndex, std::vector<PIDL>* list, int* current, RegStore* store = nullptr);
bool LoadTabs(int panelIndex, std::vector<PIDL>* tabs, int* current, RegStore* store = nullptr);
