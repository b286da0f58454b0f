#include "corelib/ClipText.h"

#include <QDateTime>

#include <algorithm>

QString JoinClipEntries(const QStringList& entries, int selectedCount) {
    if (entries.isEmpty()) return {};
    if (selectedCount <= 1 && entries.size() == 1) return entries.front();
    QString text;
    for (const QString& e : entries) text += e + QLatin1Char('\n');
    return text;
}

namespace {

// The locale's long time form without its time-zone part, which a file time in local
// time does not need; the short form has no seconds.
QString TimeFormatWithSeconds(const QLocale& locale) {
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && c == QLatin1Char('t')) continue;
        out += c;
    }
    return out.simplified();
}

}  // namespace

QString FileTimeText(qint64 ns, bool longDate, const QLocale& locale) {
    // Whole seconds, rounded down also before 1970.
    qint64 seconds = ns / 1000000000;
    if (ns % 1000000000 < 0) --seconds;
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime);
    return locale.toString(local.date(), longDate ? QLocale::LongFormat : QLocale::ShortFormat) +
           QLatin1Char(' ') + locale.toString(local.time(), TimeFormatWithSeconds(locale));
}

