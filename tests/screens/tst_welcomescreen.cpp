/*
 * Drives WelcomeScreen from the outside: the tests find its buttons and labels by their visible
 * text, click them, and watch its signals and the account client's state. init() gives every test
 * a fresh data directory and a fresh AppState. The test then sets the sign-in state it needs and
 * builds m_screen on that hub. The services are pointed once, in initTestCase(), at a local port
 * where connections get no answer, so nothing here depends on a real server.
 */
#include "OmbrAccount/Client.h"
#include "document/Style.h"
#include "document/ThemeManager.h"
#include "hub/AppState.h"
#include "screens/WelcomeScreen.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

class TestWelcomeScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void signedOutOffersSignIn();
    void signedInOffersSignOut();
    void buttonKeepsOneAction();
    void continueWithoutAccount();
    void columnStaysCentredAndWraps();
    void shortAreaScrolls();
    void mutedTextsFollowALiveThemeSwitch();

private:
    QPushButton* button(const QString& text) const;
    QLabel* hint() const;
    void signIn();

    QTcpServer m_deadEnd;
    std::unique_ptr<TestDataDir> m_data;
    AppState* m_hub = nullptr;
    WelcomeScreen* m_screen = nullptr;
};

void TestWelcomeScreen::initTestCase()
{
    // Resources linked in from a static library are not registered until this macro runs.
    Q_INIT_RESOURCE(resources);
    // Port 0 lets the system pick a free port, so serverPort() has a usable value only after
    // listen() succeeds.
    QVERIFY(m_deadEnd.listen(QHostAddress::LocalHost, 0));
    pointServicesAt(m_deadEnd.serverPort());
}

void TestWelcomeScreen::init()
{
    m_data = std::make_unique<TestDataDir>();
    m_hub = new AppState;
    QVERIFY(m_hub->initialize());
    QVERIFY(m_hub->ombrAccount());
}

void TestWelcomeScreen::cleanup()
{
    // The screen was built on the hub, so it goes first, and the data directory goes last.
    // Clearing the pointers keeps the next cleanup() from deleting them again if its test stops
    // before building a screen.
    delete m_screen;
    m_screen = nullptr;
    delete m_hub;
    m_hub = nullptr;
    m_data.reset();
}

QPushButton* TestWelcomeScreen::button(const QString& text) const
{
    for (QPushButton* candidate : m_screen->findChildren<QPushButton*>())
        if (candidate->text() == text)
            return candidate;
    return nullptr;
}

QLabel* TestWelcomeScreen::hint() const
{
    // Hidden labels are found too, so a test can get the label and then ask whether it shows.
    for (QLabel* label : m_screen->findChildren<QLabel*>())
        if (label->text() == QLatin1String("Sign in to sync and share your notes"))
            return label;
    return nullptr;
}

void TestWelcomeScreen::signIn()
{
    m_hub->ombrAccount()->setSession(QStringLiteral("opaque-token"));
    // A failed QVERIFY returns from this helper only; the calling test is marked as failed but
    // runs on.
    QVERIFY(m_hub->ombrAccount()->isAuthenticated());
}

void TestWelcomeScreen::signedOutOffersSignIn()
{
    m_screen = new WelcomeScreen(m_hub);
    QSignalSpy signIn(m_screen, &WelcomeScreen::signInRequested);
    QSignalSpy dismiss(m_screen, &WelcomeScreen::dismissRequested);
    QPushButton* auth = button(QStringLiteral("Already have an account? Sign In"));
    QVERIFY(auth);
    QVERIFY(auth->isFlat());
    QVERIFY(hint());
    // The screen itself is not shown here, so isVisible() would be false. isVisibleTo() tells
    // whether the label would appear once the screen does.
    QVERIFY(hint()->isVisibleTo(m_screen));
    auth->click();
    QCOMPARE(signIn.count(), 1);
    QCOMPARE(dismiss.count(), 0);
}

void TestWelcomeScreen::signedInOffersSignOut()
{
    // Signing in before construction checks that the constructor picks up the state without a call
    // to updateForAuthState().
    signIn();
    m_screen = new WelcomeScreen(m_hub);
    QSignalSpy signInSpy(m_screen, &WelcomeScreen::signInRequested);
    QSignalSpy auth(m_hub->ombrAccount(), &OmbrAccount::Client::authStateChanged);
    QPushButton* signOut = button(QStringLiteral("Sign Out"));
    QVERIFY(signOut);
    QVERIFY(!hint()->isVisibleTo(m_screen));
    signOut->click();
    QVERIFY(!m_hub->ombrAccount()->isAuthenticated());
    QCOMPARE(auth.count(), 1);
    QCOMPARE(signInSpy.count(), 0);
}

