/*
 * Builds a fresh note header bar for each test case, drives it through its setters, clicks and
 * menu actions, and checks the results through child widgets looked up by object name. Helpers
 * render button icons to images and reduce them to an ink colour or an ink position, so drawn
 * icons can be compared with numbers. A signal recorder attaches to every signal the bar itself
 * declares, which lets a test prove that nothing else fired. The application palette is shared
 * state: the bar takes its colours from it while being constructed, so the palette has to be set
 * first.
 */
#include "editor/NoteHeaderBar.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMetaMethod>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Setting a role without naming a group covers the active, inactive and disabled groups alike, so
// a disabled widget reads the same three colours from this palette.
QPalette makePalette(const QColor& window, const QColor& text, const QColor& highlight)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Highlight, highlight);
    return palette;
}

// The text colours double as the expected ink of plain icons, and the highlight as the ink of the
// share icon once a note is shared.
const QColor kLightText("#212121");
const QColor kDarkText("#E0E0E0");
const QColor kHighlight("#1565C0");

QPalette lightPalette()
{
    return makePalette(QColor("#FAFAFA"), kLightText, kHighlight);
}
QPalette darkPalette()
{
    return makePalette(QColor("#1E1E1E"), kDarkText, kHighlight);
}

// Renders at twice the logical icon size, so an 18 px icon gives a 36 x 36 image. The icon is
// asked for in its normal mode, whatever the button's state, so a disabled or hidden button still
// yields full-strength ink.
QImage iconImage(const QAbstractButton* button)
{
    return button->icon().pixmap(button->iconSize(), 2.0).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The colour of the most opaque pixel: the middle of a stroke, free of antialiasing.
QColor inkColour(const QImage& image)
{
    // A blank image leaves this start value, whose red, green and blue are all 0. That is more
    // than 2 away from every colour the tests expect, so an icon that was not drawn fails the
    // comparison.
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > best.alpha())
                best = c;
        }
    return best;
}

// The centre of the ink in one row of the image, weighted by opacity.
double inkColumn(const QImage& image, int row)
{
    double weighted = 0;
    double total = 0;
    for (int x = 0; x < image.width(); ++x) {
        const int alpha = image.pixelColor(x, row).alpha();
        // The 0.5 measures from pixel centres: equal opacity in pixels 13 and 14 gives (13.5 +
        // 14.5) / 2 = 14.0.
        weighted += (x + 0.5) * alpha;
        total += alpha;
    }
    // A row without ink would divide by zero; -1 lies outside every range the tests accept.
    return total > 0 ? weighted / total : -1;
}

// Allows 2 steps per channel for rounding in rendering and format conversion, so 33 matches 31 to
// 35. Alpha is not compared.
bool sameColour(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

// Searches every menu below the bar, at any depth, and returns the first action whose text matches
// exactly, including a trailing "…". The result is null if there is none, and the action still
// belongs to the bar.
QAction* menuAction(NoteHeaderBar& bar, const QString& text)
{
    for (QMenu* menu : bar.findChildren<QMenu*>())
        for (QAction* action : menu->actions())
            if (action->text() == text)
                return action;
    return nullptr;
}

// One spy per signal the bar declares, so a test can tell which (if any) fired.
struct AllSignals {
    explicit AllSignals(NoteHeaderBar* bar)
    {
        const QMetaObject* meta = bar->metaObject();
        // Starting at the class's own offset leaves out inherited signals such as destroyed(),
        // which would otherwise be recorded too.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() == QMetaMethod::Signal)
                spies.emplace_back(method.name(), std::make_unique<QSignalSpy>(bar, method));
        }
    }
    // Lists a name once per emission, so a signal sent twice appears twice. The order is that of
    // the signals' declaration, not the order in which they fired.
    QStringList fired() const
    {
        QStringList names;
        for (const auto& [name, spy] : spies)
            for (int i = 0; i < spy->count(); ++i)
                names << QString::fromLatin1(name);
        return names;
    }
    // Gives the arguments of the first emission, or an empty list if the signal never fired or the
    // name is unknown.
    QList<QVariant> argumentsOf(const QByteArray& name) const
    {
        for (const auto& [n, spy] : spies)
            if (n == name && !spy->isEmpty())
                return spy->first();
        return {};
    }
    // Held by pointer because a spy cannot be copied when the vector grows.
    std::vector<std::pair<QByteArray, std::unique_ptr<QSignalSpy>>> spies;
};

} // namespace

