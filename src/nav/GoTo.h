#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// One entry of the Go to list: a folder by its number and what it is called.
struct GoToFolder {
    int number;
    QString label;
    QString path;  // empty when the folder has no place on this system
};

// Every folder of the Go to list in its order, with the path each has here (the
// folders a Linux desktop has no place for keep an empty path). Reads the user's
// folder settings; no folder is looked at.
QList<GoToFolder> GoToFolders();

// Environment references as a user types them: $NAME, ${NAME} and %NAME%. A reference
// to a variable that is not set stays as it is.
QString ExpandEnvironment(const QString& text);

// The root of the volume with this drive letter; empty when there is none.
QString DriveRoot(QChar letter);

// A typed path made absolute: "~" is the home folder, a relative path lies in base.
QString AbsoluteTyped(const QString& text, const QString& base);

// What a path typed into Go to names: environment references expanded, "X:" the root
// of that volume, relative to base. Nothing is looked at on disk.
QString ResolveTypedPath(const QString& text, const QString& base);

// What a Jump text asks for.
struct JumpRequest {
    QString path;        // the folder (environment expanded, "X:" turned into a volume root)
    QString filter;      // a trailing name with '*' or '#'; empty when none
    bool quickFilter = false;  // filter is a quick filter (no leading '#')
    bool filterOn = false;     // the panel filter is switched on ('#...')
};
// driveRoot maps a letter to its volume's root (empty: no such drive). folderExists
// tells whether a path names a folder (the caller decides how it may look).
JumpRequest ParseJumpText(const QString& text, const std::function<QString(QChar)>& driveRoot,
                          const std::function<bool(const QString&)>& folderExists);
