/*
 * Shows an oversized table as a single inline object in the text layout. The layout asks
 * intrinsicSize how much room to reserve, then passes drawObject the rectangle to paint. Both take
 * the same label and font, so a change to either must reach both or the text no longer matches its
 * chip.
 */
#include "editor/LargeTableRenderer.h"

#include "document/Style.h"

#include <QColor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>
#include <QRectF>

#include <algorithm>

namespace {
// The measures of an attachment's file chip, so both read as the same kind of thing.
constexpr qreal kChipMinWidth = 200;
// Must stay at least twice kChipInset, or the label would be elided even at full size: 48 less 2 ×
// 12 leaves 24 spare.
constexpr qreal kChipExtraWidth = 48;
constexpr qreal kChipHeight = 36;
constexpr qreal kChipBottomGap = 2;
constexpr qreal kChipInset = 12;
constexpr qreal kChipRadius = 6;
} // namespace

LargeTableRenderer::LargeTableRenderer(QObject* parent) : QObject(parent) {}

QString LargeTableRenderer::label() const
{
    return tr("Table too large to show");
}

QSizeF LargeTableRenderer::intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format)
{
    Q_UNUSED(doc);
    Q_UNUSED(posInDocument);
    Q_UNUSED(format);
    const QFontMetricsF metrics(Style::Font::chipLabelFont());
    // A label 130 wide needs 178, so the minimum of 200 wins; one 180 wide gives 228.
    return QSizeF(std::max(kChipMinWidth, metrics.horizontalAdvance(label()) + kChipExtraWidth), kChipHeight);
}

void LargeTableRenderer::drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc,
                                    int posInDocument, const QTextFormat& format)
{
    Q_UNUSED(doc);
    Q_UNUSED(posInDocument);
    Q_UNUSED(format);
    if (!painter)
        return;
    // Chosen at every paint so a theme change shows at the next repaint.
    const bool dark = Style::Color::isDark();
    const QColor fill(QLatin1String(dark ? Style::Color::CodeBlockBgDark : Style::Color::CodeBlockBgLight));
    const QColor border(QLatin1String(dark ? Style::Color::DarkBorder : Style::Color::LightBorder));
    const QColor text(
        QLatin1String(dark ? Style::Color::OnSurfaceVariantDark : Style::Color::OnSurfaceVariantLight));

    // The painter belongs to the caller, so the brush, pen, font and render hint set below must
    // not leak into what it draws next.
    painter->save();
    // The gap comes out of the reserved height: 36 leaves a chip 34 tall.
    const QRectF chip = rect.adjusted(0, 0, 0, -kChipBottomGap);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(fill);
    painter->setPen(QPen(border, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter->drawRoundedRect(chip, kChipRadius, kChipRadius, Qt::AbsoluteSize);

    // Sized with the application font, so drawn in it too.
    const QFont font = Style::Font::chipLabelFont();
    const QFontMetricsF metrics(font);
    const QRectF textRect = chip.adjusted(kChipInset, 0, -kChipInset, 0);
    painter->setFont(font);
    painter->setPen(text);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      metrics.elidedText(label(), Qt::ElideRight, textRect.width()));
    painter->restore();
}
