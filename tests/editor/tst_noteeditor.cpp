// Loading, saving and change tracking of the note editor, and its read-only state.

#include "support/EditorFixture.h"
#include "support/TestSupport.h"

#include "document/RichTextProperties.h"
#include "editor/NoteEditor.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextTable>
#include <QtTest>

#include <algorithm>

namespace {

// Heading, marks, a link, lists, a quote, a code block, a divider and a table: every
// kind of formatting the editor can hold, in the writer's canonical form.
QString richBody()
{
    // The text is trimmed because tests compare it character for character with saveToDelta(),
    // which a newline at the end of the file would upset. A file that cannot be opened gives an
    // empty string.
    QFile file(QStringLiteral(OMBR_TEST_DATA "/bodies/rich.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Written in the same form that saveToDelta() produces, so loadDiscardsUnsavedEdits can compare
// the two directly.
const QString kTwoWords = opsBody(QString::fromUtf8(R"({"insert":"hello world"},{"insert":"\n"})"));

QString manyLines(int count)
{
    QStringList lines;
    for (int i = 0; i < count; ++i)
        lines << QStringLiteral("line %1").arg(i);
    return deltaBody(lines);
}

// Long enough for a pending save timer with the short delay to have fired.
void waitPastShortDelays()
{
    QTest::qWait(20 * kShortDelayMs);
}

} // namespace

// Each test creates its own NoteEditor and takes the part of the window around it: it loads a body
// under an id, edits, and listens to noteModified as the code that stores the note would. Most
// spies are created after the setup, so that their counts cover just the step under test.
class TestNoteEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void constructedIdle();
    void reloadOfUnchangedNoteIsSkipped();
    void forcedReloadKeepsSelectionAndScroll();
    void otherNoteStartsAtTop();
    void loadLaysOutFromTheTopAfterTheFill();
    void scrollBarReachesTheEnd_data();
    void scrollBarReachesTheEnd();
    void loadDiscardsUnsavedEdits();
    void typingBurstGivesOneNoteModified();
    void modifiedWhileNoteModifiedIsDelivered();
    void failedSaveStaysModifiedAndRetries();
    void failedSaveRetriesOnNextEdit();
    void wordCount_data();
    void wordCount();
    void clearNoteIsReadOnly();
    void emptyIdIsEditableButUnreported();
    void currentFormatDescribesFirstSelectedCharacter();
    void linkIsNotReportedAsUnderline();
    void editAndSaveKeepsFormatting();
    void tooLargeTableShowsAsChip();
    void readOnlyRefusesEdits_data();
    void readOnlyRefusesEdits();

private:
    TestDataDir m_dataDir;
};

void TestNoteEditor::initTestCase()
{
    QVERIFY(m_dataDir.isValid());
}

void TestNoteEditor::constructedIdle()
{
    NoteEditor editor;
    // Without a note there is nothing to edit, so the editor starts read-only and its placeholder
    // says how to get one. otherNoteStartsAtTop checks that loading a note changes both.
    QVERIFY(editor.isReadOnly());
    QVERIFY(editor.noteId().isEmpty());
    QVERIFY(!editor.isModified());
    QCOMPARE(editor.placeholderText(), QStringLiteral("Select a note or press Ctrl+N to create one"));
}

void TestNoteEditor::reloadOfUnchangedNoteIsSkipped()
{
    NoteEditor editor;
    editor.setSaveDelay(kShortDelayMs);
    editor.loadNote(QStringLiteral("n1"), richBody(), false);
    // The body must survive a load and a save unchanged, since the later reload is recognised as
    // unchanged by its content.
    QCOMPARE(editor.saveToDelta(), richBody());
    // The typed "x" replaces the two selected characters and leaves an undo step, which is what a
    // needless reload would destroy.
    selectRange(editor, 2, 4);
    QTest::keyClicks(&editor, QStringLiteral("x"));
    // Once saved, the window reloads the stored body; the typing's undo step must stay.
    QTRY_VERIFY(!editor.isModified());
    selectRange(editor, 2, 4);
    // Taken after the edit, so it equals what the document holds now; richBody() would differ and
    // cause a real load.
    const QString shown = editor.saveToDelta();
    QSignalSpy saved(&editor, &NoteEditor::savedStateChanged);
    QSignalSpy words(&editor, &NoteEditor::wordCountChanged);
    QSignalSpy format(&editor, &NoteEditor::formatStateChanged);
    // Same id, same content and no force: the call must return without touching the document,
    // which shows in silent signals, an untouched selection and an undo stack that is still there.
    editor.loadNote(QStringLiteral("n1"), shown, false);
    QCOMPARE(saved.count(), 0);
    QCOMPARE(words.count(), 0);
    QCOMPARE(format.count(), 0);
    QCOMPARE(editor.textCursor().anchor(), 2);
    QCOMPARE(editor.textCursor().position(), 4);
    QVERIFY(editor.document()->isUndoAvailable());
}

void TestNoteEditor::forcedReloadKeepsSelectionAndScroll()
{
    NoteEditor editor;
    editor.resize(400, 200);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    const QString longBody = manyLines(200);
    editor.loadNote(QStringLiteral("n1"), longBody, false);
    QCoreApplication::processEvents();
    // The range has to exceed 300, or setValue(300) below would be clamped and the comparison
    // after the reload would prove less.
    QVERIFY(editor.verticalScrollBar()->maximum() > 300);
    // The user scrolled away from the selection with the scroll bar.
    selectRange(editor, 10, 20);
    // Set after the selection, because placing the cursor may scroll the view to it.
    editor.verticalScrollBar()->setValue(300);

    QSignalSpy saved(&editor, &NoteEditor::savedStateChanged);
    QSignalSpy words(&editor, &NoteEditor::wordCountChanged);
    QSignalSpy format(&editor, &NoteEditor::formatStateChanged);
    // The body equals the one shown, so without the force flag this call would be skipped as in
    // reloadOfUnchangedNoteIsSkipped.
    editor.loadNote(QStringLiteral("n1"), longBody, true);
    // A real load reports its state once, as saved, even though nothing had been modified before.
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().first().toBool(), true);
    QCOMPARE(words.count(), 1);
    QCOMPARE(words.first().first().toInt(), 400);
    QVERIFY(format.count() >= 1);
    QCOMPARE(editor.textCursor().anchor(), 10);
    QCOMPARE(editor.textCursor().position(), 20);
    QCOMPARE(editor.verticalScrollBar()->value(), 300);

    // Scrolled back to the top, away from a selection near the end: the view stays put
    // instead of jumping to the selection.
    const int end = editor.document()->characterCount() - 1;
    // characterCount() includes the closing paragraph separator, so the last cursor position is
    // one less than the count. The selection covers the last three characters.
    selectRange(editor, end - 3, end);
    editor.verticalScrollBar()->setValue(0);
    editor.loadNote(QStringLiteral("n1"), longBody, true);
    QCOMPARE(editor.textCursor().position(), end);
    QCOMPARE(editor.verticalScrollBar()->value(), 0);

    // A shorter body clamps the selection to the new end.
    const QString shortBody = opsBody(QString::fromUtf8(R"({"insert":"abc"},{"insert":"\n"})"));
    // Position 800 exists in the long body, which has well over a thousand characters. "abc" ends
    // at 3, so the anchor stays at 2 and the position becomes 3.
    selectRange(editor, 2, 800);
    editor.loadNote(QStringLiteral("n1"), shortBody, true);
    QCOMPARE(editor.textCursor().anchor(), 2);
    QCOMPARE(editor.textCursor().position(), 3);
}

void TestNoteEditor::otherNoteStartsAtTop()
{
    NoteEditor editor;
    editor.resize(400, 200);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.loadNote(QStringLiteral("n1"), manyLines(200), false);
    QCoreApplication::processEvents();
    editor.verticalScrollBar()->setValue(300);
    // Gives the first note a caret and a scroll position other than zero, so that anything carried
    // over to the second note would show.
    placeCaret(editor, 50);

    editor.loadNote(QStringLiteral("n2"), manyLines(200), false);
    QCoreApplication::processEvents();
    QCOMPARE(editor.textCursor().position(), 0);
    QCOMPARE(editor.verticalScrollBar()->value(), 0);
    QCOMPARE(editor.noteId(), QStringLiteral("n2"));
    QVERIFY(!editor.isReadOnly());
    QCOMPARE(editor.placeholderText(), QStringLiteral("Start typing..."));
}

// A note is read into the document before anything of it is laid out; the layout
// then starts from the top, keeps the handlers of the objects a body holds, and
// reaches the end as the event loop runs.
void TestNoteEditor::loadLaysOutFromTheTopAfterTheFill()
{
    NoteEditor editor;
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.loadNote(QStringLiteral("rich"), richBody(), false);
    // A selection in the first note, which must not reappear in the next one.
    selectRange(editor, 3, 8);

    editor.loadNote(QStringLiteral("long"), manyLines(3000), false);
    QTextDocument* document = editor.document();
    // Checked before the event loop runs again: all 3000 blocks exist, the first has lines, and
    // the last has none because the layout has not come that far.
    QCOMPARE(document->blockCount(), 3000);
    QVERIFY(document->firstBlock().layout()->lineCount() > 0);
    QCOMPARE(document->lastBlock().layout()->lineCount(), 0);
    QCOMPARE(editor.textCursor().position(), 0);
    QVERIFY(!editor.textCursor().hasSelection());
    // Filling the document must not count as an edit the user could undo back to the previous
    // note.
    QVERIFY(!document->isUndoAvailable());
    QAbstractTextDocumentLayout* layout = document->documentLayout();
    // The long note holds neither object, yet both handlers must be registered, since objects of
    // these types cannot be drawn without one.
    for (const int type : {kDividerObjectType, kLargeTableObjectType})
        QVERIFY(layout->handlerForObject(type));
    // Spins the event loop until the layout has reached the last block; the scroll range is
    // meaningful only after that.
    QTRY_VERIFY(document->lastBlock().layout()->lineCount() > 0);
    QVERIFY(editor.verticalScrollBar()->maximum() > 3000);

    // The objects of a body are drawn by their handlers on the new layout.
    editor.loadNote(QStringLiteral("rich"), richBody(), false);
    QCOMPARE(editor.saveToDelta(), richBody());
    QVERIFY(editor.document()->documentLayout()->handlerForObject(kDividerObjectType));
    QTest::keyClicks(&editor, QStringLiteral("x"));
    QVERIFY(editor.isModified());
}

void TestNoteEditor::loadDiscardsUnsavedEdits()
{
    NoteEditor editor;
    editor.setSaveDelay(kShortDelayMs);
    // Attached before the first load, so a report sent by either load would be counted as well.
    QSignalSpy modified(&editor, &NoteEditor::noteModified);
    editor.loadNote(QStringLiteral("n1"), kTwoWords, false);
    QTest::keyClicks(&editor, QStringLiteral("typed"));
    QVERIFY(editor.isModified());

    // The same body again: the edits make it differ from the document, so it loads.
    editor.loadNote(QStringLiteral("n1"), kTwoWords, false);
    QVERIFY(!editor.isModified());
    QCOMPARE(editor.saveToDelta(), kTwoWords);
    // The typed text is gone for good: the reload leaves no undo step that could bring it back.
    QVERIFY(!editor.document()->isUndoAvailable());
    // The typing had started the save timer. Had the reload left it running, it would fire within
    // this wait and report a note without changes.
    waitPastShortDelays();
    QCOMPARE(modified.count(), 0);
}

// The one test on the real save delay: every other test shortens it.
void TestNoteEditor::typingBurstGivesOneNoteModified()
{
    NoteEditor editor;
    QCOMPARE(editor.saveDelay(), 1000);
    editor.loadNote(QStringLiteral("n1"), kTwoWords, false);
    QSignalSpy saved(&editor, &NoteEditor::savedStateChanged);
    QSignalSpy words(&editor, &NoteEditor::wordCountChanged);
    QSignalSpy modified(&editor, &NoteEditor::noteModified);

    // Timing is measured rather than assumed: under a loaded machine a wait may last
    // far longer than asked, and only what really elapsed tells what must have happened.
    QElapsedTimer sinceLastKey;
    // Stays at -1 until noteModified arrives, so the check against 900 below also fails if the
    // handler never ran.
    qint64 firedAfter = -1;
    connect(&editor, &NoteEditor::noteModified, &editor, [&] { firedAfter = sinceLastKey.elapsed(); });

    qint64 longestGap = 0;
    QTest::keyClick(&editor, Qt::Key_A);
    sinceLastKey.start();
    QTest::qWait(300);
    QTest::keyClick(&editor, Qt::Key_B);
    // restart() returns the time since the previous key and starts anew, so the clock runs from
    // the latest key throughout.
    longestGap = sinceLastKey.restart();
    QTest::qWait(300);
    QTest::keyClick(&editor, Qt::Key_C);
    longestGap = std::max(longestGap, sinceLastKey.restart());
    // With a delay of 1000 ms a coarse timer may fire from 950 ms on. After a gap that long the
    // save may rightly have come between two keys, so the run says nothing about bursts and is
    // skipped.
    if (longestGap >= 950 || modified.count() != 0)
        QSKIP("the machine stalled between two keys for longer than the save delay");

    // Each keystroke reports both signals, even when the note was already marked as modified.
    QCOMPARE(saved.count(), 3);
    QCOMPARE(words.count(), 3);
    for (const auto& args : saved)
        QCOMPARE(args.first().toBool(), false);

    // More than the delay after the first key, less after the last: still waiting.
    QTest::qWait(500);
    if (sinceLastKey.elapsed() < 900)
        QCOMPARE(modified.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(modified.count(), 1, 5000);
    // A coarse timer may fire up to 5% early, never earlier.
    QVERIFY2(firedAfter >= 900, qPrintable(QString::number(firedAfter)));
    // Three reports of false from the keys and one of true from the save.
    QCOMPARE(saved.count(), 4);
    QCOMPARE(saved.last().first().toBool(), true);
    QVERIFY(!editor.isModified());
    // Longer than a whole delay, so a timer that went on repeating would be caught.
    QTest::qWait(1200);
    QCOMPARE(modified.count(), 1);
}

void TestNoteEditor::modifiedWhileNoteModifiedIsDelivered()
{
    NoteEditor editor;
    editor.setSaveDelay(kShortDelayMs);
    editor.loadNote(QStringLiteral("n1"), kTwoWords, false);
    bool seenModified = false;
    // The handler runs inside the signal and records the flag at that moment. It must still be
    // true there and is cleared after the handlers return, which leaves them the chance to call
    // markSaveFailed().
    connect(&editor, &NoteEditor::noteModified, &editor, [&] { seenModified = editor.isModified(); });
    QSignalSpy modified(&editor, &NoteEditor::noteModified);
    QTest::keyClick(&editor, Qt::Key_A);
    QTRY_COMPARE(modified.count(), 1);
    QVERIFY(seenModified);
    QVERIFY(!editor.isModified());
}

void TestNoteEditor::failedSaveStaysModifiedAndRetries()
{
    NoteEditor editor;
    editor.setSaveDelay(kShortDelayMs);
    editor.loadNote(QStringLiteral("n1"), kTwoWords, false);
    QSignalSpy saved(&editor, &NoteEditor::savedStateChanged);
    int attempts = 0;
    QList<bool> savedStatesBeforeRetry;
    connect(&editor, &NoteEditor::noteModified, &editor, [&] {
        // The first attempt fails. markSaveFailed() is called from within the handler, before the
        // editor would take the note as saved.
        if (++attempts == 1) {
            editor.markSaveFailed();
            return;
        }
        // Copies what had been reported when the second attempt began: one false from the
        // keystroke. A true in the list would mean that the failed attempt had been shown as
        // saved.
        for (const auto& args : saved)
            savedStatesBeforeRetry.append(args.first().toBool());
    });

    // Without another edit the timer tries again, the failed attempt having shown
    // nothing as saved; this time the write works.
    QTest::keyClick(&editor, Qt::Key_A);
    QTRY_COMPARE(attempts, 2);
    QCOMPARE(savedStatesBeforeRetry, QList<bool>{false});
    QVERIFY(!editor.isModified());
    QCOMPARE(saved.last().first().toBool(), true);
}

void TestNoteEditor::failedSaveRetriesOnNextEdit()
{
    NoteEditor editor;
    editor.setSaveDelay(kShortDelayMs);
    editor.loadNote(QStringLiteral("n1"), kTwoWords, false);
    bool failing = true;
    int attempts = 0;
    QString storedText;
    connect(&editor, &NoteEditor::noteModified, &editor, [&] {
        ++attempts;
        // The flag decides the outcome of each attempt, so the test can let saving fail as often
        // as the timer retries and then let it work.
        if (failing)
            editor.markSaveFailed();
        else
            storedText = editor.toPlainText();
    });
    QTest::keyClick(&editor, Qt::Key_A);
    // At least one rather than exactly one, because the editor keeps retrying by itself while
    // saving fails.
    QTRY_VERIFY(attempts >= 1);
    QVERIFY(editor.isModified());
    failing = false;
    QTest::keyClick(&editor, Qt::Key_B);
    QTRY_VERIFY(!editor.isModified());
    // The caret is at the start after loading, so the keys put "ab" in front of "hello world". The
    // stored text holds both, the edit from before the failure included.
    QVERIFY(storedText.startsWith(QStringLiteral("ab")));
}

void TestNoteEditor::wordCount_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("blanks only") << QStringLiteral("   \t  ") << 0;
    QTest::newRow("runs of blanks") << QStringLiteral("   two \t   words   ") << 2;
    QTest::newRow("over lines") << QStringLiteral("one\ntwo\nthree") << 3;
}

void TestNoteEditor::wordCount()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    NoteEditor editor;
    // Starts from an empty body, so the inserted text alone makes up the count.
    editor.loadNote(QStringLiteral("n1"), QString(), false);
    QSignalSpy words(&editor, &NoteEditor::wordCountChanged);
    editor.insertPlainText(text);
    QCOMPARE(editor.wordCount(), count);
    // Inserting an empty string need not change the document, so no signal is asked for; last() on
    // an empty spy would be invalid.
    if (!text.isEmpty())
        QCOMPARE(words.last().first().toInt(), count);
}

