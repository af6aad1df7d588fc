#include "editor/DividerRenderer.h"

#include "document/Style.h"

#include <QAbstractTextDocumentLayout>
#include <QColor>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace {
constexpr qreal kDividerHeight = 17;
constexpr qreal kMinimumWidth = 16;
constexpr qreal kInCellWidth = 48;
constexpr qreal kUnboundWidth = 560;
constexpr qreal kScreenDpi = 96.0;
} // namespace

DividerRenderer::DividerRenderer(QObject* parent) : QObject(parent) {}

QSizeF DividerRenderer::intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format)
{
    Q_UNUSED(format);
    const QTextBlock block = doc->findBlock(posInDocument);
    // A cell is only as wide as its contents: a rule sized to the page would stretch
    // its column across the page, so inside a table it stays short.
    if (QTextCursor(block).currentTable())
        return QSizeF(kInCellWidth, kDividerHeight);

    // The rule spans the column the line stands in, less the block's own margins, so it
    // follows the window's width and never forces a wrap of its own.
    // A document with no width of its own (not shown by a view) gets a column's worth;
    // asking it for its ideal width here would lay it out again from inside its layout.
    // Laid out for a printer, the width is in the printer's dots while the margins stay
    // in screen pixels, which the layout scales to the page as it places the text.
    const QPaintDevice* device = doc->documentLayout()->paintDevice();
    const qreal scale = device ? device->logicalDpiX() / kScreenDpi : 1.0;
    const qreal column = doc->textWidth() > 0 ? doc->textWidth() : kUnboundWidth * scale;
    const QTextFrameFormat root = doc->rootFrame()->frameFormat();
    qreal margins = root.leftMargin() + root.rightMargin();
    const QTextBlockFormat blockFormat = block.blockFormat();
    margins += blockFormat.leftMargin() + blockFormat.rightMargin() + blockFormat.textIndent();
    int indent = blockFormat.indent();
    if (const QTextList* list = block.textList())
        indent += list->format().indent();
    margins += indent * doc->indentWidth();
    qreal width = column - margins * scale;
    // Slack for the caret standing after the object, which would otherwise wrap.
    width -= 4;
    return QSizeF(std::max(width, kMinimumWidth), kDividerHeight);
}

void DividerRenderer::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                                 const QTextFormat& format)
{
    Q_UNUSED(doc);
    Q_UNUSED(posInDocument);
    Q_UNUSED(format);
    const QColor colour(
        QLatin1String(Style::Color::isDark() ? Style::Color::DarkBorder : Style::Color::LightBorder));
    painter->save();
    painter->setPen(QPen(colour, 1));
    const qreal y = std::floor(rect.center().y()) + 0.5;
    painter->drawLine(QPointF(rect.left(), y), QPointF(rect.right(), y));
    painter->restore();
}
