#include "io/PrintDocument.h"

#include "core/AttachmentRepository.h"
#include "document/AttachmentRenderer.h"
#include "document/DeltaDocument.h"
#include "document/RichTextProperties.h"
#include "document/Style.h"
#include "editor/DividerRenderer.h"
#include "editor/LargeTableRenderer.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextObjectInterface>

#include <algorithm>
#include <memory>

namespace {

constexpr qreal kPrintMargin = 36.0;
constexpr qreal kScreenDpi = 96.0;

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
        // The page's width is in the printer's dots, its margins in screen pixels.
        const QTextFrameFormat root = doc->rootFrame()->frameFormat();
        const qreal column = doc->textWidth() - (root.leftMargin() + root.rightMargin()) * scale;
        if (doc->textWidth() > 0 && size.width() > 0 && size.width() * scale > column)
            scale = std::max(column, 1.0) / size.width();
        return scale;
    }

    QTextObjectInterface* const m_inner;
};

// The renderers draw what a note document holds only as rich-text objects; without
// them the page would have blanks where the pictures, chips and rules were. Each is
// owned by the document, so it lives exactly as long as the page does.
void registerRenderers(QTextDocument* document, AttachmentRepository* attachments)
{
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    layout->registerHandler(kAttachmentObjectType,
                            new ScreenSizedObject(new AttachmentRenderer(attachments, document), document));
    layout->registerHandler(kLargeTableObjectType,
                            new ScreenSizedObject(new LargeTableRenderer(document), document));
    // A divider spans whatever column it stands in, so it needs no scaling.
    layout->registerHandler(kDividerObjectType, new DividerRenderer(document));
}

// The toolkit paints bullets and check boxes as shapes, which a reader of the PDF (a
// search, a copy, a screen reader) cannot find. On paper each such item starts with
// its marker as text instead, at the list's indentation; numbered items keep their
// numbers, which are text already.
void writeMarkersAsText(QTextDocument* document)
{
    struct Item {
        int position = 0;
        QString marker;
    };
    QList<Item> items;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QTextList* list = block.textList();
        if (!list)
            continue;
        const QTextBlockFormat::MarkerType marker = block.blockFormat().marker();
        const QTextListFormat::Style style = list->format().style();
        if (marker == QTextBlockFormat::MarkerType::Checked)
            items.append({block.position(), QStringLiteral("\u2611 ")});
        else if (marker == QTextBlockFormat::MarkerType::Unchecked)
            items.append({block.position(), QStringLiteral("\u2610 ")});
        else if (style == QTextListFormat::ListDisc || style == QTextListFormat::ListCircle ||
                 style == QTextListFormat::ListSquare)
            items.append({block.position(), QStringLiteral("\u2022 ")});
    }
    // From the end, so that the text put in moves none of the places still to come.
    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        QTextBlock block = document->findBlock(it->position);
        QTextList* list = block.textList();
        if (!list)
            continue;
        const int indent = list->format().indent();
        list->remove(block);
        QTextCursor cursor(block);
        QTextBlockFormat format = block.blockFormat();
        format.setIndent(indent);
        format.setMarker(QTextBlockFormat::MarkerType::NoMarker);
        cursor.setBlockFormat(format);
        const QTextCharFormat text =
            block.begin().atEnd() ? block.charFormat() : block.begin().fragment().charFormat();
        QTextCharFormat markerFormat;
        markerFormat.setFont(text.font(), QTextCharFormat::FontPropertiesAll);
        cursor.insertText(it->marker, markerFormat);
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

namespace PrintDocument {

QTextDocument* build(const QString& body, AttachmentRepository* attachments, QObject* parent)
{
    // The formats take their colours as they are made: made here, they are the light ones.
    const Style::Color::PrintColours paper;
    DeltaDocument loader;
    loader.loadFromDelta(body);
    QTextDocument* document = loader.textDocument();
    // The page outlives its loader.
    document->setParent(parent);
    document->setDocumentMargin(kPrintMargin);
    registerRenderers(document, attachments);
    // One edit for all the changes below: the layout then follows once, not per change.
    QTextCursor batch(document);
    batch.beginEditBlock();
    writeMarkersAsText(document);
    convertPixelFontsToPoints(document);
    batch.endEditBlock();
    return document;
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

bool print(const QString& body, AttachmentRepository* attachments, QPrinter* printer)
{
    if (!printer)
        return false;
    // The renderers choose their colours as they draw, so the drawing is on paper too.
    const Style::Color::PrintColours paper;
    const std::unique_ptr<QTextDocument> document(build(body, attachments, nullptr));
    document->print(printer);
    // The document's print says nothing of a printer it could not open; the printer
    // keeps that as its state.
    if (printer->printerState() == QPrinter::Error || printer->printerState() == QPrinter::Aborted)
        return false;
    if (printer->outputFormat() == QPrinter::PdfFormat) {
        const QFileInfo file(printer->outputFileName());
        if (!file.exists() || file.size() == 0)
            return false;
    }
    return true;
}

} // namespace PrintDocument

#include "PrintDocument.moc"
