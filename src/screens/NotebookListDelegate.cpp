/*
 * Paints a sidebar row as a background, an icon, a name and an optional count, all read through
 * the index's roles at each call. Sizes come from the editor's body size and colours from the
 * option's palette; both are worked out afresh for each paint, so nothing has to be refreshed when
 * either changes. The horizontal layout is fixed in pixels, while the icon is centred vertically
 * and the text baseline hangs from it. Icon helpers share one pen object that saves the painter on
 * construction and restores it on destruction, so their pen and brush never reach the text drawn
 * afterwards.
 */
#include "screens/NotebookListDelegate.h"

#include "document/EditorTheme.h"
#include "screens/NotebookListWidget.h"
#include "screens/RowFocus.h"
#include "screens/RowFonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

// Pixels that don't grow with the font scale. The icon spans 20 to 36 from the row's left edge,
// which leaves 12 before the name at 48.
constexpr int kIconLeft = 20;
constexpr int kIconSize = 16;
constexpr int kNameLeft = 48;
constexpr int kRightInset = 16;
// Measured from the top of the icon, not of the row, so the text stays aligned with the icon at
// any row height.
constexpr int kBaselineOffset = 14;
constexpr int kCountGap = 6;

QFont plexSans(int pixelSize, int weight, bool italic)
{
    return RowFonts::sans(pixelSize, weight, italic);
}

QFont plexMono(int pixelSize, int weight)
{
    return RowFonts::mono(pixelSize, weight);
}

struct NotebookMetrics {
    int nameSize;
    int countSize;
    int rowHeight;
};

// Everything follows the editor's body size, so the sidebar grows with the font scale.
NotebookMetrics nbMetrics()
{
    const double body = EditorTheme::bodyPixelSize();
    NotebookMetrics m;
    // At a body size of 16 this gives a name of 14, a count of 11 and a row of 31 + 6 = 37. At 12
    // the name is 10.5 rounded to 11, the count 8, and the row would be 30 but is held at 36.
    m.nameSize = std::max(10, qRound(14.0 * body / 16.0));
    m.countSize = std::max(8, qRound(11.0 * body / 16.0));
    m.rowHeight = std::max(36, qRound(2.2 * m.nameSize) + 6);
    return m;
}

struct SidebarPalette {
    QColor base;
    QColor hover;
    QColor selected;
    QColor text;
    QColor faint;
    QColor icon;
    QColor accent;
};

// Shades are relative to the palette's own base and text; on a dark base they go
// lighter instead of darker.
SidebarPalette resolvePalette(const QPalette& palette)
{
    SidebarPalette p;
    // Colours are read from the Active group whatever state the row is in, so the sidebar doesn't
    // change shade when its window loses focus.
    p.base = palette.color(QPalette::Active, QPalette::Base);
    p.text = palette.color(QPalette::Active, QPalette::Text);
    p.accent = palette.color(QPalette::Active, QPalette::Highlight);
    // Lightness runs from 0 to 255, so 128 and above counts as a light base. The factors are
    // percentages: darker(108) divides the colour's brightness by 1.08, lighter(150) multiplies it
    // by 1.5.
    if (p.base.lightness() > 127) {
        p.hover = p.base.darker(103);
        p.selected = p.base.darker(108);
        p.faint = p.text.lighter(225);
        p.icon = p.text.lighter(175);
    } else {
        p.hover = p.base.lighter(125);
        p.selected = p.base.lighter(150);
        p.faint = p.text.darker(170);
        p.icon = p.text.darker(140);
    }
    return p;
}

// Icons are drawn on a 24-unit grid stretched over their square; the pen keeps its
// pixel width so small icons stay crisp.
class IconPen
{
public:
    // Saves the painter's state until the destructor runs, so the object has to be a named local
    // that lives as long as the drawing: a temporary would restore the old pen at once. The
    // painter must outlive it.
    IconPen(QPainter* painter, const QRectF& target, const QColor& color)
        : m_painter(painter), m_target(target)
    {
        m_painter->save();
        m_painter->setRenderHint(QPainter::Antialiasing, true);
        m_painter->setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        m_painter->setBrush(Qt::NoBrush);
    }
    ~IconPen() { m_painter->restore(); }
    IconPen(const IconPen&) = delete;
    IconPen& operator=(const IconPen&) = delete;

