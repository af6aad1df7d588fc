#pragma once

#include "document/DeltaOp.h"
#include "document/DeltaTable.h"

#include <QJsonArray>
#include <QList>
#include <QString>

// Turns a stored note body into its list of ops for the readers that need no
// rich-text document (converters, to-do extraction). Malformed input gives fewer ops
// or none and is never reported: each caller decides what an empty result means.
namespace DeltaParser {

// One op per object element, in array order; any other element is skipped. Also
// the reading of a table cell's mini-delta.
QList<DeltaOp> parse(const QJsonArray& ops);

// Empty for an empty text, for text that is not JSON and for JSON that is not an
// array; otherwise the ops of the array.
QList<DeltaOp> parse(const QString& body);

// The table object held as text in a "table" embed's value. Text that is no JSON
// object gives a table without rows.
DeltaTable parseTable(const QString& value);

} // namespace DeltaParser
