/*
 * Builds the row of formatting buttons and keeps it in step with one bound editor. Each button's
 * icon is painted from a stored function, so a palette change can paint it again. Commands travel
 * two ways: those with a fixed signature are connected straight to the bound editor and dropped on
 * rebinding, while the rest go through lambdas or a slot that check the guarded pointer when they
 * fire. In the other direction the editor's format signal lands in updateState, which sets the
 * buttons under a flag so that the report is not sent back as a command. An event filter on the
 * editor answers a few shortcuts that the editor leaves alone. Binding an editor does not show the
 * toolbar: setEditorActive does that separately.
 */
#include "editor/EditorToolbar.h"

#include "document/DeltaFormat.h"
#include "editor/NoteEditor.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTextLayout>

#include <functional>

namespace {

// The look of a text icon. The defaults give a bold, upright 13 pixel glyph, so callers set just
// what differs; pixelSize is in logical pixels of the 16 x 16 canvas.
struct GlyphStyle {
    bool bold = true;
    bool italic = false;
    bool strikeOut = false;
    bool underline = false;
    int pixelSize = 13;
};

enum class AlignGlyph { Left = 0, Center = 1, Right = 2 };

// Read from the application's palette at the moment of painting, not stored, so that painting an
// icon again after a theme switch picks up the new colour.
QColor iconColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

// Every icon is drawn on a 16 x 16 logical canvas backed by a pixmap twice that
// size, so it stays sharp on high-density screens; the disabled look is the style's.
QIcon paintIcon(const std::function<void(QPainter&, const QColor&)>& shape)
{
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the pixmap goes into the icon: a pixmap should
        // not be copied while a painter is still active on it.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        shape(painter, iconColor());
    }
    return QIcon(pixmap);
}

// Round caps reach half the pen's width beyond a line's end points, so the shapes drawn with this
// pen stay clear of the canvas edge.
QPen iconPen(const QColor& colour, qreal width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// The text is centred in the logical canvas, so a glyph larger than its neighbours, such as the 18
// pixel bullet, still sits in the middle of its button.
QIcon glyphIcon(const QString& text, const GlyphStyle& style)
{
    return paintIcon([&](QPainter& painter, const QColor& colour) {
        QFont font(QStringLiteral("IBM Plex Sans"));
        font.setPixelSize(style.pixelSize);
        font.setWeight(style.bold ? QFont::Bold : QFont::Medium);
        font.setItalic(style.italic);
        font.setStrikeOut(style.strikeOut);
        font.setUnderline(style.underline);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, text);
    });
}

QIcon alignmentIcon(AlignGlyph glyph)
{
    return paintIcon([glyph](QPainter& painter, const QColor& colour) {
        painter.setPen(iconPen(colour, 1.6));
        painter.setBrush(Qt::NoBrush);
        // Four text lines, 3 units apart, in a column from x = 2 to x = 14. The short lines show
        // the alignment: one of length 8 runs from 2 to 10 when left, from 2 + (12 - 8) / 2 = 4 to
        // 12 when centred, and from 14 - 8 = 6 to 14 when right. The long lines fill the column in
        // all three cases.
        const qreal rows[] = {3.5, 6.5, 9.5, 12.5};
        const qreal lengths[] = {12, 8, 12, 8};
        for (int i = 0; i < 4; ++i) {
            qreal start = 2;
            if (glyph == AlignGlyph::Center)
                start = 2 + (12 - lengths[i]) / 2;
            else if (glyph == AlignGlyph::Right)
                start = 14 - lengths[i];
            painter.drawLine(QPointF(start, rows[i]), QPointF(start + lengths[i], rows[i]));
        }
    });
}

