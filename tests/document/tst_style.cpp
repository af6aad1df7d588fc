/*
 * Tests the shared look of the program: font sizes and roles, dark palette detection, stylesheets
 * and embedded resources. Sizes come from two global inputs, the stored system font and the user's
 * scale, so init fixes them at 10 points and 100 percent before each row, and cleanup restores the
 * saved font and palette. Expected numbers therefore do not depend on the desktop the tests run
 * on.
 */
#include "document/Style.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QtTest>

#include <memory>

// The embedded fonts live in a static library; the program's start-up references
// them the same way.
static void initResources()
{
    // A linker drops objects of a static library that nothing refers to, and this call is the
    // reference that keeps the data. The macro declares a function outside any namespace, so it
    // has to stay in a free function like this one.
    Q_INIT_RESOURCE(resources);
}

class TestStyle : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sizesFollowSystemFontAndScale_data();
    void sizesFollowSystemFontAndScale();
    void scaleIsClamped_data();
    void scaleIsClamped();
    void roleFonts_data();
    void roleFonts();
    void applyRoleTagsWidget();
    void rebindAllRefontsOnlyRoleWidgets();
    void isDark_data();
    void isDark();
    void stylesheetsCarryTheirColours();
    void embeddedResourcesLoad();

private:
    // Starts from the saved original font and not from the current one, so repeated calls never
    // build on each other.
    void setSystemFontPoints(int points);

    TestDataDir m_data;
    QFont m_originalSystemFont;
    QPalette m_originalPalette;
};

void TestStyle::initTestCase()
{
    // Has to come before embeddedResourcesLoad, which opens paths under ":/" that exist only once
    // the resources are registered.
    initResources();
    QVERIFY(m_data.isValid());
    // Copied by value. The function gives access to the stored font itself, which the tests
    // overwrite, so a reference kept here would lose the original.
    m_originalSystemFont = Style::Font::systemDefaultFontRef();
    m_originalPalette = QGuiApplication::palette();
}

void TestStyle::init()
{
    setSystemFontPoints(10);
    Style::Font::setUserFontScalePercent(100);
}

void TestStyle::cleanup()
{
    Style::Font::systemDefaultFontRef() = m_originalSystemFont;
    Style::Font::setUserFontScalePercent(100);
    QApplication::setPalette(m_originalPalette);
}

void TestStyle::setSystemFontPoints(int points)
{
    QFont font = m_originalSystemFont;
    font.setPointSize(points);
    Style::Font::systemDefaultFontRef() = font;
}

// The base is the system size times the scale, cut to a whole number, and the other sizes are
// fixed steps from it: caption 1 below, subhead 1 above, title 4, headline 8 and display 14 above.
// For 9 points at 70 percent, 6.3 becomes 6, so title is 10 and display 20, while caption would be
// 5 and is held at 7.
void TestStyle::sizesFollowSystemFontAndScale_data()
{
    QTest::addColumn<int>("systemPoints"); // 0 = a font set in pixels
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("caption");
    QTest::addColumn<int>("subhead");
    QTest::addColumn<int>("title");
    QTest::addColumn<int>("headline");
    QTest::addColumn<int>("display");

    QTest::newRow("10pt at 100") << 10 << 100 << 10 << 9 << 11 << 14 << 18 << 24;
    QTest::newRow("9pt at 70 truncates, caption floor") << 9 << 70 << 6 << 7 << 7 << 10 << 14 << 20;
    QTest::newRow("10pt at 160") << 10 << 160 << 16 << 15 << 17 << 20 << 24 << 30;
    QTest::newRow("pixel font counts as 10pt") << 0 << 100 << 10 << 9 << 11 << 14 << 18 << 24;
    QTest::newRow("pixel font at 130") << 0 << 130 << 13 << 12 << 14 << 17 << 21 << 27;
}

void TestStyle::sizesFollowSystemFontAndScale()
{
    QFETCH(int, systemPoints);
    QFETCH(int, scale);
    if (systemPoints > 0) {
        setSystemFontPoints(systemPoints);
    } else {
        QFont font = m_originalSystemFont;
        // A font set in pixels reports a point size of -1. The rows expect 10 points to be used in
        // its place, so the 15 here must not influence any result.
        font.setPixelSize(15);
        Style::Font::systemDefaultFontRef() = font;
    }
    Style::Font::setUserFontScalePercent(scale);

    // QTEST compares with the named column of the current row, so the expected sizes need no
    // fetching.
    QTEST(Style::Font::baseSize(), "base");
    QCOMPARE(Style::Font::SizeBody(), Style::Font::baseSize());
    QTEST(Style::Font::SizeCaption(), "caption");
    QTEST(Style::Font::SizeSubhead(), "subhead");
    QTEST(Style::Font::SizeTitle(), "title");
    QTEST(Style::Font::SizeHeadline(), "headline");
    QTEST(Style::Font::SizeDisplay(), "display");
    // The role fonts carry the sizes, not just the helpers.
    QTEST(Style::Font::display().pointSize(), "display");
    QTEST(Style::Font::caption().pointSize(), "caption");
}

