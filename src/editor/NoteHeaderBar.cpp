/*
 * Builds the bar above a note: a notebook chip, a status label, and tool buttons whose icons are
 * painted in code instead of loaded from files. Clicks and menu choices leave as the bar's own
 * signals, while setters bring state in from outside. Icons are fixed pixmaps, so one routine
 * repaints them when the palette, the focus mode or the shared state changes. The label shows
 * either a fixed text or an update time that a timer keeps refreshing, and each setter for it
 * switches the timer to match. The share button depends on two flags, the right to share and an
 * active editor, which are combined in one place.
 */
#include "editor/NoteHeaderBar.h"

#include "core/DateUtil.h"
#include "document/Style.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <cmath>
#include <functional>

namespace {

// One theme's colours for the chip. The two text colours also paint its folder icon, so icon and
// label match in the enabled and the disabled state.
struct ChipColors {
    QString background;
    QString hover;
    QString text;
    QString disabledText;
};

ChipColors chipColors()
{
    if (Style::Color::isDark())
        return {QStringLiteral("#2A2D31"), QStringLiteral("#34383D"), QStringLiteral("#D7DBE0"),
                QStringLiteral("#6C727A")};
    return {QStringLiteral("#EFF1F4"), QStringLiteral("#E4E7EC"), QStringLiteral("#2B3138"),
            QStringLiteral("#A3AAB3")};
}

// The arguments fill the placeholders by number, not by where they appear: %3, the text colour,
// stands before %2, the hover background. applyLook() compares the finished string with the
// current one, so each colour must stay part of it for a theme change to be noticed.
QString chipStylesheet(const ChipColors& colors)
{
    return QStringLiteral("QPushButton {  background-color: %1;  color: %3;  border: none;  "
                          "border-radius: 10px;  padding: 3px 10px 3px 8px;  font-family: 'IBM Plex Sans';  "
                          "font-size: 12px;  font-weight: 500;  text-align: left;}"
                          "QPushButton:hover { background-color: %2; }"
                          "QPushButton:disabled { color: %4; }")
        .arg(colors.background, colors.hover, colors.text, colors.disabledText);
}

// A long notebook name is shortened in the middle, so the bar never claims more
// width than its editor column has and the note list keeps its own.
constexpr int kChipTextMaxWidth = 180;
// How often "Updated %1" is worked out again, so it ages like the list's dates.
constexpr int kMetaClockMs = 30000;

// Reads the application's palette in its Active group, so an icon painted while the window is in
// the background does not take the inactive colour.
QColor iconColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

using DrawFn = std::function<void(QPainter&, const QRectF&, const QColor&)>;

QIcon makeIcon(const DrawFn& draw, int size, const QColor& colour)
{
    // Painted at twice the size so the icon stays crisp on high-density screens.
    QPixmap pixmap(size * 2, size * 2);
    // With the ratio set before painting starts, the painter works in logical units: an 18-unit
    // icon is drawn in 0 to 18 although the pixmap is 36 pixels wide.
    pixmap.setDevicePixelRatio(2.0);
    // A new pixmap has undefined contents, so it is cleared before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap is handed to the icon.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter, QRectF(0, 0, size, size), colour);
    }
    return QIcon(pixmap);
}

// Uses the palette's colour at the time of the call. The icon does not follow later palette
// changes; it has to be made again.
QIcon makeIcon(const DrawFn& draw, int size)
{
    return makeIcon(draw, size, iconColor());
}

// Shapes are laid out on a 24-unit grid stretched over the icon's rectangle;
// pen widths stay in pixels so thin strokes do not thicken at larger sizes.
class Grid
{
public:
    explicit Grid(const QRectF& rect) : r(rect) {}
    // Turns grid units into painter coordinates. In an 18-unit rectangle at(12, 12) gives (9, 9).
    QPointF at(qreal x, qreal y) const
    {
        return {r.left() + x * r.width() / 24.0, r.top() + y * r.height() / 24.0};
    }
    // Lengths are scaled without the rectangle's offset, unlike points: dx(2) in an 18-unit
    // rectangle is 1.5.
    qreal dx(qreal units) const { return units * r.width() / 24.0; }
    qreal dy(qreal units) const { return units * r.height() / 24.0; }

