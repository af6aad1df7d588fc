#pragma once

#include <QJsonArray>
#include <QString>

// Turns pasted, dropped or imported HTML and Markdown into the ops of a note body.
// The toolkit's rich-text document parses the markup; what it holds is then read back
// block by block: headings, bullet and ordered lists, task lists (as checklist lines),
// bold, italic, underline, strike-through, monospace text as code, links, images and
// tables.
//
// The markup comes from outside the program, so the document that parses it never
// loads anything it refers to: no style sheet, image or other resource is read, from
// the disk or from anywhere else.
namespace HtmlToDelta {

// Ops ending in a newline op; never empty (at least one line op).
QJsonArray convert(const QString& html);

// Reads GitHub-flavoured Markdown and converts it through HTML with convert().
QJsonArray fromMarkdown(const QString& markdown);

} // namespace HtmlToDelta