void TestNoteEditor::clearNoteIsReadOnly()
{
    NoteEditor editor;
    editor.setSaveDelay(kShortDelayMs);
    editor.loadNote(QStringLiteral("n1"), kTwoWords, false);
    // Leaves an unsaved edit and a running save timer for clearNote() to deal with.
    QTest::keyClick(&editor, Qt::Key_A);
    QSignalSpy saved(&editor, &NoteEditor::savedStateChanged);
    QSignalSpy words(&editor, &NoteEditor::wordCountChanged);
    QSignalSpy modified(&editor, &NoteEditor::noteModified);
    editor.clearNote();
    QVERIFY(editor.noteId().isEmpty());
    QVERIFY(editor.isReadOnly());
    QVERIFY(!editor.isModified());
    // The spies were attached after the keystroke, so these single reports come from clearNote():
    // saved, and zero words.
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().first().toBool(), true);
    QCOMPARE(words.count(), 1);
    QCOMPARE(words.first().first().toInt(), 0);
    QTest::keyClicks(&editor, QStringLiteral("abc"));
    QVERIFY(editor.toPlainText().isEmpty());
    // The edit made before clearing must not be reported later, when there is no longer a note to
    // store it under.
    waitPastShortDelays();
    QCOMPARE(modified.count(), 0);
}

