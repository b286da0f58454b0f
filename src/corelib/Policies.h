#pragma once

#include "corelib/PIDL.h"
#include "platform/RegValue.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Administrative policies: read-only settings of the machine's administrator.
//
// They come from one file in the registry-export text format, writable only by root:
// MachineFile(), key PolicyKey(). A non-zero DWORD switches a yes/no policy on; the
// string policies are PreloadSettings, RootPath and AltRootPath. Nothing the user
// controls (environment, user files, settings) is read, so nothing the user does can
// switch a policy off.
//
// A missing file means no policies. A file that cannot be read or parsed also leaves
// every policy off, but LoadError() says so: the start reports it rather than running
// silently without the administrator's restrictions.
//
// Root paths: slot 0 is RootPath (the left panel), slot 1 is AltRootPath (the right
// panel's own root, when set). Any other slot number means slot 0. Roots are resolved
// once, when the policies are read; paths are compared after resolving symbolic links
// and "..", component by component. Resolving is file-system access: on the GUI thread
// pass only local paths.
class Policies {
public:
    static constexpr int kRootPath = 0;
    static constexpr int kAltRootPath = 1;

    // No policies at all.
    Policies();
    // Reads a policy file; a missing file means no policies.
    explicit Policies(const QString& filePath);
    // Reads policies from the text of a policy file.
    static std::unique_ptr<Policies> FromText(const QByteArray& text);

    static QString MachineFile();
    static QString PolicyKey();

    // The process-wide policies, read from MachineFile() on first use.
    static Policies& Get();
    // Replaces the process-wide policies (tests, or a start that read them itself).
    // A replaced object stays alive, so references taken earlier remain usable.
    // Null means: read MachineFile() again on the next Get().
    static void Install(std::unique_ptr<Policies> policies);

    bool LoadError() const { return !m_loadError.isEmpty(); }
    QString LoadErrorText() const { return m_loadError; }

    // True when the yes/no policy is a non-zero DWORD; any other type counts as off.
    // Names compare without regard to case. notify marks checks made because the user
    // asked for a command; the program shows nothing either way.
    bool IsOn(const QString& name, bool notify = true) const;
    // A string policy, verbatim: environment references are not expanded, because the
    // environment belongs to the user.
    std::optional<QString> GetStr(const QString& name) const;

    // Every policy name the program asks for.
    static const QStringList& KnownNames();
    static bool IsKnown(const QString& name);

    // The root path of a slot is in force: set to a non-empty string, or set to a
    // value of the wrong type (which then is invalid, so that the start stops).
    bool IsRestrictedRootPath(int which) const;
    // In force, but not an absolute path of an existing folder.
    bool IsInvalidRootPath(int which) const;
    // Whether path lies inside the root (the root itself included). Always true when
    // the root is not in force; never true for an invalid root or a relative path.
    // A path that does not exist yet is judged by its nearest existing ancestor.
    bool IsUnderRootPath(int which, const QString& path) const;
    // The same for a path as bytes (names need not be text).
    bool IsUnderRootNative(int which, const QByteArray& path) const;
    // As IsUnderRootPath; an object outside the file system (the Desktop, Computer,
    // ...) lies outside every root in force.
    bool IsUnderRoot(int which, const PIDL& pidl) const;
    // The resolved root; the empty list (the Desktop) when the root is not in force
    // or is invalid.
    PIDL GetRestrictedRootPidl(int which) const;
    // The slot a panel (0 left, 1 right) is restricted by: the right panel has its own
    // only when AltRootPath is in force.
    int RootSlotForPanel(int side) const;

    // The start-up check: 0, or the message number that ends the start
    // (2034 invalid root path, 2039 invalid alternative root path in force).
    int StartupRootCheck() const;

private:
    struct Root {
        bool inForce = false;
        bool valid = false;
        QByteArray canonical;  // resolved path of a valid root
    };

    void Load(const QByteArray& text);
    void ResolveRoots();
    const Root& RootOf(int which) const { return m_roots[which == kAltRootPath ? 1 : 0]; }

    QHash<QString, RegValue> m_values;  // by case-folded name
    Root m_roots[2];
    QString m_loadError;
};
