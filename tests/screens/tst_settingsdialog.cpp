/*
 * Exercises the preferences window with real clicks and key presses, then reads the result back
 * from its widgets, the stored preferences, the theme manager and the sync engine. For each test a
 * local sync server starts first, the services are pointed at it, and only then is the hub opened.
 * Stored values are usually arranged before the window is opened, because its controls take their
 * state from what they find at that moment. Setting a session token signs in and also starts a
 * sync run, so tests that depend on the engine's state wait for that run to complete. Widgets are
 * found by object name, so renaming one in the window breaks its test.
 */
#include "ScreenFixture.h"

#include "OmbrAccount/AccountScreen.h"
#include "OmbrAccount/Client.h"
#include "OmbrAccount/LoginDialog.h"
#include "core/Preferences.h"
#include "core/PreferencesRepository.h"
#include "document/ThemeManager.h"
#include "screens/SettingsDialog.h"
#include "server/SyncTestServer.h"
#include "sync/SyncEngine.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QtTest>

#include <memory>

// A slot ending in _data fills the table for the slot of the same name. Qt Test calls that slot
// once for each row, with init() and cleanup() around every call, so each row has its own server
// and window.
class TestSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void opensOnAppearanceAndSwitchesByClick();
    void cannotShrinkBelowItsMinimum();
    void chromeFollowsThePalette_data();
    void chromeFollowsThePalette();
    void themeComboShowsAndStoresTheChoice_data();
    void themeComboShowsAndStoresTheChoice();
    void fontSizeGoesToTheThemeManager_data();
    void fontSizeGoesToTheThemeManager();
    void checksStoreTheirKey_data();
    void checksStoreTheirKey();
    void intervalStaysInRangeAndStoresEachStep_data();
    void intervalStaysInRangeAndStoresEachStep();
    void signedOutPagesOfferOnlySignIn();
    void signingInAndOutWhileOpenUpdatesBothPages();
    void syncStatusFollowsTheEngine();
    void selectingAccountRereadsTheSignInState();
    void accountButtonsReachTheAccountLibrary();
    void twoWindowsEachShowWhatWasStoredWhenOpened();

private:
    std::unique_ptr<SettingsDialog> openDialog();
    // Searches the given window, or m_dialog when none is given, so one of the two must exist. The
    // result is null when no descendant has both the name and the type. T may be a base class:
    // child<QWidget>() finds a check box or a spin box alike.
    template <typename T> T* child(const char* name, SettingsDialog* dialog = nullptr) const
    {
        return (dialog ? dialog : m_dialog.get())->findChild<T*>(QLatin1String(name));
    }
    QListWidget* categoryList() const { return child<QListWidget>("categoryList"); }
    QStackedWidget* pages() const { return child<QStackedWidget>("pages"); }
    void clickCategory(int row);
    // Selects the category whose page holds the widget, as a user does before using it.
    void showPageOf(QWidget* widget);
    // Clicks a check box where its box and text are, however wide its row.
    static void clickCheck(QCheckBox* box);
    void signIn();
    bool signInAndSync();
    PreferencesRepository* preferences() const { return m_fx.hub->preferences(); }

    // Members are destroyed in reverse order, so even without cleanup() the window goes first,
    // then the hub fixture, then the server.
    std::unique_ptr<SyncTestServer> m_server;
    HubFixture m_fx;
    std::unique_ptr<SettingsDialog> m_dialog;
};

void TestSettingsDialog::init()
{
    // The hub's account client and sync engine reach this test's own server only.
    m_server = std::make_unique<SyncTestServer>();
    QVERIFY(m_server->start());
    // Keeps a proxy configured on the machine from catching the requests meant for the local
    // server.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    // The port is known only once the server has started, and the services are redirected before
    // open() creates anything that might use them.
    pointServicesAt(m_server->port());
    QVERIFY(m_fx.open());
}

void TestSettingsDialog::cleanup()
{
    // Taken down from the user inwards: the window holds a pointer to the hub, and the hub's
    // clients talk to the server.
    m_dialog.reset();
    m_fx.close();
    m_server.reset();
}