    // A rounded corner of radius 2 from the path's current point to `end`, turning
    // at `corner`: the control points sit on the two edges, 1.1 units from either end.
    void cornerTo(QPainterPath& path, QPointF corner, QPointF end) const
    {
        // The path stores painter coordinates while `corner` and `end` are in grid units, so the
        // current point is converted back first. For the folder's first corner, from (22, 19) by
        // (22, 21) to (20, 21), the control points become (22, 20.1) and (21.1, 21).
        const QPointF startG = toGrid(path.currentPosition());
        const QPointF c1 = startG + unit(corner - startG) * 1.1;
        const QPointF c2 = end + unit(corner - end) * 1.1;
        path.cubicTo(at(c1.x(), c1.y()), at(c2.x(), c2.y()), at(end.x(), end.y()));
    }

private:
    // The inverse of at(). It divides by the rectangle's size, so neither side may be zero.
    QPointF toGrid(const QPointF& p) const
    {
        return {(p.x() - r.left()) * 24.0 / r.width(), (p.y() - r.top()) * 24.0 / r.height()};
    }
    static QPointF unit(const QPointF& v)
    {
        // A zero vector stays zero instead of being divided by its length; cornerTo() then puts
        // the control point on the end point itself.
        const qreal length = std::hypot(v.x(), v.y());
        return length > 0 ? v / length : QPointF();
    }

    QRectF r;
};

// Sets up the pen and clears the brush but draws nothing, so callers draw afterwards. Without a
// brush, open paths such as the chevron stay outlines.
void strokePath(QPainter& painter, const QColor& colour, qreal width)
{
    painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
}

void drawFolder(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    const Grid g(rect);
    QPainterPath path(g.at(22, 19));
    g.cornerTo(path, {22, 21}, {20, 21});
    path.lineTo(g.at(4, 21));
    g.cornerTo(path, {2, 21}, {2, 19});
    path.lineTo(g.at(2, 5));
    g.cornerTo(path, {2, 3}, {4, 3});
    path.lineTo(g.at(9, 3));
    path.lineTo(g.at(11, 6));
    path.lineTo(g.at(20, 6));
    g.cornerTo(path, {22, 6}, {22, 8});
    path.lineTo(g.at(22, 19));
    // The outline is already back at its start. Closing it joins the two ends like any other
    // corner instead of leaving two separate line caps.
    path.closeSubpath();
    strokePath(painter, colour, 1.6);
    painter.drawPath(path);
}

void drawCopy(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    const Grid g(rect);
    strokePath(painter, colour, 1.6);
    painter.drawRoundedRect(QRectF(g.at(9, 9), g.at(22, 22)), g.dx(2), g.dy(2));

    // The sheet behind is an open path that stops at (5, 15) and (15, 5), short of the front
    // sheet, so no line shows through the unfilled front.
    QPainterPath back(g.at(5, 15));
    back.lineTo(g.at(4, 15));
    g.cornerTo(back, {2, 15}, {2, 13});
    back.lineTo(g.at(2, 4));
    g.cornerTo(back, {2, 2}, {4, 2});
    back.lineTo(g.at(13, 2));
    g.cornerTo(back, {15, 2}, {15, 4});
    back.lineTo(g.at(15, 5));
    painter.drawPath(back);
}

void drawShare(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    const Grid g(rect);
    strokePath(painter, colour, 1.6);
    for (const QPointF& centre : {QPointF(18, 5), QPointF(6, 12), QPointF(18, 19)})
        painter.drawEllipse(g.at(centre.x(), centre.y()), g.dx(3), g.dy(3));
    // The lines end at the circles' rims, not their centres: (8.59, 13.51) lies about 3 units, one
    // radius, from (6, 12). The circles are not filled, so longer lines would be visible inside
    // them.
    painter.drawLine(g.at(8.59, 13.51), g.at(15.42, 17.49));
    painter.drawLine(g.at(15.41, 6.51), g.at(8.59, 10.49));
}

void drawHistory(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    const Grid g(rect);
    strokePath(painter, colour, 1.6);
    const QRectF face(g.at(3, 3), g.at(21, 21));
    QPainterPath arc;
    // Moves to the arc's first point. arcTo() alone would join the path's current position, the
    // origin, to the arc with a straight line.
    arc.arcMoveTo(face, 30);
    arc.arcTo(face, 30, 300);
    painter.drawPath(arc);

    QPainterPath hook(g.at(3, 3));
    hook.lineTo(g.at(3, 8));
    hook.lineTo(g.at(8, 8));
    painter.drawPath(hook);

    painter.drawLine(g.at(12, 7), g.at(12, 12));
    painter.drawLine(g.at(12, 12), g.at(15, 14));
}

