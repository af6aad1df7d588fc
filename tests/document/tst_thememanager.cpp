/*
 * Checks how a theme and a font scale are applied to the running application, stored as
 * preferences and announced by signals. The tests build their own ThemeManager over one shared
 * PreferencesRepository, then read the results back from the application's palette and font, from
 * Style and from the stored values. Palette, font and scale are global to the process, so what one
 * test sets is still there for the next. Only the two preferences and the scale are reset between
 * tests; a test that depends on a theme applies it itself. The platform palette must be set before
 * the first manager is built.
 */
#include "core/Database.h"
#include "core/PreferencesRepository.h"
#include "document/Style.h"
#include "document/ThemeManager.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

class TestThemeManager : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before all tests, and init() and cleanup() around every test function
    // and every data row.
    void initTestCase();
    void init();
    void cleanup();

    void names_data();
    void names();
    void palettes_data();
    void palettes();
    void systemFollowsPlatformCapturedAtStart();
    void reapplyingEmitsEachTimeButStoresOnce();
    void storesThemeName();
    void fontScaleIsClampedStoredAndEmitted_data();
    void fontScaleIsClampedStoredAndEmitted();
    void fontScaleReinstallsFontAndRefontsRoleWidgets();
    void storedScaleIsTakenAtConstruction_data();
    void storedScaleIsTakenAtConstruction();
    void worksWithoutRepository();

private:
    QStringList changedKeys(const QSignalSpy& spy) const;

    // Members are destroyed in reverse order: the repository goes first, as it was given a bare
    // pointer to the database, then the database, and last the folder that holds its file.
    TestDataDir m_data;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<PreferencesRepository> m_prefs;
};

void TestThemeManager::initTestCase()
{
    QVERIFY(m_data.isValid());
    // Stand in for a platform running a dark scheme: the manager must judge the
    // palette it finds before it installs its own.
    QPalette platform = QGuiApplication::palette();
    // Light text on a dark window is what makes this palette count as dark; the System theme is
    // expected to resolve to dark throughout the tests because of it.
    platform.setColor(QPalette::Window, QColor("#2D2D30"));
    platform.setColor(QPalette::WindowText, QColor("#F0F0F0"));
    QApplication::setPalette(platform);

    m_db = std::make_unique<Database>();
    QVERIFY(m_db->open(m_data.filePath(QStringLiteral("theme.db"))));
    QVERIFY(m_db->runMigrations());
    m_prefs = std::make_unique<PreferencesRepository>(m_db.get());
    ThemeManager first(m_prefs.get()); // takes the platform's facts now
}

void TestThemeManager::init()
{
    // With no stored values, a manager starts at 100 percent and the first applied theme is a real
    // change of the preference, which the signal counts rely on.
    m_prefs->remove(QStringLiteral("theme_mode"));
    m_prefs->remove(QStringLiteral("fontScale"));
    Style::Font::setUserFontScalePercent(100);
}

void TestThemeManager::cleanup()
{
    // The scale lives in Style and not in the manager, so it outlasts the test; cleanup() also
    // runs after a failed one.
    Style::Font::setUserFontScalePercent(100);
}

QStringList TestThemeManager::changedKeys(const QSignalSpy& spy) const
{
    QStringList keys;
    // A QSignalSpy is a list with one entry per emission, each holding that signal's arguments;
    // the first argument of changed is the key.
    for (const QList<QVariant>& args : spy)
        keys << args.at(0).toString();
    return keys;
}

void TestThemeManager::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("theme");
    QTest::newRow("light") << "light" << int(ThemeManager::Light);
    QTest::newRow("dark") << "dark" << int(ThemeManager::Dark);
    QTest::newRow("system") << "system" << int(ThemeManager::System);
    // Names match exactly. A wrong case, an empty name or a stray blank falls back to System
    // rather than failing.
    QTest::newRow("capitalised is not dark") << "Dark" << int(ThemeManager::System);
    QTest::newRow("empty") << "" << int(ThemeManager::System);
    QTest::newRow("padded") << " light" << int(ThemeManager::System);
}

void TestThemeManager::names()
{
    QFETCH(QString, name);
    QFETCH(int, theme);
    QCOMPARE(int(ThemeManager::themeFromName(name)), theme);
    // For the fallback rows this does not lead back to the input: "Dark" parses as System, whose
    // name is "system", and that parses as System again.
    const QString canonical = ThemeManager::themeName(static_cast<ThemeManager::Theme>(theme));
    QCOMPARE(int(ThemeManager::themeFromName(canonical)), theme);
    // 7 lies outside the enum, which must still yield a usable name.
    QCOMPARE(ThemeManager::themeName(static_cast<ThemeManager::Theme>(7)), QStringLiteral("system"));
}

