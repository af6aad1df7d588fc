/*
 * Paints single note rows with NoteListDelegate onto a recording device and checks the texts,
 * fonts, colours and positions that were drawn. A RowData goes through paintRow(), which loads it
 * into a one-row model, paints it at kRowRect and returns the recorded texts and shapes as a
 * PaintedRow for the tests to search. Expected geometry is worked out from kRowRect, expected
 * colours from the palette the row was painted with. Row height is checked through sizeHint()
 * alone, without painting. The font scale outlives a test, so cleanup() puts it back.
 */
#include "core/DateUtil.h"
#include "core/SyncStatus.h"
#include "document/Style.h"
#include "screens/NoteListDelegate.h"
#include "screens/NoteListWidget.h"
#include "support/RecordingPaintDevice.h"
#include "support/TestSupport.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QStandardItemModel>
#include <QStyleOptionViewItem>
#include <QtTest>

namespace {

const QChar kDash(0x2E3A);

// The defaults describe a plain row: own title, a preview, no notebook, not shared, synced. A test
// sets just the fields it is about, and a default row draws neither a badge nor a notebook name.
struct RowData {
    QString title = QStringLiteral("A title");
    QString preview = QStringLiteral("Some preview text");
    QString notebook;
    // Worked out afresh for each RowData, which is why previewAndDateLines() can expect "5 min
    // ago".
    QDateTime updatedAt = QDateTime::currentDateTimeUtc().addSecs(-5 * 60);
    bool derived = false;
    bool shared = false;
    SyncStatus status = SyncStatus::Synced;
};

QPalette lightPalette()
{
    QPalette p;
    p.setColor(QPalette::Base, QColor(Style::Color::LightSurface));
    p.setColor(QPalette::Text, QColor(Style::Color::LightText));
    p.setColor(QPalette::Highlight, QColor(Style::Color::Accent));
    return p;
}

QPalette darkPalette()
{
    QPalette p;
    p.setColor(QPalette::Base, QColor(Style::Color::DarkSurface));
    p.setColor(QPalette::Text, QColor(Style::Color::DarkText));
    p.setColor(QPalette::Highlight, QColor(Style::Color::AccentLight));
    return p;
}

// The row rectangle is placed away from the origin so every offset must be relative to it.
const QRect kRowRect(10, 200, 360, 91);
constexpr int kTextX = 10 + 28;
// QRect::right() is left + width - 1, so R.right is 369 and this edge, the E of the comments
// below, lies at 345. That leaves 345 - 38 = 307 px for a title without badges.
constexpr int kRightEdge = 10 + 359 - 24; // R.right - 24
constexpr int kTextWidth = kRightEdge - kTextX;

// What one paint call recorded. Tests index texts by order: title, preview if there is one, date,
// then the notebook name if there is one.
struct PaintedRow {
    QList<RecordingEngine::Text> texts;
    QList<RecordingEngine::Shape> shapes;

    // Finds the first text whose origin is within half a pixel of x and not above minY, or null.
    // Title and date both start at kTextX, so the title is found because it comes first. The
    // pointer leads into texts and must not outlive this PaintedRow.
    const RecordingEngine::Text* textStartingAt(double x, double minY = 0) const
    {
        for (const auto& t : texts)
            if (qAbs(t.origin.x() - x) < 0.5 && t.origin.y() >= minY)
                return &t;
        return nullptr;
    }
    // Outlines only. The accent bar of a selected row is filled and so is not found under the
    // accent colour, while a focus ring or a shared badge is.
    QList<QRectF> shapesIn(const QColor& pen) const
    {
        QList<QRectF> found;
        for (const auto& s : shapes)
            if (s.pen.rgba() == pen.rgba() && !s.filled)
                found.append(s.bounds);
        return found;
    }
};

// Stands in for a view by filling in the option's rectangle, palette and state itself. The model
// and device die on return, so the result holds copies.
PaintedRow paintRow(const RowData& data, const QPalette& palette = lightPalette(),
                    QStyle::State state = QStyle::State_Enabled)
{
    QStandardItemModel model;
    auto* item = new QStandardItem;
    item->setData(QStringLiteral("id"), NoteListWidget::kNoteIdRole);
    item->setData(data.title, NoteListWidget::kTitleRole);
    item->setData(data.preview, NoteListWidget::kPreviewRole);
    item->setData(data.updatedAt, NoteListWidget::kUpdatedAtRole);
    item->setData(data.notebook, NoteListWidget::kNotebookNameRole);
    item->setData(data.derived, NoteListWidget::kTitleDerivedRole);
    item->setData(data.shared, NoteListWidget::kIsSharedRole);
    item->setData(int(data.status), NoteListWidget::kSyncStatusRole);
    model.appendRow(item);

    QStyleOptionViewItem option;
    option.rect = kRowRect;
    option.palette = palette;
    option.state = state;

    RecordingDevice device;
    {
        // The inner block ends the painter before the recordings are read; a QPainter must not
        // outlive its device.
        QPainter painter(&device);
        NoteListDelegate delegate;
        delegate.paint(&painter, option, model.index(0, 0));
    }
    return {device.engine().texts, device.engine().shapes};
}

QColor previewColor(const QPalette& p = lightPalette())
{
    return p.color(QPalette::Text).lighter(175);
}

} // namespace

