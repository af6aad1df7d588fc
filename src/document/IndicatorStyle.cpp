/*
 * Lets the base style draw first, then strokes a thin outline over check box and radio button
 * indicators when the palette is dark.
 */
#include "document/IndicatorStyle.h"

#include "document/Style.h"

#include <QPainter>
#include <QStyleOption>

IndicatorStyle::IndicatorStyle() : QProxyStyle(nullptr) {}

void IndicatorStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool indicator = element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton;
    if (!indicator || !option || !Style::Color::isDark())
        return;
    // Saved and restored so the pen, brush and antialiasing set here do not leak into the caller's
    // later drawing.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    QColor outline = option->palette.color(QPalette::Mid).lighter(160);
    if (!(option->state & State_Enabled))
        outline = option->palette.color(QPalette::Mid);
    painter->setPen(QPen(outline, 1.0));
    painter->setBrush(Qt::NoBrush);
    // The half-pixel inset centres the pen on whole pixels and keeps it inside the rectangle.
    const QRectF rect = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (element == PE_IndicatorRadioButton)
        painter->drawEllipse(rect);
    else
        painter->drawRect(rect);
    painter->restore();
}
