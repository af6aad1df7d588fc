/*
 * Drives a find bar over a QTextEdit with key events and direct calls, then reads back its counter
 * label, the editor's selection and the highlights. Host builds a shown window holding both
 * widgets, shortens the search delay and looks up the bar's inner controls. A query reaches the
 * editor by two routes: a text change starts a timer whose timeout runs the search, while
 * activate(), the step methods and the case button search at once. Many tests therefore watch the
 * timer as well as the results. The application palette is shared between tests and is set again
 * before each of them.
 */
#include "editor/FindBar.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QPalette paletteWithWindow(const QColor& window)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    return palette;
}

// An editor with the find bar below it, as the windows lay them out.
struct Host {
    explicit Host(const QString& text)
    {
        editor = new QTextEdit(&window);
        editor->setPlainText(text);
        // The bar starts without a parent; adding it to the layout makes window its parent, so
        // window destroys it together with the editor and the pointers in this struct own nothing.
        bar = new FindBar(editor, nullptr);
        bar->setSearchDelay(kShortDelayMs);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(editor);
        layout->addWidget(bar);
        window.resize(500, 300);
        window.show();
        // These lookups give null when no child has the name. startsHiddenWithItsControls checks
        // the pointers, the other tests use them unchecked.
        input = bar->findChild<QLineEdit*>("queryInput");
        counter = bar->findChild<QLabel*>("counterLabel");
        matchCase = bar->findChild<QToolButton*>("matchCaseButton");
        timer = bar->findChild<QTimer*>();
    }

    // Types the query and runs the search at once, as Ctrl+F with the text filled in would.
    void search(const QString& query)
    {
        // Changing the text starts the delay timer; activate() then searches directly and leaves
        // no delayed pass behind.
        input->setText(query);
        bar->activate();
    }

    int selectionStart() const { return editor->textCursor().selectionStart(); }
    QString selected() const { return editor->textCursor().selectedText(); }

    QWidget window;
    QTextEdit* editor = nullptr;
    FindBar* bar = nullptr;
    QLineEdit* input = nullptr;
    QLabel* counter = nullptr;
    QToolButton* matchCase = nullptr;
    QTimer* timer = nullptr;
};

} // namespace

// Every test builds its own Host, so no query, highlight or timer carries over. A slot ending in
// _data fills the table for the slot of the same name, which runs once per row.
class TestFindBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void startsHiddenWithItsControls();
    void typingSearchesOnceAfterTheLastKey();
    void enterWalksMatchesAndWraps_data();
    void enterWalksMatchesAndWraps();
    void lengtheningQueryKeepsCurrentMatch();
    void counterWaitsForTheNextPass();
    void overlappingOccurrenceShowsPluralCount();
    void matchCaseResearchesAtOnce();
    void noResultsLeavesSelectionAlone();
    void enterWithEmptyQueryOnlyDropsPendingPass();
    void activatePrefillsFromSingleParagraphSelection_data();
    void activatePrefillsFromSingleParagraphSelection();
    void escapeClosesAndReturnsFocus_data();
    void escapeClosesAndReturnsFocus();
    void resetKeepsQueryForNextActivate();
    void stepWithBarClosedOpensIt_data();
    void stepWithBarClosedOpensIt();
    void coloursFollowPalette_data();
    void coloursFollowPalette();

private:
    TestDataDir dataDir;
};

void TestFindBar::initTestCase()
{
    QVERIFY(dataDir.isValid());
}

// Runs before each test and each data row, which also undoes the dark palette that
// coloursFollowPalette leaves on the application.
void TestFindBar::init()
{
    QApplication::setPalette(paletteWithWindow(QColor("#FAFAFA")));
}

void TestFindBar::startsHiddenWithItsControls()
{
    Host host("text");
    QVERIFY(host.bar->isHidden());
    QVERIFY(host.input && host.counter && host.matchCase && host.timer);
    QCOMPARE(host.input->placeholderText(), QStringLiteral("Find in note"));
    QVERIFY(host.matchCase->isCheckable());
    // The default delay is read from a second bar, because Host has already replaced its own.
    QTextEdit editor;
    QCOMPARE(FindBar(&editor).searchDelay(), 150);

    // findChildren() lists children in the order they were added, so the expected tips also fix
    // the order of the buttons. Tool buttons nested inside another child are left out.
    QStringList tips;
    for (QToolButton* button : host.bar->findChildren<QToolButton*>(QString(), Qt::FindDirectChildrenOnly))
        if (button != host.matchCase) {
            tips << button->toolTip();
            QCOMPARE(button->font().family(), QStringLiteral("Material Icons"));
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        }
    QCOMPARE(tips, (QStringList{"Previous match", "Next match", "Close"}));
}

