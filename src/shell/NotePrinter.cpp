/*
 * Puts what an editor shows on paper, in a PDF or in a preview. Each route sets up its own
 * QPrinter and ends in printOn, which serializes the editor's content and hands it to
 * PrintDocument with the attachments. The title is passed in by the caller and names the print
 * job. No state is kept between calls; the Outcome carries the result back, and reportOutcome
 * turns it into a message.
 */
#include "shell/NotePrinter.h"

#include "core/Note.h"
#include "core/NoteRepository.h"
#include "document/DeltaSerializer.h"
#include "editor/NoteEditor.h"
#include "editor/PlainMessageBox.h"
#include "io/PrintDocument.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// How long the confirmation stays in the status bar, in milliseconds.
constexpr int kBriefMs = 3000;

// Free functions have no QObject::tr, so the texts are looked up under the context "NotePrinter";
// renaming it would lose their translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("NotePrinter", text);
}

// What the editor shows, as a body: unsaved typing included.
QString bodyOf(QTextEdit* editor)
{
    // A NoteEditor writes its own body; any other QTextEdit has its document serialized directly.
    if (auto* noteEditor = qobject_cast<NoteEditor*>(editor))
        return noteEditor->saveToDelta();
    return DeltaSerializer::serializeToString(editor->document());
}

// Null for a plain QTextEdit, which has no attachment repository to offer.
AttachmentRepository* attachmentsOf(QTextEdit* editor)
{
    auto* noteEditor = qobject_cast<NoteEditor*>(editor);
    return noteEditor ? noteEditor->attachmentRepository() : nullptr;
}

} // namespace

namespace NotePrinter {

QTextDocument* buildPrintDocument(QTextEdit* editor, QObject* parent)
{
    if (!editor || !editor->document())
        return nullptr;
    return PrintDocument::build(bodyOf(editor), attachmentsOf(editor), parent);
}

QString documentTitle(NoteRepository* notes, const QString& noteId)
{
    // A null repository or an empty id skips the lookup and ends as "Untitled".
    const std::optional<Note> note = notes && !noteId.isEmpty() ? notes->getById(noteId) : std::nullopt;
    const QString title = note ? note->title() : QString();
    return title.isEmpty() ? QStringLiteral("Untitled") : title;
}

Outcome printOn(QTextEdit* editor, QPrinter* printer)
{
    if (!editor || !editor->document() || !printer)
        return Outcome::Failed;
    return PrintDocument::print(bodyOf(editor), attachmentsOf(editor), printer) ? Outcome::Printed
                                                                                : Outcome::Failed;
}

Outcome printToPdf(QTextEdit* editor, const QString& path, const QString& title)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return printOn(editor, &printer);
}

Outcome printWithDialog(QMainWindow* window, QTextEdit* editor, const QString& title)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    QPrintDialog dialog(&printer, window);
    dialog.setWindowTitle(tr("Print Note"));
    // The dialog runs before the content is read, so cancelling serializes nothing.
    if (dialog.exec() != QDialog::Accepted)
        return Outcome::Cancelled;
    // An editor without a document has nothing to print and nothing to report.
    if (!editor || !editor->document())
        return Outcome::Cancelled;
    const Outcome outcome = printOn(editor, &printer);
    reportOutcome(window, outcome, title);
    return outcome;
}

void showPreview(QMainWindow* window, QTextEdit* editor, const QString& title)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    QPrintPreviewDialog preview(&printer, window, Qt::WindowFlags());
    preview.setWindowTitle(tr("Print Preview — %1").arg(title));
    preview.resize(900, 700);
    // The signal arrives while exec() below is running, and each one serializes the editor again.
    // The editor is captured as a bare pointer, so it must outlive the preview.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, window,
                     [editor](QPrinter* target) { printOn(editor, target); });
    preview.exec();
}

void reportOutcome(QMainWindow* window, Outcome outcome, const QString& title)
{
    if (!window)
        return;
    // Cancelled passes both tests below and shows nothing, because the user chose it.
    if (outcome == Outcome::Printed) {
        // The window's own status bar, whichever class it installed.
        window->QMainWindow::statusBar()->showMessage(tr("Printed %1").arg(title), kBriefMs);
        return;
    }
    if (outcome != Outcome::Failed)
        return;
    PlainMessageBox::warning(
        window, tr("Print Failed"),
        tr("\"%1\" could not be printed. Check the printer or the output file and try again.").arg(title));
}

} // namespace NotePrinter
