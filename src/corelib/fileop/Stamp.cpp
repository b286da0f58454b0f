/*
 * Sets the access and modification times of the selected files and folders to a date and time
 * typed in the locale's short format. FromLocale reads the locale's field order, separators and
 * 12-hour designators. ParseDate and ParseTime check typed text against that format and return the
 * word naming a bad field, which InvalidText turns into the message. ApplyFields puts the parsed
 * fields into each file's own old time. DoWork runs an Engine over data.names in data.srcFolder,
 * optionally through subfolders, asking on failures and reporting progress; every file access is
 * made relative to the opened source folder.
 */
#include "corelib/fileop/Stamp.h"

#include "corelib/Msg.h"
#include "corelib/fileop/FileOpSys.h"

#include <QFile>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stamp {

namespace {

// The first non-letter after position i, or empty.
QString SeparatorAfter(const QString& format, qsizetype i) {
    while (i < format.size() && format[i].isLetter()) ++i;
    while (i < format.size() && format[i] == QLatin1Char('\'')) ++i;
    // Apostrophes, which quote literal text in Qt formats, are passed over, so "d'/'M" still finds
    // "/". Example: in "dd/MM/yyyy" from 0 the letters "dd" are skipped and "/" is returned; at
    // the format's end, or when a letter follows, the result is empty.
    return i < format.size() && !format[i].isLetter() ? QString(format[i]) : QString();
}

// Leading decimal digits, anything after them ignored; 0 for none.
int LeadingInt(const QString& s) {
    // Leading white space is skipped, so with "." as separator the part " 2" of "1. 2. 2024" reads
    // as 2; "x5" gives 0, the same as an empty part.
    qsizetype i = 0;
    while (i < s.size() && s[i].isSpace()) ++i;
    long long v = 0;
    bool any = false;
    for (; i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9'); ++i) {
        any = true;
        v = v * 10 + (s[i].unicode() - '0');
        if (v > 1000000) v = 1000000;  // far out of every range: refused, never overflowed
    }
    return any ? int(v) : 0;
}

// The three parts of text cut at the first two separators; false without two.
bool ThreeParts(const QString& text, const QString& sep, QString parts[3]) {
    // An empty separator would match at position 0 every time, so it fails instead.
    if (sep.isEmpty()) return false;
    const qsizetype a = text.indexOf(sep);
    if (a < 0) return false;
    const qsizetype b = text.indexOf(sep, a + sep.size());
    if (b < 0) return false;
    // Only the first two separators cut: "1/2/3/4" gives "1", "2" and "3/4", whose leading digits
    // read as 3.
    parts[0] = text.left(a);
    parts[1] = text.mid(a + sep.size(), b - a - sep.size());
    parts[2] = text.mid(b + sep.size());
    return true;
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool IsLeap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysIn(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // month must be 1..12; ParseDate checks that before calling.
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

}  // namespace

LocaleFormat FromLocale(const QLocale& locale) {
    LocaleFormat f;
    const QString date = locale.dateFormat(QLocale::ShortFormat);
    f.dateFormat = date;
    // Only the first 'd', 'M' and 'y' decide the order; a format lacking one of them, or in
    // another order such as y-d-M, is Other and keeps the default separator.
    const qsizetype d = date.indexOf(QLatin1Char('d')), m = date.indexOf(QLatin1Char('M')),
                    y = date.indexOf(QLatin1Char('y'));
    if (d < 0 || m < 0 || y < 0)
        f.order = LocaleFormat::Other;
    else if (m < d && d < y)
        f.order = LocaleFormat::MDY;
    else if (d < m && m < y)
        f.order = LocaleFormat::DMY;
    else if (y < m && m < d)
        f.order = LocaleFormat::YMD;
    else
        f.order = LocaleFormat::Other;
    if (f.order != LocaleFormat::Other) {
        // The separator is the first non-letter after the first field; a space or nothing leaves
        // f.dateSep at its default.
        const qsizetype first = std::min({d, m, y});
        const QString sep = SeparatorAfter(date, first);
        if (!sep.isEmpty() && !sep[0].isSpace()) f.dateSep = sep;
    }
    const QString time = locale.timeFormat(QLocale::ShortFormat);
    // h only tests for any hour letter; hh is the hour's position, 'h' preferred over 'H'.
    const qsizetype h = std::max(time.indexOf(QLatin1Char('h')), time.indexOf(QLatin1Char('H')));
    const qsizetype hh = time.indexOf(QLatin1Char('h')) >= 0 ? time.indexOf(QLatin1Char('h')) : time.indexOf(QLatin1Char('H'));
    // 'a' or 'A' anywhere marks a 12-hour clock; "h:mm AP" gives clock12 with the designator after
    // the hour.
    qsizetype ap = time.indexOf(QLatin1Char('a'), 0, Qt::CaseInsensitive);
    f.clock12 = ap >= 0;
    f.markBefore = f.clock12 && hh >= 0 && ap < hh;
    if (h >= 0) {
        const QString sep = SeparatorAfter(time, hh);
        if (!sep.isEmpty() && !sep[0].isSpace()) f.timeSep = sep;
    }
    // Empty locale texts fall back to AM and PM, so ParseTime never searches for empty text, which
    // every string contains.
    f.am = locale.amText().isEmpty() ? QStringLiteral("AM") : locale.amText();
    f.pm = locale.pmText().isEmpty() ? QStringLiteral("PM") : locale.pmText();
    return f;
}

QString DateHint(const LocaleFormat& f) {
    switch (f.order) {
        // Example: DMY with "." gives "DD.MM.YYYY".
        case LocaleFormat::MDY: return QStringLiteral("MM%1DD%1YYYY").arg(f.dateSep);
        case LocaleFormat::DMY: return QStringLiteral("DD%1MM%1YYYY").arg(f.dateSep);
        case LocaleFormat::YMD: return QStringLiteral("YYYY%1MM%1DD").arg(f.dateSep);
        case LocaleFormat::Other: break;
    }
    // Other shows the locale's own format; ParseDate refuses every date in that case.
    return f.dateFormat;
}

QString TimeHint(const LocaleFormat& f) {
    // Seconds are always shown, because ParseTime needs all three parts.
    if (!f.clock12) return QStringLiteral("HH%1mm%1ss").arg(f.timeSep);
    if (f.markBefore) return QStringLiteral("%1|%2 hh%3mm%3ss").arg(f.am, f.pm, f.timeSep);
    return QStringLiteral("hh%1mm%1ss %2|%3").arg(f.timeSep, f.am, f.pm);
}

QString ParseDate(const QString& text, const LocaleFormat& f, std::optional<Date>* out) {
    // Blank text is no error and leaves *out untouched; a non-empty return is the word for
    // InvalidText.
    if (text.trimmed().isEmpty()) return {};
    QString parts[3];
    if (f.order == LocaleFormat::Other || !ThreeParts(text, f.dateSep, parts)) return QStringLiteral("date");
    const int a = LeadingInt(parts[0]), b = LeadingInt(parts[1]), c = LeadingInt(parts[2]);
    Date d;
    switch (f.order) {
        // a, b and c are the parts in typed order, mapped to year, month and day by the locale's
        // order.
        case LocaleFormat::MDY: d = {c, a, b}; break;
        case LocaleFormat::DMY: d = {c, b, a}; break;
        case LocaleFormat::YMD: d = {a, b, c}; break;
        case LocaleFormat::Other: break;
    }
    // Two-digit years: 0..79 become 2000..2079 and 80..99 become 1980..1999, so a year part "25"
    // gives 2025; an empty year part reads as 0 and so as 2000.
    if (d.year < 80)
        d.year += 2000;
    else if (d.year < 100)
        d.year += 1900;
    // An impossible date (month 0, 30 February) is said, never stamped as a no-op.
    if (d.month < 1 || d.month > 12) return QStringLiteral("month");
    if (d.day < 1 || d.day > DaysIn(d.year, d.month)) return QStringLiteral("day");
    *out = d;
    return {};
}

QString ParseTime(const QString& text, const LocaleFormat& f, std::optional<Time>* out) {
    if (text.trimmed().isEmpty()) return {};
    // Uppercased so the designator matches in any case.
    const QString up = text.toUpper();
    QString parts[3];
    // All three parts are required: "14:30" without seconds is refused.
    if (!ThreeParts(up, f.timeSep, parts)) return QStringLiteral("time");
    Time t{LeadingInt(parts[0]), LeadingInt(parts[1]), LeadingInt(parts[2])};
    if (f.clock12) {
        const QString am = f.am.toUpper(), pm = f.pm.toUpper();
        bool isAm = false, isPm = false;
        // parts[0] then holds designator and hour, e.g. "PM 3" of "PM 3:04:05", which has no
        // leading digits; the hour is re-read from after the designator up to the first separator.
        if (f.markBefore) {
            const QString start = up.trimmed();
            isAm = start.startsWith(am);
            isPm = !isAm && start.startsWith(pm);
            // The hour follows the designator.
            if (isAm || isPm) t.hour = LeadingInt(start.mid((isAm ? am : pm).size()).section(f.timeSep, 0, 0));
        } else {
            // With the designator after the time it sits in the seconds part, e.g. "05 PM"; AM is
            // tested first.
            isAm = parts[2].contains(am);
            isPm = !isAm && parts[2].contains(pm);
        }
        if (!isAm && !isPm) return QStringLiteral("time");
        // "3:04:05 PM" gives 15:04:05, "12:30:00 AM" gives 0:30:00, and "12:00:00 PM" stays 12.
        if (isPm && t.hour >= 1 && t.hour <= 11) t.hour += 12;
        if (isAm && t.hour == 12) t.hour = 0;
    }
    // Ranges are checked after the 12-hour conversion.
    if (t.hour > 23) return QStringLiteral("hour");
    if (t.minute > 59) return QStringLiteral("minute");
    if (t.second > 59) return QStringLiteral("second");
    *out = t;
    return {};
}

QString InvalidText(const QString& word) {
    return QStringLiteral("The %1 you have entered is invalid or out of range.").arg(word);
}

std::optional<timespec> ApplyFields(const timespec& t, const std::optional<Date>& date, const std::optional<Time>& time) {
    // The file's own time in local broken-down form, so any field not given keeps its old value.
    tm local{};
    const time_t secs = t.tv_sec;
    if (!localtime_r(&secs, &local)) return std::nullopt;
    if (date) {
        local.tm_year = date->year - 1900;
        local.tm_mon = date->month - 1;
        local.tm_mday = date->day;
    }
    if (time) {
        local.tm_hour = time->hour;
        local.tm_min = time->minute;
        local.tm_sec = time->second;
    }
    local.tm_isdst = -1;  // the offset of the new date, not of the old one
    errno = 0;
    const time_t made = mktime(&local);
    // mktime returns -1 both on failure and for one second before 1970, so errno tells them apart.
    if (made == time_t(-1) && errno != 0) return std::nullopt;
    // Nanoseconds come from the old time: a file modified at 14:00:00.5 given only a new date
    // keeps 14:00:00.5 on that date.
    return timespec{made, t.tv_nsec};
}

QString ConfirmText(int files, int folders) {
    // One item or none needs no question; empty text means nothing to ask.
    if (files + folders <= 1) return {};
    if (folders > 0)
        return QStringLiteral("Are you sure you want to change the time stamp of %1 file(s) and %2 folder(s)?")
            .arg(files)
            .arg(folders);
    return QStringLiteral("Are you sure you want to change the time stamp of %1 file(s)?").arg(files);
}

QString CreatedRefusal() {
    return QStringLiteral("Linux file systems keep the creation time themselves: no program can change it.");
}

namespace {

// One run: holds the caller's data and options by reference, so both must outlive it, and shares
// progress status and the sticky cancel flag between Run and its helpers.
class Engine {
public:
    // Without a caller's report results go to m_own, so m_report is never null.
    Engine(FileOpData& data, const Options& o, Report* report, FileOpProgress* progress, FileOpAsk* ask)
        : m_data(data), m_opts(o), m_report(report ? report : &m_own), m_progress(progress), m_ask(ask) {}

    bool Run() {
        m_data.errorKind = FileOpErr::None;
        if (m_data.names.empty()) {
            m_data.errorKind = FileOpErr::NothingToDo;
            return m_data.result = true;
        }
        // The creation-time refusal comes before everything else: nothing is stamped even when
        // accessed or modified is also set.
        if (m_opts.created) {
            m_report->problems << CreatedRefusal();
            m_data.errorKind = FileOpErr::ItemsFailed;
            return m_data.result = false;
        }
        if (!m_opts.accessed && !m_opts.modified) {
            m_data.errorKind = FileOpErr::NothingToDo;
            return m_data.result = true;
        }
        // Every later stat, open and stamp resolves names against this descriptor rather than the
        // path.
        UniqueFd dir(::open(m_data.srcFolder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir.valid()) {
            m_report->problems << QStringLiteral("%1: %2").arg(QFile::decodeName(m_data.srcFolder), SystemErrorText(errno));
            m_data.errorKind = FileOpErr::ItemsFailed;
            return m_data.result = false;
        }
        // Only top-level names count toward the total; entries reached through Walk do not.
        m_status.itemsTotal = m_data.names.size();
        bool failed = false;
        for (const QByteArray& name : m_data.names) {
            if (Cancelled()) break;
            const QByteArray path = fileop::Join(m_data.srcFolder, name);
            m_status.currentItem = path;
            Report(true);
            struct stat st;
            // A failed stat just means "not a folder" here; StampAt then reports the error.
            const bool isDir = fileop::StatAt(dir.get(), name.constData(), &st) == 0 && S_ISDIR(st.st_mode);
            // A folder's content first: reading it would change the folder's access time.
            if (isDir && m_opts.subfolders) {
                UniqueFd sub = fileop::OpenDir(dir.get(), name.constData());
                if (sub.valid()) Walk(sub.get(), path);
            }
            for (;;) {
                const int err = StampAt(dir.get(), name);
                if (err == 0) {
                    m_data.counts.done++;
                    break;
                }
                // Without an ask the failure is skipped; Retry repeats the stamp, and Cancel also
                // counts the item as failed and stops the loop at the next Cancelled().
                const FailureChoice c = m_ask ? m_ask->Failure({FileOp::None, FileOpStep::Metadata, path, err})
                                              : FailureChoice::Skip;
                if (c == FailureChoice::Retry) continue;
                failed = true;
                m_data.counts.failed++;
                m_report->problems << QStringLiteral("Cannot stamp '%1': %2").arg(QFile::decodeName(path), SystemErrorText(err));
                if (c == FailureChoice::Cancel) m_cancelled = true;
                break;
            }
            // Counted on failure too, so itemsDone reaches itemsTotal.
            m_status.itemsDone++;
        }
        Report(true);
        // Cancel outranks failures; failures inside folders only raise failedInside and leave
        // errorKind unchanged.
        if (m_cancelled)
            m_data.errorKind = FileOpErr::Cancelled;
        else if (failed)
            m_data.errorKind = FileOpErr::ItemsFailed;
        return m_data.result = m_data.errorKind == FileOpErr::None;
    }

private:
    bool Cancelled() {
        // Sticky: once set, later calls return true without reading the flags; while paused it
        // polls every 50 ms.
        if (m_data.cancel.load()) m_cancelled = true;
        while (!m_cancelled && m_data.paused.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (m_data.cancel.load()) m_cancelled = true;
        }
        return m_cancelled;
    }

    void Report(bool force) {
        if (!m_progress) return;
        const auto now = std::chrono::steady_clock::now();
        // Unforced updates come at most every 100 ms; m_lastReport starts at the clock's epoch, so
        // the first one passes.
        if (!force && now - m_lastReport < std::chrono::milliseconds(100)) return;
        m_lastReport = now;
        m_progress->Update(m_status);
    }

    // Everything below a folder, depth first, never through a link; failures pass.
    void Walk(int dirfd, const QByteArray& path) {
        std::vector<QByteArray> names;
        std::vector<unsigned char> types;
        // An unreadable folder counts as one failure and none of its entries is visited.
        if (fileop::ReadNames(dirfd, &names, &types) != 0) {
            m_report->failedInside++;
            return;
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (Cancelled()) return;
            const QByteArray& n = names[i];
            // DT_UNKNOWN is tried as a folder too, since some file systems give no type; opening
            // fails for other entries, which are then only stamped.
            if (types[i] == DT_DIR || types[i] == DT_UNKNOWN) {
                // Opened without following a link: a link to a folder is stamped, not entered.
                UniqueFd sub = fileop::OpenDir(dirfd, n.constData());
                if (sub.valid()) Walk(sub.get(), fileop::Join(path, n));
            }
            // Stamped after its content, as in Run, so reading a folder does not undo its new
            // access time.
            if (StampAt(dirfd, n) != 0) m_report->failedInside++;
            m_status.currentItem = fileop::Join(path, n);
            Report(false);
        }
    }

    // 0 or an errno. A time the file system could not keep (out of its range) is a
    // failure, not a quiet change to another time.
    int StampAt(int dirfd, const QByteArray& name) {
        struct stat st;
        if (const int err = fileop::StatAt(dirfd, name.constData(), &st)) return err;
        // UTIME_OMIT leaves the time not chosen as it was.
        timespec ts[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
        if (m_opts.accessed) {
            const std::optional<timespec> t = ApplyFields(st.st_atim, m_opts.date, m_opts.time);
            if (!t) return ERANGE;
            ts[0] = *t;
        }
        if (m_opts.modified) {
            const std::optional<timespec> t = ApplyFields(st.st_mtim, m_opts.date, m_opts.time);
            if (!t) return ERANGE;
            ts[1] = *t;
        }
        // AT_SYMLINK_NOFOLLOW stamps a link itself, not its target.
        if (::utimensat(dirfd, name.constData(), ts, AT_SYMLINK_NOFOLLOW) != 0) return errno;
        struct stat after;
        // Only whole seconds are compared, so a file system dropping nanoseconds still passes; if
        // the re-read fails the stamp counts as done.
        if (fileop::StatAt(dirfd, name.constData(), &after) == 0) {
            const auto same = [](const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec; };
            if ((m_opts.accessed && !same(after.st_atim, ts[0])) || (m_opts.modified && !same(after.st_mtim, ts[1])))
                return ERANGE;
        }
        m_report->stamped++;
        return 0;
    }

    FileOpData& m_data;
    const Options& m_opts;
    stamp::Report m_own;
    stamp::Report* m_report;
    FileOpProgress* m_progress;
    FileOpAsk* m_ask;
    FileOpStatus m_status;
    std::chrono::steady_clock::time_point m_lastReport{};
    bool m_cancelled = false;
};

}  // namespace

// Each call builds a fresh Engine, so no state carries over between runs.
bool DoWork(FileOpData& data, const Options& options, Report* report, FileOpProgress* progress, FileOpAsk* ask) {
    Engine e(data, options, report, progress, ask);
    return e.Run();
}

}  // namespace stamp