// Qt Test runs the private slots as test cases, apart from the two init slots and the _data slots,
// which fill the table for the slot of the same name.
class TestNoteHeaderBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void newBarIsInactive();
    void activeStateEnablesNoteActionsAndInactiveClearsMeta();
    void shareButtonFollowsRightToShareAndActiveState();
    void notebookName_data();
    void notebookName();
    void longNotebookNameIsShortened();
    void disabledChipLooksDisabled();
    void updatedAtFollowsTheClock();
    void controlsEmitOnlyTheirSignal_data();
    void controlsEmitOnlyTheirSignal();
    void settersEmitNothing();
    void sharedStateRepaintsOnlyOnChange();
    void focusModeTurnsTheChevron();
    void paletteDecidesColours_data();
    void paletteDecidesColours();

private:
    TestDataDir dataDir;
};

void TestNoteHeaderBar::initTestCase()
{
    QVERIFY(dataDir.isValid());
}

// Runs before every test and every data row. It is needed because paletteDecidesColours() leaves
// the opposite palette behind, while other tests expect light-palette ink.
void TestNoteHeaderBar::init()
{
    QApplication::setPalette(lightPalette());
}

void TestNoteHeaderBar::newBarIsInactive()
{
    NoteHeaderBar bar;
    auto* chip = bar.findChild<QPushButton*>("notebookChip");
    auto* toggle = bar.findChild<QToolButton*>("sidebarToggle");
    QVERIFY(chip && toggle);

    QCOMPARE(bar.height(), 40);
    QCOMPARE(chip->text(), QStringLiteral("Unorganized"));
    QCOMPARE(chip->toolTip(), QStringLiteral("Open this notebook"));
    QVERIFY(bar.findChild<QLabel*>("metaLabel")->text().isEmpty());
    QVERIFY(!chip->isEnabled());
    for (const char* name : {"copyButton", "historyButton", "moreButton", "shareButton"})
        QVERIFY2(!bar.findChild<QToolButton*>(name)->isEnabled(), name);
    // The bar is never shown here, so isVisible() would be false for every child. isHidden() tells
    // whether this button itself is hidden.
    QVERIFY(bar.findChild<QToolButton*>("shareButton")->isHidden());
    QVERIFY(toggle->isEnabled());
    QCOMPARE(toggle->toolTip(), QStringLiteral("Toggle sidebars (Ctrl+\\)"));
    QVERIFY(menuAction(bar, QStringLiteral("Include in To-Dos"))->isChecked());
}

