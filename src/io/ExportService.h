#pragma once

#include "core/Note.h"

#include <QString>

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

// The body in the format's text form; a body that is not a Delta array comes back as
// it is. Pdf gives the HTML the PDF is printed from.
QString convertBody(const QString& body, Format format);

// A bare file name for the save dialog: the note's title without the characters file
// systems refuse, at most 50 UTF-16 units, with the format's extension.
QString suggestFilename(const Note& note, Format format);

// Writes the note's body to path. A file that already exists there is replaced only
// once the new one is completely written; a failure leaves it untouched and says why.
// includeAttachments is the export dialog's choice; the export writes the one file.
ExportResult exportNote(const Note& note, const QString& path, Format format, bool includeAttachments);

} // namespace ExportService
