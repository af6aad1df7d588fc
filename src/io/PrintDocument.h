#pragma once

#include <QString>

class AttachmentRepository;
class QObject;
class QPrinter;
class QTextDocument;

// The page a note prints on, made from its stored body the way the editor lays it out:
// the same lists with their markers, headings, tables, dividers, pictures and file
// chips, with a page margin and point sizes in place of the screen's pixel sizes.
// Paper is white, so the copy is built and drawn in the light colours whatever theme
// the screen shows. The print command, its preview and the PDF export all print
// through here, so the three give the same pages.
namespace PrintDocument {

// The print copy of `body`, owned by `parent`. A body that is not a Delta array is
// laid out as plain text. Attachments are read only through `attachments` (none are
// shown without it); nothing a body names is ever opened as a file or an address.
QTextDocument* build(const QString& body, AttachmentRepository* attachments, QObject* parent);

// Gives every pixel-sized font of the document (its default font, the text and the
// blocks' own formats, which size list markers and empty lines) the same size in points.
void convertPixelFontsToPoints(QTextDocument* document);

// Prints `body` on a printer that is set up already. False when the printer could not
// take the job, or wrote no PDF where it was to write one.
bool print(const QString& body, AttachmentRepository* attachments, QPrinter* printer);

} // namespace PrintDocument