void TestFindBar::typingSearchesOnceAfterTheLastKey()
{
    Host host("one two one three one");
    host.bar->activate();
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    // Counts delayed passes alone: a search run directly by activate() causes no timeout.
    QSignalSpy passes(host.timer, &QTimer::timeout);

    // The keystrokes themselves search nothing; one delayed pass follows the last.
    QTest::keyClicks(host.input, "one");
    QVERIFY(host.timer->isActive());
    QCOMPARE(passes.count(), 0);
    QVERIFY(host.counter->text().isEmpty());
    QVERIFY(host.editor->extraSelections().isEmpty());

    QTRY_COMPARE(passes.count(), 1);
    QCOMPARE(host.counter->text(), QStringLiteral("1 of 3"));
    QCOMPARE(host.editor->extraSelections().size(), 3);
    // Twenty delays are ample for a second pass to show, had each keystroke queued its own.
    QTest::qWait(20 * kShortDelayMs);
    QCOMPARE(passes.count(), 1);
}

void TestFindBar::enterWalksMatchesAndWraps_data()
{
    QTest::addColumn<QList<int>>("keys"); // Qt::Key_Return, or -Qt::Key_Return for Shift+Return
    QTest::addColumn<QString>("counter");
    QTest::addColumn<int>("selectionStart");

    // The matches start at 0, 8 and 18, and the search before the keys has already selected the
    // first. Three Enters thus go to 8, to 18 and back to 0.
    const int enter = Qt::Key_Return;
    QTest::newRow("first pass selects the first") << QList<int>{} << "1 of 3" << 0;
    QTest::newRow("enter goes on") << QList<int>{enter} << "2 of 3" << 8;
    QTest::newRow("enter on the last wraps to the first") << QList<int>{enter, enter, enter} << "1 of 3" << 0;
    QTest::newRow("shift+enter on the first wraps to the last") << QList<int>{-enter} << "3 of 3" << 18;
    QTest::newRow("keypad enter counts too") << QList<int>{int(Qt::Key_Enter)} << "2 of 3" << 8;
    QTest::newRow("back and forth") << QList<int>{enter, enter, -enter} << "2 of 3" << 8;
}

void TestFindBar::enterWalksMatchesAndWraps()
{
    QFETCH(QList<int>, keys);
    QFETCH(QString, counter);
    QFETCH(int, selectionStart);

    Host host("one two one three one");
    host.search("one");
    // The sign of the entry stands for the Shift modifier, and qAbs() gives back the key code.
    for (int key : keys)
        QTest::keyClick(host.input, Qt::Key(qAbs(key)), key < 0 ? Qt::ShiftModifier : Qt::NoModifier);

    QCOMPARE(host.counter->text(), counter);
    QCOMPARE(host.selectionStart(), selectionStart);
    QCOMPARE(host.selected(), QStringLiteral("one"));
}

void TestFindBar::lengtheningQueryKeepsCurrentMatch()
{
    // The words start at 0, 4, 9 and 14. "car" fits all four, "cart" those at 4 and 14, "card"
    // just the one at 9.
    Host host("car cart card cart");
    host.search("car");
    host.bar->findNext();
    QCOMPARE(host.counter->text(), QStringLiteral("2 of 4"));
    QCOMPARE(host.selectionStart(), 4);

    // activate() leaves the query selected, so End comes first; otherwise T would replace "car"
    // instead of extending it to "cart".
    QTest::keyClick(host.input, Qt::Key_End);
    QTest::keyClick(host.input, Qt::Key_T);
    QTRY_COMPARE(host.counter->text(), QStringLiteral("1 of 2"));
    QCOMPARE(host.selectionStart(), 4);
    QCOMPARE(host.selected(), QStringLiteral("cart"));

    // A query the current match no longer fits moves on to the next one that does.
    host.input->setText("card");
    QTRY_COMPARE(host.counter->text(), QStringLiteral("1 of 1"));
    QCOMPARE(host.selectionStart(), 9);
}

void TestFindBar::counterWaitsForTheNextPass()
{
    Host host("one two one three one");
    host.search("one");
    host.bar->findNext();
    QCOMPARE(host.counter->text(), QStringLiteral("2 of 3"));

    QTextCursor caret = host.editor->textCursor();
    caret.setPosition(0);
    host.editor->setTextCursor(caret);
    // Four characters go in at 0 and push the caret to 4, where the former first match now begins.
    // Counter and highlights still describe the last pass.
    host.editor->insertPlainText("one ");
    QCOMPARE(host.selectionStart(), 4);
    QCOMPARE(host.counter->text(), QStringLiteral("2 of 3"));
    QCOMPARE(host.editor->extraSelections().size(), 3);

    // The next step searches from the caret and sees the edited document.
    host.bar->findNext();
    // The matches are now at 0, 4, 12 and 22. The caret stands at 4 with nothing selected, so the
    // match right there is taken, the second of four.
    QCOMPARE(host.counter->text(), QStringLiteral("2 of 4"));
}