    QPointF at(double u, double v) const
    {
        // With a 16 pixel target one grid unit is two thirds of a pixel, so (12, 12) lands 8
        // pixels in from the left and top, at the centre.
        return {m_target.left() + u * m_target.width() / 24.0, m_target.top() + v * m_target.height() / 24.0};
    }
    void line(double u1, double v1, double u2, double v2) const
    {
        m_painter->drawLine(at(u1, v1), at(u2, v2));
    }
    QPainter* painter() const { return m_painter; }
    const QRectF& target() const { return m_target; }

private:
    QPainter* const m_painter;
    const QRectF m_target;
};

// Only builds the outline, clockwise from the lower right corner. The caller strokes it, which
// lets both folder icons share the same shape.
QPainterPath folderPath(const IconPen& pen)
{
    QPainterPath path(pen.at(22, 19));
    path.cubicTo(pen.at(22, 20.1), pen.at(21.1, 21), pen.at(20, 21));
    path.lineTo(pen.at(4, 21));
    path.cubicTo(pen.at(2.9, 21), pen.at(2, 20.1), pen.at(2, 19));
    path.lineTo(pen.at(2, 5));
    path.cubicTo(pen.at(2, 3.9), pen.at(2.9, 3), pen.at(4, 3));
    path.lineTo(pen.at(9, 3));
    path.lineTo(pen.at(11, 6));
    path.lineTo(pen.at(20, 6));
    path.cubicTo(pen.at(21.1, 6), pen.at(22, 6.9), pen.at(22, 8));
    path.lineTo(pen.at(22, 19));
    return path;
}

void drawFolderIcon(QPainter* painter, const QRectF& target, const QColor& color)
{
    const IconPen pen(painter, target, color);
    painter->drawPath(folderPath(pen));
}

void drawFolderSharedIcon(QPainter* painter, const QRectF& target, const QColor& color)
{
    const IconPen pen(painter, target, color);
    painter->drawPath(folderPath(pen));
    // The dots are filled without an outline, as the 1.5 pixel stroke would swamp a radius of
    // about 0.67 pixels in a 16 pixel icon. The pen's destructor undoes both changes.
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    const double rx = target.width() / 24.0;
    const double ry = target.height() / 24.0;
    for (double u : {13.0, 16.0, 19.0})
        painter->drawEllipse(pen.at(u, 15), rx, ry);
}

void drawAllNotesIcon(QPainter* painter, const QRectF& target, const QColor& color)
{
    const IconPen pen(painter, target, color);
    for (double v : {6.0, 12.0, 18.0})
        pen.line(3, v, 21, v);
}

void drawTrashIcon(QPainter* painter, const QRectF& target, const QColor& color)
{
    const IconPen pen(painter, target, color);
    pen.line(3, 6, 21, 6);
    pen.line(8, 6, 8, 4);
    pen.line(8, 4, 16, 4);
    pen.line(16, 4, 16, 6);
    // The can is left open at the top, where the lid line at height 6 already runs across it.
    QPainterPath can(pen.at(5, 6));
    can.lineTo(pen.at(6, 20));
    can.cubicTo(pen.at(6, 21.1), pen.at(6.9, 22), pen.at(8, 22));
    can.lineTo(pen.at(16, 22));
    can.cubicTo(pen.at(17.1, 22), pen.at(18, 21.1), pen.at(18, 20));
    can.lineTo(pen.at(19, 6));
    painter->drawPath(can);
}

void drawPlusIcon(QPainter* painter, const QRectF& target, const QColor& color)
{
    const IconPen pen(painter, target, color);
    // Worked out from the square itself rather than the grid: at 16 pixels each arm reaches 5.6
    // from the centre. The pen object is still needed for its stroke settings and the restore.
    const double s = 0.35 * std::min(target.width(), target.height());
    const QPointF c = target.center();
    painter->drawLine(QPointF(c.x() - s, c.y()), QPointF(c.x() + s, c.y()));
    painter->drawLine(QPointF(c.x(), c.y() - s), QPointF(c.x(), c.y() + s));
}

} // namespace

NotebookListDelegate::NotebookListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The height is the same for every row and depends only on the body size; the width merely repeats
// what the view offers.
QSize NotebookListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(index)
    return {option.rect.width(), nbMetrics().rowHeight};
}

void NotebookListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    const NotebookMetrics metrics = nbMetrics();
    const SidebarPalette colors = resolvePalette(option.palette);
    const QRect r = option.rect;
    const auto kind =
        static_cast<NotebookListWidget::RowKind>(index.data(NotebookListWidget::kRowKindRole).toInt());
    const bool newNotebook = kind == NotebookListWidget::NewNotebookRow;
    // "New Notebook…" is an action, not a place: it never looks selected.
    const bool selected = option.state.testFlag(QStyle::State_Selected) && !newNotebook;
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);

    // The fill comes first because it covers the whole row; the bar, ring, icon and text go on
    // top. Selection wins over hover.
    painter->fillRect(r, selected ? colors.selected : hovered ? colors.hover : colors.base);
    if (selected)
        painter->fillRect(QRect(r.left(), r.top() + 6, 2, r.height() - 12), colors.accent);
    // "New Notebook…" never looks selected, so the ring is what shows the keyboard there.
    if (RowFocus::hasFocus(option))
        RowFocus::drawRing(painter, r, colors.accent);

    const int iconTop = r.top() + (r.height() - kIconSize) / 2;
    const QRectF iconRect(r.left() + kIconLeft, iconTop, kIconSize, kIconSize);
    const int nameLeft = r.left() + kNameLeft;
    const int rightEdge = r.right() - kRightInset;
    // In a 37 pixel row the icon starts at 10, the division dropping the half, and the baseline
    // falls at 24.
    const int baseline = iconTop + kBaselineOffset;

    const QString name = index.data(NotebookListWidget::kNameRole).toString();
    const QVariant countData = index.data(NotebookListWidget::kCountRole);
    const bool shared = index.data(NotebookListWidget::kIsSharedRole).toBool();

    const QColor iconColor = selected ? colors.accent : colors.icon;
    switch (kind) {
    case NotebookListWidget::AllNotesRow:
        drawAllNotesIcon(painter, iconRect, iconColor);
        break;
    case NotebookListWidget::NotebookRow:
        (shared ? drawFolderSharedIcon : drawFolderIcon)(painter, iconRect, iconColor);
        break;
    case NotebookListWidget::TrashRow:
        drawTrashIcon(painter, iconRect, iconColor);
        break;
    case NotebookListWidget::NewNotebookRow:
        drawPlusIcon(painter, iconRect, colors.faint);
        break;
    }

    // Settled before anything is measured, since the heavier weight can make the name wider and so
    // change where it is cut.
    const bool medium = selected || kind == NotebookListWidget::AllNotesRow;
    const QFont nameFont = plexSans(metrics.nameSize, medium ? QFont::Medium : QFont::Normal, false);

    QString countText;
    // A missing, zero or negative count leaves the text empty, so nothing is reserved and the name
    // may run to the right edge.
    if (!newNotebook && countData.isValid() && countData.toInt() > 0)
        countText = QString::number(countData.toInt());
    const QFont countFont = plexMono(metrics.countSize, QFont::Medium);
    const QFontMetricsF countMetrics(countFont);
    const double countWidth = countText.isEmpty() ? 0.0 : countMetrics.horizontalAdvance(countText);
    const double reserve = countText.isEmpty() ? 0.0 : countWidth + kCountGap;

    const QFontMetricsF nameMetrics(nameFont);
    // For a row 240 wide starting at 0, the right edge is 239 - 16 = 223. A count 14 wide reserves
    // 20 with its gap, leaving 223 - 48 - 20 = 155 for the name.
    const int nameWidth = static_cast<int>(rightEdge - nameLeft - reserve);
    painter->setFont(nameFont);
    painter->setPen(newNotebook ? colors.faint : colors.text);
    // Drawing at a point neither wraps nor clips, so eliding is what keeps a long name off the
    // count.
    painter->drawText(QPointF(nameLeft, baseline), nameMetrics.elidedText(name, Qt::ElideRight, nameWidth));

    if (!countText.isEmpty()) {
        painter->setFont(countFont);
        painter->setPen(colors.faint);
        // Starting one text width before the right edge lines the counts up on their right side,
        // whatever their number of digits.
        painter->drawText(QPointF(rightEdge - countWidth, baseline), countText);
    }

    painter->restore();
}