QIcon checkboxListIcon()
{
    return paintIcon([](QPainter& painter, const QColor& colour) {
        painter.setPen(iconPen(colour, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(3, 3, 10, 10), 1.5, 1.5);
        QPainterPath tick(QPointF(5.5, 8));
        tick.lineTo(7.5, 10.2);
        tick.lineTo(10.8, 5.8);
        painter.drawPath(tick);
    });
}

QIcon linkIcon()
{
    return paintIcon([](QPainter& painter, const QColor& colour) {
        painter.setPen(iconPen(colour, 1.5));
        painter.setBrush(Qt::NoBrush);
        // Two tilted capsules, 5 units apart, joined by a short bar. Saving and restoring around
        // each one keeps the shift and rotation of the first from adding to the second, and leaves
        // the bar in plain canvas coordinates.
        for (const QPointF& centre : {QPointF(5.5, 8), QPointF(10.5, 8)}) {
            painter.save();
            painter.translate(centre);
            painter.rotate(-45);
            painter.drawRoundedRect(QRectF(-4.2, -2.3, 8.4, 4.6), 2.3, 2.3);
            painter.restore();
        }
        painter.drawLine(QPointF(6.5, 8), QPointF(9.5, 8));
    });
}

// Whether some installed font can draw the text; otherwise the toolkit would
// draw an empty box in its place.
bool glyphsAvailable(const QString& text, const QFont& font)
{
    // Glyph runs exist only after a layout pass with at least one line, hence the begin, create
    // and end calls although nothing is drawn. The layout also applies font fallback, so a glyph
    // found in another installed font counts as available.
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    // Index 0 is a font's glyph for a missing character, so a single one means that part of the
    // text would show as a box.
    for (const QGlyphRun& run : runs)
        for (quint32 index : run.glyphIndexes())
            if (index == 0)
                return false;
    // No runs at all means nothing would be drawn, which counts as unavailable too.
    return !runs.isEmpty();
}

// The paperclip comes from an emoji font. Where none is installed it is drawn
// as a plain outline instead, so the button never shows an empty box.
QIcon attachmentIcon(const QString& paperclip, int pixelSize)
{
    // The check is part of painting, so it is repeated on each repaint, and the choice between
    // glyph and outline can change with the fonts installed by then.
    QFont font(QStringLiteral("IBM Plex Sans"));
    font.setPixelSize(pixelSize);
    if (glyphsAvailable(paperclip, font)) {
        GlyphStyle style;
        style.pixelSize = pixelSize;
        return glyphIcon(paperclip, style);
    }
    return paintIcon([](QPainter& painter, const QColor& colour) {
        painter.setPen(iconPen(colour, 1.4));
        painter.setBrush(Qt::NoBrush);
        // Painter transforms apply to a point in reverse order of the calls: the path is first
        // shifted so that (8, 8.6) lies on the origin, then turned by 45 degrees, then moved to
        // the canvas centre (8, 8). Changing the order would swing the clip out of the canvas.
        painter.translate(8, 8);
        painter.rotate(45);
        painter.translate(-8, -8.6);
        // One unbroken stroke: up the inner wire to (8, 4.25), over the small arc to (11, 4.25),
        // down to (11, 11.5), round the large lower arc to (5, 11.5) and up the outer wire. A
        // negative sweep runs clockwise, and each arc starts where the line before it ends, so no
        // extra joining line appears.
        QPainterPath clip(QPointF(8, 10.5));
        clip.lineTo(8, 4.25);
        clip.arcTo(QRectF(8, 2.75, 3, 3), 180, -180);
        clip.lineTo(11, 11.5);
        clip.arcTo(QRectF(5, 8.5, 6, 6), 0, -180);
        clip.lineTo(5, 3.5);
        painter.drawPath(clip);
    });
}

GlyphStyle glyph(int pixelSize)
{
    GlyphStyle style;
    style.pixelSize = pixelSize;
    return style;
}

QString insertTableToolTip()
{
    return EditorToolbar::tr("Insert Table (Ctrl+T)");
}

} // namespace

EditorToolbar::EditorToolbar(QWidget* parent) : QToolBar(parent)
{
    // The actions must exist before any state is reported to them. The toolbar then starts
    // disabled and explicitly hidden, so showing its window does not bring it up until
    // setEditorActive(true) is called.
    setMovable(false);
    setIconSize(QSize(16, 16));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    createActions();
    setEditorActive(false);
}

