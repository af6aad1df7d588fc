/*
 * Writes times as fixed-form UTC text, reads them back, and words a time's age for display. Both
 * readers try fromStoredForm first, one over UTF-16 units and one over raw bytes, and fall back to
 * Qt's ISO parser when that gives no valid time. An invalid time and an empty string stand for
 * each other in both directions.
 */
#include "core/DateUtil.h"

#include <QCoreApplication>
#include <QLocale>

namespace {

// Reads `count` decimal digits at `pos`; -1 when any of them is not a digit.
template <typename Text> int digits(const Text& text, int pos, int count)
{
    int value = 0;
    for (int i = pos; i < pos + count; ++i) {
        const char16_t c = char16_t(text[i]);
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// The exact form toIso writes ("yyyy-MM-ddTHH:mm:ss.zzzZ"). Lists read three of
// these per note, so the common case skips the general ISO parser.
template <typename Text> QDateTime fromStoredForm(const Text& text, qsizetype size)
{
    const auto at = [&text](int i) { return char16_t(text[i]); };
    // The size is tested first, so a shorter text is never indexed past its end.
    if (size != 24 || at(4) != u'-' || at(7) != u'-' || at(10) != u'T' || at(13) != u':' || at(16) != u':' ||
        at(19) != u'.' || at(23) != u'Z')
        return {};
    const int year = digits(text, 0, 4);
    const int month = digits(text, 5, 2);
    const int day = digits(text, 8, 2);
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    const int ms = digits(text, 20, 3);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 || ms < 0)
        return {};
    // The right shape is not enough: 2024-02-30 has it but makes an invalid QDate, and hour 24 an
    // invalid QTime.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, ms);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time, Qt::UTC);
}

struct Utf16Units {
    const QChar* data;
    char16_t operator[](int i) const { return data[i].unicode(); }
};

struct Bytes {
    const char* data;
    // Where char is signed, the byte 0xC3 would widen to 0xFFC3 without the step through unsigned
    // char.
    char16_t operator[](int i) const { return char16_t(static_cast<unsigned char>(data[i])); }
};

QString monthDay(const QDate& date, const QDate& today)
{
    return date.toString(date.year() == today.year() ? QStringLiteral("MMM d")
                                                     : QStringLiteral("MMM d, yyyy"));
}

} // namespace

QString DateUtil::toIso(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return {};
    return dateTime.toUTC().toString(Qt::ISODateWithMs);
}

QDateTime DateUtil::fromIso(const QString& text)
{
    if (text.isEmpty())
        return {};
    QDateTime parsed = fromStoredForm(Utf16Units{text.constData()}, text.size());
    if (parsed.isValid())
        return parsed;
    parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return {};
    return parsed.toUTC();
}

QDateTime DateUtil::fromIsoUtf8(const char* data, qsizetype size, const std::function<QString()>& text)
{
    const QDateTime parsed = fromStoredForm(Bytes{data}, size);
    // `text` is called only after the fast read fails, so a text in the stored form needs no
    // QString.
    return parsed.isValid() ? parsed : fromIso(text());
}

QString DateUtil::formatListDate(const QDateTime& dateTime)
{
    return formatListDate(dateTime, QDateTime::currentDateTime());
}

QString DateUtil::formatListDate(const QDateTime& dateTime, const QDateTime& now)
{
    if (!dateTime.isValid())
        return {};
    const QDateTime local = dateTime.toLocalTime();
    const QDateTime localNow = now.toLocalTime();
    const QDate date = local.date();
    const QDate today = localNow.date();
    const qint64 seconds = local.secsTo(localNow);

    // A time ahead of `now` gets its date; the next test would otherwise call it "just now".
    if (seconds < 0)
        return monthDay(date, today);
    if (seconds <= 59)
        return QCoreApplication::translate("DateUtil", "just now");
    if (seconds <= 3599)
        return QCoreApplication::translate("DateUtil", "%1 min ago").arg(seconds / 60);
    if (seconds <= 86399)
        return QCoreApplication::translate("DateUtil", "%1h ago").arg(seconds / 3600);
    // Reached only from 24 hours on: 23:00 seen at 09:00 the next day is still "10h ago".
    if (date == today.addDays(-1))
        return QCoreApplication::translate("DateUtil", "Yesterday");
    // Six days back still gets a weekday name; seven days back would carry today's own name, so it
    // gets the date.
    if (date > today.addDays(-7))
        return QLocale().dayName(date.dayOfWeek(), QLocale::LongFormat);
    return monthDay(date, today);
}