void TestFindBar::overlappingOccurrenceShowsPluralCount()
{
    Host host("aaa");
    // Counting resumes after the end of a match: "aaa" gives one match at 0, and the "aa" at 1 is
    // not counted.
    host.search("aa");
    QCOMPARE(host.counter->text(), QStringLiteral("1 of 1"));
    QCOMPARE(host.editor->extraSelections().size(), 1);

    // Searching backwards from the only counted match finds the overlapping one at 1.
    host.bar->findPrevious();
    // Nothing lies before 0, so the search wraps round to the end. The match it meets is not among
    // the counted ones and has no number, hence a total without "of".
    QCOMPARE(host.selectionStart(), 1);
    QCOMPARE(host.counter->text(), QStringLiteral("1 match"));
}

void TestFindBar::matchCaseResearchesAtOnce()
{
    Host host("Word word WORD");
    host.search("word");
    QCOMPARE(host.counter->text(), QStringLiteral("1 of 3"));

    QSignalSpy passes(host.timer, &QTimer::timeout);
    // The words start at 0, 5 and 10. With case respected only the one at 5 fits, so the selection
    // moves there from 0.
    host.matchCase->click();
    QCOMPARE(host.counter->text(), QStringLiteral("1 of 1"));
    QCOMPARE(host.selectionStart(), 5);
    QCOMPARE(host.editor->extraSelections().size(), 1);

    host.matchCase->click();
    // The selection is still at 5, which is the second of three once case is ignored again.
    QCOMPARE(host.counter->text(), QStringLiteral("2 of 3"));
    QCOMPARE(passes.count(), 0);
}

void TestFindBar::noResultsLeavesSelectionAlone()
{
    Host host("alpha beta");
    host.search("zeta");
    QCOMPARE(host.counter->text(), QStringLiteral("No results"));
    QVERIFY(host.editor->extraSelections().isEmpty());

    QTextCursor caret = host.editor->textCursor();
    // Selects "beta" by hand, so that a fruitless Return can be seen to leave the selection as it
    // was.
    caret.setPosition(6);
    caret.setPosition(10, QTextCursor::KeepAnchor);
    host.editor->setTextCursor(caret);
    QTest::keyClick(host.input, Qt::Key_Return);
    QCOMPARE(host.counter->text(), QStringLiteral("No results"));
    QCOMPARE(host.selected(), QStringLiteral("beta"));
}

void TestFindBar::enterWithEmptyQueryOnlyDropsPendingPass()
{
    Host host("one two one");
    host.search("one");
    QCOMPARE(host.counter->text(), QStringLiteral("1 of 2"));
    QSignalSpy passes(host.timer, &QTimer::timeout);

    // Clearing the field is a text change too and starts the timer. Return stops it without
    // searching, so counter and selection keep the result for "one".
    host.input->clear();
    QVERIFY(host.timer->isActive());
    QTest::keyClick(host.input, Qt::Key_Return);
    QVERIFY(!host.timer->isActive());
    QTest::qWait(20 * kShortDelayMs);
    QCOMPARE(passes.count(), 0);
    QCOMPARE(host.counter->text(), QStringLiteral("1 of 2"));
    QCOMPARE(host.selectionStart(), 0);
}

void TestFindBar::activatePrefillsFromSingleParagraphSelection_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("counter");

    // "alpha beta\ngamma beta": the second paragraph starts at 11.
    QTest::newRow("word in one paragraph") << 6 << 10 << "beta"
                                           << "1 of 2";
    // The range 6 to 16 holds "beta", the paragraph break and "gamma". It cannot serve as a query,
    // so "gamma" from the search before the reset stays.
    QTest::newRow("across paragraphs keeps the last query") << 6 << 16 << "gamma"
                                                            << "1 of 1";
    QTest::newRow("no selection keeps the last query") << 3 << 3 << "gamma"
                                                       << "1 of 1";
}

void TestFindBar::activatePrefillsFromSingleParagraphSelection()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, query);
    QFETCH(QString, counter);

    Host host("alpha beta\ngamma beta");
    host.search("gamma");
    host.bar->reset();

    QTextCursor selection = host.editor->textCursor();
    selection.setPosition(from);
    selection.setPosition(to, QTextCursor::KeepAnchor);
    host.editor->setTextCursor(selection);
    host.bar->activate();
    QVERIFY(QTest::qWaitForWindowActive(&host.window));

    QVERIFY(host.bar->isVisible());
    QCOMPARE(host.input->text(), query);
    QCOMPARE(host.input->selectedText(), query);
    QVERIFY(host.input->hasFocus());
    QCOMPARE(host.counter->text(), counter);
    QVERIFY(!host.timer->isActive());
}