// The dots are filled shapes without an outline, so strokePath() is not used and their radius
// scales with the icon.
void drawMore(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    const Grid g(rect);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (qreal x : {5.0, 12.0, 19.0})
        painter.drawEllipse(g.at(x, 12), g.dx(1.6), g.dy(1.6));
}

// The tip sits at x = 15 when pointing right and at x = 9 when pointing left; the open side takes
// the other value.
void drawChevron(QPainter& painter, const QRectF& rect, const QColor& colour, bool pointsRight)
{
    const Grid g(rect);
    const qreal outer = pointsRight ? 9 : 15;
    const qreal tip = pointsRight ? 15 : 9;
    QPainterPath path(g.at(outer, 6));
    path.lineTo(g.at(tip, 12));
    path.lineTo(g.at(outer, 18));
    strokePath(painter, colour, 1.8);
    painter.drawPath(path);
}

// This wrapper and the next fix the direction, which gives them the three-argument form that
// DrawFn expects.
void drawChevronLeft(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    drawChevron(painter, rect, colour, false);
}

void drawChevronRight(QPainter& painter, const QRectF& rect, const QColor& colour)
{
    drawChevron(painter, rect, colour, true);
}

QToolButton* makeToolButton(const QString& tooltip, const DrawFn& draw, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // Without focus on click, pressing a button leaves the keyboard focus where it was, for
    // instance in the text being edited.
    button->setFocusPolicy(Qt::NoFocus);
    button->setFixedSize(32, 28);
    button->setToolTip(tooltip);
    button->setIconSize(QSize(18, 18));
    button->setIcon(makeIcon(draw, 18));
    return button;
}

} // namespace