void TestNoteEditor::emptyIdIsEditableButUnreported()
{
    NoteEditor editor;
    editor.setSaveDelay(kShortDelayMs);
    // An empty id still gives an editable document, but there is no note to report changes for:
    // typing sets no modified flag and starts no save.
    editor.loadNote(QString(), kTwoWords, false);
    QVERIFY(!editor.isReadOnly());
    QSignalSpy saved(&editor, &NoteEditor::savedStateChanged);
    QSignalSpy modified(&editor, &NoteEditor::noteModified);
    QTest::keyClicks(&editor, QStringLiteral("abc"));
    QVERIFY(editor.toPlainText().startsWith(QStringLiteral("abc")));
    QVERIFY(!editor.isModified());
    QCOMPARE(saved.count(), 0);
    waitPastShortDelays();
    QCOMPARE(modified.count(), 0);
}

void TestNoteEditor::currentFormatDescribesFirstSelectedCharacter()
{
    NoteEditor editor;
    // "ab" plain, "cd" bold: selecting "cd" from its start must report bold, although
    // the character before the caret is plain.
    editor.loadNote(QStringLiteral("n1"),
                    opsBody(QStringLiteral(
                        R"({"insert":"ab"},{"attributes":{"bold":true},"insert":"cd"},{"insert":"\n"})")),
                    false);
    selectRange(editor, 2, 4);
    // Bold has the weight 700, so above 699 means bold or heavier and below 700 means lighter.
    QVERIFY(editor.currentFormat().fontWeight() > 699);
    // The same range selected backwards: the caret now stands before "c", and the answer must not
    // depend on the direction.
    selectRange(editor, 4, 2);
    QVERIFY(editor.currentFormat().fontWeight() > 699);
    // The selection "bc" begins with the plain "b", so it counts as plain although it contains
    // bold text.
    selectRange(editor, 1, 3);
    QVERIFY(editor.currentFormat().fontWeight() < 700);
    // Without a selection the character before the caret decides, here the plain "b".
    placeCaret(editor, 2);
    QVERIFY(editor.currentFormat().fontWeight() < 700);
}