void TestThemeManager::palettes_data()
{
    QTest::addColumn<int>("theme");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("colour");

    const int active = QPalette::Active;
    const int disabled = QPalette::Disabled;
    const int light = ThemeManager::Light;
    const int dark = ThemeManager::Dark;
    QTest::newRow("light window") << light << active << int(QPalette::Window) << "#FAFAFA";
    QTest::newRow("light base") << light << active << int(QPalette::Base) << "#FFFFFF";
    QTest::newRow("light alternate") << light << active << int(QPalette::AlternateBase) << "#F5F7FA";
    QTest::newRow("light text") << light << active << int(QPalette::Text) << "#212121";
    QTest::newRow("light highlight") << light << active << int(QPalette::Highlight) << "#1565C0";
    QTest::newRow("light placeholder") << light << active << int(QPalette::PlaceholderText) << "#78909C";
    // Dark is here the palette role used for shading, not the theme; the "dark light role" row
    // below is the same the other way round.
    QTest::newRow("light dark role") << light << active << int(QPalette::Dark) << "#B0BEC5";
    QTest::newRow("light disabled text") << light << disabled << int(QPalette::Text) << "#9E9E9E";
    QTest::newRow("light disabled button") << light << disabled << int(QPalette::ButtonText) << "#9E9E9E";
    // The disabled group changes the text colours but keeps the active background, so this is the
    // same white as in the "light base" row.
    QTest::newRow("light disabled keeps base") << light << disabled << int(QPalette::Base) << "#FFFFFF";
    QTest::newRow("dark window") << dark << active << int(QPalette::Window) << "#1E1E1E";
    QTest::newRow("dark base") << dark << active << int(QPalette::Base) << "#252525";
    QTest::newRow("dark button") << dark << active << int(QPalette::Button) << "#252525";
    QTest::newRow("dark highlight") << dark << active << int(QPalette::Highlight) << "#42A5F5";
    QTest::newRow("dark highlighted text") << dark << active << int(QPalette::HighlightedText) << "#1E1E1E";
    QTest::newRow("dark light role") << dark << active << int(QPalette::Light) << "#3A3A3A";
    QTest::newRow("dark inactive text")
        << dark << int(QPalette::Inactive) << int(QPalette::Text) << "#E0E0E0";
    QTest::newRow("dark disabled window text") << dark << disabled << int(QPalette::WindowText) << "#555555";
}

void TestThemeManager::palettes()
{
    QFETCH(int, theme);
    QFETCH(int, group);
    QFETCH(int, role);
    QFETCH(QString, colour);

    ThemeManager manager(m_prefs.get());
    manager.applyTheme(static_cast<ThemeManager::Theme>(theme));
    const QPalette palette = QGuiApplication::palette();
    // QColor::name() gives lower-case hex digits, while the table has them in upper case.
    QCOMPARE(palette.color(QPalette::ColorGroup(group), QPalette::ColorRole(role)).name().toUpper(), colour);
    QCOMPARE(Style::Color::isDark(), theme == ThemeManager::Dark);
}

void TestThemeManager::systemFollowsPlatformCapturedAtStart()
{
    ThemeManager manager(m_prefs.get());
    manager.applyTheme(ThemeManager::System);
    QVERIFY(Style::Color::isDark());
    QCOMPARE(manager.currentThemeName(), QStringLiteral("system"));

    // Our own light palette is now installed; the platform is still dark.
    manager.applyTheme(ThemeManager::Light);
    QVERIFY(!Style::Color::isDark());
    manager.applyTheme(QStringLiteral("system"));
    QVERIFY(Style::Color::isDark());
    QCOMPARE(QGuiApplication::palette().color(QPalette::Window).name().toUpper(), QStringLiteral("#1E1E1E"));
    // The choice is stored, not what it resolved to; "dark" here would stop following the
    // platform.
    QCOMPARE(m_prefs->get(QStringLiteral("theme_mode")).value_or(QString()), QStringLiteral("system"));
}

void TestThemeManager::reapplyingEmitsEachTimeButStoresOnce()
{
    ThemeManager manager(m_prefs.get());
    QSignalSpy themeSpy(&manager, &ThemeManager::themeChanged);
    QSignalSpy prefSpy(m_prefs.get(), &PreferencesRepository::changed);

    manager.applyTheme(ThemeManager::Light);
    manager.applyTheme(ThemeManager::Light);

    // Each call announces the theme, even when nothing changed, but the preference changes only
    // with the first one. The spy compares the whole key list, so a write to another key would
    // show too.
    QCOMPARE(themeSpy.count(), 2);
    QCOMPARE(themeSpy.at(1).at(0).value<ThemeManager::Theme>(), ThemeManager::Light);
    QCOMPARE(changedKeys(prefSpy), QStringList{QStringLiteral("theme_mode")});
}

void TestThemeManager::storesThemeName()
{
    ThemeManager manager(m_prefs.get());
    manager.applyTheme(QStringLiteral("dark"));
    QCOMPARE(m_prefs->get(QStringLiteral("theme_mode")).value_or(QString()), QStringLiteral("dark"));
    QCOMPARE(manager.currentThemeName(), QStringLiteral("dark"));
    // An unknown name is turned into a theme before it is stored, so the preference ends up as
    // "system" and "bogus" never reaches it.
    manager.applyTheme(QStringLiteral("bogus"));
    QCOMPARE(m_prefs->get(QStringLiteral("theme_mode")).value_or(QString()), QStringLiteral("system"));
}

