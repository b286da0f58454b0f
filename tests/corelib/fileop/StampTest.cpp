// Stamp: the locale's date and time texts, the field replacement, and the engine on a
// real temporary folder.
#include "corelib/fileop/Stamp.h"

#include "corelib/fileop/ScriptedFileOpAsk.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace stamp;

namespace {

// Month-day-year with a 12-hour clock; every other field keeps its LocaleFormat default, which the
// Dates cases parse with '/'.
LocaleFormat Mdy12() {
    LocaleFormat f;
    f.order = LocaleFormat::MDY;
    f.clock12 = true;
    return f;
}

// Day-month-year with '.' as the separator. clock12 keeps its default, and the Times cases treat
// this format as a 24-hour clock, rejecting "24:00:00" on the hour.
LocaleFormat Dmy24() {
    LocaleFormat f;
    f.order = LocaleFormat::DMY;
    f.dateSep = QStringLiteral(".");
    return f;
}

// Runs with TZ set, and puts the old one back.
class Zone {
public:
    // m_had records whether TZ was set at all, so the destructor can tell "unset" apart from a
    // saved value. tzset makes mktime and localtime see the new zone at once.
    explicit Zone(const char* tz) {
        if (const char* old = std::getenv("TZ")) m_old = old, m_had = true;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    // Restores the earlier TZ, or removes it, and calls tzset again so later tests in the same
    // process do not run in this zone.
    ~Zone() {
        if (m_had)
            ::setenv("TZ", m_old.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

}  // namespace

// FromLocale derives the field order, date separator, clock and AM/PM position from a QLocale. The
// hints are built from those fields: YMD with '-' gives "YYYY-MM-DD", a 12-hour clock uses "hh"
// and a 24-hour clock "HH".
TEST(StampText, LocaleFormatsAndHints) {
    const LocaleFormat us = FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(us.order, LocaleFormat::MDY);
    EXPECT_EQ(us.dateSep, QStringLiteral("/"));
    EXPECT_TRUE(us.clock12);
    EXPECT_FALSE(us.markBefore);
    EXPECT_EQ(DateHint(us), QStringLiteral("MM/DD/YYYY"));
    EXPECT_EQ(TimeHint(us), QStringLiteral("hh:mm:ss AM|PM"));

    const LocaleFormat de = FromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(de.order, LocaleFormat::DMY);
    EXPECT_FALSE(de.clock12);
    EXPECT_EQ(DateHint(de), QStringLiteral("DD.MM.YYYY"));
    EXPECT_EQ(TimeHint(de), QStringLiteral("HH:mm:ss"));

    LocaleFormat ymd;
    ymd.order = LocaleFormat::YMD;
    ymd.dateSep = QStringLiteral("-");
    EXPECT_EQ(DateHint(ymd), QStringLiteral("YYYY-MM-DD"));
    LocaleFormat before = Mdy12();
    before.markBefore = true;
    EXPECT_EQ(TimeHint(before), QStringLiteral("AM|PM hh:mm:ss"));

    // With the Other order, the hint is the locale's own dateFormat text, unchanged.
    LocaleFormat other;
    other.order = LocaleFormat::Other;
    other.dateFormat = QStringLiteral("d MMM y");
    EXPECT_EQ(DateHint(other), QStringLiteral("d MMM y"));
    std::optional<Date> d;
    // Under Other, ParseDate refuses even a well-formed numeric date, returning the key "date".
    EXPECT_EQ(ParseDate(QStringLiteral("1/2/2024"), other, &d), QStringLiteral("date"));
}

// Two-digit years pivot: 79 becomes 2079 and 80 becomes 1980, while a three-digit year such as 100
// is kept as written. Letters after the digits ("1a/2b/2024") are accepted. 02/29 is valid in 2024
// but gives "day" in 2023. A separator other than the locale's gives "date".
TEST(StampText, Dates) {
    struct Case {
        const char* text;
        LocaleFormat f;
        const char* error;
        Date want;
    } cases[] = {
        {"08/15/24", Mdy12(), "", {2024, 8, 15}},
        {"01/02/79", Mdy12(), "", {2079, 1, 2}},
        {"01/02/80", Mdy12(), "", {1980, 1, 2}},
        {"01/02/99", Mdy12(), "", {1999, 1, 2}},
        {"01/02/100", Mdy12(), "", {100, 1, 2}},
        {"1a/2b/2024", Mdy12(), "", {2024, 1, 2}},
        {"02/29/2024", Mdy12(), "", {2024, 2, 29}},
        {"15.08.2024", Dmy24(), "", {2024, 8, 15}},
        {"13/01/2024", Mdy12(), "month", {}},
        {"00/10/2024", Mdy12(), "month", {}},
        {"01/32/2024", Mdy12(), "day", {}},
        {"02/30/2024", Mdy12(), "day", {}},
        {"02/29/2023", Mdy12(), "day", {}},
        {"01/0/2024", Mdy12(), "day", {}},
        {"01/2024", Mdy12(), "date", {}},
        {"15/08/2024", Dmy24(), "date", {}},  // the locale's separator is '.'
    };
    for (const Case& c : cases) {
        std::optional<Date> d;
        // The return value is an error key, and an empty key means success.
        EXPECT_EQ(ParseDate(QString::fromLatin1(c.text), c.f, &d), QString::fromLatin1(c.error)) << c.text;
        // Checks the parsed value only on success, tested as an empty C string; after a failure d
        // is not compared.
        if (!*c.error) {
            EXPECT_EQ(d, c.want) << c.text;
        }
    }
    // Empty text is not an error and leaves the optional unset.
    std::optional<Date> none;
    EXPECT_EQ(ParseDate(QString(), Mdy12(), &none), QString());
    EXPECT_FALSE(none);
    // InvalidText turns an error key into the message shown to the user.
    EXPECT_EQ(InvalidText(QStringLiteral("month")), QStringLiteral("The month you have entered is invalid or out of range."));
}

// On a 12-hour clock, 12 AM maps to hour 0, 12 PM to 12 and "1:00:00 pm" to 13, so the mark is
// read case-insensitively. A missing mark, or missing seconds, gives "time". With markBefore, the
// mark comes before the digits.
TEST(StampText, Times) {
    LocaleFormat before = Mdy12();
    before.markBefore = true;
    struct Case {
        const char* text;
        LocaleFormat f;
        const char* error;
        Time want;
    } cases[] = {
        {"08:00:00", Dmy24(), "", {8, 0, 0}},
        {"24:00:00", Dmy24(), "hour", {}},
        {"10:60:00", Dmy24(), "minute", {}},
        {"10:00:60", Dmy24(), "second", {}},
        {"10:00", Dmy24(), "time", {}},
        {"12:15:00 AM", Mdy12(), "", {0, 15, 0}},
        {"12:15:00 PM", Mdy12(), "", {12, 15, 0}},
        {"1:00:00 pm", Mdy12(), "", {13, 0, 0}},
        {"12:15:00", Mdy12(), "time", {}},
        {"PM 1:00:00", before, "", {13, 0, 0}},
        {"AM 12:30:05", before, "", {0, 30, 5}},
    };
    for (const Case& c : cases) {
        std::optional<Time> t;
        EXPECT_EQ(ParseTime(QString::fromLatin1(c.text), c.f, &t), QString::fromLatin1(c.error)) << c.text;
        if (!*c.error) {
            EXPECT_EQ(t, c.want) << c.text;
        }
    }
}

// Berlin has a daylight-saving change, so these cases show whether ApplyFields resolves the UTC
// offset again for the new date and time.
TEST(StampText, FieldsReplacedInTheLocalZone) {
    const Zone zone("Europe/Berlin");
    // 2024-01-10 15:30:45.123456789 local (UTC+1).
    tm when{};
    // tm_year counts from 1900 and tm_mon from zero, so 124 and 0 mean January 2024.
    when.tm_year = 124, when.tm_mon = 0, when.tm_mday = 10, when.tm_hour = 15, when.tm_min = 30, when.tm_sec = 45;
    // -1 lets mktime decide whether daylight time applies; in January it resolves to UTC+1.
    when.tm_isdst = -1;
    const timespec t{mktime(&when), 123456789};

    const auto local = [](const timespec& ts) {
        tm out{};
        localtime_r(&ts.tv_sec, &out);
        return out;
    };
    // Time only: the date stays, the part below the second too.
    std::optional<timespec> r = ApplyFields(t, std::nullopt, Time{8, 0, 0});
    ASSERT_TRUE(r);
    tm l = local(*r);
    EXPECT_EQ(l.tm_mday, 10);
    EXPECT_EQ(l.tm_hour, 8);
    EXPECT_EQ(l.tm_min, 0);
    EXPECT_EQ(r->tv_nsec, 123456789);
    // A summer date takes the summer offset: still 15:30:45 on the clock.
    r = ApplyFields(t, Date{2024, 7, 1}, std::nullopt);
    ASSERT_TRUE(r);
    l = local(*r);
    EXPECT_EQ(l.tm_mon, 6);
    EXPECT_EQ(l.tm_hour, 15);
    EXPECT_EQ(l.tm_min, 30);
    EXPECT_EQ(l.tm_isdst, 1);
    // 02:30 on the night the clocks go forward does not exist: it is moved on, not lost.
    r = ApplyFields(t, Date{2024, 3, 31}, Time{2, 30, 0});
    ASSERT_TRUE(r);
    l = local(*r);
    // 02:30 does not exist that night and comes out one hour later, at 03:30.
    EXPECT_EQ(l.tm_hour, 3);
    EXPECT_EQ(l.tm_min, 30);
}

// A selection of exactly one item needs no confirmation and gives an empty text; from two items
// on, the counts of files and folders appear.
TEST(StampText, Confirmation) {
    EXPECT_EQ(ConfirmText(1, 0), QString());
    EXPECT_EQ(ConfirmText(0, 1), QString());
    EXPECT_EQ(ConfirmText(2, 0), QStringLiteral("Are you sure you want to change the time stamp of 2 file(s)?"));
    EXPECT_EQ(ConfirmText(1, 1),
              QStringLiteral("Are you sure you want to change the time stamp of 1 file(s) and 1 folder(s)?"));
}

namespace {

// Owns a temporary folder that is removed when the Tree is destroyed.
class Tree {
    QTemporaryDir m_tmp;

public:
    // root is initialised from m_tmp, which works only because m_tmp is declared before root.
    Tree() : root(QFile::encodeName(m_tmp.path())) {}
    QByteArray P(const QByteArray& rel) const { return root + '/' + rel; }
    // Creates an empty file and closes it at once; failures are not checked.
    void File(const QByteArray& rel) const { ::close(::open(P(rel).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)); }
    void Dir(const QByteArray& rel) const { ::mkdir(P(rel).constData(), 0755); }
    // ts[0] is the access time and ts[1] the modification time. AT_SYMLINK_NOFOLLOW sets a link's
    // own times, not its target's.
    void Times(const QByteArray& rel, timespec a, timespec m) const {
        const timespec ts[2] = {a, m};
        ::utimensat(AT_FDCWD, P(rel).constData(), ts, AT_SYMLINK_NOFOLLOW);
    }
    // lstat, so a link reports its own times.
    struct stat Stat(const QByteArray& rel) const {
        struct stat st{};
        ::lstat(P(rel).constData(), &st);
        return st;
    }
    const QByteArray root;
};

// The names are relative to srcFolder. The fourth DoWork argument is passed as nullptr, and ask is
// passed through unchanged.
bool StampRun(const Tree& t, std::vector<QByteArray> names, const Options& o, Report* r, FileOpAsk* ask = nullptr) {
    FileOpData d;
    d.srcFolder = t.root;
    d.names = std::move(names);
    return DoWork(d, o, r, nullptr, ask);
}

}  // namespace

// UTC makes the expected seconds value independent of any local offset.
TEST(StampEngine, SetsTimesToTheNanosecond) {
    const Zone zone("UTC");
    Tree t;
    t.File("a");
    const timespec a0{1000000000, 111111111}, m0{1100000000, 222222222};
    t.Times("a", a0, m0);

    struct Case {
        bool accessed, modified;
    } cases[] = {{true, true}, {false, true}, {true, false}};
    for (const Case& c : cases) {
        // Resets both times before each case so an earlier case's change does not carry over.
        t.Times("a", a0, m0);
        Options o;
        o.date = Date{2020, 2, 29};
        o.time = Time{8, 0, 0};
        o.accessed = c.accessed;
        o.modified = c.modified;
        Report r;
        ASSERT_TRUE(StampRun(t, {"a"}, o, &r));
        const struct stat st = t.Stat("a");
        const time_t want = 1582963200;  // 2020-02-29 08:00:00 UTC
        EXPECT_EQ(st.st_atim.tv_sec, c.accessed ? want : a0.tv_sec);
        // The nanoseconds below the second keep their old value even for a time that was changed,
        // so only the whole seconds are replaced.
        EXPECT_EQ(st.st_atim.tv_nsec, a0.tv_nsec);
        EXPECT_EQ(st.st_mtim.tv_sec, c.modified ? want : m0.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, m0.tv_nsec);
    }
}

// Stamps a folder tree recursively. The links are stamped themselves, while their targets outside
// the tree and the unnamed item plain keep their old times.
TEST(StampEngine, RecursiveStampsLinksNotTheirTargets) {
    const Zone zone("UTC");
    Tree t, outside;
    outside.File("target");
    const timespec old{1000000000, 0};
    outside.Times("target", old, old);
    t.Dir("top");
    t.Dir("top/sub");
    t.File("top/sub/f");
    t.File("top/g");
    // One link points at a file outside the tree and one at the outside folder, so following
    // either link would change the old times checked below.
    ASSERT_EQ(::symlink(outside.P("target").constData(), t.P("top/link").constData()), 0);
    ASSERT_EQ(::symlink(outside.root.constData(), t.P("top/dirlink").constData()), 0);
    t.File("plain");
    t.Times("plain", old, old);

    Options o;
    o.date = Date{2021, 6, 1};
    o.subfolders = true;
    Report r;
    ASSERT_TRUE(StampRun(t, {"top"}, o, &r));
    // Each of the six paths, links included, must show 1 June 2021 (tm_year 121, tm_mon 5) as its
    // modification time and 2021 as its access time.
    for (const char* rel : {"top", "top/sub", "top/sub/f", "top/g", "top/link", "top/dirlink"}) {
        const struct stat st = t.Stat(rel);
        tm l{};
        gmtime_r(&st.st_mtim.tv_sec, &l);
        EXPECT_EQ(l.tm_year, 121) << rel;
        EXPECT_EQ(l.tm_mon, 5) << rel;
        EXPECT_EQ(l.tm_mday, 1) << rel;
        gmtime_r(&st.st_atim.tv_sec, &l);
        EXPECT_EQ(l.tm_year, 121) << rel << " (accessed)";
    }
    // Neither the link's target nor what a link to a folder leads to.
    EXPECT_EQ(outside.Stat("target").st_mtim.tv_sec, old.tv_sec);
    EXPECT_EQ(outside.Stat("target").st_atim.tv_sec, old.tv_sec);
    EXPECT_EQ(t.Stat("plain").st_mtim.tv_sec, old.tv_sec);

    // Without include-subfolders only the folder itself.
    t.Times("top/g", old, old);
    // A new date, so a stamp reaching top/g would be visible.
    o.date = Date{2022, 6, 1};
    o.subfolders = false;
    ASSERT_TRUE(StampRun(t, {"top"}, o, &r));
    EXPECT_EQ(t.Stat("top/g").st_mtim.tv_sec, old.tv_sec);
}

// Asking for the creation time makes the whole operation fail with ItemsFailed and exactly one
// problem, CreatedRefusal(). The modification time is unchanged down to the nanosecond, even
// though a time was also given.
TEST(StampEngine, CreatedTimeIsRefusedWithItsReason) {
    Tree t;
    t.File("a");
    const struct stat before = t.Stat("a");
    Options o;
    o.time = Time{8, 0, 0};
    o.created = true;
    Report r;
    FileOpData d;
    d.srcFolder = t.root;
    d.names = {"a"};
    EXPECT_FALSE(DoWork(d, o, &r));
    EXPECT_EQ(d.errorKind, FileOpErr::ItemsFailed);
    ASSERT_EQ(r.problems.size(), 1);
    EXPECT_EQ(r.problems[0], CreatedRefusal());
    EXPECT_EQ(t.Stat("a").st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(t.Stat("a").st_mtim.tv_sec, before.st_mtim.tv_sec);
}

// The missing item is reported to the ask object with its full path and ENOENT. Answering Cancel
// stops the run with Cancelled, so c, which comes after it, keeps its old time.
TEST(StampEngine, FailingObjectIsAskedAboutAndCancelStops) {
    Tree t;
    t.File("a");
    t.File("c");
    const timespec old{1000000000, 0};
    t.Times("c", old, old);
    Options o;
    o.date = Date{2021, 6, 1};
    ScriptedFileOpAsk ask;
    ask.AnswerFailure(FailureChoice::Cancel);
    Report r;
    FileOpData d;
    d.srcFolder = t.root;
    d.names = {"missing", "c"};
    EXPECT_FALSE(DoWork(d, o, &r, nullptr, &ask));
    EXPECT_EQ(d.errorKind, FileOpErr::Cancelled);
    // Exactly one failure is recorded, because the run stops before c.
    ASSERT_EQ(ask.failures.size(), 1u);
    EXPECT_EQ(ask.failures[0].path, t.P("missing"));
    EXPECT_EQ(ask.failures[0].error, ENOENT);
    EXPECT_EQ(t.Stat("c").st_mtim.tv_sec, old.tv_sec);  // not reached
}
