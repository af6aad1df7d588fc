/*
 * Sets states on StatusBar and its SyncCloudIcon through their public calls and reads the result
 * from child labels, timers and tooltips, most of them found by object name. init builds a new bar
 * inside a parent window and cleanup deletes it, so a running timer or a held state does not reach
 * the next test. Two timers shape the flow: one delays "Saving..." after an edit, the other holds
 * the syncing glyph before the next state may show, so some checks compare at once and others
 * wait.
 */
#include "document/Style.h"
#include "shell/StatusBar.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTimer>
#include <QtTest>

class TestStatusBar : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void startsWithAllNotesAndSignedOut();
    void notebookInfo_data();
    void notebookInfo();
    void saveStateAndWordCount();
    void syncingIsHeldBeforeTheNextState_data();
    void syncingIsHeldBeforeTheNextState();
    void indicatorGlyphsAndColours_data();
    void indicatorGlyphsAndColours();
    void blendTruncatesEachChannel();
    void engineAndSignInStates_data();
    void engineAndSignInStates();
    void briefMessageHidesProgress();
    void syncNoticeNamesTheNoteAndOpensItsHistory();

private:
    // Null for a name the bar does not use. The names are part of what these tests depend on, so
    // renaming a label in the bar means renaming it here.
    QLabel* label(const char* name) const { return m_bar->findChild<QLabel*>(QLatin1String(name)); }
    QString editorInfo() const { return label("editorInfoLabel")->text(); }
    // Asks isHidden and not isVisible, because a child of a window that was never shown is not
    // visible even when the bar has not hidden it.
    bool separatorShown() const { return !label("separatorLabel")->isHidden(); }

    // Parent and owner of the bar.
    QWidget* m_window = nullptr;
    StatusBar* m_bar = nullptr;
};

void TestStatusBar::init()
{
    m_window = new QWidget;
    m_bar = new StatusBar(m_window);
}

void TestStatusBar::cleanup()
{
    // Deletes the bar along with its parent; both pointers are then cleared so that nothing stale
    // is left.
    delete m_window;
    m_window = nullptr;
    m_bar = nullptr;
}

void TestStatusBar::startsWithAllNotesAndSignedOut()
{
    QCOMPARE(label("notebookLabel")->text(), QStringLiteral("All Notes"));
    QCOMPARE(editorInfo(), QString());
    QVERIFY(!separatorShown());
    QVERIFY(label("progressLabel")->isHidden());
    QVERIFY(m_bar->findChild<QProgressBar*>()->isHidden());
    // The icon is one character of an icon font, so its text is compared by code point.
    QCOMPARE(m_bar->syncIcon()->text(), QString(QChar(0xE2BD)));
    QCOMPARE(m_bar->syncIcon()->toolTip(), QStringLiteral("Not signed in"));
    QCOMPARE(m_bar->syncIcon()->width(), 24);
    QCOMPARE(m_bar->styleSheet(), Style::statusBarStylesheet());
}

void TestStatusBar::notebookInfo_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("shown");
    // A count of exactly 1 takes the singular; 0 and 12 take the plural.
    QTest::newRow("one") << "Work" << 1 << "Work (1 note)";
    QTest::newRow("none") << "Work" << 0 << "Work (0 notes)";
    QTest::newRow("many") << "All Notes" << 12 << "All Notes (12 notes)";
    // A negative count stands for no count, so the name appears without brackets.
    QTest::newRow("no count") << "No notebook" << -1 << "No notebook";
    QTest::newRow("markup stays text") << "<b>Plans</b>" << 2 << "<b>Plans</b> (2 notes)";
}

void TestStatusBar::notebookInfo()
{
    QFETCH(QString, name);
    QFETCH(int, count);
    QFETCH(QString, shown);
    m_bar->setNotebookInfo(name, count);
    QCOMPARE(label("notebookLabel")->text(), shown);
    QCOMPARE(label("notebookLabel")->textFormat(), Qt::PlainText);
}

