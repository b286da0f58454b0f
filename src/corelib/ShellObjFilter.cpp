/*
 * Tests an item against a panel's name masks and kind flags, and builds the kind words those tests
 * use. Match expects an item word from ItemWord, which repeats each kind in the hide half. StateOf
 * and WithState read and write one kind's box as its pair of show and hide bits, so the two bits
 * always change together.
 */
#include "corelib/ShellObjFilter.h"

ShellObjFilter::ShellObjFilter(const QString& include, const QString& exclude, quint32 flags)
    : m_masks(include, exclude) {
    SetFlag(flags);
}

ShellObjFilter ShellObjFilter::Quick(const QString& mask) { return ShellObjFilter(mask, {}, kQuickFilterFlags); }

bool ShellObjFilter::Match(QStringView name, quint32 item) const {
    // Each kind of the item sits in both halves of its word, so masking with the flags catches any
    // of its kinds that the user cleared, before any name is looked at.
    if (item & m_flags & kHideBits) return false;
    if (m_masks.MatchesExclude(name)) return false;
    const quint32 shown = m_flags & kShowBits;
    if (!shown && !m_masks.HasInclude()) return true;
    return (item & shown) != 0 || m_masks.MatchesInclude(name);
}

quint32 ShellObjFilter::ItemWord(bool folder, bool fileSystem, bool ancestor, bool link, bool hidden) {
    quint32 kinds = 0;
    if (fileSystem) kinds |= folder ? kFileSystemFolder : kFile;
    if (link) kinds |= kShortcut;
    if (hidden) kinds |= kHidden;
    if (folder && ancestor) kinds |= kFileSystemAncestor;
    if (!fileSystem && !ancestor) kinds |= folder ? kVirtualFolder : kVirtualObject;
    // Example: a hidden regular file gives kFile | kHidden = 0x9, and the word becomes 0x9 |
    // 0x90000 = 0x90009.
    return kinds | (kinds << kHideShift);
}

ShellObjFilter::State ShellObjFilter::StateOf(quint32 flags, Kind kind) {
    const bool show = flags & kind, hide = flags & (quint32(kind) << kHideShift);
    // A word with both bits set reads as open, the same as one with neither.
    if (show == hide) return State::Open;
    return show ? State::Show : State::Hide;
}

quint32 ShellObjFilter::WithState(quint32 flags, Kind kind, State state) {
    flags &= ~(quint32(kind) | (quint32(kind) << kHideShift));
    if (state == State::Show) flags |= kind;
    if (state == State::Hide) flags |= quint32(kind) << kHideShift;
    return flags;
}