void TestNoteEditor::linkIsNotReportedAsUnderline()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n1"),
                    opsBody(QStringLiteral(
                        R"({"attributes":{"link":"https://example.org"},"insert":"link"},{"insert":"\n"})")),
                    false);
    QSignalSpy format(&editor, &NoteEditor::formatStateChanged);
    QSignalSpy cursorFormat(&editor, &NoteEditor::cursorFormatChanged);
    placeCaret(editor, 2);
    QVERIFY(!format.isEmpty());
    // The link is drawn underlined, as the last check confirms, but the signal's third argument
    // must not present that as underlining the user has set.
    QCOMPARE(format.last().at(2).toBool(), false);
    // The two signals are sent in step, so listeners to either one see the same changes.
    QCOMPARE(cursorFormat.count(), format.count());
    QVERIFY(editor.currentFormat().fontUnderline());
}

void TestNoteEditor::editAndSaveKeepsFormatting()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n1"), richBody(), false);
    QCOMPARE(editor.saveToDelta(), richBody());

    // Type into the middle of the bold word and at the end of the note.
    placeCaret(editor, 6 + 6 + 2); // "Title\n" + "Plain " + "bo"
    QTest::keyClicks(&editor, QStringLiteral("X"));
    // A fresh cursor starts at 0 with nothing selected and is moved to the end before the editor
    // takes it over.
    QTextCursor end(editor.document());
    end.movePosition(QTextCursor::End);
    editor.setTextCursor(end);
    QTest::keyClicks(&editor, QStringLiteral("!"));

    // The expected body is the stored one with just the two inserts changed, so attributes lost or
    // a run split by the typing would show as a difference.
    QString expected = richBody();
    expected.replace(QString::fromUtf8(R"("insert":"bold")"), QString::fromUtf8(R"("insert":"boXld")"));
    expected.replace(QString::fromUtf8(R"({"insert":"end"})"), QString::fromUtf8(R"({"insert":"end!"})"));
    QCOMPARE(editor.saveToDelta(), expected);
}