NoteHeaderBar::NoteHeaderBar(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 6, 10, 6);
    layout->setSpacing(6);

    // Gets no icon here; applyLook() chooses the chevron from the focus mode at the end of the
    // constructor.
    m_sidebarToggle = new QToolButton(this);
    m_sidebarToggle->setObjectName(QStringLiteral("sidebarToggle"));
    m_sidebarToggle->setAutoRaise(true);
    m_sidebarToggle->setCursor(Qt::PointingHandCursor);
    m_sidebarToggle->setFocusPolicy(Qt::NoFocus);
    m_sidebarToggle->setFixedSize(28, 28);
    m_sidebarToggle->setIconSize(QSize(18, 18));
    m_sidebarToggle->setToolTip(tr("Toggle sidebars (Ctrl+\\)"));
    connect(m_sidebarToggle, &QToolButton::clicked, this, &NoteHeaderBar::focusToggleClicked);
    layout->addWidget(m_sidebarToggle);

    m_notebookChip = new QPushButton(this);
    m_notebookChip->setObjectName(QStringLiteral("notebookChip"));
    m_notebookChip->setCursor(Qt::PointingHandCursor);
    m_notebookChip->setFocusPolicy(Qt::NoFocus);
    m_notebookChip->setIconSize(QSize(14, 14));
    m_notebookChip->setFlat(true);
    m_notebookChip->setText(tr("Unorganized"));
    m_notebookChip->setToolTip(tr("Open this notebook"));
    connect(m_notebookChip, &QPushButton::clicked, this, &NoteHeaderBar::notebookChipClicked);
    layout->addWidget(m_notebookChip);
    // The stretch takes the spare width, keeping the toggle and chip on the left and the rest on
    // the right.
    layout->addStretch(1);

    m_metaLabel = new QLabel(this);
    m_metaLabel->setObjectName(QStringLiteral("metaLabel"));
    m_metaLabel->setForegroundRole(QPalette::PlaceholderText);
    QFont metaFont(QStringLiteral("IBM Plex Mono"));
    metaFont.setPixelSize(11);
    m_metaLabel->setFont(metaFont);
    m_metaLabel->setContentsMargins(0, 0, 10, 0);
    layout->addWidget(m_metaLabel);
    m_metaClock = new QTimer(this);
    m_metaClock->setObjectName(QStringLiteral("metaClock"));
    m_metaClock->setInterval(kMetaClockMs);
    connect(m_metaClock, &QTimer::timeout, this, &NoteHeaderBar::showUpdatedAt);

    m_copyMenu = new QMenu(this);
    connect(m_copyMenu->addAction(tr("Copy as Plain Text")), &QAction::triggered, this,
            &NoteHeaderBar::copyAsPlainTextRequested);
    connect(m_copyMenu->addAction(tr("Copy as Markdown")), &QAction::triggered, this,
            &NoteHeaderBar::copyAsMarkdownRequested);
    connect(m_copyMenu->addAction(tr("Copy as HTML")), &QAction::triggered, this,
            &NoteHeaderBar::copyAsHtmlRequested);
    m_copyButton = makeToolButton(tr("Copy…"), drawCopy, this);
    m_copyButton->setObjectName(QStringLiteral("copyButton"));
    // A click opens the menu at once, so the button itself needs no clicked connection; the menu's
    // actions carry the requests.
    m_copyButton->setPopupMode(QToolButton::InstantPopup);
    m_copyButton->setMenu(m_copyMenu);
    layout->addWidget(m_copyButton);

    m_shareButton = makeToolButton(tr("Share note"), drawShare, this);
    m_shareButton->setObjectName(QStringLiteral("shareButton"));
    connect(m_shareButton, &QToolButton::clicked, this, &NoteHeaderBar::shareRequested);
    m_shareButton->hide();
    layout->addWidget(m_shareButton);

    m_historyButton = makeToolButton(tr("Version history"), drawHistory, this);
    m_historyButton->setObjectName(QStringLiteral("historyButton"));
    connect(m_historyButton, &QToolButton::clicked, this, &NoteHeaderBar::historyRequested);
    layout->addWidget(m_historyButton);

    m_moreMenu = new QMenu(this);
    m_includeInTodosAction = m_moreMenu->addAction(tr("Include in To-Dos"));
    m_includeInTodosAction->setCheckable(true);
    m_includeInTodosAction->setChecked(true);
    // Connected after the initial check mark is set, so that first change is not passed on as a
    // user's choice.
    connect(m_includeInTodosAction, &QAction::toggled, this, &NoteHeaderBar::includeInTodosToggled);
    m_moreMenu->addSeparator();
    m_moveToNotebookAction = m_moreMenu->addAction(tr("Move to Notebook…"));
    connect(m_moveToNotebookAction, &QAction::triggered, this, &NoteHeaderBar::moveToNotebookRequested);
    m_exportAction = m_moreMenu->addAction(tr("Export…"));
    connect(m_exportAction, &QAction::triggered, this, &NoteHeaderBar::exportRequested);
    QAction* printAction = m_moreMenu->addAction(tr("Print…"));
    // Bound to the open menu only, so it never competes with the window's own Print.
    printAction->setShortcut(QKeySequence::Print);
    printAction->setShortcutContext(Qt::WidgetShortcut);
    connect(printAction, &QAction::triggered, this, &NoteHeaderBar::printRequested);
    m_moreMenu->addSeparator();
    m_moveToTrashAction = m_moreMenu->addAction(tr("Move to Trash"));
    connect(m_moveToTrashAction, &QAction::triggered, this, &NoteHeaderBar::deleteRequested);

    m_moreButton = makeToolButton(tr("More actions"), drawMore, this);
    m_moreButton->setObjectName(QStringLiteral("moreButton"));
    m_moreButton->setPopupMode(QToolButton::InstantPopup);
    m_moreButton->setMenu(m_moreMenu);
    layout->addWidget(m_moreButton);

    // Matches the contents: buttons 28 high plus margins of 6 above and below make 40.
    setFixedHeight(40);
    // These two calls come last because they use the child widgets and the timer created above.
    applyLook();
    setEditorActive(false);
}

void NoteHeaderBar::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyLook();
}