class TestNoteListDelegate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void rowHeightFollowsBodySize_data();
    void rowHeightFollowsBodySize();
    void badgesAndTitleReserve_data();
    void badgesAndTitleReserve();
    void titleText_data();
    void titleText();
    void previewAndDateLines();
    void notebookNameFollowsDate();
    void background_data();
    void background();
    void focusShowsARing_data();
    void focusShowsARing();

private:
    TestDataDir m_dataDir;
};

// The fonts have to be there before the first paint, because tests compare family names and
// measure with the painted font. addApplicationFont() returns -1 on failure, and a failure here
// keeps the tests from running.
void TestNoteListDelegate::initTestCase()
{
    Q_INIT_RESOURCE(resources);
    for (const char* file :
         {":/fonts/IBMPlexSans.ttf", ":/fonts/IBMPlexSans-Italic.ttf", ":/fonts/IBMPlexMono-Medium.ttf"})
        QVERIFY(QFontDatabase::addApplicationFont(QString::fromLatin1(file)) >= 0);
}

void TestNoteListDelegate::cleanup()
{
    // The scale is not tied to a delegate: without this, the 160 percent of the last height row
    // would change the pixel sizes later tests expect.
    Style::Font::setUserFontScalePercent(100);
}

void TestNoteListDelegate::rowHeightFollowsBodySize_data()
{
    QTest::addColumn<int>("scalePercent");
    QTest::addColumn<int>("height");
    QTest::newRow("default") << 100 << 91;
    QTest::newRow("smallest scale") << 70 << 76;
    QTest::newRow("largest scale") << 160 << 117;
}

// The option comes in with a height of 10 to show that it plays no part, while its width must come
// back unchanged. Both model rows are without data and must get the same size.
void TestNoteListDelegate::rowHeightFollowsBodySize()
{
    QFETCH(int, scalePercent);
    Style::Font::setUserFontScalePercent(scalePercent);
    NoteListDelegate delegate;
    QStyleOptionViewItem option;
    option.rect = QRect(0, 0, 333, 10);
    QStandardItemModel model(2, 1);

    const QSize first = delegate.sizeHint(option, model.index(0, 0));
    QCOMPARE(first.width(), 333);
    QTEST(first.height(), "height");
    QCOMPARE(delegate.sizeHint(option, model.index(1, 0)), first);
}

void TestNoteListDelegate::badgesAndTitleReserve_data()
{
    QTest::addColumn<bool>("shared");
    QTest::addColumn<int>("status");
    // Each badge: its left edge relative to E and its colour name.
    QTest::addColumn<QList<int>>("badgeLefts");
    QTest::addColumn<QStringList>("badgeColors");
    // Width the title gives up: a 14 px badge and a 12 px gap make 26; a second badge with its 8
    // px gap makes 48.
    QTest::addColumn<int>("reserve");

    const QString accent = lightPalette().color(QPalette::Highlight).name();
    const QString pending = previewColor().name();
    const QString conflict = QColor(224, 122, 107).name();
    QTest::newRow("synced") << false << int(SyncStatus::Synced) << QList<int>{} << QStringList{} << 0;
    QTest::newRow("pending") << false << int(SyncStatus::Pending) << QList<int>{-14} << QStringList{pending}
                             << 26;
    QTest::newRow("conflict") << false << int(SyncStatus::Conflict) << QList<int>{-14}
                              << QStringList{conflict} << 26;
    QTest::newRow("shared, synced") << true << int(SyncStatus::Synced) << QList<int>{-14}
                                    << QStringList{accent} << 26;
    // The sync badge keeps its place at 345 - 14 = 331 and the shared one moves left to 309,
    // leaving 8 px between them.
    QTest::newRow("shared, pending") << true << int(SyncStatus::Pending) << QList<int>{-36, -14}
                                     << QStringList{accent, pending} << 48;
}

