/*
 * Paints one row of the note list by hand: title with status badges, a preview line, then the date
 * and notebook name. Both sizeHint and paint take their sizes from listMetrics, so the height a
 * row is given and the text drawn in it follow the same body size. paint derives its shades from
 * the option's palette, reads the note's values through the model roles of NoteListWidget, and
 * works from top to bottom, each line's position building on the font metrics of the one above.
 * Badges are small vector drawings made through GridPen and GridPath. Nothing is kept between
 * calls.
 */
#include "screens/NoteListDelegate.h"

#include "core/DateUtil.h"
#include "core/SyncStatus.h"
#include "document/EditorTheme.h"
#include "screens/NoteListWidget.h"
#include "screens/RowFocus.h"
#include "screens/RowFonts.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

constexpr int kMarginTop = 16;
constexpr int kMarginBottom = 16;
constexpr int kTitleGap = 5;
constexpr int kPreviewGap = 4;
constexpr int kTextLeft = 28;
constexpr int kTextRightInset = 24;
constexpr int kBadgeSize = 14;
// Space between two neighbouring badges; kTitleBadgeGap is the wider space between the title's
// column and the first badge.
constexpr int kBadgeGap = 8;
constexpr int kTitleBadgeGap = 12;
constexpr int kNotebookGap = 10;
constexpr int kNotebookRightInset = 20;
constexpr int kMinRowHeight = 72;

const QChar kTwoEmDash(0x2E3A);

QFont plexSans(int pixelSize, int weight, bool italic)
{
    return RowFonts::sans(pixelSize, weight, italic);
}

// The dates: small capitals of the mono face, spaced a little apart.
QFont plexMono(int pixelSize, int weight)
{
    QFont font = RowFonts::mono(pixelSize, weight);
    font.setCapitalization(QFont::AllUppercase);
    // Capitals and spacing belong to the font itself, so metrics built from it measure the text as
    // it is drawn; paint relies on that to place the notebook name after the date.
    font.setLetterSpacing(QFont::PercentageSpacing, 108);
    return font;
}

struct ListMetrics {
    int titleSize;
    int derivedTitleSize;
    int previewSize;
    int dateSize;
    int notebookSize;
    int rowHeight;
};

// Everything follows the editor's body size, so the list grows with the font scale.
ListMetrics listMetrics()
{
    // With a body of 16 the sizes are 15, 13, 11 and 12 pixels; with 20 they are 19, 16, 14 and
    // 15. The lower bounds keep a very small body size readable: at 8 the title would round to 8
    // but stays at 10.
    const double body = EditorTheme::bodyPixelSize();
    ListMetrics m;
    m.titleSize = std::max(10, qRound(15.0 * body / 16.0));
    // A derived title differs by weight, slant and colour, not by size. The row height counts
    // titleSize only, so a larger size here would need to enter that sum too.
    m.derivedTitleSize = m.titleSize;
    m.previewSize = std::max(9, qRound(13.0 * body / 16.0));
    m.dateSize = std::max(8, qRound(11.0 * body / 16.0));
    m.notebookSize = std::max(9, qRound(12.0 * body / 16.0));
    // Line heights are estimated from the pixel sizes, while paint uses the real font metrics; the
    // margins and gaps are shared by both. At a body of 16 this is 16 + 20 + 5 + 17 + 4 + 13 + 16
    // = 91. A line added to paint must be added here as well.
    m.rowHeight = std::max(kMinRowHeight, kMarginTop + qRound(1.3 * m.titleSize) + kTitleGap +
                                              qRound(1.3 * m.previewSize) + kPreviewGap +
                                              qRound(1.2 * m.dateSize) + kMarginBottom);
    return m;
}

struct RowPalette {
    QColor base;
    QColor hover;
    QColor selected;
    QColor divider;
    QColor text;
    QColor derivedTitle;
    QColor meta;
    QColor preview;
    QColor accent;
    QColor conflict;
};

