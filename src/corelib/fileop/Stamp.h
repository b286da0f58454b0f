#pragma once

// Stamp sets the accessed and modified times of files and folders (and optionally of
// everything inside the folders) to a typed date and/or clock time. The creation (birth)
// time cannot be set on Linux: asking for it is refused, never reported as done.

#include "corelib/fileop/FileOp.h"

#include <QLocale>
#include <QString>
#include <QStringList>

#include <ctime>
#include <optional>

namespace stamp {

// How the locale writes dates and clock times.
struct LocaleFormat {
    enum Order { MDY = 0, DMY = 1, YMD = 2, Other = 3 } order = MDY;
    QString dateSep = QStringLiteral("/");
    QString timeSep = QStringLiteral(":");
    bool clock12 = false;
    bool markBefore = false;  // the AM/PM designator comes before the time
    QString am = QStringLiteral("AM");
    QString pm = QStringLiteral("PM");
    QString dateFormat;  // the locale's own short format: the hint for an Other order
};
LocaleFormat FromLocale(const QLocale& locale);
QString DateHint(const LocaleFormat& f);
QString TimeHint(const LocaleFormat& f);

struct Date {
    int year = 0, month = 0, day = 0;
    bool operator==(const Date&) const = default;
};
struct Time {
    int hour = 0, minute = 0, second = 0;
    bool operator==(const Time&) const = default;
};

// The word for "The %s you have entered is invalid or out of range." ("date", "month",
// "day"; "time", "hour", "minute", "second"), or empty with *out set. Empty text is
// valid and leaves *out alone.
QString ParseDate(const QString& text, const LocaleFormat& f, std::optional<Date>* out);
QString ParseTime(const QString& text, const LocaleFormat& f, std::optional<Time>* out);
QString InvalidText(const QString& word);

// t with its local date and/or clock time replaced (the rules of the zone at the new
// date apply; a clock time that does not exist there is moved on by mktime); the part
// below the second is kept. Nothing when the result cannot be a time.
std::optional<timespec> ApplyFields(const timespec& t, const std::optional<Date>& date,
                                    const std::optional<Time>& time);

// The question before more than one object is stamped; empty for one.
QString ConfirmText(int files, int folders);

// Why the "Created" box cannot be used.
QString CreatedRefusal();

struct Options {
    std::optional<Date> date;
    std::optional<Time> time;
    bool subfolders = false;
    bool created = false;  // refused: see CreatedRefusal
    bool accessed = true;
    bool modified = true;
};

struct Report {
    QStringList problems;
    quint64 stamped = 0;
    quint64 failedInside = 0;  // objects inside folders that could not be stamped (silent)
};

// Stamps data.names (in data.srcFolder): links get their own times, never their
// targets'; folders are walked without following links. A top-level object that fails
// is asked about (Retry / Skip / Cancel); those inside folders are passed over. Returns
// data.result.
bool DoWork(FileOpData& data, const Options& options, Report* report, FileOpProgress* progress = nullptr,
            FileOpAsk* ask = nullptr);

}  // namespace stamp