void TestStyle::scaleIsClamped_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("stored");
    QTest::newRow("zero") << 0 << 70;
    QTest::newRow("negative") << -20 << 70;
    QTest::newRow("lower bound") << 70 << 70;
    QTest::newRow("inside") << 115 << 115;
    QTest::newRow("upper bound") << 160 << 160;
    QTest::newRow("huge") << 1000 << 160;
}

void TestStyle::scaleIsClamped()
{
    QFETCH(int, requested);
    Style::Font::setUserFontScalePercent(requested);
    QTEST(Style::Font::userFontScalePercent(), "stored");
}

// The role travels as an int so that the last two rows can hold values outside the enum. Those
// must fall back to the body font and not fail. The monospace role has its own check in
// applyRoleTagsWidget, because the test below expects the system font's family.
void TestStyle::roleFonts_data()
{
    QTest::addColumn<int>("role");
    QTest::addColumn<int>("pointSize");
    QTest::addColumn<int>("weight"); // -1 = the system font's own

    QTest::newRow("body") << int(Style::Font::Body) << 10 << -1;
    QTest::newRow("bodyMedium") << int(Style::Font::BodyMedium) << 10 << 500;
    QTest::newRow("caption") << int(Style::Font::Caption) << 9 << -1;
    QTest::newRow("subhead") << int(Style::Font::Subhead) << 11 << 500;
    QTest::newRow("title") << int(Style::Font::Title) << 14 << 600;
    QTest::newRow("headline") << int(Style::Font::Headline) << 18 << 600;
    QTest::newRow("display") << int(Style::Font::Display) << 24 << 700;
    QTest::newRow("above range is body") << 8 << 10 << -1;
    QTest::newRow("negative is body") << -1 << 10 << -1;
}

void TestStyle::roleFonts()
{
    QFETCH(int, role);
    QFETCH(int, pointSize);
    QFETCH(int, weight);

    const QFont font = Style::Font::fontForRole(static_cast<Style::Font::Role>(role));
    const QFont system = Style::Font::systemDefaultFont();
    QCOMPARE(font.family(), system.family());
    QCOMPARE(font.pointSize(), pointSize);
    // Body and caption set no weight of their own, so they are compared with whatever weight the
    // system font has on this machine.
    QCOMPARE(int(font.weight()), weight < 0 ? int(system.weight()) : weight);
    QVERIFY(!font.italic());
}

void TestStyle::applyRoleTagsWidget()
{
    Style::Font::applyRole(nullptr, Style::Font::Role::Title); // must not crash

    QLabel label;
    Style::Font::applyRole(&label, Style::Font::Role::Title);
    // The role is stored on the widget as a property next to the font itself.
    // rebindAllRefontsOnlyRoleWidgets relies on such tags to tell which widgets follow the scale.
    QCOMPARE(label.property(Style::Font::roleProperty()).toInt(), int(Style::Font::Title));
    QCOMPARE(label.font().pointSize(), 14);
    QCOMPARE(int(label.font().weight()), 600);

    const QFont mono = Style::Font::fontForRole(Style::Font::Monospace);
    QCOMPARE(mono.family(), QStringLiteral("monospace"));
    QCOMPARE(mono.styleHint(), QFont::Monospace);
    QCOMPARE(mono.pointSize(), 10);
}