void TestStatusBar::saveStateAndWordCount()
{
    m_bar->setWordCount(0);
    // The separator appears as soon as there is editor information, even with a word count of 0
    // and no save state yet.
    QCOMPARE(editorInfo(), QStringLiteral("Words: 0"));
    QVERIFY(separatorShown());

    m_bar->setSavedState(true);
    // With both parts present the save state comes first, joined to the count by a middle dot with
    // three spaces on either side.
    QCOMPARE(editorInfo(), QStringLiteral("Saved   \u00B7   Words: 0"));

    // An edit clears "Saved" at once; "Saving..." appears only when no save is
    // reported within the delay.
    auto* timer = m_bar->findChild<QTimer*>(QStringLiteral("savedTimer"));
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 1500);
    QVERIFY(timer->isSingleShot());
    m_bar->setWordCount(3);
    m_bar->setSavedState(false);
    // Between the edit and the end of the delay neither word is shown, so a quick save goes from
    // "Saved" to "Saved" without a flash of "Saving...".
    QCOMPARE(editorInfo(), QStringLiteral("Words: 3"));
    QVERIFY(timer->isActive());
    QTRY_COMPARE_WITH_TIMEOUT(editorInfo(), QStringLiteral("Saving...   \u00B7   Words: 3"), 5000);

    // A further edit keeps "Saving..." until the save is reported.
    m_bar->setSavedState(false);
    QCOMPARE(editorInfo(), QStringLiteral("Saving...   \u00B7   Words: 3"));
    m_bar->setSavedState(true);
    // A reported save must leave no timer running, or a late timeout could put "Saving..." over
    // "Saved".
    QVERIFY(!timer->isActive());
    QCOMPARE(editorInfo(), QStringLiteral("Saved   \u00B7   Words: 3"));
}

void TestStatusBar::syncingIsHeldBeforeTheNextState_data()
{
    using I = StatusBar::SyncIndicator;
    QTest::addColumn<QList<int>>("requests");
    QTest::addColumn<int>("afterHold");
    QTest::newRow("synced waits") << QList<int>{int(I::Syncing), int(I::Synced)} << int(I::Synced);
    // Pending and Error both arrive during the hold. A single state can wait, so Error replaces
    // Pending and is what shows afterwards.
    QTest::newRow("last one wins") << QList<int>{int(I::Syncing), int(I::Pending), int(I::Error)}
                                   << int(I::Error);
    // The second Syncing cancels the waiting Synced, so the icon is still syncing when the hold
    // ends.
    QTest::newRow("syncing again drops the waiting state")
        << QList<int>{int(I::Syncing), int(I::Synced), int(I::Syncing)} << int(I::Syncing);
}

void TestStatusBar::syncingIsHeldBeforeTheNextState()
{
    QFETCH(QList<int>, requests);
    QFETCH(int, afterHold);
    SyncCloudIcon* icon = m_bar->syncIcon();
    auto* hold = icon->findChild<QTimer*>(QStringLiteral("holdTimer"));
    QVERIFY(hold);
    QCOMPARE(hold->interval(), 600);

    for (int request : requests)
        m_bar->setSyncState(StatusBar::SyncIndicator(request), QStringLiteral("tip %1").arg(request));
    // The tooltip follows every request at once; the glyph waits for the hold.
    QCOMPARE(icon->toolTip(), QStringLiteral("tip %1").arg(requests.last()));
    QCOMPARE(icon->text(), QString(QChar(0xE2C3)));
    QVERIFY(hold->isActive());

    // Running out of the 600 ms hold is what applies the waiting state, so indicator and glyph are
    // compared after it.
    QTRY_VERIFY_WITH_TIMEOUT(!hold->isActive(), 5000);
    QCOMPARE(int(icon->indicator()), afterHold);
    QCOMPARE(icon->text(), QString(SyncCloudIcon::glyphFor(StatusBar::SyncIndicator(afterHold))));

    // Outside a hold a state shows at once.
    m_bar->setSyncState(StatusBar::SyncIndicator::Offline, QStringLiteral("Offline"));
    QCOMPARE(icon->text(), QString(QChar(0xE2C1)));
}

