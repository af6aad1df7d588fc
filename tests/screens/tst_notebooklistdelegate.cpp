/*
 * Paints single sidebar rows into a device that records texts and shapes, then checks the records
 * instead of pixels. paintRow turns a RowData into a one-item model, runs the delegate on it with
 * a chosen palette and state, and hands back a PaintedRow, whose lookups find the name and the
 * icon by position. The expected positions are constants worked out from one fixed row rectangle,
 * so a moved offset shows as a missing text or shape. The font scale is shared by the whole
 * process and is put back after each test.
 */
#include "document/Style.h"
#include "screens/NotebookListDelegate.h"
#include "screens/NotebookListWidget.h"
#include "support/RecordingPaintDevice.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QtTest>

namespace {

// The defaults describe an ordinary notebook row, so a test sets just the fields it is about. An
// invalid count means the row has none, which is a different case from a count of 0.
struct RowData {
    NotebookListWidget::RowKind kind = NotebookListWidget::NotebookRow;
    QString name = QStringLiteral("Work");
    QVariant count = 3;
    bool shared = false;
};

// Fixed colours instead of the platform's own, so the shades derived from them in rowLook do not
// depend on the desktop theme.
QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Base, QColor(0xFF, 0xFF, 0xFF));
    p.setColor(QPalette::Text, QColor(0x21, 0x21, 0x21));
    p.setColor(QPalette::Highlight, QColor(0x15, 0x65, 0xC0));
    return p;
}

// Base is darker than Text here, the reverse of the light palette. The palette is the one thing
// paintRow is given that differs between the themes, so the delegate has to tell dark from light
// without any other hint.
QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Base, QColor(0x25, 0x25, 0x25));
    p.setColor(QPalette::Text, QColor(0xE0, 0xE0, 0xE0));
    p.setColor(QPalette::Highlight, QColor(0x42, 0xA5, 0xF5));
    return p;
}

// Placed away from the origin, so every offset must be taken from the row.
const QRect kRowRect(10, 100, 240, 37);
// 20 px in from the row's left edge at 10, so x = 30.
constexpr int kIconLeft = 10 + 20;
// Centres a 16 px icon in the 37 px row. Integer division turns 21 / 2 into 10, so the top is at
// 110 and the odd pixel goes below the icon.
constexpr int kIconTop = 100 + (37 - 16) / 2;
// x = 58, which leaves 12 px after the icon's end at 46.
constexpr int kNameLeft = 10 + 48;
// 239 and not 240, because the last pixel of a QRect is at left + width - 1. Less the 16 px
// margin, the count has to end at x = 233.
constexpr int kRightEdge = 10 + 239 - 16;
// y = 124, the baseline shared by the name and the count, although their font sizes differ.
constexpr int kBaseline = kIconTop + 14;

// What one paint call left behind, in painting order. rowLook depends on that order when it takes
// the first shape for the background.
struct PaintedRow {
    QList<RecordingEngine::Text> texts;
    QList<RecordingEngine::Shape> shapes;

    // Finds a text by where it starts, with half a pixel of tolerance. The pointer leads into
    // texts, so it is good only while this PaintedRow lives and its list is left alone; null means
    // nothing was drawn there.
    const RecordingEngine::Text* textAt(double x) const
    {
        for (const auto& t : texts)
            if (qAbs(t.origin.x() - x) < 0.5)
                return &t;
        return nullptr;
    }
    // Strokes inside the icon square, and the colour they were drawn in.
    QList<RecordingEngine::Shape> iconShapes() const
    {
        // The 16 px icon square with one pixel of room on each side: x 29 to 47, y 109 to 127.
        // Both corners of a shape must lie inside, which keeps out the row background and the
        // focus ring although they cover the same area.
        const QRectF icon(kIconLeft - 1, kIconTop - 1, 18, 18);
        QList<RecordingEngine::Shape> found;
        for (const auto& s : shapes)
            if (icon.contains(s.bounds.topLeft()) && icon.contains(s.bounds.bottomRight()))
                found.append(s);
        return found;
    }
};