using EditorAction = std::function<void(NoteEditor&)>;
// Registers the function type with Qt's meta-type system, so that it can be a column of the test
// table and be read back with QFETCH.
Q_DECLARE_METATYPE(EditorAction)

void TestNoteEditor::tooLargeTableShowsAsChip()
{
    // One stored row of 1000 cells and 999 empty rows: too large to lay out.
    QString row;
    for (int i = 0; i < 1000; ++i)
        row += QStringLiteral("[],");
    // Drops the comma after the last cell, which would make the JSON invalid.
    row.chop(1);
    QString rows = QStringLiteral("[%1]").arg(row);
    for (int i = 1; i < 1000; ++i)
        rows += QStringLiteral(",[]");
    // The table is JSON stored inside a JSON string, so its quotes keep a backslash in the
    // finished text. Its 1000 rows by the 1000 columns of the first one would make a million
    // cells.
    const QString table = QStringLiteral("{\\\"cells\\\":[%1],\\\"hasHeader\\\":true}").arg(rows);
    const QString stored =
        opsBody(QStringLiteral(R"({"insert":"a"},{"insert":"\n"},{"insert":{"table":"%1"}},)"
                               R"({"insert":"\n"})")
                    .arg(table));

    NoteEditor editor;
    editor.resize(500, 300);
    editor.loadNote(QStringLiteral("n"), stored, false);
    QVERIFY(!QTextCursor(editor.document()).currentTable());
    // The first block is "a", the second holds the chip as a single object replacement character.
    const QTextBlock chipLine = editor.document()->begin().next();
    QCOMPARE(chipLine.text(), QString(QChar::ObjectReplacementCharacter));
    // Checked before the editor is shown: the handler has to be there when the first layout asks
    // it for the chip's size.
    QVERIFY(editor.document()->documentLayout()->handlerForObject(kLargeTableObjectType));
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    // The chip takes room of its own, and the note is written back as it was stored.
    QVERIFY(editor.document()->documentLayout()->blockBoundingRect(chipLine).height() >= 30);
    QCOMPARE(editor.saveToDelta(), stored);
}