void TestStatusBar::indicatorGlyphsAndColours_data()
{
    QTest::addColumn<int>("indicator");
    QTest::addColumn<int>("glyph");
    // The share of the window colour mixed into the text colour.
    QTest::addColumn<double>("towardWindow"); // < 0: a fixed colour
    QTest::addColumn<QColor>("fixed");
    QTest::newRow("signed out") << 0 << 0xE2BD << 0.55 << QColor();
    QTest::newRow("synced") << 1 << 0xE2BF << -1.0 << QColor(82, 176, 122);
    QTest::newRow("pending") << 2 << 0xE2C2 << 0.2 << QColor();
    QTest::newRow("syncing") << 3 << 0xE2C3 << 0.2 << QColor();
    QTest::newRow("error") << 4 << 0xE629 << -1.0 << QColor(224, 122, 107);
    QTest::newRow("offline") << 5 << 0xE2C1 << 0.45 << QColor();
}

void TestStatusBar::indicatorGlyphsAndColours()
{
    QFETCH(int, indicator);
    QFETCH(int, glyph);
    QFETCH(double, towardWindow);
    QFETCH(QColor, fixed);

    // The palette belongs to the whole application. The scope guard below puts it back even when a
    // failing check returns early, so later tests do not inherit these colours.
    const QPalette previous = QApplication::palette();
    QPalette palette = previous;
    palette.setColor(QPalette::WindowText, QColor(20, 30, 40));
    palette.setColor(QPalette::Window, QColor(220, 230, 240));
    QApplication::setPalette(palette);
    const auto restore = qScopeGuard([&previous] { QApplication::setPalette(previous); });

    SyncCloudIcon icon;
    // Applied again and again: the colour comes from the theme, not from the colour
    // the icon showed last, so it never fades.
    for (int i = 0; i < 3; ++i) {
        icon.apply(StatusBar::SyncIndicator(indicator));
        // Makes the style sheet take effect before the next round. Otherwise a colour wrongly
        // taken from the icon's own palette could go unnoticed.
        icon.ensurePolished();
    }

    QCOMPARE(icon.text(), QString(QChar(glyph)));
    // For a share of 0.2, red lies a fifth of the way from 20 to 220, at about 60. Rows with a
    // negative share expect their fixed colour whatever the theme is.
    const QColor expected =
        towardWindow < 0 ? fixed
                         : SyncCloudIcon::blend(QColor(20, 30, 40), QColor(220, 230, 240), towardWindow);
    QCOMPARE(
        icon.styleSheet(),
        QStringLiteral("font-family: 'Material Icons'; font-size: 17px; color: %1;").arg(expected.name()));
}

void TestStatusBar::blendTruncatesEachChannel()
{
    // The factor is the share of the second colour: red, which is 0 in the first, gets 0.55 of
    // 255, and blue, which is 0 in the second, keeps 0.45 of it.
    const QColor mixed = SyncCloudIcon::blend(QColor(0, 100, 255), QColor(255, 0, 0), 0.55);
    QCOMPARE(mixed.red(), 140);  // 255 * 0.55 = 140.25
    QCOMPARE(mixed.green(), 44); // 100 * (1 - 0.55) is a hair under 45: truncated, not rounded
    QCOMPARE(mixed.blue(), 114); // 255 * 0.45 = 114.75
    QCOMPARE(mixed.alpha(), 255);
}

void TestStatusBar::engineAndSignInStates_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("indicator");
    QTest::addColumn<QString>("tooltip");
    QTest::newRow("idle") << int(SyncEngine::Idle) << 1 << "Synced";
    QTest::newRow("pending") << int(SyncEngine::Pending) << 2 << "Unsynced changes";
    QTest::newRow("syncing") << int(SyncEngine::Syncing) << 3 << "Syncing...";
    QTest::newRow("error") << int(SyncEngine::Error) << 4 << "Sync error";
    QTest::newRow("offline") << int(SyncEngine::Offline) << 5 << "Offline";
}

