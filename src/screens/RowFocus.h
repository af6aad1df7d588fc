#pragma once

#include <QColor>
#include <QPainter>
#include <QPen>
#include <QRect>
#include <QStyle>
#include <QStyleOptionViewItem>

// The painted lists show which row the keyboard is on while they have the focus: a
// thin ring in the accent colour just inside the row, over whatever the row shows.
namespace RowFocus {

inline bool hasFocus(const QStyleOptionViewItem& option)
{
    return option.state.testFlag(QStyle::State_HasFocus);
}

inline void drawRing(QPainter* painter, const QRect& row, const QColor& accent)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(accent, 1.5));
    painter->drawRoundedRect(QRectF(row).adjusted(1.5, 1.5, -1.5, -2.5), 3, 3);
    painter->restore();
}

} // namespace RowFocus