void TestNoteHeaderBar::activeStateEnablesNoteActionsAndInactiveClearsMeta()
{
    NoteHeaderBar bar;
    auto* chip = bar.findChild<QPushButton*>("notebookChip");
    auto* meta = bar.findChild<QLabel*>("metaLabel");
    auto* toggle = bar.findChild<QToolButton*>("sidebarToggle");

    bar.setEditorActive(true);
    bar.setNotebookName(QStringLiteral("Work"));
    bar.setMeta(QStringLiteral("Updated 5 min ago"));
    QVERIFY(chip->isEnabled());
    for (const char* name : {"copyButton", "historyButton", "moreButton"})
        QVERIFY2(bar.findChild<QToolButton*>(name)->isEnabled(), name);
    QCOMPARE(meta->text(), QStringLiteral("Updated 5 min ago"));

    // A read-only note or no note at all: the note's actions go, the chip keeps its text.
    bar.setEditorActive(false);
    // Going inactive must clear the text by itself; no setter for the label is called in between.
    QVERIFY(meta->text().isEmpty());
    QCOMPARE(chip->text(), QStringLiteral("Work"));
    QVERIFY(!chip->isEnabled());
    for (const char* name : {"copyButton", "historyButton", "moreButton"})
        QVERIFY2(!bar.findChild<QToolButton*>(name)->isEnabled(), name);

    // The sidebar toggle stays usable while inactive.
    QSignalSpy toggled(&bar, &NoteHeaderBar::focusToggleClicked);
    bar.show();
    QTest::mouseClick(toggle, Qt::LeftButton);
    QCOMPARE(toggled.count(), 1);

    bar.setFocusToggleVisible(false);
    QVERIFY(toggle->isHidden());
    bar.setFocusToggleVisible(true);
    QVERIFY(!toggle->isHidden());
}

// Two inputs are combined: the right to share alone decides whether the button is shown, while
// enabling it takes both the right and an active editor. The steps change one input at a time.
void TestNoteHeaderBar::shareButtonFollowsRightToShareAndActiveState()
{
    NoteHeaderBar bar;
    auto* share = bar.findChild<QToolButton*>("shareButton");

    bar.setCanShare(true);
    QVERIFY(!share->isHidden());
    QVERIFY(!share->isEnabled());

    bar.setEditorActive(true);
    QVERIFY(share->isEnabled());

    bar.setCanShare(false);
    QVERIFY(share->isHidden());
    QVERIFY(!share->isEnabled());

    // Going inactive and active again does not bring back a button the user may not use.
    bar.setEditorActive(false);
    bar.setEditorActive(true);
    QVERIFY(share->isHidden());

    // The editor is still active from the earlier call, so granting the right must enable the
    // button without another setEditorActive().
    bar.setCanShare(true);
    QVERIFY(share->isEnabled());
    bar.setEditorActive(false);
    QVERIFY(!share->isHidden());
    QVERIFY(!share->isEnabled());
}

void TestNoteHeaderBar::notebookName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    // A null name shows "No notebook", which differs from the "Unorganized" of a bar whose name
    // was never set.
    QTest::newRow("no notebook") << QString() << QStringLiteral("No notebook");
    QTest::newRow("named") << QStringLiteral("Recipes") << QStringLiteral("Recipes");
}

void TestNoteHeaderBar::notebookName()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);

    NoteHeaderBar bar;
    bar.setNotebookName(name);
    QCOMPARE(bar.findChild<QPushButton*>("notebookChip")->text(), shown);
}

void TestNoteHeaderBar::longNotebookNameIsShortened()
{
    NoteHeaderBar bar;
    auto* chip = bar.findChild<QPushButton*>("notebookChip");
    bar.setNotebookName(QStringLiteral("Short"));
    // Serves as a baseline: padding and icon are part of both size hints, so comparing widths
    // keeps the limit independent of them.
    const int shortWidth = chip->sizeHint().width();
    const QString name =
        QStringLiteral("Household paperwork and receipts for every appliance we own, 2019 to 2026");
    bar.setNotebookName(name);
    const QString shown = chip->text();
    // 0x2026 is the code point of the ellipsis character, unrelated to the year in the name. With
    // the start and end checks below, it proves that the cut is made in the middle.
    QVERIFY(shown.contains(QChar(0x2026)));
    QVERIFY(shown.startsWith(QStringLiteral("House")));
    QVERIFY(shown.endsWith(QStringLiteral("2026")));
    QVERIFY2(chip->sizeHint().width() <= shortWidth + 180,
             qPrintable(QString::number(chip->sizeHint().width())));
}