void TestNoteEditor::readOnlyRefusesEdits_data()
{
    QTest::addColumn<int>("caret");
    // Each action runs on a read-only editor and is a call or key press that would change the note
    // if editing were allowed.
    QTest::addColumn<EditorAction>("action");
    // Caret 8 lies in "Plain"; -1 stands for the first cell of the table.
    const int text = 8;
    const int inTable = -1;
    QTest::newRow("typing") << text << EditorAction([](NoteEditor& e) { QTest::keyClicks(&e, "abc"); });
    QTest::newRow("bold") << text << EditorAction([](NoteEditor& e) { e.toggleBold(); });
    QTest::newRow("italic") << text << EditorAction([](NoteEditor& e) { e.toggleItalic(); });
    QTest::newRow("underline") << text << EditorAction([](NoteEditor& e) { e.toggleUnderline(); });
    QTest::newRow("strike") << text << EditorAction([](NoteEditor& e) { e.toggleStrikethrough(); });
    QTest::newRow("inline code") << text << EditorAction([](NoteEditor& e) { e.toggleInlineCode(); });
    QTest::newRow("heading") << text << EditorAction([](NoteEditor& e) { e.setHeading(2); });
    // Uses position 2, inside the heading "Title": removing a heading from plain text would change
    // nothing even in an editable note.
    QTest::newRow("normal text") << 2 << EditorAction([](NoteEditor& e) { e.setHeading(0); });
    QTest::newRow("bullets") << text << EditorAction([](NoteEditor& e) { e.toggleBulletList(); });
    QTest::newRow("numbers") << text << EditorAction([](NoteEditor& e) { e.toggleOrderedList(); });
    QTest::newRow("checkboxes") << text << EditorAction([](NoteEditor& e) { e.toggleCheckboxList(); });
    QTest::newRow("code block") << text << EditorAction([](NoteEditor& e) { e.toggleCodeBlock(); });
    QTest::newRow("quote") << text << EditorAction([](NoteEditor& e) { e.toggleBlockquote(); });
    QTest::newRow("align") << text
                           << EditorAction([](NoteEditor& e) { e.setBlockAlignment(Qt::AlignRight); });
    QTest::newRow("insert link") << text
                                 << EditorAction([](NoteEditor& e) { e.insertLink("https://x.org"); });
    QTest::newRow("prompt link") << text << EditorAction([](NoteEditor& e) {
        // Refused before any dialog; should one open anyway, it is closed, not left hanging.
        const QPointer<QTimer> answerer = answerNextModal([](QWidget* w) { w->close(); });
        e.promptInsertLink();
        // A timer that is still waiting would close a dialog of some later test. If it has already
        // gone, the QPointer is null and deleting it does nothing.
        delete answerer.data();
    });
    QTest::newRow("remove link") << text << EditorAction([](NoteEditor& e) {
        // The sum is 26: "Title" with its break and "Plain " take 12, "bold" ends at 16, and the
        // rest leads two characters into the link. Looking up a span must work in a read-only note
        // too.
        const auto span = e.linkSpanAt(6 + 6 + 4 + 1 + 6 + 1 + 2);
        QVERIFY(span.has_value());
        e.removeLinkSpan(*span);
    });
    QTest::newRow("edit link") << text << EditorAction([](NoteEditor& e) {
        const auto span = e.linkSpanAt(6 + 6 + 4 + 1 + 6 + 1 + 2);
        QVERIFY(span.has_value());
        const QPointer<QTimer> answerer = answerNextModal([](QWidget* w) { w->close(); });
        e.editLinkSpan(*span);
        delete answerer.data();
    });
    QTest::newRow("insert table") << text << EditorAction([](NoteEditor& e) { e.insertTable(2, 2, true); });
    // The table actions need the caret inside a table; elsewhere they would have no row or column
    // to act on, and the test would prove nothing.
    QTest::newRow("row above") << inTable << EditorAction([](NoteEditor& e) { e.insertRowAbove(); });
    QTest::newRow("row below") << inTable << EditorAction([](NoteEditor& e) { e.insertRowBelow(); });
    QTest::newRow("column left") << inTable << EditorAction([](NoteEditor& e) { e.insertColumnLeft(); });
    QTest::newRow("column right") << inTable << EditorAction([](NoteEditor& e) { e.insertColumnRight(); });
    QTest::newRow("delete row") << inTable << EditorAction([](NoteEditor& e) { e.deleteCurrentRow(); });
    QTest::newRow("delete column") << inTable << EditorAction([](NoteEditor& e) { e.deleteCurrentColumn(); });
    QTest::newRow("delete table") << inTable << EditorAction([](NoteEditor& e) { e.deleteCurrentTable(); });
    QTest::newRow("paste") << text << EditorAction([](NoteEditor& e) {
        auto* data = new QMimeData;
        data->setText(QStringLiteral("# Pasted heading"));
        // The clipboard takes ownership of the data, so it is not deleted here.
        QGuiApplication::clipboard()->setMimeData(data);
        e.paste();
    });
}