// The title is too long in each case, since one that fits would look the same whatever the
// reserve. The expected text is elided here with the font the delegate used, to 307 px without
// badges, 281 with one and 259 with two.
void TestNoteListDelegate::badgesAndTitleReserve()
{
    QFETCH(bool, shared);
    QFETCH(int, status);
    QFETCH(QList<int>, badgeLefts);
    QFETCH(QStringList, badgeColors);
    QFETCH(int, reserve);

    RowData data;
    data.title = QStringLiteral("A rather long title that certainly does not fit into one row of the list");
    data.shared = shared;
    data.status = SyncStatus(status);
    const PaintedRow row = paintRow(data);

    const RecordingEngine::Text* title = row.textStartingAt(kTextX);
    QVERIFY(title);
    const QFontMetricsF metrics(title->font);
    QCOMPARE(title->text, metrics.elidedText(data.title, Qt::ElideRight, kTextWidth - reserve));
    QVERIFY(title->text.endsWith(QChar(0x2026)));

    // The badge sits 2 px below the middle of the ascent, cut to whole pixels: an ascent of 16
    // gives int(2 + 1) = 3 and a top of 219.
    const int badgeTop = kRowRect.top() + 16 + int(2 + (metrics.ascent() - 14) / 2);
    for (int i = 0; i < badgeLefts.size(); ++i) {
        const QRectF square(kRightEdge + badgeLefts.at(i), badgeTop, 14, 14);
        const QList<QRectF> strokes = row.shapesIn(QColor(badgeColors.at(i)));
        QVERIFY2(!strokes.isEmpty(), qPrintable(badgeColors.at(i)));
        QRectF drawn;
        // A stroke without width or height joins as a tiny square at its top left corner, because
        // QRectF leaves a null rectangle out of a union.
        for (const QRectF& r : strokes)
            drawn |= r.isEmpty() ? QRectF(r.topLeft(), QSizeF(0.01, 0.01)) : r;
        // Strokes cover most of the square and never leave it.
        QVERIFY2(square.adjusted(-0.01, -0.01, 0.01, 0.01).contains(drawn), qPrintable(badgeColors.at(i)));
        QVERIFY(drawn.width() > 8 && drawn.height() > 8);
    }
    if (badgeLefts.isEmpty()) {
        // Nothing is stroked but the divider under the row.
        for (const auto& s : row.shapes)
            if (!s.filled)
                QCOMPARE(s.bounds.top(), double(kRowRect.bottom()));
    }
}

void TestNoteListDelegate::titleText_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("derived");
    QTest::addColumn<QString>("shown");

    const QString dash2 = QString(kDash) + QStringLiteral("  ");
    QTest::newRow("own title") << "Shopping" << false << "Shopping";
    QTest::newRow("derived untitled") << "Untitled" << true << dash2 + "Untitled";
    QTest::newRow("derived from text") << "Second line text" << true << dash2 + "Second line text";
    QTest::newRow("derived, already dashed")
        << QString(kDash) + " dashed" << true << QString(kDash) + " dashed";
    // The dash and "Untitled" appear although derived is false, and titleText() then still expects
    // the upright DemiBold font and plain colour of an own title.
    QTest::newRow("empty title") << "" << false << dash2 + "Untitled";
}