// Relies on the light palette, where text is darker than its background; with light text on dark,
// the darkest pixel would belong to the background.
void TestNoteHeaderBar::disabledChipLooksDisabled()
{
    NoteHeaderBar bar;
    bar.resize(600, 40);
    bar.setNotebookName(QStringLiteral("Recipes"));
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    auto* chip = bar.findChild<QPushButton*>("notebookChip");
    bar.setEditorActive(true);
    const QImage enabled = chip->grab().toImage();
    bar.setEditorActive(false);
    const QImage disabled = chip->grab().toImage();
    QCOMPARE(disabled.size(), enabled.size());
    // The darkest ink of the text is fainter once the chip cannot be used.
    auto darkest = [](const QImage& image) {
        int least = 255;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                least = std::min(least, qGray(image.pixel(x, y)));
        return least;
    };
    // Full ink in the light chip colour #2B3138 has a grey value of 48, so if the enabled text
    // reaches it, the disabled text must stay above 88.
    QVERIFY2(darkest(disabled) > darkest(enabled) + 40,
             qPrintable(QStringLiteral("%1 vs %2").arg(darkest(disabled)).arg(darkest(enabled))));
}

// The time is set 59.7 s back, 300 ms short of a full minute, so the label first reads "just now"
// and has to change on a later tick of the clock.
void TestNoteHeaderBar::updatedAtFollowsTheClock()
{
    NoteHeaderBar bar;
    bar.setEditorActive(true);
    auto* meta = bar.findChild<QLabel*>("metaLabel");
    auto* clock = bar.findChild<QTimer*>("metaClock");
    QVERIFY(clock);
    QCOMPARE(clock->interval(), 30000);
    // A minute old in a moment: the label must say so without a reload.
    bar.setUpdatedAt(QDateTime::currentDateTimeUtc().addMSecs(-59700));
    QCOMPARE(meta->text(), QStringLiteral("Updated just now"));
    QVERIFY(clock->isActive());
    // Shortens the 30 s tick so the wait below, which keeps the event loop running, sees the
    // change soon after the minute is reached.
    clock->setInterval(20);
    QTRY_COMPARE_WITH_TIMEOUT(meta->text(), QStringLiteral("Updated 1 min ago"), 5000);

    // A fixed text and an inactive bar stop the clock.
    bar.setMeta(QStringLiteral("fixed"));
    // A clock left running would overwrite the fixed text on its next tick.
    QVERIFY(!clock->isActive());
    // Setting a time runs the clock again. Otherwise the fixed text would already have stopped it,
    // and the check after going inactive would prove nothing.
    bar.setUpdatedAt(QDateTime::currentDateTimeUtc());
    bar.setEditorActive(false);
    QVERIFY(!clock->isActive());
    QCOMPARE(meta->text(), QString());
}

// Each row fills either the button or the entry, and the test branches on which one is empty. The
// signal is the bare method name, without its argument list.
void TestNoteHeaderBar::controlsEmitOnlyTheirSignal_data()
{
    QTest::addColumn<QString>("button"); // object name of a button, or empty for a menu entry
    QTest::addColumn<QString>("entry");  // text of a menu entry
    QTest::addColumn<QString>("signal");

    QTest::newRow("sidebar toggle") << "sidebarToggle" << QString() << "focusToggleClicked";
    QTest::newRow("notebook chip") << "notebookChip" << QString() << "notebookChipClicked";
    QTest::newRow("share") << "shareButton" << QString() << "shareRequested";
    QTest::newRow("history") << "historyButton" << QString() << "historyRequested";
    QTest::newRow("copy plain") << QString() << "Copy as Plain Text"
                                << "copyAsPlainTextRequested";
    QTest::newRow("copy markdown") << QString() << "Copy as Markdown"
                                   << "copyAsMarkdownRequested";
    QTest::newRow("copy html") << QString() << "Copy as HTML"
                               << "copyAsHtmlRequested";
    QTest::newRow("include in to-dos") << QString() << "Include in To-Dos"
                                       << "includeInTodosToggled";
    QTest::newRow("move") << QString() << "Move to Notebook…"
                          << "moveToNotebookRequested";
    QTest::newRow("export") << QString() << "Export…"
                            << "exportRequested";
    QTest::newRow("print") << QString() << "Print…"
                           << "printRequested";
    QTest::newRow("trash") << QString() << "Move to Trash"
                           << "deleteRequested";
}