// Runs the delegate once on a single row, with no view involved. The state replaces the default as
// a whole, so a caller that wants an enabled row must include State_Enabled itself.
PaintedRow paintRow(const RowData& data, const QPalette& palette = lightPalette(),
                    QStyle::State state = QStyle::State_Enabled)
{
    QStandardItemModel model;
    auto* item = new QStandardItem;
    item->setData(int(data.kind), NotebookListWidget::kRowKindRole);
    item->setData(data.name, NotebookListWidget::kNameRole);
    // Left unset for an invalid count, so the delegate meets a missing role and not a stored empty
    // value.
    if (data.count.isValid())
        item->setData(data.count, NotebookListWidget::kCountRole);
    item->setData(data.shared, NotebookListWidget::kIsSharedRole);
    model.appendRow(item);

    QStyleOptionViewItem option;
    option.rect = kRowRect;
    option.palette = palette;
    option.state = state;

    RecordingDevice device;
    {
        // The inner scope ends the painter before the records are read. A QPainter must also be
        // finished before the device it paints on is destroyed.
        QPainter painter(&device);
        NotebookListDelegate delegate;
        delegate.paint(&painter, option, model.index(0, 0));
    }
    // The lists are copied out because the engine belongs to the local device and goes away with
    // it.
    return {device.engine().texts, device.engine().shapes};
}

// Measures with the recorded font, not the expected one, so origin plus advance is the end of the
// text as it was really drawn.
double advance(const RecordingEngine::Text& text)
{
    return QFontMetricsF(text.font).horizontalAdvance(text.text);
}

} // namespace

class TestNotebookListDelegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void rowHeightFollowsBodySize_data();
    void rowHeightFollowsBodySize();
    void rowLook_data();
    void rowLook();
    void countIsRightAlignedAndNameElided_data();
    void countIsRightAlignedAndNameElided();
    void sharedNotebookShowsDots();
    void focusShowsOnEveryRow();
};

void TestNotebookListDelegate::initTestCase()
{
    // Registers the compiled-in resources by hand, which Qt needs when they are linked from a
    // static library. It has to come before the ":/" paths below are opened.
    Q_INIT_RESOURCE(resources);
    // addApplicationFont returns -1 when a font cannot be loaded. Failing here stops the whole
    // run, where a fallback font would give widths that say nothing about the delegate.
    for (const char* file : {":/fonts/IBMPlexSans.ttf", ":/fonts/IBMPlexMono-Medium.ttf"})
        QVERIFY(QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0);
}

void TestNotebookListDelegate::cleanup()
{
    // Runs after each test and each data row, failed ones included, so a scale of 160 cannot leak
    // into the tests that expect a 14 px name and a 37 px row.
    Style::Font::setUserFontScalePercent(100);
}

void TestNotebookListDelegate::rowHeightFollowsBodySize_data()
{
    QTest::addColumn<int>("scalePercent");
    QTest::addColumn<int>("height");
    QTest::newRow("default") << 100 << 37;
    // A small scale would give a lower row, but the height stops at 36.
    QTest::newRow("never below 36") << 70 << 36;
    QTest::newRow("largest scale") << 160 << 54;
}

void TestNotebookListDelegate::rowHeightFollowsBodySize()
{
    QFETCH(int, scalePercent);
    QFETCH(int, height);
    // Set before the delegate is made, so the test does not depend on a living delegate noticing a
    // change of scale.
    Style::Font::setUserFontScalePercent(scalePercent);
    NotebookListDelegate delegate;
    QStyleOptionViewItem option;
    // The width of 222 must come back in the size hint, while the height of 10 must have no
    // influence on it.
    option.rect = QRect(0, 0, 222, 10);
    QStandardItemModel model(4, 1);
    // Row number and row kind are the same here, 0 to 3, so the height is shown to be equal for
    // the four kinds.
    for (int kind = 0; kind < 4; ++kind) {
        model.setData(model.index(kind, 0), kind, NotebookListWidget::kRowKindRole);
        QCOMPARE(delegate.sizeHint(option, model.index(kind, 0)), QSize(222, height));
    }
}