std::unique_ptr<SettingsDialog> TestSettingsDialog::openDialog()
{
    auto dialog = std::make_unique<SettingsDialog>(m_fx.hub.get(), nullptr);
    dialog->show();
    // Only warns, because QVERIFY returns without a value and cannot be used in a function that
    // returns one. A window that stays hidden shows up in the caller's later checks.
    if (!QTest::qWaitForWindowExposed(dialog.get()))
        qWarning("the preferences window was not exposed");
    return dialog;
}

void TestSettingsDialog::clickCategory(int row)
{
    QListWidget* list = categoryList();
    // An item view receives its mouse events on the viewport, and visualItemRect() is given in
    // viewport coordinates, so the click must go there and not to the list itself.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
}

void TestSettingsDialog::showPageOf(QWidget* widget)
{
    // Relies on pages and categories sharing one numbering: the page at index 3 belongs to the
    // category in row 3.
    for (int row = 0; row < pages()->count(); ++row)
        if (pages()->widget(row)->isAncestorOf(widget))
            clickCategory(row);
    // A failure here marks the test as failed but leaves only this helper; the caller still
    // carries on with its next line.
    QVERIFY(widget->isVisible());
}

void TestSettingsDialog::clickCheck(QCheckBox* box)
{
    // A check box in a layout can be much wider than its text, and a click at the widget's centre
    // could then land where it does not react. The style is asked for the area that does, which
    // depends on the text, so the text is set on the option by hand; initFrom() fills in only the
    // general widget state.
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    const QRect target = box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box);
    QTest::mouseClick(box, Qt::LeftButton, {}, target.center());
}

void TestSettingsDialog::signIn()
{
    // Skips the login dialog: the server issues a token and the client takes it as its session.
    m_fx.hub->ombrAccount()->setSession(m_server->issueToken());
}

// Signing in starts a run; true once it has finished well.
bool TestSettingsDialog::signInAndSync()
{
    // The spy has to exist before signIn(), since the run starts there.
    QSignalSpy completed(m_fx.hub->syncEngine(), &SyncEngine::syncCompleted);
    signIn();
    // wait() reports only a signal that arrives after it is called, so the second test covers a
    // run that had already completed by then.
    return completed.wait(15000) || !completed.isEmpty();
}

void TestSettingsDialog::opensOnAppearanceAndSwitchesByClick()
{
    m_dialog = openDialog();
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Preferences"));
    QCOMPARE(m_dialog->size(), QSize(780, 560));
    QVERIFY(!m_dialog->isModal());
    QListWidget* list = categoryList();
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names << list->item(i)->text();
    const QStringList expected = {QStringLiteral("Appearance"), QStringLiteral("Editor"),
                                  QStringLiteral("Window"), QStringLiteral("Sync"),
                                  QStringLiteral("Account")};
    QCOMPARE(names, expected);
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(pages()->count(), 5);
    QCOMPARE(pages()->currentIndex(), 0);
    QCOMPARE(list->focusPolicy(), Qt::NoFocus);

    // Starts away from row 0, which is already open, then jumps both ways and ends at the first
    // page, so every page is reached by a click that changes something.
    for (const int row : {4, 1, 3, 2, 0}) {
        clickCategory(row);
        QCOMPARE(list->currentRow(), row);
        QCOMPARE(pages()->currentIndex(), row);
        // Each page opens with its category's name as its title.
        auto* title = pages()->currentWidget()->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
        QVERIFY(title);
        QCOMPARE(title->text(), expected.at(row));
        QVERIFY(!list->hasFocus());
    }
}

void TestSettingsDialog::cannotShrinkBelowItsMinimum()
{
    m_dialog = openDialog();
    QCOMPARE(m_dialog->minimumSize(), QSize(720, 520));
    // Both sides are below the minimum, so the widget clamps the request in each direction.
    m_dialog->resize(300, 200);
    QCOMPARE(m_dialog->size(), QSize(720, 520));
}