void TestNoteHeaderBar::controlsEmitOnlyTheirSignal()
{
    QFETCH(QString, button);
    QFETCH(QString, entry);
    QFETCH(QString, signal);

    NoteHeaderBar bar;
    // Without both the right to share and an active editor, the share button would be hidden or
    // disabled and its click would do nothing.
    bar.setCanShare(true);
    bar.setEditorActive(true);
    bar.show();
    // Created after the setup, so only what the click or action causes is recorded.
    AllSignals spies(&bar);

    if (!button.isEmpty()) {
        auto* widget = bar.findChild<QAbstractButton*>(button);
        QVERIFY(widget);
        QTest::mouseClick(widget, Qt::LeftButton);
    } else {
        QAction* action = menuAction(bar, entry);
        QVERIFY(action);
        // Triggers the action directly, so the menu need not be opened.
        action->trigger();
    }
    // Comparing the whole list catches a missing signal, an extra one and a repeated one: two
    // emissions of shareRequested would give two entries.
    QCOMPARE(spies.fired(), QStringList{signal});

    // The to-do entry reports the new check: it starts checked, so one toggle turns it off.
    if (signal == QLatin1String("includeInTodosToggled"))
        QCOMPARE(spies.argumentsOf("includeInTodosToggled"), QList<QVariant>{false});
}

void TestNoteHeaderBar::settersEmitNothing()
{
    NoteHeaderBar bar;
    AllSignals spies(&bar);

    bar.setEditorActive(true);
    bar.setNotebookName(QStringLiteral("Work"));
    bar.setNotebookChipTooltip(QStringLiteral("Open in the main window"));
    bar.setMeta(QStringLiteral("Updated just now"));
    bar.setFocusMode(true);
    bar.setCanShare(true);
    bar.setIsShared(true);
    // A checkable action emits toggled() for a change made in code too, but triggered() only when
    // activated. This call would reveal a bar that passes every toggle on as its own signal.
    bar.setIncludeInTodosChecked(false);
    bar.setFocusToggleVisible(false);
    bar.setEditorActive(false);

    QCOMPARE(spies.fired(), QStringList());
    // The entry starts checked, so this shows that the silent setter really took effect.
    QVERIFY(!menuAction(bar, QStringLiteral("Include in To-Dos"))->isChecked());
    QCOMPARE(bar.findChild<QPushButton*>("notebookChip")->toolTip(),
             QStringLiteral("Open in the main window"));
}

// An icon's cache key changes when the button is given a newly drawn icon. An equal key therefore
// shows that the old icon was kept, which a comparison of pixels could not tell.
void TestNoteHeaderBar::sharedStateRepaintsOnlyOnChange()
{
    NoteHeaderBar bar;
    auto* share = bar.findChild<QToolButton*>("shareButton");
    const qint64 plainKey = share->icon().cacheKey();

    bar.setIsShared(false);
    QCOMPARE(share->icon().cacheKey(), plainKey);
    QCOMPARE(share->toolTip(), QStringLiteral("Share note"));

    bar.setIsShared(true);
    const qint64 sharedKey = share->icon().cacheKey();
    QVERIFY(sharedKey != plainKey);
    QCOMPARE(share->toolTip(), QStringLiteral("Manage sharing"));
    QVERIFY(sameColour(inkColour(iconImage(share)), kHighlight));

    bar.setIsShared(true);
    QCOMPARE(share->icon().cacheKey(), sharedKey);

    bar.setIsShared(false);
    QCOMPARE(share->toolTip(), QStringLiteral("Share note"));
    QVERIFY(sameColour(inkColour(iconImage(share)), kLightText));
}

