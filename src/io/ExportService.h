#pragma once

#include "core/Note.h"

#include <QString>

class AttachmentRepository;

// Turns one note into a Markdown, HTML or PDF file (any other format value gives a
// plain-text file), converts a stored body for the clipboard copies and proposes a
// file name. Stateless; runs on the GUI thread.
namespace ExportService {

enum Format {
    Markdown = 0,
    Html = 1,
    Pdf = 2,
    PlainText = 3,
};

struct ExportResult {
    bool success = false;
    QString filePath; // the path written; empty unless success
    QString error;    // the failure message; empty on success
};

// The body in the format's text form; a body that is not a Delta array is text: it
// comes back as it is, or for Html (and Pdf) as an HTML page of its escaped lines. An
// attachment appears as its name.
QString convertBody(const QString& body, Format format);

// The same for the clipboard copies, with the attachments read through `attachments`:
// the HTML carries each picture inside it and names each file, the Markdown refers to
// each attachment by its name and the program's own address, which a paste into a
// note turns back into the attachment.
QString convertBody(const QString& body, Format format, AttachmentRepository* attachments);

// A bare file name for the save dialog: the note's title without the characters file
// systems refuse, at most 50 UTF-16 units, with the format's extension.
QString suggestFilename(const Note& note, Format format);

// Writes the note's body to path. A file that already exists there is replaced only
// once the new one is completely written; a failure leaves it untouched and says why.
// The attachments are read through `attachments`: a Markdown or HTML file carries its
// pictures inside it and names its files; the PDF prints them as the note shows them.
// With includeAttachments the export writes a ZIP bundle instead, beside path and
// named after it with ".zip": the note in its format and an "attachments/" folder with
// every attachment of the note, which the note's pictures and links point at; the
// result's filePath is then the bundle's.
ExportResult exportNote(const Note& note, const QString& path, Format format, bool includeAttachments,
                        AttachmentRepository* attachments = nullptr);

} // namespace ExportService