void TestSettingsDialog::chromeFollowsThePalette_data()
{
    QTest::addColumn<QString>("openedIn");
    // Empty when the theme stays as it was on opening. The colour columns describe the palette in
    // effect at the end, so "light, then dark while open" expects the same values as "dark".
    QTest::addColumn<QString>("switchedTo");
    QTest::addColumn<QColor>("listBackground");
    QTest::addColumn<QColor>("selectedBackground");
    QTest::addColumn<QString>("itemText");
    QTest::addColumn<QColor>("disc");
    QTest::addColumn<QColor>("stroke");
    const QColor lightDisc("#DDE3EA"), lightStroke("#2B3138"), darkDisc("#2B3138"), darkStroke("#D7DBE0");
    QTest::newRow("light") << "light"
                           << "" << QColor("#F2F4F7") << QColor("#D9E1EA") << "#2B3138" << lightDisc
                           << lightStroke;
    QTest::newRow("dark") << "dark"
                          << "" << QColor("#1B1E22") << QColor("#30343A") << "#D7DBE0" << darkDisc
                          << darkStroke;
    QTest::newRow("light, then dark while open")
        << "light"
        << "dark" << QColor("#1B1E22") << QColor("#30343A") << "#D7DBE0" << darkDisc << darkStroke;
    QTest::newRow("dark, then light while open")
        << "dark"
        << "light" << QColor("#F2F4F7") << QColor("#D9E1EA") << "#2B3138" << lightDisc << lightStroke;
}

void TestSettingsDialog::chromeFollowsThePalette()
{
    QFETCH(QString, openedIn);
    QFETCH(QString, switchedTo);
    QFETCH(QColor, listBackground);
    QFETCH(QColor, selectedBackground);
    QFETCH(QString, itemText);
    QFETCH(QColor, disc);
    QFETCH(QColor, stroke);

    ThemeManager* theme = m_fx.hub->themeManager();
    // Applied before the window exists, so the rows without a switch test the colours picked on
    // opening, and the others test the update of a window already on screen.
    theme->applyTheme(openedIn);
    m_dialog = openDialog();
    if (!switchedTo.isEmpty())
        theme->applyTheme(switchedTo);

    QListWidget* list = categoryList();
    // Matches the style sheet's text literally, both spaces after the brace included, so even a
    // change of layout in that rule has to be repeated here.
    QVERIFY(list->styleSheet().contains(QStringLiteral("QListWidget::item {  color: %1;").arg(itemText)));
    const QImage shown = list->grab().toImage();
    // Below the last row, and inside the selected first row beside its icon.
    QCOMPARE(shown.pixelColor(list->width() / 2, list->height() - 4), listBackground);
    const QRect first = list->visualItemRect(list->item(0));
    // The item's rectangle is in viewport coordinates while the grabbed image shows the whole
    // list, frame included, hence the mapping. The image is measured in device pixels, so the next
    // line scales the point by the device pixel ratio.
    const QPoint besideIcon = list->viewport()->mapTo(list, QPoint(first.left() + 4, first.center().y()));
    QCOMPARE(shown.pixelColor(besideIcon * shown.devicePixelRatio()), selectedBackground);

    for (int row = 0; row < list->count(); ++row) {
        // Twenty logical pixels at a ratio of 2.0 give a 40 by 40 image, so the pixel positions
        // below run from 0 to 39.
        const QPixmap pixmap = list->item(row)->icon().pixmap(QSize(20, 20), 2.0);
        QCOMPARE(pixmap.size(), QSize(40, 40));
        QCOMPARE(pixmap.devicePixelRatio(), 2.0);
        const QImage icon = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        // The point (4, 4) lies about 22.6 pixels from the centre at (20, 20) and must be clear,
        // while (4, 20) lies 16 pixels from it and must be filled. Together they tell a disc from
        // a filled square.
        for (const QPoint corner : {QPoint(0, 0), QPoint(39, 0), QPoint(0, 39), QPoint(39, 39), QPoint(4, 4)})
            QCOMPARE(icon.pixelColor(corner).alpha(), 0);
        // Inside the disc, left of the drawing; the selected row shows the same colours.
        QCOMPARE(icon.pixelColor(4, 20), disc);
        QCOMPARE(
            list->item(row)->icon().pixmap(QSize(20, 20), 2.0, QIcon::Selected).toImage().pixelColor(4, 20),
            disc);
        // Smoothed edges blend the stroke with the disc, so the scan looks for at least one pixel
        // of the pure stroke colour and stops at the first.
        bool stroked = false;
        for (int y = 0; y < icon.height() && !stroked; ++y)
            for (int x = 0; x < icon.width() && !stroked; ++x)
                stroked = icon.pixelColor(x, y) == stroke;
        QVERIFY2(stroked, qPrintable(QStringLiteral("row %1 has no stroke").arg(row)));
    }
}