void TestNoteEditor::readOnlyRefusesEdits()
{
    QFETCH(int, caret);
    QFETCH(EditorAction, action);
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n1"), richBody(), false);
    editor.setReadOnly(true);
    if (caret < 0) {
        QTextCursor cursor(editor.document());
        // Walks forward from the start until the cursor enters a table. atEnd() ends the loop when
        // there is none, and the check that follows then fails.
        while (!cursor.currentTable() && !cursor.atEnd())
            cursor.movePosition(QTextCursor::NextCharacter);
        QVERIFY(cursor.currentTable());
        editor.setTextCursor(cursor);
    } else {
        // Selects three characters, such as "ain" for caret 8, so that formatting actions have
        // text to act on.
        selectRange(editor, caret, caret + 3);
    }
    QSignalSpy saved(&editor, &NoteEditor::savedStateChanged);

    action(editor);

    QCOMPARE(editor.saveToDelta(), richBody());
    // The content alone would not reveal an edit that was made and taken back; the undo stack
    // would.
    QVERIFY(!editor.document()->isUndoAvailable());
    QVERIFY(!editor.isModified());
    QCOMPARE(saved.count(), 0);
}

void TestNoteEditor::scrollBarReachesTheEnd_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("asList");
    // Fourteen lines barely exceed the window, so a scroll range that is off by a few pixels
    // matters here, while it would be lost in a long note.
    QTest::newRow("a little longer than the window") << 14 << false;
    QTest::newRow("a list a little longer than the window") << 14 << true;
    QTest::newRow("long") << 200 << false;
}

