#pragma once

#include <QByteArray>

#include <optional>
#include <vector>

// Name masks of the file operations. Names and masks are bytes (a name need not be valid
// text); a "character" is one UTF-8 sequence, or one byte that is not part of one.
// Literal characters compare without regard to case; the characters produced always
// come from the name or the mask byte for byte.

// A name split at its last dot. A name that starts with its only dot (".bashrc") has no
// extension; "a." has an empty extension but a dot.
struct NameParts {
    QByteArray base;
    QByteArray ext;
    bool hasDot = false;
};
NameParts ParsePath(const QByteArray& name);

// Merges one more name's base (extension false) or extension into a mask part: equal
// parts stay, bases of one length keep their common characters and get '?' where they
// differ, anything else becomes '*'.
QByteArray UpdateMask(const QByteArray& mask, const QByteArray& part, bool extension);
// The mask proposed for several names: used as the To mask it gives every one of them
// its own name again. "*.*" for no names.
QByteArray MergedMask(const std::vector<QByteArray>& names);

// One component of a path: not empty, not "." or "..", no '/' or NUL, at most 255 bytes.
bool IsValidItemName(const QByteArray& name);

// Whether name matches the wildcard mask ('*' any run, '?' one character). A mask
// ending in ".*" or "." also matches names without a dot, so "*.*" matches every name.
bool MatchesMask(const QByteArray& name, const QByteArray& mask);

// Maps names through a To mask.
//  Plain: the mask and the name are split by ParsePath and each part is built from the
//  mask part: '*' is the whole part of the name, '?' the name's character at the same
//  position, other characters are literal. A mask without a dot drops the extension.
//  Star-for-star: the From mask's '*' and '?' capture text of the name (the leftmost,
//  shortest match), and the To mask's '*' and '?' take the captures in order.
//  In both, a run of '#' is the counter, zero-padded to the run's length, when the
//  counter is in use (not negative); otherwise '#' is literal.
class RenameMask {
public:
    explicit RenameMask(const QByteArray& to);
    RenameMask(const QByteArray& to, const QByteArray& from);  // star-for-star

    // nullopt when star-for-star and the name does not match the From mask. The result
    // may be an invalid name: callers check IsValidItemName.
    std::optional<QByteArray> Apply(const QByteArray& name, int counter = -1) const;
    bool UsesCounter() const { return m_usesCounter; }

private:
    QByteArray m_to;
    QByteArray m_from;
    bool m_starForStar = false;
    bool m_usesCounter = false;
};