void TestSettingsDialog::themeComboShowsAndStoresTheChoice_data()
{
    QTest::addColumn<QString>("stored"); // "-" leaves the key absent
    QTest::addColumn<QString>("shown");
    QTest::newRow("absent") << "-"
                            << "System";
    QTest::newRow("system") << "system"
                            << "System";
    QTest::newRow("light") << "light"
                           << "Light";
    QTest::newRow("dark") << "dark"
                          << "Dark";
    // The stored value is matched with its case: "Dark" is not "dark" and falls back to System, as
    // an unknown name does.
    QTest::newRow("another case") << "Dark"
                                  << "System";
    QTest::newRow("unknown") << "sepia"
                             << "System";
}

void TestSettingsDialog::themeComboShowsAndStoresTheChoice()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    const QString key = QStringLiteral("theme_mode");
    if (stored == QLatin1String("-"))
        preferences()->remove(key);
    else
        preferences()->set(key, stored);
    // Created after the key is arranged, so it counts only what the window writes. Opening the
    // window must write nothing, even when the stored value is unknown.
    QSignalSpy changed(preferences(), &PreferencesRepository::changed);

    m_dialog = openDialog();
    auto* combo = child<QComboBox>("themeCombo");
    QCOMPARE(combo->currentText(), shown);
    QVERIFY(changed.isEmpty());

    const int dark = combo->findText(QStringLiteral("Dark"));
    // Setting the index a combo box already has emits no change. In the "dark" row nothing is
    // written and the count stays 0; every other row starts on another entry and writes "dark"
    // once.
    combo->setCurrentIndex(dark);
    QCOMPARE(preferences()->get(key, QString()),
             shown == QLatin1String("Dark") ? stored : QStringLiteral("dark"));
    QCOMPARE(changed.count(), shown == QLatin1String("Dark") ? 0 : 1);
    if (!changed.isEmpty())
        QCOMPARE(changed.first().at(0).toString(), key);
}

void TestSettingsDialog::fontSizeGoesToTheThemeManager_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<QString>("shown");
    QTest::newRow("default") << 100 << "Default";
    QTest::newRow("small") << 85 << "Small";
    QTest::newRow("extra large") << 150 << "Extra Large";
    // 120 and 70 are scales the manager accepts but the combo has no entry for. It shows Default,
    // yet the scale in effect must stay 120 or 70 until the user picks a size.
    QTest::newRow("not one of the sizes") << 120 << "Default";
    QTest::newRow("the manager's floor") << 70 << "Default";
}

void TestSettingsDialog::fontSizeGoesToTheThemeManager()
{
    QFETCH(int, scale);
    QFETCH(QString, shown);
    ThemeManager* theme = m_fx.hub->themeManager();
    theme->applyFontScalePercent(scale);
    // Comes after the scale is set up, so only changes caused by the window are counted.
    QSignalSpy applied(theme, &ThemeManager::fontScaleChanged);

    m_dialog = openDialog();
    auto* combo = child<QComboBox>("fontSizeCombo");
    QCOMPARE(combo->currentText(), shown);
    // Showing a size that differs from the one in effect applies nothing.
    QVERIFY(applied.isEmpty());
    QCOMPARE(theme->currentFontScalePercent(), scale);

    combo->setCurrentIndex(combo->findText(QStringLiteral("Extra Large")));
    QCOMPARE(theme->currentFontScalePercent(), 150);
    // From 120, choosing Extra Large applies 150 and signals once. In the row that starts at 150
    // the entry is already current, so nothing is applied.
    QCOMPARE(applied.count(), shown == QLatin1String("Extra Large") ? 0 : 1);

    // Another window opened later in the same run shows the size in effect.
    std::unique_ptr<SettingsDialog> again = openDialog();
    QCOMPARE(child<QComboBox>("fontSizeCombo", again.get())->currentText(), QStringLiteral("Extra Large"));
}

