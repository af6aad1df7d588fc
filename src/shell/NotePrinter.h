#pragma once

#include <QString>

class NoteRepository;
class QMainWindow;
class QObject;
class QPrinter;
class QTextDocument;
class QTextEdit;

// Prints a note from what its editor shows, for the main window and the note windows
// alike. The editor's document is never touched: the page is made afresh from what it
// holds (see PrintDocument), in the print colours, so that the page shows what the
// screen shows on white paper.
namespace NotePrinter {

enum class Outcome {
    Printed,
    Cancelled,
    Failed,
};

// The print copy of the editor's document, owned by `parent`; null when the editor
// has no document.
QTextDocument* buildPrintDocument(QTextEdit* editor, QObject* parent);
// The stored note's title, or "Untitled" when the note is gone or its first line empty.
QString documentTitle(NoteRepository* notes, const QString& noteId);

// Prints the editor's content on a printer that is set up already. Failed when there
// was nothing to print or the printer could not take the job.
Outcome printOn(QTextEdit* editor, QPrinter* printer);
// The same into a PDF file: what the print dialog's "Print to File" does, without it.
Outcome printToPdf(QTextEdit* editor, const QString& path, const QString& title);

// The print dialog titled "Print Note", then the print; the window's status bar says
// "Printed %1" and a failed print is shown as such.
Outcome printWithDialog(QMainWindow* window, QTextEdit* editor, const QString& title);
// The modal print preview, 900 x 700, building a fresh copy on every repaint.
void showPreview(QMainWindow* window, QTextEdit* editor, const QString& title);
// What the window shows after a print: a brief confirmation or a warning.
void reportOutcome(QMainWindow* window, Outcome outcome, const QString& title);

} // namespace NotePrinter
