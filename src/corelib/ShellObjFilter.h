#pragma once

#include "corelib/Filter.h"

#include <QtGlobal>

// A panel's item filter: name masks (Filter) and the kinds of object to require or
// exclude. Each kind has a show bit and a hide bit; the flag word holds the user's
// choice (checked: show bit, cleared: hide bit, open: neither), an item's word holds
// both bits of every kind it has.
//
// What passes (Match):
//  1. an item with a kind whose hide bit is set is left out;
//  2. so is a name in the exclude list;
//  3. with show bits set or an include list given, an item passes when it has one of
//     the kinds shown or its name is in the include list (either way in);
//  4. with neither, everything else passes.
// So a checked kind alone requires that kind, and a quick filter ("*.txt" with the
// folder kinds shown) lists the matching files and every folder.
//
// The kinds on Linux: file = anything in a file-system folder that is not a folder
// (regular files, devices, pipes, sockets, links to files, dangling links); file-system
// folder = a directory or a link to one; shortcut = a symbolic link (desktop launchers
// are files: telling one from another file means reading it); hidden = a name beginning
// with '.'; file-system ancestor = a folder that holds file-system folders (every
// directory, the Desktop and Computer); virtual folder = a folder of the namespace
// without a path (Network, Trash, folders in the Trash); virtual object = an object
// without a path that is not a folder (files in the Trash).
class ShellObjFilter {
public:
    enum Kind : quint32 {
        kFile = 0x1,
        kFileSystemFolder = 0x2,
        kShortcut = 0x4,
        kHidden = 0x8,
        kFileSystemAncestor = 0x10,
        kVirtualFolder = 0x20,
        kVirtualObject = 0x40,
    };
    static constexpr int kKindCount = 7;
    static constexpr int kHideShift = 16;
    static constexpr quint32 kShowBits = 0x7F;
    static constexpr quint32 kHideBits = kShowBits << kHideShift;
    // The kinds a quick filter always shows: the folders, so that one can go on browsing.
    static constexpr quint32 kQuickFilterFlags = kFileSystemFolder | kFileSystemAncestor | kVirtualFolder;

    // The three states of a kind's box.
    enum class State { Hide, Open, Show };

    ShellObjFilter() = default;
    ShellObjFilter(const QString& include, const QString& exclude, quint32 flags);
    // The filter a quick-filter text stands for.
    static ShellObjFilter Quick(const QString& mask);

    void SetFilters(const QString& include, const QString& exclude) { m_masks.SetFilters(include, exclude); }
    void GetFilters(QString* include, QString* exclude) const { m_masks.GetFilters(include, exclude); }
    const Filter& Masks() const { return m_masks; }
    quint32 GetFlag() const { return m_flags; }
    void SetFlag(quint32 flags) { m_flags = flags & (kShowBits | kHideBits); }
    // A mask or a kind is set: the filter can leave something out.
    bool IsInUse() const { return !m_masks.IsEmpty() || m_flags != 0; }

    // name: the item's name in its folder; item: ItemWord of the item.
    bool Match(QStringView name, quint32 item) const;

    // The word of an item with these facts.
    static quint32 ItemWord(bool folder, bool fileSystem, bool ancestor, bool link, bool hidden);

    // A kind's box as the flag word says (both bits or neither: open), and the word
    // with that kind's box set.
    static State StateOf(quint32 flags, Kind kind);
    static quint32 WithState(quint32 flags, Kind kind, State state);

private:
    Filter m_masks;
    quint32 m_flags = 0;
};
