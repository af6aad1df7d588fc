#pragma once

#include <QDateTime>

// The times an import may give an item. The store writes times as ISO-8601 text, which
// has four digits for the year: a later time would be stored as no time at all, and the
// item refused with it. An import gives such an item the time of the import instead.
namespace StorableTime {

// 9999-12-31T23:59:59Z.
inline constexpr qint64 kLastSecond = 253402300799;

// True for a valid time no later than kLastSecond.
inline bool holds(const QDateTime& time)
{
    return time.isValid() && time.toSecsSinceEpoch() <= kLastSecond;
}

// `time` when the store can hold it, else `fallback`.
inline QDateTime orElse(const QDateTime& time, const QDateTime& fallback)
{
    return holds(time) ? time : fallback;
}

} // namespace StorableTime
