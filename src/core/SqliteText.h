#pragma once

#include <QString>

// Text read straight from SQLite's UTF-8 storage. Qt's driver asks SQLite for UTF-16,
// which converts one byte at a time; these read the same bytes many times faster and
// give exactly the characters that conversion gives, invalid bytes included.
namespace SqliteText {

// The UTF-16 text SQLite's own conversion makes of `size` bytes of UTF-8.
QString fromUtf8(const char* data, qsizetype size);

} // namespace SqliteText