// Shades are relative to the palette's own base and text, so the rows fit whatever
// palette is installed; on a dark base the shades go lighter instead of darker.
RowPalette resolvePalette(const QPalette& palette)
{
    RowPalette p;
    // The Active group is read whatever state the window is in, so the rows keep their colours
    // when it loses focus.
    p.base = palette.color(QPalette::Active, QPalette::Base);
    p.text = palette.color(QPalette::Active, QPalette::Text);
    p.accent = palette.color(QPalette::Active, QPalette::Highlight);
    // The one colour that does not come from the palette; it is the same on light and dark bases.
    p.conflict = QColor(224, 122, 107);
    // Lightness runs from 0 to 255, so this splits at the middle. Backgrounds move away from the
    // base, while the secondary text shades move from the full text colour towards it, meta the
    // furthest.
    if (p.base.lightness() > 127) {
        p.hover = p.base.darker(103);
        p.selected = p.base.darker(108);
        p.divider = p.base.darker(112);
        p.derivedTitle = p.text.lighter(140);
        p.meta = p.text.lighter(225);
        p.preview = p.text.lighter(175);
    } else {
        p.hover = p.base.lighter(125);
        p.selected = p.base.lighter(150);
        p.divider = p.base.lighter(155);
        p.derivedTitle = p.text.darker(118);
        p.meta = p.text.darker(170);
        p.preview = p.text.darker(140);
    }
    return p;
}

QString elide(const QFontMetricsF& metrics, const QString& text, double width)
{
    if (text.isEmpty())
        return {};
    return metrics.elidedText(text, Qt::ElideRight, static_cast<int>(width));
}

// Badges are drawn on a 24-unit grid scaled onto their square; the pen keeps its
// width so small badges stay crisp.
class GridPen
{
public:
    // Saves the painter's state and the destructor restores it, so an icon's pen, brush and hints
    // last only as long as this object. Copying is disabled because a second destructor would
    // restore once too often.
    GridPen(QPainter* painter, const QRectF& target, const QColor& color)
        : m_painter(painter), m_target(target)
    {
        m_painter->save();
        m_painter->setRenderHint(QPainter::Antialiasing, true);
        QPen pen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        m_painter->setPen(pen);
        m_painter->setBrush(Qt::NoBrush);
    }
    ~GridPen() { m_painter->restore(); }
    GridPen(const GridPen&) = delete;
    GridPen& operator=(const GridPen&) = delete;

    // Maps grid units to painter coordinates, each axis on its own. On a 14-pixel badge one unit
    // is 14 / 24, about 0.58 pixels, so the grid point (12, 12) lands 7 pixels in from the left
    // and top.
    QPointF at(double u, double v) const
    {
        return {m_target.left() + u * m_target.width() / 24.0, m_target.top() + v * m_target.height() / 24.0};
    }
    void circle(double u, double v, double r) const
    {
        m_painter->drawEllipse(at(u, v), r * m_target.width() / 24.0, r * m_target.height() / 24.0);
    }
    void line(double u1, double v1, double u2, double v2) const
    {
        m_painter->drawLine(at(u1, v1), at(u2, v2));
    }
    // With the round cap set in the constructor, a single point comes out as a dot as wide as the
    // pen.
    void point(double u, double v) const { m_painter->drawPoint(at(u, v)); }
    void stroke(const QPainterPath& path) const { m_painter->drawPath(path); }

private:
    QPainter* const m_painter;
    const QRectF m_target;
};

// Small path builder in grid units.
class GridPath
{
public:
    // Points are converted as they are added, so the path is already in painter coordinates when
    // stroked. The pen is held by reference and must outlive the path; the icon functions declare
    // it first for that reason.
    GridPath(const GridPen& pen, double u, double v) : m_pen(pen) { m_path.moveTo(m_pen.at(u, v)); }
    GridPath& lineTo(double u, double v)
    {
        m_path.lineTo(m_pen.at(u, v));
        return *this;
    }
    GridPath& curveTo(double u1, double v1, double u2, double v2, double u, double v)
    {
        m_path.cubicTo(m_pen.at(u1, v1), m_pen.at(u2, v2), m_pen.at(u, v));
        return *this;
    }
    GridPath& close()
    {
        m_path.closeSubpath();
        return *this;
    }
    void stroke() const { m_pen.stroke(m_path); }

private:
    const GridPen& m_pen;
    QPainterPath m_path;
};

// One whole figure, head and shoulders, with the partial outline of a second one behind it on the
// right.
void drawSharedIcon(QPainter* painter, const QRectF& target, const QColor& color)
{
    const GridPen pen(painter, target, color);
    pen.circle(9, 7, 4);
    GridPath(pen, 1, 21)
        .lineTo(1, 19)
        .curveTo(1, 16.5, 3, 15, 5.5, 15)
        .lineTo(12.5, 15)
        .curveTo(15, 15, 17, 16.5, 17, 19)
        .lineTo(17, 21)
        .stroke();
    GridPath(pen, 16, 3.13)
        .curveTo(18.8, 3.8, 20.5, 5.8, 20.5, 8)
        .curveTo(20.5, 9.8, 19.3, 11.3, 16, 10.88)
        .stroke();
    GridPath(pen, 23, 21).lineTo(23, 19).curveTo(23, 17, 22, 15.5, 20, 15.13).stroke();
}