void TestSettingsDialog::checksStoreTheirKey_data()
{
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored"); // "-" leaves the key absent
    QTest::addColumn<bool>("checked");
    // The sync settings are disabled while signed out, and a disabled box ignores clicks, so their
    // rows sign in first.
    QTest::addColumn<bool>("signedIn");
    QTest::newRow("steno, absent") << "stenoCheck"
                                   << "steno_mode"
                                   << "-" << false << false;
    QTest::newRow("steno, on") << "stenoCheck"
                               << "steno_mode"
                               << "1" << true << false;
    QTest::newRow("close to tray, absent") << "closeToTrayCheck"
                                           << "close_to_tray"
                                           << "-" << false << false;
    // Unlike the steno row, this one stores "true": both spellings have to read as on.
    QTest::newRow("close to tray, on") << "closeToTrayCheck"
                                       << "close_to_tray"
                                       << "true" << true << false;
    QTest::newRow("start minimized, absent") << "startMinimizedCheck"
                                             << "start_minimized"
                                             << "-" << false << false;
    // An absent key does not mean off everywhere. Automatic sync and the offline banner start
    // checked, the three boxes above start unchecked.
    QTest::newRow("automatic sync, absent") << "autoSyncCheck"
                                            << "auto_sync"
                                            << "-" << true << true;
    QTest::newRow("automatic sync, off") << "autoSyncCheck"
                                         << "auto_sync"
                                         << "0" << false << true;
    QTest::newRow("offline banner, absent") << "offlineNoticeCheck"
                                            << "show_offline_notification"
                                            << "-" << true << true;
}