void NoteHeaderBar::applyLook()
{
    const ChipColors colors = chipColors();
    const QString chipStyle = chipStylesheet(colors);
    // Setting the same style sheet again would polish the chip anew and report
    // another palette change.
    if (m_notebookChip->styleSheet() != chipStyle) {
        // Icon and style sheet come from the same colours, so one comparison covers both. On the
        // first call the chip's sheet is still empty, which differs, and the icon is set.
        QIcon chipIcon = makeIcon(drawFolder, 14, QColor(colors.text));
        // Without a disabled pixmap of its own, Qt would derive one from the normal icon, and it
        // might not match the disabled text.
        chipIcon.addPixmap(makeIcon(drawFolder, 14, QColor(colors.disabledText)).pixmap(14, 14),
                           QIcon::Disabled);
        m_notebookChip->setIcon(chipIcon);
        m_notebookChip->setStyleSheet(chipStyle);
    }
    m_sidebarToggle->setIcon(makeIcon(m_focusMode ? drawChevronRight : drawChevronLeft, 18));
    m_copyButton->setIcon(makeIcon(drawCopy, 18));
    m_historyButton->setIcon(makeIcon(drawHistory, 18));
    m_moreButton->setIcon(makeIcon(drawMore, 18));
    // A note that is shared gets the highlight colour, so its state shows without opening
    // anything.
    const QColor shareColour =
        m_isShared ? QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight) : iconColor();
    m_shareButton->setIcon(makeIcon(drawShare, 18, shareColour));
}

void NoteHeaderBar::setEditorActive(bool active)
{
    m_isEditorActive = active;
    m_copyButton->setEnabled(active);
    m_historyButton->setEnabled(active);
    m_moreButton->setEnabled(active);
    m_notebookChip->setEnabled(active);
    updateShareButton();
    if (!active) {
        // A tick after the label is cleared would write the old time back. Activating the editor
        // does not restart the timer; setUpdatedAt() does.
        m_metaClock->stop();
        m_metaLabel->clear();
    }
}

void NoteHeaderBar::setNotebookName(const QString& name)
{
    const QString shown = name.isEmpty() ? tr("No notebook") : name;
    // The chip's font comes from its style sheet, which may not be applied until the widget is
    // polished. Measuring earlier could use another font and cut the name at the wrong width.
    m_notebookChip->ensurePolished();
    m_notebookChip->setText(
        m_notebookChip->fontMetrics().elidedText(shown, Qt::ElideMiddle, kChipTextMaxWidth));
}

void NoteHeaderBar::setNotebookChipTooltip(const QString& text)
{
    m_notebookChip->setToolTip(text);
}

void NoteHeaderBar::setMeta(const QString& text)
{
    // Stops the refresh first, as the next tick would replace this text with the update time.
    m_metaClock->stop();
    m_metaLabel->setText(text);
}

void NoteHeaderBar::setUpdatedAt(const QDateTime& time)
{
    // Stored before the label is written, because showUpdatedAt() reads the member; the timer
    // calls it without arguments.
    m_updatedAt = time;
    showUpdatedAt();
    m_metaClock->start();
}

void NoteHeaderBar::showUpdatedAt()
{
    m_metaLabel->setText(tr("Updated %1").arg(DateUtil::formatListDate(m_updatedAt)));
}

void NoteHeaderBar::setFocusMode(bool focus)
{
    m_focusMode = focus;
    applyLook();
}

void NoteHeaderBar::setCanShare(bool can)
{
    m_canShare = can;
    updateShareButton();
}

void NoteHeaderBar::setIsShared(bool shared)
{
    // An unchanged state skips repainting all the icons.
    if (shared == m_isShared)
        return;
    m_isShared = shared;
    applyLook();
    m_shareButton->setToolTip(shared ? tr("Manage sharing") : tr("Share note"));
}

void NoteHeaderBar::setIncludeInTodosChecked(bool checked)
{
    // The toggled signal also fires for changes made in code. Blocking it keeps a state being
    // loaded from being reported as the user's choice.
    const QSignalBlocker blocker(m_includeInTodosAction);
    m_includeInTodosAction->setChecked(checked);
}

void NoteHeaderBar::setFocusToggleVisible(bool visible)
{
    m_sidebarToggle->setVisible(visible);
}

void NoteHeaderBar::updateShareButton()
{
    // Visibility follows the right to share alone, so the button does not flicker
    // in and out as notes are loaded and cleared.
    m_shareButton->setVisible(m_canShare);
    // With the right to share but no active editor, the button stays visible and greyed out.
    m_shareButton->setEnabled(m_canShare && m_isEditorActive);
}