void TestFindBar::escapeClosesAndReturnsFocus_data()
{
    QTest::addColumn<bool>("inField");
    QTest::newRow("in the query field") << true;
    QTest::newRow("on the bar") << false;
}

void TestFindBar::escapeClosesAndReturnsFocus()
{
    QFETCH(bool, inField);

    Host host("one two one");
    host.search("one");
    // A widget gets keyboard focus only in an active window, and the hasFocus() check below
    // depends on that.
    QVERIFY(QTest::qWaitForWindowActive(&host.window));
    QCOMPARE(host.editor->extraSelections().size(), 2);
    host.input->setText("two"); // a pending pass must not bring the highlights back
    QVERIFY(host.timer->isActive());

    QTest::keyClick(inField ? static_cast<QWidget*>(host.input) : host.bar, Qt::Key_Escape);
    QVERIFY(host.bar->isHidden());
    QVERIFY(host.editor->extraSelections().isEmpty());
    QVERIFY(host.counter->text().isEmpty());
    QVERIFY(host.editor->hasFocus());
    QTest::qWait(20 * kShortDelayMs);
    QVERIFY(host.editor->extraSelections().isEmpty());
}

void TestFindBar::resetKeepsQueryForNextActivate()
{
    Host host("one two one");
    host.search("one");
    host.bar->reset();
    QVERIFY(host.bar->isHidden());
    QVERIFY(host.editor->extraSelections().isEmpty());
    QCOMPARE(host.input->text(), QStringLiteral("one"));

    QTextCursor caret = host.editor->textCursor();
    // Offset 5 lies inside "two", between the matches at 0 and 8, so the search goes forward to 8.
    caret.setPosition(5);
    host.editor->setTextCursor(caret);
    host.bar->activate();
    QCOMPARE(host.input->selectedText(), QStringLiteral("one"));
    QCOMPARE(host.counter->text(), QStringLiteral("2 of 2"));
}

void TestFindBar::stepWithBarClosedOpensIt_data()
{
    QTest::addColumn<bool>("forward");
    QTest::newRow("find next") << true;
    QTest::newRow("find previous") << false;
}

void TestFindBar::stepWithBarClosedOpensIt()
{
    QFETCH(bool, forward);
    Host host("one two one");
    host.search("one");
    host.bar->reset();
    QTextCursor caret = host.editor->textCursor();
    caret.setPosition(5);
    host.editor->setTextCursor(caret);

    // Both directions must end on the match at 8. Opening the bar searches forward from the caret
    // at 5, as activate() does; a step back from there would have reached 0 and shown "1 of 2".
    if (forward)
        host.bar->findNext();
    else
        host.bar->findPrevious();
    // The highlights come with a bar that can clear them again.
    QVERIFY(!host.bar->isHidden());
    QVERIFY(!host.editor->extraSelections().isEmpty());
    QCOMPARE(host.input->selectedText(), QStringLiteral("one"));
    QCOMPARE(host.counter->text(), QStringLiteral("2 of 2"));
    host.bar->reset();
    QVERIFY(host.editor->extraSelections().isEmpty());
}

void TestFindBar::coloursFollowPalette_data()
{
    QTest::addColumn<QColor>("window");
    QTest::addColumn<QColor>("highlight");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("border");

    QTest::newRow("light") << QColor("#FAFAFA") << QColor("#E3F2FD") << QColor("#FFFFFF")
                           << QColor("#E0E0E0");
    QTest::newRow("dark") << QColor("#1E1E1E") << QColor("#1A3A5C") << QColor("#252525") << QColor("#3A3A3A");
}

void TestFindBar::coloursFollowPalette()
{
    QFETCH(QColor, window);
    QFETCH(QColor, highlight);
    QFETCH(QColor, background);
    QFETCH(QColor, border);

    QApplication::setPalette(paletteWithWindow(window));
    Host host("one two one");
    host.bar->show();
    const QImage painted = host.bar->grab().toImage();
    // Row 0 holds the border along the bar's top edge. The second sample is taken near the bottom
    // right corner, where the plain background shows.
    QCOMPARE(painted.pixelColor(painted.width() - 2, 0), border);
    QCOMPARE(painted.pixelColor(painted.width() - 2, painted.height() - 2), background);
    host.search("one");
    const QList<QTextEdit::ExtraSelection> selections = host.editor->extraSelections();
    QCOMPARE(selections.size(), 2);
    for (const QTextEdit::ExtraSelection& selection : selections)
        QCOMPARE(selection.format.background().color(), highlight);
}

// Creates the QApplication before the test object. The moc output is included below because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