void EditorToolbar::createActions()
{
    // Creates one button, in the order of the calls, and records its painter for changeEvent. The
    // painter is kept for the toolbar's lifetime, so it must not hold references to locals of
    // createActions; that is why the styles below are captured by value.
    auto add = [this](const std::function<QIcon()>& paint, const QString& toolTip, bool checkable) {
        QAction* action = addAction(paint(), QString());
        action->setToolTip(toolTip);
        action->setCheckable(checkable);
        m_iconPainters.append({action, paint});
        return action;
    };

    GlyphStyle italic = glyph(13);
    italic.italic = true;
    GlyphStyle underline = glyph(13);
    underline.underline = true;
    GlyphStyle strike = glyph(13);
    strike.strikeOut = true;

    // A click on a checkable action flips its check mark before the command runs. The mark is
    // therefore provisional until the editor reports the real formatting through updateState.
    m_boldAction = add([] { return glyphIcon(QStringLiteral("B"), glyph(13)); }, tr("Bold (Ctrl+B)"), true);
    m_italicAction =
        add([italic] { return glyphIcon(QStringLiteral("I"), italic); }, tr("Italic (Ctrl+I)"), true);
    m_underlineAction = add([underline] { return glyphIcon(QStringLiteral("U"), underline); },
                            tr("Underline (Ctrl+U)"), true);
    m_strikethroughAction = add([strike] { return glyphIcon(QStringLiteral("S"), strike); },
                                tr("Strikethrough (Ctrl+Shift+X)"), true);
    m_inlineCodeAction =
        add([] { return glyphIcon(QStringLiteral("<>"), glyph(10)); }, tr("Inline Code (Ctrl+`)"), true);
    addSeparator();

    m_headingBox = new QComboBox(this);
    const QString levels[] = {tr("Normal"),    tr("Heading 1"), tr("Heading 2"), tr("Heading 3"),
                              tr("Heading 4"), tr("Heading 5"), tr("Heading 6")};
    // The heading level is stored as item data, with 0 for normal text. Both the change handler
    // and updateState go by this data and not by the row, so the rows could be reordered without
    // breaking either.
    for (int level = 0; level <= 6; ++level)
        m_headingBox->addItem(levels[level], level);
    m_headingBox->setToolTip(tr("Heading Level"));
    m_headingBox->setMinimumWidth(100);
    // Like the buttons, choosing a level leaves the keyboard with the editor.
    m_headingBox->setFocusPolicy(Qt::NoFocus);
    addWidget(m_headingBox);
    addSeparator();

    m_bulletListAction = add([] { return glyphIcon(QString(QChar(0x2022)), glyph(18)); },
                             tr("Bullet List (Ctrl+Shift+8)"), true);
    m_numberedListAction = add([] { return glyphIcon(QStringLiteral("1."), glyph(12)); },
                               tr("Numbered List (Ctrl+Shift+7)"), true);
    m_checkboxListAction = add(checkboxListIcon, tr("Checkbox List (Ctrl+Shift+9)"), true);
    addSeparator();

    m_codeBlockAction = add([] { return glyphIcon(QStringLiteral("{ }"), glyph(10)); },
                            tr("Code Block (Ctrl+Shift+`)"), true);
    m_blockquoteAction = add([] { return glyphIcon(QString(QChar(0x201C)), glyph(18)); },
                             tr("Blockquote (Ctrl+Shift+B)"), true);
    addSeparator();

    m_alignLeftAction =
        add([] { return alignmentIcon(AlignGlyph::Left); }, tr("Align Left (Ctrl+Shift+L)"), true);
    m_alignCenterAction =
        add([] { return alignmentIcon(AlignGlyph::Center); }, tr("Align Center (Ctrl+Shift+E)"), true);
    m_alignRightAction =
        add([] { return alignmentIcon(AlignGlyph::Right); }, tr("Align Right (Ctrl+Shift+R)"), true);
    addSeparator();

    // The insert commands are not checkable, since they add something and have no on or off state
    // at the caret.
    m_linkAction = add(linkIcon, tr("Insert Link (Ctrl+K)"), false);
    m_dividerAction =
        add([] { return glyphIcon(QString(QChar(0x2014)), glyph(16)); }, tr("Insert Divider"), false);
    m_tableAction =
        add([] { return glyphIcon(QString(QChar(0x229E)), glyph(18)); }, insertTableToolTip(), false);
    m_attachmentAction = add([] { return attachmentIcon(QString::fromUcs4(U"\U0001F4CE"), 14); },
                             tr("Insert Attachment (Ctrl+Shift+A)"), false);

    // These act on whichever editor is bound when they fire, so they are made once
    // and survive rebinding; they do nothing while no editor is bound.
    connect(m_headingBox, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int index) {
        // setCurrentIndex emits this signal as well, so without the flag, moving the caret into a
        // heading would apply that heading again as an edit. The buttons need no such guard:
        // setChecked does not emit triggered.
        if (m_isUpdatingState || !m_editor)
            return;
        m_editor->setHeading(m_headingBox->itemData(index, Qt::UserRole).toInt());
    });
    connect(m_alignLeftAction, &QAction::triggered, this, [this] {
        if (m_editor)
            m_editor->setBlockAlignment(Qt::AlignLeft);
    });
    connect(m_alignCenterAction, &QAction::triggered, this, [this] {
        if (m_editor)
            m_editor->setBlockAlignment(Qt::AlignHCenter);
    });
    connect(m_alignRightAction, &QAction::triggered, this, [this] {
        if (m_editor)
            m_editor->setBlockAlignment(Qt::AlignRight);
    });
    connect(m_linkAction, &QAction::triggered, this, [this] {
        if (m_editor)
            m_editor->promptInsertLink();
    });
    connect(m_tableAction, &QAction::triggered, this, &EditorToolbar::promptInsertTable);
    connect(m_attachmentAction, &QAction::triggered, this, [this] {
        if (m_editor)
            m_editor->promptInsertAttachment();
    });
}