// The state column holds the bare flags as an int; rowLook adds State_Enabled. Kinds are 0 All
// Notes, 1 notebook, 2 Trash and 3 New Notebook.
void TestNotebookListDelegate::rowLook_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("background"); // base, hover or selected
    QTest::addColumn<bool>("accentBar");
    QTest::addColumn<QString>("iconColour"); // accent, icon or faint
    QTest::addColumn<int>("weight");

    const int selected = int(QStyle::State_Selected);
    const int hovered = int(QStyle::State_MouseOver);
    QTest::newRow("all notes selected") << 0 << selected << false << "selected" << true << "accent" << 500;
    // All Notes is medium (500) even when it is not selected, while a notebook gets that weight
    // through selection and is 400 otherwise.
    QTest::newRow("all notes plain keeps medium") << 0 << 0 << false << "base" << false << "icon" << 500;
    QTest::newRow("notebook selected") << 1 << selected << false << "selected" << true << "accent" << 500;
    QTest::newRow("notebook hovered") << 1 << hovered << false << "hover" << false << "icon" << 400;
    QTest::newRow("notebook selected dark") << 1 << selected << true << "selected" << true << "accent" << 500;
    QTest::newRow("notebook hovered dark") << 1 << hovered << true << "hover" << false << "icon" << 400;
    QTest::newRow("trash") << 2 << 0 << false << "base" << false << "icon" << 400;
    QTest::newRow("new notebook never selected")
        << 3 << selected << false << "base" << false << "faint" << 400;
    // With both flags set the hover fill wins, because selection does not count for this kind. An
    // ordinary row is not tested with both.
    QTest::newRow("new notebook hovered")
        << 3 << (selected | hovered) << true << "hover" << false << "faint" << 400;
}

void TestNotebookListDelegate::rowLook()
{
    QFETCH(int, kind);
    QFETCH(int, state);
    QFETCH(bool, dark);
    QFETCH(QString, background);
    QFETCH(bool, accentBar);
    QFETCH(QString, iconColour);
    QFETCH(int, weight);

    const QPalette palette = dark ? darkPalette() : lightPalette();
    const QColor base = palette.color(QPalette::Base);
    const QColor text = palette.color(QPalette::Text);
    const QColor accent = palette.color(QPalette::Highlight);
    // Hover and selection are shades of the base colour, lighter in the dark theme and darker in
    // the light one. On the dark base of 37, lighter(125) gives about 46 and lighter(150) about
    // 55, so selection stands out more than hover.
    const QHash<QString, QColor> fills{
        {QStringLiteral("base"), base},
        {QStringLiteral("hover"), dark ? base.lighter(125) : base.darker(103)},
        {QStringLiteral("selected"), dark ? base.lighter(150) : base.darker(108)}};
    // Faint lies further from the text colour than the icon ink does. On light text of 33 the
    // factors 225 and 175 give about 74 and 58; on dark text of 224, 170 and 140 give about 132
    // and 160.
    const QColor faint = dark ? text.darker(170) : text.lighter(225);
    const QHash<QString, QColor> inks{{QStringLiteral("accent"), accent},
                                      {QStringLiteral("icon"), dark ? text.darker(140) : text.lighter(175)},
                                      {QStringLiteral("faint"), faint}};

    RowData data;
    data.kind = NotebookListWidget::RowKind(kind);
    data.name = QStringLiteral("Row");
    const PaintedRow row = paintRow(data, palette, QStyle::State_Enabled | QStyle::State(state));

    QVERIFY(!row.shapes.isEmpty());
    // The background must be painted first and fill the whole row, or it would cover what was
    // drawn before it.
    QCOMPARE(row.shapes.first().bounds, QRectF(kRowRect));
    // name() gives the "#rrggbb" form, so the comparison leaves alpha out and a failure prints
    // readable colours.
    QCOMPARE(row.shapes.first().brush.name(), fills.value(background).name());

    bool barDrawn = false;
    // The accent bar is 2 px wide at the row's left edge. It starts 6 px down and is 25 high,
    // which leaves 6 px below it too: 6 + 25 + 6 = 37.
    for (const auto& s : row.shapes)
        if (s.filled && s.brush == accent && s.bounds == QRectF(kRowRect.left(), kRowRect.top() + 6, 2, 25))
            barDrawn = true;
    QCOMPARE(barDrawn, accentBar);

    const QList<RecordingEngine::Shape> icon = row.iconShapes();
    // Without this check an icon that was not drawn at all would pass the loop below.
    QVERIFY(!icon.isEmpty());
    for (const auto& s : icon)
        QCOMPARE(s.pen.name(), inks.value(iconColour).name());

    const RecordingEngine::Text* name = row.textAt(kNameLeft);
    QVERIFY(name);
    QCOMPARE(name->text, QStringLiteral("Row"));
    QCOMPARE(name->origin.y(), double(kBaseline));
    QCOMPARE(name->font.family(), QStringLiteral("IBM Plex Sans"));
    QCOMPARE(name->font.pixelSize(), 14);
    QCOMPARE(int(name->font.weight()), weight);
    // New Notebook has a faint name to match its icon; the other kinds use the full text colour,
    // selected or not.
    QCOMPARE(name->color.name(), (kind == NotebookListWidget::NewNotebookRow ? faint : text).name());
}

