/*
 * Drives the search window through its own line edit, note list and timer, with the hub opened
 * before each test and closed after it. init() stores three notes, two containing "basil" and one
 * containing "receipts", and the expected counts and titles rest on those. A query reaches the
 * list in two ways: typing starts the timer and the list fills when it fires, while refresh()
 * fills it at once. Tests that are not about the wait set the text and call refresh().
 */
#include "ScreenFixture.h"

#include "screens/NoteListWidget.h"
#include "screens/SearchScreen.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

class TestSearchScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { keepServicesLocal(); }
    void init();
    void cleanup();

    void typingSearchesOnceAfterThePause();
    void blankQueryListsNothing();
    void refreshRerunsAndFocusSelectsTheText();
    void resultsStayUntilTheQueryChanges();
    void selectingAndOpeningNotes();

private:
    QStringList listedTitles() const;

    HubFixture m_fx;
    std::unique_ptr<SearchScreen> m_screen;
    // These three point into m_screen's children and are looked up anew in init(); they dangle
    // once cleanup() has reset the window.
    QLineEdit* m_field = nullptr;
    NoteListWidget* m_list = nullptr;
    QTimer* m_timer = nullptr;
    QStringList m_opened;
};

void TestSearchScreen::init()
{
    QVERIFY(m_fx.open());
    m_opened.clear();
    // Opening a note ends here: the factory records the id and creates no window, so m_opened
    // shows which notes were asked for and how often.
    m_fx.hub->setNoteWindowFactory([this](AppState*, const QString& id) -> QWidget* {
        m_opened << id;
        return nullptr;
    });
    m_screen = std::make_unique<SearchScreen>(m_fx.hub.get());
    m_field = m_screen->findChild<QLineEdit*>();
    m_list = m_screen->findChild<NoteListWidget*>();
    m_timer = m_screen->findChild<QTimer*>();
    QVERIFY(m_field && m_list && m_timer);
    m_fx.addNote(linesBody({{"Garden plan", ""}, {"tomatoes and basil", ""}}));
    m_fx.addNote(linesBody({{"Recipes", ""}, {"basil pesto", ""}}));
    m_fx.addNote(linesBody({{"Taxes", ""}, {"receipts", ""}}));
}

void TestSearchScreen::cleanup()
{
    // The window was built on a raw pointer to the hub, so it has to go before the hub is closed.
    m_screen.reset();
    m_fx.close();
}

QStringList TestSearchScreen::listedTitles() const
{
    QStringList titles;
    for (int i = 0; i < m_list->count(); ++i)
        titles << m_list->rowIndex(i).data(NoteListWidget::kTitleRole).toString();
    // Sorting makes the comparisons independent of the list's own order; expected titles must
    // therefore be written in sorted order.
    titles.sort();
    return titles;
}

void TestSearchScreen::typingSearchesOnceAfterThePause()
{
    QCOMPARE(m_field->placeholderText(), QStringLiteral("Search all notes..."));
    QVERIFY(m_field->isClearButtonEnabled());
    QVERIFY(m_timer->isSingleShot());
    QCOMPARE(m_timer->interval(), 300);

    QSignalSpy searches(m_timer, &QTimer::timeout);
    QTest::keyClicks(m_field, QStringLiteral("bas"));
    // Each key restarts the wait; nothing is searched while typing goes on.
    QVERIFY(m_timer->isActive());
    QCOMPARE(m_list->count(), 0);
    // Polls while events run, which lets the timer fire. "bas" is only the start of "basil", so
    // partial words have to match.
    QTRY_COMPARE(listedTitles(), QStringList({"Garden plan", "Recipes"}));
    // Three keys gave one timeout, hence one search.
    QCOMPARE(searches.count(), 1);
}

void TestSearchScreen::blankQueryListsNothing()
{
    m_field->setText(QStringLiteral("basil"));
    m_screen->refresh();
    // The list must hold rows first, or the zero below would not show that a blank query clears
    // it.
    QCOMPARE(m_list->count(), 2);
    // Blanks alone would list every note through the store; the window lists none.
    m_field->setText(QStringLiteral("   "));
    m_screen->refresh();
    QCOMPARE(m_list->count(), 0);
    QVERIFY(!m_timer->isActive());
}

void TestSearchScreen::refreshRerunsAndFocusSelectsTheText()
{
    m_field->setText(QStringLiteral("receipts"));
    m_screen->refresh();
    QCOMPARE(listedTitles(), QStringList{"Taxes"});
    m_fx.addNote(linesBody({{"Shoebox", ""}, {"old receipts", ""}}));

    // A field can only take the keyboard focus in a shown, active window.
    m_screen->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_screen.get()));
    m_screen->activateWindow();
    m_screen->refresh();
    m_screen->focusSearch();
    QCOMPARE(listedTitles(), QStringList({"Shoebox", "Taxes"}));
    QTRY_VERIFY(m_field->hasFocus());
    QCOMPARE(m_field->selectedText(), QStringLiteral("receipts"));
}

void TestSearchScreen::resultsStayUntilTheQueryChanges()
{
    m_field->setText(QStringLiteral("basil"));
    m_screen->refresh();
    QCOMPARE(m_list->count(), 2);
    m_fx.addNote(linesBody({{"Basil seeds", ""}}));
    // Adding a matching note leaves the rows alone; the same query finds it on the next refresh().
    QCOMPARE(m_list->count(), 2);
    m_screen->refresh();
    QCOMPARE(m_list->count(), 3);
}

void TestSearchScreen::selectingAndOpeningNotes()
{
    m_field->setText(QStringLiteral("receipts"));
    m_screen->refresh();
    m_list->setCurrentRow(0);
    const QString id = m_list->selectedNoteId();
    QCOMPARE(m_fx.hub->currentNoteId(), id);

    // Return, Enter and Delete do nothing here; a double-click opens the note's window.
    QTest::keyClick(m_list, Qt::Key_Return);
    QTest::keyClick(m_list, Qt::Key_Enter);
    QTest::keyClick(m_list, Qt::Key_Delete);
    QVERIFY(m_opened.isEmpty());
    QVERIFY(!m_fx.stored(id).isDeleted());
    // Emitted directly, so the test covers the reaction to the signal and not the mouse handling
    // that leads to it.
    emit m_list->doubleClicked(m_list->rowIndex(0));
    QCOMPARE(m_opened, QStringList{id});
}

QTEST_MAIN(TestSearchScreen)
#include "tst_searchscreen.moc"
