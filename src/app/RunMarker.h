#pragma once

#include <QString>

// Notices runs that ended without closing normally: each running process keeps a
// marker file that a clean exit removes. A marker whose process is gone means that
// run crashed or was killed.
class RunMarker {
public:
    // Folder for the markers; default $XDG_STATE_HOME/Quorvane/Veltrane.
    explicit RunMarker(const QString& folder = DefaultFolder());
    ~RunMarker();  // does not remove the marker: only Finish does

    // Removes markers of ended runs; true when there was at least one.
    bool CollectAbnormalEnds();
    // Writes this process's marker.
    bool Begin();
    // A clean exit: removes this process's marker.
    void Finish();

    QString MarkerPath() const { return m_path; }
    static QString DefaultFolder();

private:
    QString m_folder;
    QString m_path;
};
