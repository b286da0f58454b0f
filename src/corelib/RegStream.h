#pragma once

#include "corelib/PIDL.h"

#include <QByteArray>
#include <QString>

class RegStore;

// A view's saved state as one binary value of the settings store: one per panel for
// file-system folders (the panel's look carries from folder to folder), one per folder
// for the virtual ones. Reading sees what was stored; writing is kept until Close.
class RegStream {
public:
    enum Mode { Read = 0, Write = 1 };

    static QString KeyPath();  // <app>\Streams
    static RegStream OpenFileSys(int panelIndex, Mode mode, RegStore* store = nullptr);
    static RegStream Open(const PIDL& folder, Mode mode, RegStore* store = nullptr);

    RegStream() = default;
    RegStream(RegStream&&) noexcept = default;
    RegStream& operator=(RegStream&&) noexcept;
    ~RegStream() { Close(); }

    bool IsOpen() const { return !m_name.isEmpty(); }
    Mode GetMode() const { return m_mode; }
    QString ValueName() const { return m_name; }
    QByteArray Data() const { return m_data; }
    void SetData(QByteArray data);
    // Writes what was set (write mode); false when the store refused.
    bool Close();

private:
    RegStream(QString name, Mode mode, RegStore* store);

    QString m_name;
    Mode m_mode = Read;
    RegStore* m_store = nullptr;
    QByteArray m_data;
    bool m_dirty = false;
};