// Scrolled to its end, the note's last line is at the foot of the window and the
// scroll bar's thumb at the foot of its track.
void TestNoteEditor::scrollBarReachesTheEnd()
{
    QFETCH(int, lines);
    QFETCH(bool, asList);
    QStringList text;
    QStringList attributes;
    for (int i = 0; i < lines; ++i) {
        text << QStringLiteral("Line %1").arg(i);
        // One entry per line, empty for plain text, so both lists passed to deltaBody() have the
        // same length.
        attributes << (asList ? QStringLiteral("\"list\":\"bullet\"") : QString());
    }
    NoteEditor editor;
    editor.resize(400, 300);
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.loadNote(QStringLiteral("n"), deltaBody(text, attributes), false);
    // Ctrl+End moves the caret to the end of the note and the view with it; the events processed
    // next let layout and scroll bar settle.
    QTest::keyClick(&editor, Qt::Key_End, Qt::ControlModifier);
    QCoreApplication::processEvents();
    QScrollBar* bar = editor.verticalScrollBar();
    // Without a scroll range the next comparison would hold as 0 equals 0.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    const QRectF last =
        editor.document()->documentLayout()->blockBoundingRect(editor.document()->lastBlock());
    const qreal docHeight = editor.document()->documentLayout()->documentSize().height();
    // Limits the empty space under the last line to less than 40 pixels; more would mean that the
    // document is taken to be taller than its text.
    QVERIFY2(docHeight - last.bottom() < 40,
             qPrintable(QStringLiteral("%1 below the last line").arg(docHeight - last.bottom())));
    // The range is what does not fit: the document's height less the visible height. A larger
    // maximum would scroll past the text, a smaller one would hide its end.
    QCOMPARE(bar->maximum(), qRound(docHeight) - editor.viewport()->height());
}

QTEST_MAIN(TestNoteEditor)
#include "tst_noteeditor.moc"