void TestNotebookListDelegate::countIsRightAlignedAndNameElided_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("count");
    QTest::addColumn<QString>("shownCount");
    // Far wider than the 175 px between the name's start at 58 and the right edge at 233, so it
    // has to be elided with or without a count.
    const QString longName =
        QStringLiteral("Household paperwork, receipts and warranties for every appliance we own");
    QTest::newRow("long name and 1234") << 1 << longName << QVariant(1234) << "1234";
    QTest::newRow("count 0 is not shown") << 1 << longName << QVariant(0) << "";
    QTest::newRow("all notes count") << 0 << "All Notes" << QVariant(7) << "7";
    QTest::newRow("trash count") << 2 << "Trash" << QVariant(2) << "2";
    QTest::newRow("new notebook has none") << 3 << longName << QVariant() << "";
}

void TestNotebookListDelegate::countIsRightAlignedAndNameElided()
{
    QFETCH(int, kind);
    QFETCH(QString, name);
    QFETCH(QVariant, count);
    QFETCH(QString, shownCount);
    RowData data;
    data.kind = NotebookListWidget::RowKind(kind);
    data.name = name;
    data.count = count;
    const PaintedRow row = paintRow(data);

    const RecordingEngine::Text* shownName = row.textAt(kNameLeft);
    QVERIFY(shownName);
    const RecordingEngine::Text* shownNumber = nullptr;
    // Compares addresses, not contents, which works because shownName points into this same list.
    // Whatever text is not the name is taken for the count.
    for (const auto& t : row.texts)
        if (&t != shownName)
            shownNumber = &t;

    // Without a count the name may run to the right edge at 233. With one it must stop 6 px before
    // the count begins, so a wider number leaves less room for the name.
    double limit = kRightEdge;
    if (shownCount.isEmpty()) {
        QVERIFY(!shownNumber);
    } else {
        QVERIFY(shownNumber);
        QCOMPARE(shownNumber->text, shownCount);
        QCOMPARE(shownNumber->font.family(), QStringLiteral("IBM Plex Mono"));
        QCOMPARE(shownNumber->font.pixelSize(), 11);
        QCOMPARE(shownNumber->origin.y(), double(kBaseline));
        QCOMPARE(shownNumber->color.name(), lightPalette().color(QPalette::Text).lighter(225).name());
        // Right alignment is checked at the end of the number: start plus width has to meet 233,
        // whether it has one digit or four.
        QVERIFY(qAbs(shownNumber->origin.x() + advance(*shownNumber) - kRightEdge) < 0.01);
        limit = shownNumber->origin.x() - 6;
    }
    QVERIFY2(shownName->origin.x() + advance(*shownName) <= limit + 0.01,
             qPrintable(QStringLiteral("%1 ends at %2, limit %3")
                            .arg(shownName->text)
                            .arg(shownName->origin.x() + advance(*shownName))
                            .arg(limit)));
    // Picks out the long name by its length; "All Notes" and "Trash" fit and must not be held to
    // the ellipsis checks.
    if (name.size() > 40) {
        QVERIFY(shownName->text.endsWith(QChar(0x2026)));
        // Elided to the room there is, not far short of it.
        QVERIFY(shownName->origin.x() + advance(*shownName) > limit - 20);
    }
}