void TestStatusBar::engineAndSignInStates()
{
    QFETCH(int, state);
    QFETCH(int, indicator);
    QFETCH(QString, tooltip);
    QCOMPARE(int(StatusBar::indicatorFor(SyncEngine::SyncState(state))), indicator);
    // The syncing row starts a hold at this point, which matters for the last check below.
    m_bar->showSyncEngineState(SyncEngine::SyncState(state));
    QCOMPARE(m_bar->syncIcon()->toolTip(), tooltip);

    // Without an engine a signed-in user sees the synced cloud; signing out always
    // shows the plain cloud.
    m_bar->showSignInState(true, nullptr);
    QCOMPARE(m_bar->syncIcon()->toolTip(), QStringLiteral("Signed in"));
    m_bar->showSignInState(false, nullptr);
    QCOMPARE(m_bar->syncIcon()->toolTip(), QStringLiteral("Not signed in"));
    // The tooltip changes at once, but after the syncing row the signed-out indicator has to wait
    // for the hold to end, hence the timeout.
    QTRY_COMPARE_WITH_TIMEOUT(m_bar->syncIcon()->indicator(), StatusBar::SyncIndicator::SignedOut, 5000);
}

void TestStatusBar::briefMessageHidesProgress()
{
    // isVisible is true only inside a shown window, so the window is shown before the checks.
    m_window->show();
    m_bar->showProgress(QStringLiteral("Checking for updates..."));
    QCOMPARE(label("progressLabel")->text(), QStringLiteral("Checking for updates..."));
    QVERIFY(label("progressLabel")->isVisible());
    auto* busy = m_bar->findChild<QProgressBar*>();
    QVERIFY(busy->isVisible());
    // Minimum and maximum both 0 turn a QProgressBar into a busy indicator without a percentage.
    QCOMPARE(busy->minimum(), 0);
    QCOMPARE(busy->maximum(), 0);

    m_bar->showBrief(QStringLiteral("Done"), 3000);
    // Label and bar both give way, so the brief message does not share the space with progress
    // that is over.
    QVERIFY(!label("progressLabel")->isVisible());
    QVERIFY(!busy->isVisible());
    QCOMPARE(m_bar->currentMessage(), QStringLiteral("Done"));
}

void TestStatusBar::syncNoticeNamesTheNoteAndOpensItsHistory()
{
    m_window->show();
    // Sets a known state first, since the tooltip below is built from the state text and the
    // notice.
    m_bar->showSyncEngineState(SyncEngine::Idle);
    QLabel* notice = label("syncNoticeLabel");
    QVERIFY(!notice->isVisible());

    m_bar->showSyncNotice(QStringLiteral("n1"), QStringLiteral("Plan <b>"));
    const QString text =
        QStringLiteral("Plan <b>: Changed on another computer; your version is in Version History");
    // syncNoticeText gives the sentence unescaped, as the tooltip uses it, while the label holds
    // the escaped form because its text also carries a link.
    QCOMPARE(m_bar->syncNoticeText(), text);
    QVERIFY(notice->isVisible());
    // The title is shown as text, never as markup.
    QVERIFY(notice->text().contains(text.toHtmlEscaped()));
    // The sync status tells it too, under the state, and keeps it across state changes.
    QCOMPARE(m_bar->syncIcon()->toolTip(), QStringLiteral("Synced\n") + text);
    m_bar->showSyncEngineState(SyncEngine::Pending);
    QCOMPARE(m_bar->syncIcon()->toolTip(), QStringLiteral("Unsynced changes\n") + text);

    QSignalSpy activated(m_bar, &StatusBar::syncNoticeActivated);
    QVERIFY(QMetaObject::invokeMethod(notice, "linkActivated", Q_ARG(QString, QStringLiteral("history"))));
    QCOMPARE(activated.size(), 1);
    // The signal carries the note id given with the notice, so the receiver knows whose history to
    // open.
    QCOMPARE(activated.at(0).at(0).toString(), QStringLiteral("n1"));

    // An empty id and title take the notice away. The tooltip drops its second line and keeps the
    // state set last.
    m_bar->showSyncNotice(QString(), QString());
    QVERIFY(!notice->isVisible());
    QCOMPARE(m_bar->syncIcon()->toolTip(), QStringLiteral("Unsynced changes"));
}

QTEST_MAIN(TestStatusBar)
#include "tst_statusbar.moc"
