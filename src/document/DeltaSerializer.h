#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

class QTextCharFormat;
class QTextDocument;
class QTextTableCell;

// Writes the editor's rich-text document back into a stored note body. The text form
// is canonical (compact, sorted keys, one newline op per line), so the same document
// always gives the same bytes; the editor relies on that to tell an unchanged note
// from an edited one. Writing never fails and never changes the document.
namespace DeltaSerializer {

QJsonArray serialize(const QTextDocument* document);
QString serializeToString(const QTextDocument* document);

// The inline attributes of a piece of text, read from its effective format.
QJsonObject charFormatToAttrs(const QTextCharFormat& format);

// The same without the attributes a stored body carried that the editor does not
// show: only what the format itself says (bold, italic, underline, strike, code,
// link). Markup read from outside has nothing else to keep.
QJsonObject formattingAttrs(const QTextCharFormat& format);

// The mini-delta of one table cell: its text pieces, paragraphs separated by a lone
// newline op, no newline after the last paragraph; embeds are not kept in cells.
QJsonArray serializeCell(const QTextTableCell& cell);

} // namespace DeltaSerializer