void TestSettingsDialog::checksStoreTheirKey()
{
    QFETCH(QString, check);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(bool, checked);
    QFETCH(bool, signedIn);
    if (stored != QLatin1String("-"))
        preferences()->set(key, stored);
    if (signedIn)
        signIn();
    // Placed after the key and the session are set up, so the count of two below covers the two
    // clicks and nothing earlier.
    QSignalSpy changed(preferences(), &PreferencesRepository::changed);

    m_dialog = openDialog();
    auto* box = child<QCheckBox>(qPrintable(check));
    QVERIFY(box);
    QCOMPARE(box->isChecked(), checked);
    QVERIFY(box->isEnabled());

    // The box can be clicked only while its page is the one shown.
    showPageOf(box);
    clickCheck(box);
    // The first click reverses the state shown and the second restores it, always written as "1"
    // or "0". A key stored as "true" goes to "0" and then to "1", not back to "true".
    QCOMPARE(preferences()->get(key, QString()), checked ? QStringLiteral("0") : QStringLiteral("1"));
    clickCheck(box);
    QCOMPARE(preferences()->get(key, QString()), checked ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(changed.count(), 2);
    for (const QList<QVariant>& signal : changed)
        QCOMPARE(signal.at(0).toString(), key);
}

void TestSettingsDialog::intervalStaysInRangeAndStoresEachStep_data()
{
    QTest::addColumn<QString>("stored"); // "-" leaves the key absent
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("afterTwoSteps");
    QTest::newRow("absent") << "-" << 5 << "7";
    QTest::newRow("thirty") << "30" << 30 << "32";
    // Text that is no number counts as absent and gives the default of 5, whereas a number out of
    // range is moved to the nearest bound, as "0" becomes 1 in the next row.
    QTest::newRow("not a number") << "soon" << 5 << "7";
    QTest::newRow("below the range") << "0" << 1 << "3";
    QTest::newRow("near the top") << "119" << 119 << "120";
    // The spin box shows its bound; nothing is written until a step changes the value.
    QTest::newRow("above the range") << "500" << 120 << "500";
}

void TestSettingsDialog::intervalStaysInRangeAndStoresEachStep()
{
    QFETCH(QString, stored);
    QFETCH(int, shown);
    QFETCH(QString, afterTwoSteps);
    const QString key = QStringLiteral("sync_interval_minutes");
    if (stored != QLatin1String("-"))
        preferences()->set(key, stored);
    // The spin box is disabled while signed out and would ignore the keys.
    signIn();
    QSignalSpy changed(preferences(), &PreferencesRepository::changed);

    m_dialog = openDialog();
    auto* spin = child<QSpinBox>("syncIntervalSpin");
    QCOMPARE(spin->minimum(), 1);
    QCOMPARE(spin->maximum(), 120);
    QCOMPARE(spin->value(), shown);
    QCOMPARE(spin->text(), QStringLiteral("%1 min").arg(shown));
    // Showing a corrected value is not a change: a stored "500" appears as 120 min but stays "500"
    // in the preferences.
    QVERIFY(changed.isEmpty());

    showPageOf(spin);
    QTest::keyClick(spin, Qt::Key_Up);
    // At the upper bound the first step does nothing, so there is no new value to look for.
    if (shown < 120)
        QCOMPARE(preferences()->get(key, QString()), QString::number(shown + 1));
    QTest::keyClick(spin, Qt::Key_Up);
    QCOMPARE(preferences()->get(key, QString()), afterTwoSteps);
    // Each step that moves the value writes once. From 5 both steps count, from 119 only the one
    // to 120, and from 120 neither, which gives 2, 1 and 0.
    QCOMPARE(changed.count(), qMin(2, 120 - shown));
}

void TestSettingsDialog::signedOutPagesOfferOnlySignIn()
{
    m_dialog = openDialog();
    auto* status = child<QLabel>("syncStatusLabel");
    auto* syncNow = child<QPushButton>("syncNowButton");
    QCOMPARE(status->text(), QStringLiteral("Not signed in"));
    // Plain text keeps the label from reading markup into whatever status it is given.
    QCOMPARE(status->textFormat(), Qt::PlainText);
    QVERIFY(!syncNow->isEnabled());
    QCOMPARE(syncNow->toolTip(), QStringLiteral("Sign in to your Ombrel account to sync."));
    for (const char* name : {"autoSyncCheck", "syncIntervalSpin", "offlineNoticeCheck"})
        QVERIFY2(!child<QWidget>(name)->isEnabled(), name);
    // The label is found by its text. Starting from false makes the check fail when no such label
    // exists, as well as when it is disabled: only the spin box beside it is greyed out.
    bool intervalLabelEnabled = false;
    for (QLabel* label : m_dialog->findChildren<QLabel*>())
        if (label->text() == QLatin1String("Interval:"))
            intervalLabelEnabled = label->isEnabled();
    QVERIFY(intervalLabelEnabled);

    auto* account = child<QLabel>("accountStatusLabel");
    QCOMPARE(account->text(), QStringLiteral("Not signed in"));
    QCOMPARE(account->textFormat(), Qt::PlainText);
    QVERIFY(child<QPushButton>("signInButton")->isEnabled());
    QVERIFY(!child<QPushButton>("manageAccountButton")->isEnabled());
    QVERIFY(!child<QPushButton>("signOutButton")->isEnabled());
}

void TestSettingsDialog::signingInAndOutWhileOpenUpdatesBothPages()
{
    m_dialog = openDialog();
    auto* status = child<QLabel>("syncStatusLabel");
    auto* syncNow = child<QPushButton>("syncNowButton");
    auto* account = child<QLabel>("accountStatusLabel");
    const char* const settings[] = {"autoSyncCheck", "syncIntervalSpin", "offlineNoticeCheck"};

    // The window is already open and signed out here, so everything checked below must have
    // arrived through signals and not from reading the state on opening.
    QVERIFY(signInAndSync());
    QCOMPARE(status->text(), QStringLiteral("Synced"));
    QVERIFY(syncNow->isEnabled());
    QCOMPARE(syncNow->toolTip(), QStringLiteral("Push pending changes and pull the latest from the server."));
    for (const char* name : settings)
        QVERIFY2(child<QWidget>(name)->isEnabled(), name);
    QCOMPARE(account->text(), QStringLiteral("Signed in"));
    QVERIFY(!child<QPushButton>("signInButton")->isEnabled());
    QVERIFY(child<QPushButton>("manageAccountButton")->isEnabled());
    QVERIFY(child<QPushButton>("signOutButton")->isEnabled());

    // Signing out from the Account page: both pages follow the state that comes back.
    clickCategory(4);
    QTest::mouseClick(child<QPushButton>("signOutButton"), Qt::LeftButton);
    // Read straight after the click with no waiting, so signing out and the update of both pages
    // have to happen within the button's handler.
    QVERIFY(!m_fx.hub->ombrAccount()->isAuthenticated());
    QCOMPARE(status->text(), QStringLiteral("Not signed in"));
    QVERIFY(!syncNow->isEnabled());
    for (const char* name : settings)
        QVERIFY2(!child<QWidget>(name)->isEnabled(), name);
    QCOMPARE(account->text(), QStringLiteral("Not signed in"));
    QVERIFY(child<QPushButton>("signInButton")->isEnabled());
    QVERIFY(!child<QPushButton>("signOutButton")->isEnabled());
}

void TestSettingsDialog::syncStatusFollowsTheEngine()
{
    // The run that signing in starts must be over before the window opens; otherwise its states
    // would end up in the recorded sequence below.
    QVERIFY(signInAndSync());
    m_dialog = openDialog();
    auto* status = child<QLabel>("syncStatusLabel");
    QCOMPARE(status->text(), QStringLiteral("Synced"));

    // What the label says each time the engine's state moves on (this connection runs
    // after the window's own).
    QStringList seen;
    SyncEngine* engine = m_fx.hub->syncEngine();
    // Slots on one signal run in the order they were connected, which is why the label already has
    // its new text when it is read here. With the label as context, the connection ends when the
    // label is destroyed.
    connect(engine, &SyncEngine::stateChanged, status, [&seen, status] { seen << status->text(); });
    QSignalSpy completed(engine, &SyncEngine::syncCompleted);

    // A run started elsewhere, then one from the page's own button.
    engine->syncNow();
    // No event loop runs between the call and this check, so the engine must announce the new
    // state before syncNow() returns.
    QCOMPARE(status->text(), QStringLiteral("Syncing..."));
    QVERIFY(completed.wait(15000));
    // Polled, so the test does not depend on whether the state change comes before or after
    // syncCompleted.
    QTRY_COMPARE(status->text(), QStringLiteral("Synced"));
    clickCategory(3);
    QTest::mouseClick(child<QPushButton>("syncNowButton"), Qt::LeftButton);
    QCOMPARE(status->text(), QStringLiteral("Syncing..."));
    // The spy keeps counting across both runs: one from the call above and one from the button
    // make two.
    QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 2, 15000);
    QTRY_COMPARE(status->text(), QStringLiteral("Synced"));
    // The exact sequence also rules out repeats and states in between: two runs give four entries.
    QCOMPARE(seen, QStringList({QStringLiteral("Syncing..."), QStringLiteral("Synced"),
                                QStringLiteral("Syncing..."), QStringLiteral("Synced")}));
}

