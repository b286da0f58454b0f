#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

// Texts the selection commands put on the clipboard or into the command prompt.

// The clipboard text of the entries: with more than one item selected every entry ends
// in "\n" (the last one too, so that a pasted list ends its last line); one selected
// item gives the bare text. selectedCount counts the items asked about, including those
// that gave no entry. Empty when there is no entry.
QString JoinClipEntries(const QStringList& entries, int selectedCount);

// A file time (nanoseconds since the epoch) in the user's local time: the locale's
// short or long date, a blank, and the time with seconds.
QString FileTimeText(qint64 ns, bool longDate, const QLocale& locale = QLocale::system());