void TestNoteListDelegate::titleText()
{
    QFETCH(QString, title);
    QFETCH(bool, derived);
    RowData data;
    data.title = title;
    data.derived = derived;
    const PaintedRow row = paintRow(data);

    const RecordingEngine::Text* painted = row.textStartingAt(kTextX);
    QVERIFY(painted);
    QTEST(painted->text, "shown");
    const QColor text = lightPalette().color(QPalette::Text);
    QCOMPARE(painted->font.family(), QStringLiteral("IBM Plex Sans"));
    QCOMPARE(painted->font.pixelSize(), 15);
    QCOMPARE(painted->font.italic(), derived);
    QCOMPARE(painted->font.weight(), derived ? QFont::Medium : QFont::DemiBold);
    QCOMPARE(painted->color, derived ? text.lighter(140) : text);
    // The text origin is the baseline: with an ascent of 15.4 it lies at 200 + 16 + 15 = 231.
    QCOMPARE(painted->origin.y(), double(kRowRect.top() + 16 + int(QFontMetricsF(painted->font).ascent())));
}

void TestNoteListDelegate::previewAndDateLines()
{
    RowData withPreview;
    RowData withoutPreview;
    withoutPreview.preview.clear();
    const PaintedRow a = paintRow(withPreview);
    const PaintedRow b = paintRow(withoutPreview);

    // Title, preview, date in the first; title and date in the second.
    QCOMPARE(a.texts.size(), 3);
    QCOMPARE(b.texts.size(), 2);
    const auto& preview = a.texts.at(1);
    QCOMPARE(preview.text, withPreview.preview);
    QCOMPARE(preview.color, previewColor());
    QCOMPARE(preview.font.pixelSize(), 13);
    QVERIFY(!preview.font.italic());

    const auto& date = a.texts.at(2);
    // Lowered on both sides because the date font asks for capitals, so the case of the recorded
    // text does not matter.
    QCOMPARE(date.text.toLower(), DateUtil::formatListDate(withPreview.updatedAt).toLower());
    QCOMPARE(date.text.toLower(), QStringLiteral("5 min ago"));
    QCOMPARE(date.origin.x(), double(kTextX));
    QCOMPARE(date.font.family(), QStringLiteral("IBM Plex Mono"));
    QCOMPARE(date.font.capitalization(), QFont::AllUppercase);
    QCOMPARE(date.font.pixelSize(), 11);
    QCOMPARE(date.color, lightPalette().color(QPalette::Text).lighter(225));
    // An empty preview keeps its line: dates line up across rows.
    QCOMPARE(b.texts.at(1).origin.y(), date.origin.y());
    QVERIFY(date.origin.y() + 4 < kRowRect.bottom());
}

void TestNoteListDelegate::notebookNameFollowsDate()
{
    RowData shortName;
    shortName.notebook = QStringLiteral("Work");
    const PaintedRow a = paintRow(shortName);
    QCOMPARE(a.texts.size(), 4);
    const auto& date = a.texts.at(2);
    const auto& notebook = a.texts.at(3);
    QCOMPARE(notebook.text, QStringLiteral("\u00B7  Work"));
    QCOMPARE(notebook.font.pixelSize(), 12);
    QCOMPARE(notebook.color, date.color);
    // The date's width is cut to whole pixels before the gap is added: 60.4 px gives 38 + 60 + 10
    // = 108.
    const int x2 = kTextX + int(QFontMetricsF(date.font).horizontalAdvance(date.text)) + 10;
    QCOMPARE(notebook.origin.x(), double(x2));

    RowData longName;
    longName.notebook = QString(QStringLiteral("Projects and plans ")).repeated(6);
    const PaintedRow b = paintRow(longName);
    const auto& elided = b.texts.at(3);
    QVERIFY(elided.text.startsWith(QStringLiteral("\u00B7  ")));
    QVERIFY(elided.text.endsWith(QChar(0x2026)));
    const QFontMetricsF metrics(elided.font);
    const double nameEnd = elided.origin.x() + metrics.horizontalAdvance(elided.text);
    // The separator is added after eliding, so allow for its width beyond E - 20.
    QVERIFY(nameEnd - metrics.horizontalAdvance(QStringLiteral("\u00B7  ")) <= kRightEdge - 20);

    RowData noName;
    QCOMPARE(paintRow(noName).texts.size(), 3);
}

