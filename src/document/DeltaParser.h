#pragma once

#include "document/DeltaOp.h"

#include <QJsonArray>
#include <QList>
#include <QString>

// Turns a stored note body into its list of ops for the readers that need no
// rich-text document (converters, to-do extraction). Malformed input gives fewer ops
// or none and is never reported: each caller decides what an empty result means.
namespace DeltaParser
{

// One op per object element, in array order; any other element is skipped.
QList<DeltaOp> parse(const QJsonArray& ops);

// Empty for an empty text, for text that is not JSON and for JSON that is not an
// array; otherwise the ops of the array.
QList<DeltaOp> parse(const QString& body);

} // namespace DeltaParser
