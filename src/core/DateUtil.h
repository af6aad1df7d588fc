#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace DateUtil {
// UTC, ISO-8601 with milliseconds and "Z" (2024-03-05T14:07:09.123Z); "" for an invalid time.
// Every date-time the database and the backups hold is in this one form, so that
// ordering by the text orders by time.
QString toIso(const QDateTime& dateTime);
// The inverse of toIso, converted to UTC; unreadable text gives an invalid time and
// text without a zone is read as local time.
QDateTime fromIso(const QString& text);
// fromIso of a stored text, read from its UTF-8 bytes when it is in the stored form;
// `text` gives the text for any other form.
QDateTime fromIsoUtf8(const char* data, qsizetype size, const std::function<QString()>& text);
// The relative label of the lists and headers ("just now", "5 min ago", "Yesterday", ...).
QString formatListDate(const QDateTime& dateTime);
// The same label as seen at `now`.
QString formatListDate(const QDateTime& dateTime, const QDateTime& now);
} // namespace DateUtil