void TestThemeManager::fontScaleIsClampedStoredAndEmitted_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("applied");
    // The scale is held between 70 and 160 percent: 50 is raised to 70, 200 is lowered to 160, and
    // 130 passes unchanged.
    QTest::newRow("below range") << 50 << 70;
    QTest::newRow("above range") << 200 << 160;
    QTest::newRow("inside") << 130 << 130;
    QTest::newRow("unchanged") << 100 << 100;
}

void TestThemeManager::fontScaleIsClampedStoredAndEmitted()
{
    QFETCH(int, requested);
    QFETCH(int, applied);

    ThemeManager manager(m_prefs.get());
    manager.applyTheme(ThemeManager::Dark);
    QStringList order;
    // Connected only after the Dark theme is in place, so the list holds just the signals that the
    // scale change causes.
    connect(&manager, &ThemeManager::themeChanged, this, [&order] { order << QStringLiteral("theme"); });
    connect(&manager, &ThemeManager::fontScaleChanged, this, [&order] { order << QStringLiteral("scale"); });
    QSignalSpy scaleSpy(&manager, &ThemeManager::fontScaleChanged);

    manager.applyFontScalePercent(requested);

    QCOMPARE(scaleSpy.count(), 1);
    QCOMPARE(scaleSpy.at(0).at(0).toInt(), applied);
    QCOMPARE(manager.currentFontScalePercent(), applied);
    // The clamped value is stored, not the requested one: a request for 200 leaves "160".
    QCOMPARE(m_prefs->get(QStringLiteral("fontScale")).value_or(QString()), QString::number(applied));
    // Even an unchanged scale re-installs the current theme before announcing itself.
    QCOMPARE(order, (QStringList{QStringLiteral("theme"), QStringLiteral("scale")}));
    QVERIFY(Style::Color::isDark());
}

void TestThemeManager::fontScaleReinstallsFontAndRefontsRoleWidgets()
{
    ThemeManager manager(m_prefs.get());
    manager.applyTheme(ThemeManager::Light);
    QLabel caption;
    // Giving the label a role is what lets the scale change find it and set its font again; the
    // test never touches its font after this.
    Style::Font::applyRole(&caption, Style::Font::Caption);

    manager.applyFontScalePercent(150);

    QCOMPARE(QApplication::font().pointSize(), Style::Font::body().pointSize());
    // Multiplying first matters in integer arithmetic: with a 9 point default, 9 * 150 / 100 gives
    // 13, while 150 / 100 taken first would be 1 and lose the scale.
    QCOMPARE(QApplication::font().pointSize(), Style::Font::systemDefaultPointSize() * 150 / 100);
    QCOMPARE(caption.font().pointSize(), Style::Font::SizeCaption());

    // Scale changes start from the platform's size, never from the last one.
    manager.applyFontScalePercent(100);
    // With the same 9 points, scaling from the last size would leave 13 here instead of 9.
    QCOMPARE(QApplication::font().pointSize(), Style::Font::systemDefaultPointSize());
}

void TestThemeManager::storedScaleIsTakenAtConstruction_data()
{
    QTest::addColumn<QString>("stored"); // empty = absent
    QTest::addColumn<int>("scale");
    QTest::newRow("stored 130") << "130" << 130;
    QTest::newRow("absent") << "" << 100;
    QTest::newRow("not a number") << "big" << 100;
    QTest::newRow("out of range") << "500" << 160;
}

void TestThemeManager::storedScaleIsTakenAtConstruction()
{
    QFETCH(QString, stored);
    // 85 matches no expected result, so a constructor that left the old scale in place would fail
    // every row, including the absent one.
    Style::Font::setUserFontScalePercent(85); // whatever was in effect before
    if (!stored.isEmpty())
        m_prefs->set(QStringLiteral("fontScale"), stored);

    // Created after the value is set, so the test's own write is not counted. For "500" this also
    // means that the clamped 160 is used without being written back.
    QSignalSpy prefSpy(m_prefs.get(), &PreferencesRepository::changed);
    ThemeManager manager(m_prefs.get());
    // QTEST compares with the named column of the current row, so the scale needs no QFETCH.
    QTEST(manager.currentFontScalePercent(), "scale");
    QCOMPARE(prefSpy.count(), 0); // taking the scale stores nothing
}

void TestThemeManager::worksWithoutRepository()
{
    ThemeManager manager(nullptr);
    QSignalSpy themeSpy(&manager, &ThemeManager::themeChanged);
    manager.applyTheme(ThemeManager::Dark);
    QVERIFY(Style::Color::isDark());
    manager.applyFontScalePercent(10);
    QCOMPARE(manager.currentFontScalePercent(), 70);
    // One signal comes from applying Dark, the other from the scale change, which installs the
    // theme again. The clamp of 10 to 70 works without a repository as well.
    QCOMPARE(themeSpy.count(), 2);
}

// A full QApplication is needed here for the label and for the application-wide palette and font.
QTEST_MAIN(TestThemeManager)
#include "tst_thememanager.moc"