void TestSettingsDialog::selectingAccountRereadsTheSignInState()
{
    m_dialog = openDialog();
    auto* account = child<QLabel>("accountStatusLabel");
    {
        // A change of state that reaches nobody.
        const QSignalBlocker silent(m_fx.hub->ombrAccount());
        // Signals emitted while the sender is blocked are dropped, not held back, so nothing
        // reaches the window when the blocker goes out of scope.
        signIn();
    }
    QVERIFY(m_fx.hub->ombrAccount()->isAuthenticated());
    QCOMPARE(account->text(), QStringLiteral("Not signed in"));
    // The click on the category is the only thing that can refresh the label here, which shows
    // that selecting the page reads the state again.
    clickCategory(4);
    QCOMPARE(account->text(), QStringLiteral("Signed in"));
    QVERIFY(child<QPushButton>("signOutButton")->isEnabled());
    QVERIFY(!child<QPushButton>("signInButton")->isEnabled());
}

void TestSettingsDialog::accountButtonsReachTheAccountLibrary()
{
    m_dialog = openDialog();
    clickCategory(4);
    QTest::mouseClick(child<QPushButton>("signInButton"), Qt::LeftButton);
    // Getting this far means the click returned with the dialog still open, so the dialog must not
    // run a blocking loop of its own. It is looked up as a child of the preferences window.
    auto* login = m_dialog->findChild<OmbrAccount::LoginDialog*>();
    QVERIFY(login);
    QVERIFY(login->isVisible());
    // The sign-in itself answers through the state signal; until then nothing moves.
    QCOMPARE(child<QLabel>("accountStatusLabel")->text(), QStringLiteral("Not signed in"));
    login->close();

    // The manage button is disabled until there is a session, so the click below needs this first.
    signIn();
    QTest::mouseClick(child<QPushButton>("manageAccountButton"), Qt::LeftButton);
    // QPointer turns null when the object is deleted, which lets the last check see the deletion
    // without touching a dangling pointer.
    QPointer<OmbrAccount::AccountScreen> screen = m_dialog->findChild<OmbrAccount::AccountScreen*>();
    QVERIFY(screen);
    // Having a parent does not make it an embedded widget: it is a separate window that the
    // preferences window owns.
    QVERIFY(screen->isWindow());
    QVERIFY(screen->isVisible());
    QVERIFY(screen->testAttribute(Qt::WA_DeleteOnClose));
    QCOMPARE(screen->size(), QSize(720, 560));
    // It belongs to the preferences window and goes with it.
    m_dialog.reset();
    QVERIFY(screen.isNull());
}