// The icons are painted in the palette's text colour; a theme switched while the
// window is open repaints them, so they look as they do after a start in that theme.
void EditorToolbar::changeEvent(QEvent* event)
{
    QToolBar::changeEvent(event);
    if (event->type() != QEvent::PaletteChange)
        return;
    for (const auto& [action, paint] : std::as_const(m_iconPainters))
        action->setIcon(paint());
}

// Moves the toolbar to another editor, or to none when given null. The old editor is released
// completely first, so binding the same editor twice does not run its commands twice. Neither
// visibility nor button state changes here; the buttons keep their last state until the new editor
// reports.
void EditorToolbar::connectEditor(NoteEditor* newEditor)
{
    if (m_editor) {
        disconnect(m_editor, nullptr, this, nullptr);
        m_editor->removeEventFilter(this);
    }
    // These connections run from an action to the editor, so the disconnect above, which covers
    // signals from the editor to the toolbar, does not touch them. Left in place, one click on
    // Bold would format the old editor as well as the new one.
    for (const QMetaObject::Connection& connection : std::as_const(m_editorConnections))
        disconnect(connection);
    m_editorConnections.clear();

    m_editor = newEditor;
    if (!m_editor)
        return;

    connect(m_editor, &NoteEditor::formatStateChanged, this, &EditorToolbar::updateState);
    // Commands without arguments share one signature and fit in a table. Those that need an
    // argument or a dialog are connected once, in createActions.
    const std::pair<QAction*, void (NoteEditor::*)()> commands[] = {
        {m_boldAction, &NoteEditor::toggleBold},
        {m_italicAction, &NoteEditor::toggleItalic},
        {m_underlineAction, &NoteEditor::toggleUnderline},
        {m_strikethroughAction, &NoteEditor::toggleStrikethrough},
        {m_inlineCodeAction, &NoteEditor::toggleInlineCode},
        {m_bulletListAction, &NoteEditor::toggleBulletList},
        {m_numberedListAction, &NoteEditor::toggleOrderedList},
        {m_checkboxListAction, &NoteEditor::toggleCheckboxList},
        {m_codeBlockAction, &NoteEditor::toggleCodeBlock},
        {m_blockquoteAction, &NoteEditor::toggleBlockquote},
        {m_dividerAction, &NoteEditor::insertDivider},
    };
    // The editor itself is the receiver, so Qt drops the connection when the editor is destroyed
    // and no null check is needed.
    for (const auto& [action, command] : commands)
        m_editorConnections.append(connect(action, &QAction::triggered, m_editor.data(), command));

    m_editor->installEventFilter(this);
}

// The enabled state counts beyond the buttons: handleEditorShortcut reads it, so an inactive
// toolbar also stops answering its shortcuts.
void EditorToolbar::setEditorActive(bool active)
{
    setEnabled(active);
    setVisible(active);
}