// The cloud is two open strokes, with gaps near the ends of the slash that is drawn across it
// last.
void drawCloudOffIcon(QPainter* painter, const QRectF& target, const QColor& color)
{
    const GridPen pen(painter, target, color);
    GridPath(pen, 22.6, 16.9)
        .curveTo(23.3, 15.9, 23, 14, 22, 13)
        .curveTo(20.5, 11, 18, 11, 17, 10)
        .curveTo(15.5, 5, 11, 4, 9.7, 4)
        .stroke();
    GridPath(pen, 5, 5)
        .curveTo(3, 7, 2, 11, 5, 15)
        .curveTo(6.5, 17.5, 9, 19, 12, 19)
        .lineTo(18, 19)
        .curveTo(19, 19, 20, 18.7, 20.6, 18.5)
        .stroke();
    pen.line(1, 1, 23, 23);
}

void drawWarningIcon(QPainter* painter, const QRectF& target, const QColor& color)
{
    const GridPen pen(painter, target, color);
    // Closing the path joins the last edge to the first with the same round join as the other
    // corners; a plain line back would leave two caps there.
    GridPath(pen, 12, 3).lineTo(22, 20).lineTo(2, 20).close().stroke();
    pen.line(12, 9, 12, 13);
    pen.point(12, 17);
}

using BadgePainter = void (*)(QPainter*, const QRectF&, const QColor&);

struct Badge {
    BadgePainter draw;
    QColor color;
};

} // namespace

NoteListDelegate::NoteListDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// Every row gets the same height whatever its note holds, which is why the index is not needed.
QSize NoteListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(index)
    return {option.rect.width(), listMetrics().rowHeight};
}

void NoteListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const ListMetrics metrics = listMetrics();
    const RowPalette colors = resolvePalette(option.palette);
    const QRect r = option.rect;
    const bool selected = option.state.testFlag(QStyle::State_Selected);

    // The view hands the same painter to its rows in turn, so each change made below has to be
    // undone by the restore at the end; an early return in between would skip it.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setRenderHint(QPainter::TextAntialiasing, true);

    // Selection is tested first and so wins over hover. The fill must come before everything else,
    // since it covers the whole row.
    if (selected)
        painter->fillRect(r, colors.selected);
    else if (option.state.testFlag(QStyle::State_MouseOver))
        painter->fillRect(r, colors.hover);
    else
        painter->fillRect(r, colors.base);

    painter->setPen(QPen(colors.divider, 1));
    // QRect::bottom() is the last pixel line inside the row, so the next row's background does not
    // paint over the divider.
    painter->drawLine(QPoint(r.left(), r.bottom()), QPoint(r.right(), r.bottom()));

    if (selected)
        painter->fillRect(QRect(r.left(), r.top() + kMarginTop, 2, r.height() - kMarginTop - kMarginBottom),
                          colors.accent);
    if (RowFocus::hasFocus(option))
        RowFocus::drawRing(painter, r, colors.accent);

    const QString title = index.data(NoteListWidget::kTitleRole).toString();
    const QString preview = index.data(NoteListWidget::kPreviewRole).toString();
    const QString notebookName = index.data(NoteListWidget::kNotebookNameRole).toString();
    const QDateTime updatedAt = index.data(NoteListWidget::kUpdatedAtRole).toDateTime();
    const bool derived = index.data(NoteListWidget::kTitleDerivedRole).toBool();
    const bool shared = index.data(NoteListWidget::kIsSharedRole).toBool();
    const auto syncStatus = static_cast<SyncStatus>(index.data(NoteListWidget::kSyncStatusRole).toInt());

    QList<Badge> badges;
    if (shared)
        badges.append({drawSharedIcon, colors.accent});
    if (syncStatus == SyncStatus::Pending)
        badges.append({drawCloudOffIcon, colors.preview});
    else if (syncStatus == SyncStatus::Conflict)
        badges.append({drawWarningIcon, colors.conflict});
    const int badgeCount = static_cast<int>(badges.size());
    // Two badges take 14 * 2 + 8 = 36 pixels, and the title gives up 36 + 12 = 48. Without badges
    // nothing is reserved and the title may use the full column.
    const int badgesWidth = badgeCount > 0 ? kBadgeSize * badgeCount + kBadgeGap * (badgeCount - 1) : 0;
    const int titleReserve = badgeCount > 0 ? badgesWidth + kTitleBadgeGap : 0;

    const int x = r.left() + kTextLeft;
    const int right = r.right() - kTextRightInset;
    // In a row 300 pixels wide starting at 0, x is 28, right is 299 - 24 = 275 and the column is
    // 247 wide.
    const int width = right - x;

    // Title.
    const QFont titleFont = derived ? plexSans(metrics.derivedTitleSize, QFont::Medium, true)
                                    : plexSans(metrics.titleSize, QFont::DemiBold, false);
    const QFontMetricsF titleMetrics(titleFont);
    // drawText at a point places the baseline there, so the ascent is added to make the text start
    // at the margin.
    const int titleBaseline = r.top() + kMarginTop + static_cast<int>(titleMetrics.ascent());
    const QString dashPrefix = QString(kTwoEmDash) + QLatin1String("  ");
    QString shownTitle = title;
    // An empty title still shows something to click on. A derived title that already begins with
    // the dash and a space is left alone, so the dash is not doubled.
    if (shownTitle.isEmpty())
        shownTitle = dashPrefix + QLatin1String("Untitled");
    else if (derived && !shownTitle.startsWith(QString(kTwoEmDash) + QLatin1Char(' ')))
        shownTitle = dashPrefix + shownTitle;
    painter->setFont(titleFont);
    painter->setPen(derived ? colors.derivedTitle : colors.text);
    painter->drawText(QPointF(x, titleBaseline), elide(titleMetrics, shownTitle, width - titleReserve));

    // Badges sit on the title line, right-aligned to the text column.
    if (badgeCount > 0) {
        const int badgeTop =
            r.top() + kMarginTop + static_cast<int>(2 + (titleMetrics.ascent() - kBadgeSize) / 2);
        // The group starts far enough left for its last badge to end at the column's right edge.
        // With right at 275, two badges start at 239 and 261, in the order they were appended.
        int badgeLeft = right - badgesWidth;
        for (const Badge& badge : badges) {
            badge.draw(painter, QRectF(badgeLeft, badgeTop, kBadgeSize, kBadgeSize), badge.color);
            badgeLeft += kBadgeSize + kBadgeGap;
        }
    }

    // Preview. Its line is kept even when empty so every row's date sits at one height.
    const QFont previewFont = plexSans(metrics.previewSize, QFont::Normal, false);
    const QFontMetricsF previewMetrics(previewFont);
    const int previewTop = r.top() + kMarginTop + static_cast<int>(titleMetrics.height()) + kTitleGap;
    if (!preview.isEmpty()) {
        painter->setFont(previewFont);
        painter->setPen(colors.preview);
        painter->drawText(QPointF(x, previewTop + static_cast<int>(previewMetrics.ascent())),
                          elide(previewMetrics, preview, width));
    }

    // Date and notebook.
    const QFont dateFont = plexMono(metrics.dateSize, QFont::Medium);
    const QFontMetricsF dateMetrics(dateFont);
    const int dateTop = previewTop + static_cast<int>(previewMetrics.height()) + kPreviewGap;
    const QString dateText = DateUtil::formatListDate(updatedAt);
    painter->setFont(dateFont);
    painter->setPen(colors.meta);
    painter->drawText(QPointF(x, dateTop + static_cast<int>(dateMetrics.ascent())), dateText);

    if (!notebookName.isEmpty()) {
        const QFont notebookFont = plexSans(metrics.notebookSize, QFont::Normal, false);
        const QFontMetricsF notebookMetrics(notebookFont);
        // The name starts where the measured date ends. With x at 28, a date 70 wide and right at
        // 275, it starts at 108 and gets 275 - 108 - 20 = 147 pixels. Only the name is measured;
        // the dot and two spaces drawn before it use up part of the 20 held back.
        const int notebookLeft = x + static_cast<int>(dateMetrics.horizontalAdvance(dateText)) + kNotebookGap;
        const QString name = elide(notebookMetrics, notebookName, right - notebookLeft - kNotebookRightInset);
        // A column too narrow for any of the name shows no lone separator either.
        if (!name.isEmpty()) {
            painter->setFont(notebookFont);
            // The pen is still the one set for the date, so both share the meta colour.
            painter->drawText(QPointF(notebookLeft, dateTop + static_cast<int>(notebookMetrics.ascent())),
                              QString(QChar(0x00B7)) + QLatin1String("  ") + name);
        }
    }

    painter->restore();
}