void TestSettingsDialog::twoWindowsEachShowWhatWasStoredWhenOpened()
{
    const QString key = QStringLiteral("steno_mode");
    std::unique_ptr<SettingsDialog> first = openDialog();
    std::unique_ptr<SettingsDialog> second = openDialog();
    auto* firstCheck = child<QCheckBox>("stenoCheck", first.get());
    auto* secondCheck = child<QCheckBox>("stenoCheck", second.get());
    // Row 1 is the Editor page, which holds the steno box. The clicks are spelled out because
    // clickCategory() works on m_dialog, which is not set in this test.
    for (SettingsDialog* dialog : {first.get(), second.get()}) {
        QListWidget* list = child<QListWidget>("categoryList", dialog);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
    }

    clickCheck(firstCheck);
    QCOMPARE(preferences()->get(key, QString()), QStringLiteral("1"));
    // Open windows do not follow each other's changes. The second still shows the value from its
    // own opening, while the third, opened after the write, shows the new one.
    QVERIFY(!secondCheck->isChecked());
    {
        std::unique_ptr<SettingsDialog> third = openDialog();
        QVERIFY(child<QCheckBox>("stenoCheck", third.get())->isChecked());
    }

    // The second window's next choices overwrite the first's.
    clickCheck(secondCheck);
    clickCheck(secondCheck);
    // The second box was still unchecked, so its first click stores "1", which was there already,
    // and its next one stores "0". The first window goes on showing a checked box.
    QCOMPARE(preferences()->get(key, QString()), QStringLiteral("0"));
    QVERIFY(firstCheck->isChecked());
}

// The macro supplies main() with an application object and runs the slots. Because the Q_OBJECT
// class is defined in a .cpp file, its generated moc code has to be included after it.
QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