void TestNoteHeaderBar::focusModeTurnsTheChevron()
{
    NoteHeaderBar bar;
    auto* toggle = bar.findChild<QToolButton*>("sidebarToggle");
    // The chevron's tip lies on the middle row at grid column 9 (pointing left) or
    // 15 (pointing right); at 18 px drawn twice as large those are pixels 13.5 and 22.5.
    const int middleRow = 18;
    const double leftTip = inkColumn(iconImage(toggle), middleRow);
    // Both figures follow from 1.5 pixels per grid unit: 9 x 1.5 = 13.5 and 15 x 1.5 = 22.5. The
    // two accepted ranges do not overlap, so a chevron pointing the wrong way fails.
    QVERIFY2(leftTip >= 12 && leftTip <= 16, qPrintable(QString::number(leftTip)));

    bar.setFocusMode(true);
    const double rightTip = inkColumn(iconImage(toggle), middleRow);
    QVERIFY2(rightTip >= 20 && rightTip <= 24, qPrintable(QString::number(rightTip)));
    QCOMPARE(toggle->toolTip(), QStringLiteral("Toggle sidebars (Ctrl+\\)"));

    bar.setFocusMode(false);
    QCOMPARE(inkColumn(iconImage(toggle), middleRow), leftTip);
}

// The chip's colours are not among the three roles set in the palettes, so these rows check that
// the bar picks the matching light or dark set.
void TestNoteHeaderBar::paletteDecidesColours_data()
{
    QTest::addColumn<QPalette>("palette");
    QTest::addColumn<QColor>("iconInk");
    QTest::addColumn<QString>("chipBackground");
    QTest::addColumn<QString>("chipHover");
    QTest::addColumn<QColor>("chipText");

    QTest::newRow("light") << lightPalette() << kLightText << "#EFF1F4"
                           << "#E4E7EC" << QColor("#2B3138");
    QTest::newRow("dark") << darkPalette() << kDarkText << "#2A2D31"
                          << "#34383D" << QColor("#D7DBE0");
}

void TestNoteHeaderBar::paletteDecidesColours()
{
    QFETCH(QPalette, palette);
    QFETCH(QColor, iconInk);
    QFETCH(QString, chipBackground);
    QFETCH(QString, chipHover);
    QFETCH(QColor, chipText);

    QApplication::setPalette(palette);
    NoteHeaderBar bar;

    for (const char* name : {"sidebarToggle", "copyButton", "shareButton", "historyButton", "moreButton"}) {
        auto* button = bar.findChild<QToolButton*>(name);
        const QImage image = iconImage(button);
        // 18 logical pixels at a ratio of 2; the chip's folder icon below is 14, hence 28.
        QCOMPARE(image.size(), QSize(36, 36));
        QVERIFY2(sameColour(inkColour(image), iconInk), name);
    }

    auto* chip = bar.findChild<QPushButton*>("notebookChip");
    const QString sheet = chip->styleSheet();
    QVERIFY(sheet.contains(QStringLiteral("background-color: %1;").arg(chipBackground)));
    QVERIFY(sheet.contains(QStringLiteral(":hover { background-color: %1; }").arg(chipHover)));
    // QColor::name() returns lower-case digits while the sheet uses upper case, so "#2b3138" has
    // to become "#2B3138" to be found.
    QVERIFY(sheet.contains(QStringLiteral("color: %1;").arg(chipText.name(QColor::HexRgb).toUpper())));
    const QImage folder = iconImage(chip);
    QCOMPARE(folder.size(), QSize(28, 28));
    QVERIFY(sameColour(inkColour(folder), chipText));

    // Colours chosen at construction stay when the palette changes afterwards.
    QApplication::setPalette(palette == lightPalette() ? darkPalette() : lightPalette());
    QCOMPARE(chip->styleSheet(), sheet);
}

// Supplies a main() that creates the application object the widgets need. The moc output is
// included after it because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(TestNoteHeaderBar)
#include "tst_noteheaderbar.moc"