void TestNoteListDelegate::background_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("fill");

    const QColor lightBase = lightPalette().color(QPalette::Base);
    const QColor darkBase = darkPalette().color(QPalette::Base);
    const int hover = int(QStyle::State_MouseOver);
    // Hover is set along with selection to show that selection wins: darker(108), not darker(103).
    const int selected = int(QStyle::State_Selected | QStyle::State_MouseOver);
    QTest::newRow("light plain") << false << 0 << lightBase.name();
    QTest::newRow("light hover") << false << hover << lightBase.darker(103).name();
    QTest::newRow("light selected") << false << selected << lightBase.darker(108).name();
    QTest::newRow("dark plain") << true << 0 << darkBase.name();
    QTest::newRow("dark hover") << true << hover << darkBase.lighter(125).name();
    QTest::newRow("dark selected") << true << selected << darkBase.lighter(150).name();
}

void TestNoteListDelegate::background()
{
    QFETCH(bool, dark);
    QFETCH(int, state);
    QFETCH(QString, fill);
    const QPalette palette = dark ? darkPalette() : lightPalette();
    const QStyle::State flags = QStyle::State_Enabled | QStyle::State(state);
    const PaintedRow row = paintRow(RowData(), palette, flags);

    QVERIFY(!row.shapes.isEmpty());
    const auto& background = row.shapes.first();
    QCOMPARE(background.bounds, QRectF(kRowRect));
    QCOMPARE(background.brush.name(), fill);
    const QColor base = palette.color(QPalette::Base);
    // A plain row has the base colour itself. Otherwise the fill must move away from it, lighter
    // in the dark palette and darker in the light one.
    if (state != 0)
        QCOMPARE(background.brush.lightness() > base.lightness(), dark);

    const QColor divider = dark ? base.lighter(155) : base.darker(112);
    bool dividerDrawn = false;
    bool accentBar = false;
    for (const auto& s : row.shapes) {
        if (s.pen == divider && s.bounds.top() == kRowRect.bottom() && s.bounds.left() == kRowRect.left() &&
            s.bounds.right() == kRowRect.right())
            dividerDrawn = true;
        // The bar is 2 px wide at the left edge and inset 16 px above and below: it starts at y =
        // 216 and is 91 - 32 = 59 high.
        if (s.filled && s.brush == palette.color(QPalette::Highlight))
            accentBar = s.bounds == QRectF(kRowRect.left(), kRowRect.top() + 16, 2, kRowRect.height() - 32);
    }
    QVERIFY(dividerDrawn);
    QCOMPARE(accentBar, flags.testFlag(QStyle::State_Selected));
}

void TestNoteListDelegate::focusShowsARing_data()
{
    QTest::addColumn<bool>("dark");
    QTest::addColumn<int>("state");
    QTest::newRow("light plain") << false << 0;
    QTest::newRow("light selected") << false << int(QStyle::State_Selected);
    QTest::newRow("dark plain") << true << 0;
    QTest::newRow("dark selected") << true << int(QStyle::State_Selected);
}

// The row the keyboard is on shows it while the list has the focus, selected or not,
// in both palettes; without the focus the same row shows no ring.
void TestNoteListDelegate::focusShowsARing()
{
    QFETCH(bool, dark);
    QFETCH(int, state);
    const QPalette palette = dark ? darkPalette() : lightPalette();
    const QColor accent = palette.color(QPalette::Highlight);
    const QStyle::State flags = QStyle::State_Enabled | QStyle::State(state);

    // This holds for a selected row too, since its accent bar is filled and shapesIn() looks at
    // outlines. The default RowData is not shared, so no badge has the accent colour either.
    QVERIFY(paintRow(RowData(), palette, flags).shapesIn(accent).isEmpty());
    const QList<QRectF> rings = paintRow(RowData(), palette, flags | QStyle::State_HasFocus).shapesIn(accent);
    QCOMPARE(rings.size(), 1);
    const QRectF ring = rings.first();
    QVERIFY(QRectF(kRowRect).contains(ring));
    // Around the whole row, clear of the divider under it.
    QVERIFY(ring.width() > kRowRect.width() - 6 && ring.height() > kRowRect.height() - 6);
    // QRectF(kRowRect) reaches down to 291 but the divider lies at 290, so being inside the row is
    // not enough.
    QVERIFY(ring.bottom() < kRowRect.bottom());
}

QTEST_MAIN(TestNoteListDelegate)
#include "tst_notelistdelegate.moc"