void TestNotebookListDelegate::sharedNotebookShowsDots()
{
    // Counts filled icon shapes with no valid pen colour and a width between 1.2 and 1.5 px. The
    // limits keep the notebook's other strokes out, so a changed dot size needs new limits here.
    auto dots = [](const PaintedRow& row) {
        int filled = 0;
        for (const auto& s : row.iconShapes())
            if (s.filled && s.pen == QColor() && s.bounds.width() > 1.2 && s.bounds.width() < 1.5)
                ++filled;
        return filled;
    };
    RowData plain;
    RowData shared;
    shared.shared = true;
    QCOMPARE(dots(paintRow(plain)), 0);
    QCOMPARE(dots(paintRow(shared)), 3);
}

// The row the keyboard is on shows a ring while the sidebar has the focus, on every
// kind of row: "New Notebook…", which never looks selected, is found by it alone.
void TestNotebookListDelegate::focusShowsOnEveryRow()
{
    for (const bool dark : {false, true}) {
        const QPalette palette = dark ? darkPalette() : lightPalette();
        const QColor accent = palette.color(QPalette::Highlight);
        // Steps through the kinds as integers, so it relies on the enum values running without a
        // gap from AllNotesRow to NewNotebookRow.
        for (int kind = NotebookListWidget::AllNotesRow; kind <= NotebookListWidget::NewNotebookRow; ++kind) {
            RowData data;
            data.kind = NotebookListWidget::RowKind(kind);
            data.name = QStringLiteral("Row");
            // Paints the row afresh for each state and keeps unfilled accent outlines wider than
            // 234 px, nearly the full 240. That leaves out icon strokes, which are accent coloured
            // too on a selected row.
            auto rings = [&](QStyle::State state) {
                QList<QRectF> found;
                for (const auto& shape : paintRow(data, palette, state).shapes)
                    if (!shape.filled && shape.pen.rgba() == accent.rgba() &&
                        shape.bounds.width() > kRowRect.width() - 6)
                        found.append(shape.bounds);
                return found;
            };
            const QStyle::State current = QStyle::State_Enabled | QStyle::State_Selected;
            // Selection without focus must not show a ring, or the ring would not tell where the
            // keyboard is.
            QVERIFY2(rings(current).isEmpty(), qPrintable(QString::number(kind)));
            const QList<QRectF> focused = rings(current | QStyle::State_HasFocus);
            QCOMPARE(focused.size(), 1);
            // The ring has to stay inside the row, since anything outside would be painted over a
            // neighbour, and it must still be more than 31 px high to frame the row and not just
            // underline it.
            QVERIFY(QRectF(kRowRect).contains(focused.first()));
            QVERIFY(focused.first().height() > kRowRect.height() - 6);
        }
    }
}

QTEST_MAIN(TestNotebookListDelegate)
#include "tst_notebooklistdelegate.moc"
