#pragma once

#include <QJsonArray>
#include <QString>

// Renders a stored note body as plain text, Markdown or an HTML document, for export
// and for the clipboard. The renderers read the body alone (no attachments, theme or
// settings): dividers and tables are rendered, attachments and images are left out.
// Nothing fails; a body that does not fit degrades to less output.
namespace DeltaConverter {

// Every text insert in body order, newlines included; embeds add nothing.
QString toPlainText(const QJsonArray& ops);

// As above for a stored body text; text that is not a JSON array is returned as it is.
QString toPlainText(const QString& body);

// Markdown ending in exactly one newline, or empty for a body without content.
QString toMarkdown(const QJsonArray& ops);

// A complete HTML document: "<html><body>\n", one element per line, "</body></html>".
// All text and attribute values are escaped, and a link is only written as a link when
// a browser can follow it safely; any other link is written as its text.
QString toHtml(const QJsonArray& ops);

} // namespace DeltaConverter