void EditorToolbar::updateState(bool bold, bool italic, bool underline, bool strike, bool code, int heading,
                                const QString& listType, bool codeBlock, bool blockquote, bool inTable,
                                Qt::Alignment alignment)
{
    // Stays set until the end of the method. An early return added in between would leave it set,
    // and the heading box would then ignore the user's choices.
    m_isUpdatingState = true;

    m_boldAction->setChecked(bold);
    m_italicAction->setChecked(italic);
    m_underlineAction->setChecked(underline);
    m_strikethroughAction->setChecked(strike);
    m_inlineCodeAction->setChecked(code);

    // Justified text and an unset alignment both read as left.
    const Qt::Alignment horizontal = alignment & Qt::AlignHorizontal_Mask;
    const bool center = horizontal.testFlag(Qt::AlignHCenter);
    const bool right = horizontal.testFlag(Qt::AlignRight);
    m_alignCenterAction->setChecked(center);
    m_alignRightAction->setChecked(right);
    m_alignLeftAction->setChecked(!center && !right);

    // A level that the box does not list, such as 7, falls back to row 0, Normal.
    int headingIndex = 0;
    for (int i = 0; i < m_headingBox->count(); ++i) {
        if (m_headingBox->itemData(i, Qt::UserRole).toInt() == heading) {
            headingIndex = i;
            break;
        }
    }
    m_headingBox->setCurrentIndex(headingIndex);

    m_bulletListAction->setChecked(listType == DeltaFormat::kListBullet);
    m_numberedListAction->setChecked(listType == DeltaFormat::kListOrdered);
    m_checkboxListAction->setChecked(DeltaFormat::isChecklistKind(listType));

    m_codeBlockAction->setChecked(codeBlock);
    m_blockquoteAction->setChecked(blockquote);

    // Disabling the action covers both ways in: the button cannot be clicked, and
    // handleEditorShortcut checks the same state before answering Ctrl+T.
    m_tableAction->setEnabled(!inTable);
    m_tableAction->setToolTip(inTable ? tr("Nested tables are not supported") : insertTableToolTip());

    m_isUpdatingState = false;
}

void EditorToolbar::promptInsertTable()
{
    if (!m_editor)
        return;
    const std::optional<NoteEditor::TableSpec> tableSpec = NoteEditor::promptForTableSpec(this);
    // The editor may have gone while the dialog was open.
    if (tableSpec && m_editor)
        m_editor->insertTable(tableSpec->rows, tableSpec->columns, tableSpec->headerRow);
}

// Returning true consumes the key, so the editor does not see it. Keys that the handler declines
// go on to the editor as usual.
bool EditorToolbar::eventFilter(QObject* watched, QEvent* event)
{
    // The type is read first: the editor's own destruction sends events through this
    // filter, and reading the guarded pointer then casts a half-destroyed object.
    if (event->type() == QEvent::KeyPress && watched == m_editor &&
        handleEditorShortcut(static_cast<QKeyEvent*>(event)))
        return true;
    return QToolBar::eventFilter(watched, event);
}

// The editor handles most keys named in the tooltips itself. These few it does
// not: a window's menu may bind them, and a menu shortcut takes the key before it
// ever reaches the editor, so this only answers where no window claimed the key.
bool EditorToolbar::handleEditorShortcut(const QKeyEvent* event)
{
    if (!m_editor || !isEnabled() || m_editor->isReadOnly())
        return false;

    const Qt::KeyboardModifiers modifiers = event->modifiers();
    // The modifiers are compared for equality, not tested one by one, so Ctrl+Shift+K or
    // Ctrl+Alt+K does not count as Ctrl+K and is left to the editor.
    const bool ctrl = modifiers == Qt::ControlModifier;
    const bool ctrlShift = modifiers == (Qt::ControlModifier | Qt::ShiftModifier);

    switch (event->key()) {
    case Qt::Key_L:
        if (!ctrlShift)
            return false;
        m_editor->setBlockAlignment(Qt::AlignLeft);
        return true;
    case Qt::Key_E:
        if (!ctrlShift)
            return false;
        m_editor->setBlockAlignment(Qt::AlignHCenter);
        return true;
    case Qt::Key_R:
        if (!ctrlShift)
            return false;
        m_editor->setBlockAlignment(Qt::AlignRight);
        return true;
    case Qt::Key_K:
        if (!ctrl)
            return false;
        m_editor->promptInsertLink();
        return true;
    case Qt::Key_T:
        if (!ctrl || !m_tableAction->isEnabled())
            return false;
        // Uses the same method as the button, which checks the editor again once the dialog
        // closes.
        promptInsertTable();
        return true;
    case Qt::Key_A:
        if (!ctrlShift)
            return false;
        m_editor->promptInsertAttachment();
        return true;
    default:
        return false;
    }
}