void TestWelcomeScreen::buttonKeepsOneAction()
{
    m_screen = new WelcomeScreen(m_hub);
    QSignalSpy signInSpy(m_screen, &WelcomeScreen::signInRequested);
    // If an update added a click handler without removing the previous one, five round trips would
    // make a single click emit several signals.
    for (int i = 0; i < 5; ++i) {
        signIn();
        m_screen->updateForAuthState();
        m_hub->ombrAccount()->clearSession();
        m_screen->updateForAuthState();
    }
    button(QStringLiteral("Already have an account? Sign In"))->click();
    QCOMPARE(signInSpy.count(), 1);

    signIn();
    m_screen->updateForAuthState();
    // Created after signIn(), so it counts the sign-out alone. The sign-in count staying at 1
    // shows that the button has dropped its earlier action.
    QSignalSpy auth(m_hub->ombrAccount(), &OmbrAccount::Client::authStateChanged);
    button(QStringLiteral("Sign Out"))->click();
    QCOMPARE(auth.count(), 1);
    QCOMPARE(signInSpy.count(), 1);
}

void TestWelcomeScreen::continueWithoutAccount()
{
    m_screen = new WelcomeScreen(m_hub);
    QSignalSpy dismiss(m_screen, &WelcomeScreen::dismissRequested);
    QPushButton* go = button(QStringLiteral("Continue Without an Account"));
    QVERIFY(go);
    QCOMPARE(go->styleSheet(), Style::primaryButtonStylesheet());
    go->click();
    go->click();
    QCOMPARE(dismiss.count(), 2);
}

void TestWelcomeScreen::columnStaysCentredAndWraps()
{
    m_screen = new WelcomeScreen(m_hub);
    m_screen->resize(1100, 900);
    m_screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_screen));
    auto* scroll = m_screen->findChild<QScrollArea*>();
    QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QWidget* column = button(QStringLiteral("Continue Without an Account"))->parentWidget();
    QVERIFY(column);
    QCOMPARE(column->width(), 720);
    const int left = column->x();
    // QRect::right() is x + width - 1, hence the extra 1. In a viewport 1100 wide, a 720 column at
    // x 190 has right() 909, which leaves 1100 - 909 - 1 = 190.
    const int right = scroll->viewport()->width() - column->geometry().right() - 1;
    QVERIFY2(qAbs(left - right) <= 1, qPrintable(QStringLiteral("%1 vs %2").arg(left).arg(right)));
    QCOMPARE(column->y(), 20);

    // Narrower than the column: the texts wrap, the page never scrolls sideways.
    m_screen->resize(520, 900);
    // The new width arrives through the event loop, so the check is retried until it holds.
    QTRY_COMPARE(column->width(), 520 - 80);
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    // Every wrapped text gets the height of all its lines.
    int wrapped = 0;
    for (QLabel* label : column->findChildren<QLabel*>()) {
        if (!label->wordWrap() || label->text().isEmpty())
            continue;
        ++wrapped;
        QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(label->text()));
    }
    // Without this count the loop above would also pass if it found no wrapped labels.
    QCOMPARE(wrapped, 5);
}

void TestWelcomeScreen::shortAreaScrolls()
{
    m_screen = new WelcomeScreen(m_hub);
    m_screen->resize(700, 150);
    m_screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_screen));
    QTRY_VERIFY(m_screen->findChild<QScrollArea*>()->verticalScrollBar()->isVisible());
}

void TestWelcomeScreen::mutedTextsFollowALiveThemeSwitch()
{
    ThemeManager themes(nullptr);
    themes.applyTheme(ThemeManager::Light);
    // A page of a window, as in the main window's editor area.
    QWidget window;
    m_screen = new WelcomeScreen(m_hub, &window);
    window.show();
    // Collects the labels anew on each call, so styles set by a theme switch are seen.
    const auto mutedStyles = [this] {
        QStringList styles;
        for (QLabel* label : m_screen->findChildren<QLabel*>())
            if (label->wordWrap())
                styles << label->styleSheet();
        return styles;
    };
    QCOMPARE(mutedStyles().size(), 5);
    for (const QString& style : mutedStyles())
        QCOMPARE(style, QStringLiteral("color: #616161;"));
    themes.applyTheme(ThemeManager::Dark);
    QCoreApplication::processEvents();
    for (const QString& style : mutedStyles())
        QCOMPARE(style, QStringLiteral("color: #9E9E9E;"));
    themes.applyTheme(ThemeManager::Light);
    QCoreApplication::processEvents();
    for (const QString& style : mutedStyles())
        QCOMPARE(style, QStringLiteral("color: #616161;"));
    m_screen = nullptr; // goes with its window
}

QTEST_MAIN(TestWelcomeScreen)
#include "tst_welcomescreen.moc"