// Four labels cover a weight override, an italic override in both directions and a widget without
// a role. None has a parent or is shown, so rebindAll must reach widgets like that too.
void TestStyle::rebindAllRefontsOnlyRoleWidgets()
{
    auto heavyCaption = std::make_unique<QLabel>();
    Style::Font::applyRole(heavyCaption.get(), Style::Font::Caption);
    // Setting the property does not touch the font. The weight of 700 takes effect when rebindAll
    // builds the caption font again.
    heavyCaption->setProperty(Style::Font::weightProperty(), 700);

    auto upright = std::make_unique<QLabel>();
    Style::Font::applyRole(upright.get(), Style::Font::Body);
    // The override is present but false, which must keep the font upright. Its mere presence must
    // not count as italic.
    upright->setProperty(Style::Font::italicProperty(), false);

    auto slanted = std::make_unique<QLabel>();
    Style::Font::applyRole(slanted.get(), Style::Font::Subhead);
    slanted->setProperty(Style::Font::italicProperty(), true);

    auto plain = std::make_unique<QLabel>();
    QFont explicitFont = plain->font();
    explicitFont.setPointSize(31);
    plain->setFont(explicitFont);

    Style::Font::setUserFontScalePercent(150); // base 15
    // Has to follow the scale change, because the new sizes are computed from it. With a base of
    // 15, caption becomes 14, body 15 and subhead 16.
    Style::Font::rebindAll();

    QCOMPARE(heavyCaption->font().pointSize(), 14);
    QCOMPARE(int(heavyCaption->font().weight()), 700);
    QCOMPARE(upright->font().pointSize(), 15);
    QVERIFY(!upright->font().italic());
    QCOMPARE(slanted->font().pointSize(), 16);
    QVERIFY(slanted->font().italic());
    // A font chosen by hand on a widget without a role survives the rebind at its 31 points.
    QCOMPARE(plain->font().pointSize(), 31);
}

// The limit is inclusive: a window of #1E1E1E is dark, and one step more in each channel is not.
void TestStyle::isDark_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark background exactly") << "#1E1E1E" << true;
    QTest::newRow("one step lighter") << "#1F1F1F" << false;
    QTest::newRow("black") << "#000000" << true;
    QTest::newRow("light background") << Style::Color::LightBg << false;
}

void TestStyle::isDark()
{
    QFETCH(QString, window);
    // Works on a copy of the current palette, so the window colour is the one role that differs.
    // cleanup puts the original back.
    QPalette palette = QGuiApplication::palette();
    palette.setColor(QPalette::Window, QColor(window));
    QApplication::setPalette(palette);
    QTEST(Style::Color::isDark(), "dark");
}

void TestStyle::stylesheetsCarryTheirColours()
{
    const QString status = Style::statusBarStylesheet();
    // The prefix is compared exactly, double spaces included, so a change of layout in the
    // stylesheet fails here too. The 9pt equals the caption size at the 10 points and 100 percent
    // set by init.
    QVERIFY(status.startsWith(QStringLiteral("QStatusBar {  font-size: 9pt;  color: #78909C;}")));
    // A percent sign left in the text would mean a placeholder such as %1 that was never filled
    // in.
    QVERIFY(!status.contains(QLatin1Char('%')));

    const QString button = Style::primaryButtonStylesheet();
    QVERIFY(button.startsWith(QStringLiteral("QPushButton {  background-color: #1565C0;")));
    QVERIFY(!button.contains(QLatin1Char('%')));
}

void TestStyle::embeddedResourcesLoad()
{
    // Paths are kept as plain C strings because they also serve as failure messages, which
    // QVERIFY2 takes in that form.
    const struct {
        const char* path;
        const char* family;
    } fonts[] = {
        {":/fonts/IBMPlexSans.ttf", "IBM Plex Sans"},
        {":/fonts/IBMPlexSans-Italic.ttf", "IBM Plex Sans"},
        {":/fonts/IBMPlexMono-Medium.ttf", "IBM Plex Mono"},
        {":/fonts/MaterialIcons-Regular.otf", "Material Icons"},
    };
    for (const auto& font : fonts) {
        const QString path = QString::fromLatin1(font.path);
        QVERIFY2(QFile::exists(path), font.path);
        // Returns -1 when the data is not a usable font, so a file that exists but is damaged is
        // caught as well. The family name is then read from the font itself, which reveals a file
        // stored under the wrong path.
        const int id = QFontDatabase::addApplicationFont(path);
        QVERIFY2(id >= 0, font.path);
        QVERIFY2(QFontDatabase::applicationFontFamilies(id).contains(QLatin1String(font.family)), font.path);
    }

    const QImage icon(QStringLiteral(":/icons/app-icon.png"));
    // An image that is missing or cannot be decoded is null and has size 0 by 0, so this check
    // covers loading too.
    QCOMPARE(icon.size(), QSize(256, 256));
    QVERIFY(icon.hasAlphaChannel());
}

QTEST_MAIN(TestStyle)
#include "tst_style.moc"
