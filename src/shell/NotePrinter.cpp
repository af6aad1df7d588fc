#include "shell/NotePrinter.h"

#include "core/Note.h"
#include "core/NoteRepository.h"
#include "document/RichTextProperties.h"
#include "editor/PlainMessageBox.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMainWindow>
#include <QPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextObjectInterface>

#include <algorithm>

namespace {

constexpr qreal kPrintMargin = 36.0;
constexpr qreal kScreenDpi = 96.0;
constexpr int kBriefMs = 3000;

QString tr(const char* text)
{
    return QCoreApplication::translate("NotePrinter", text);
}

// Pictures and chips have a size in screen pixels. On a printer's far finer grid they
// would shrink to specks, so they are drawn at the size they have on screen, but
// never wider than the page's text column.
class ScreenSizedObject : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)

public:
    ScreenSizedObject(QTextObjectInterface* inner, QObject* parent) : QObject(parent), m_inner(inner) {}

    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override
    {
        const QSizeF size = m_inner->intrinsicSize(doc, posInDocument, format);
        return size * scaleFor(doc, size);
    }

    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override
    {
        const QSizeF size = m_inner->intrinsicSize(doc, posInDocument, format);
        const qreal scale = size.width() > 0 ? rect.width() / size.width() : 1.0;
        painter->save();
        painter->translate(rect.topLeft());
        painter->scale(scale, scale);
        m_inner->drawObject(painter, QRectF(QPointF(0, 0), size), doc, posInDocument, format);
        painter->restore();
    }

private:
    static qreal scaleFor(QTextDocument* doc, const QSizeF& size)
    {
        const QPaintDevice* device = doc->documentLayout()->paintDevice();
        qreal scale = device ? device->logicalDpiY() / kScreenDpi : 1.0;
        const qreal column = doc->textWidth() - 2 * doc->documentMargin();
        if (doc->textWidth() > 0 && size.width() > 0 && size.width() * scale > column)
            scale = std::max(column, 1.0) / size.width();
        return scale;
    }

    QTextObjectInterface* const m_inner;
};

// The editor's renderers draw what its document holds only as rich-text objects; a
// copy starts without them and would print blanks where the images and rules were.
void copyObjectHandlers(QTextDocument* source, QTextDocument* copy)
{
    struct Kind {
        int type;
        bool screenSized;
    };
    // A divider spans whatever column it stands in, so it needs no scaling.
    const Kind kinds[] = {{kAttachmentObjectType, true},
                          {kDividerObjectType, false},
                          {kTableEmbedObjectType, true},
                          {kLargeTableObjectType, true}};
    QAbstractTextDocumentLayout* from = source->documentLayout();
    QAbstractTextDocumentLayout* to = copy->documentLayout();
    for (const Kind& kind : kinds) {
        QTextObjectInterface* handler = from->handlerForObject(kind.type);
        auto* component = dynamic_cast<QObject*>(handler);
        if (!component)
            continue;
        if (kind.screenSized)
            to->registerHandler(kind.type, new ScreenSizedObject(handler, copy));
        else
            to->registerHandler(kind.type, component);
    }
}

bool toPoints(QTextCharFormat* format)
{
    if (!format->hasProperty(QTextFormat::FontPixelSize))
        return false;
    QFont font = format->font();
    if (font.pixelSize() <= 0)
        return false;
    font.setPointSizeF(font.pixelSize() * 72.0 / kScreenDpi);
    format->setFont(font, QTextCharFormat::FontPropertiesAll);
    // setFont only adds the point size: a pixel size left beside it would win again.
    format->clearProperty(QTextFormat::FontPixelSize);
    return true;
}

} // namespace

namespace NotePrinter {

QTextDocument* buildPrintDocument(QTextEdit* editor, QObject* parent)
{
    QTextDocument* source = editor ? editor->document() : nullptr;
    if (!source)
        return nullptr;
    QTextDocument* copy = source->clone(parent);
    copy->setDocumentMargin(kPrintMargin);
    copyObjectHandlers(source, copy);
    convertPixelFontsToPoints(copy);
    return copy;
}

void convertPixelFontsToPoints(QTextDocument* document)
{
    if (!document)
        return;
    QFont defaultFont = document->defaultFont();
    if (defaultFont.pixelSize() > 0) {
        defaultFont.setPointSizeF(defaultFont.pixelSize() * 72.0 / kScreenDpi);
        document->setDefaultFont(defaultFont);
    }

    struct Change {
        int position = 0;
        int length = 0;
        QTextCharFormat format;
    };
    // A block's own character format sizes its list marker and, when it holds no
    // text, its line: left in pixels, markers and empty lines would shrink on paper.
    struct BlockChange {
        int position = 0;
        QTextCharFormat format;
    };
    QList<Change> changes;
    QList<BlockChange> blockChanges;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextCharFormat blockFormat = block.charFormat();
        if (toPoints(&blockFormat))
            blockChanges.append({block.position(), blockFormat});
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            QTextCharFormat format = fragment.charFormat();
            if (toPoints(&format))
                changes.append({fragment.position(), fragment.length(), format});
        }
    }
    // Applied only after the walk: changing formats merges and splits the fragments
    // the walk is stepping through.
    for (const Change& change : changes) {
        QTextCursor cursor(document);
        cursor.setPosition(change.position);
        cursor.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(change.format);
    }
    for (const BlockChange& change : blockChanges) {
        QTextCursor cursor(document);
        cursor.setPosition(change.position);
        cursor.setBlockCharFormat(change.format);
    }
}

QString documentTitle(NoteRepository* notes, const QString& noteId)
{
    const std::optional<Note> note = notes && !noteId.isEmpty() ? notes->getById(noteId) : std::nullopt;
    const QString title = note ? note->title() : QString();
    return title.isEmpty() ? QStringLiteral("Untitled") : title;
}

Outcome printOn(QTextEdit* editor, QPrinter* printer, QObject* parent)
{
    QTextDocument* document = buildPrintDocument(editor, parent);
    if (!document || !printer)
        return Outcome::Failed;
    document->print(printer);
    document->deleteLater();
    // The document's print says nothing of a printer it could not open; the printer
    // keeps that as its state.
    if (printer->printerState() == QPrinter::Error || printer->printerState() == QPrinter::Aborted)
        return Outcome::Failed;
    if (printer->outputFormat() == QPrinter::PdfFormat) {
        const QFileInfo file(printer->outputFileName());
        if (!file.exists() || file.size() == 0)
            return Outcome::Failed;
    }
    return Outcome::Printed;
}

Outcome printToPdf(QTextEdit* editor, const QString& path, const QString& title, QObject* parent)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return printOn(editor, &printer, parent);
}

Outcome printWithDialog(QMainWindow* window, QTextEdit* editor, const QString& title)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    QPrintDialog dialog(&printer, window);
    dialog.setWindowTitle(tr("Print Note"));
    if (dialog.exec() != QDialog::Accepted)
        return Outcome::Cancelled;
    // An editor without a document has nothing to print and nothing to report.
    if (!editor || !editor->document())
        return Outcome::Cancelled;
    const Outcome outcome = printOn(editor, &printer, window);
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
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, window,
                     [window, editor](QPrinter* target) { printOn(editor, target, window); });
    preview.exec();
}

void reportOutcome(QMainWindow* window, Outcome outcome, const QString& title)
{
    if (!window)
        return;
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

#include "NotePrinter.moc"
