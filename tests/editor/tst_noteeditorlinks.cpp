// Links in the note editor: the link dialog, finding, opening, editing and removing links.

#include "support/EditorFixture.h"
#include "support/TestSupport.h"

#include "editor/NoteEditor.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

namespace {

// Drives a NoteEditor through its link calls and checks the saved Delta, the spans it reports and
// the addresses it hands to the desktop. A test loads a small body, places the caret or a
// selection, arms a helper that will answer the coming modal dialog, and then makes the call that
// opens it; the helper comes first because that call waits for the dialog to close. Opened
// addresses land in m_opened, which is emptied before each data row. The body here reads "a word
// here", with the bold word at 2 to 6 and the line's end at 11.
const QString kWordBody = opsBody(QString::fromUtf8(
    R"({"insert":"a "},{"attributes":{"bold":true},"insert":"word"},{"insert":" here"},{"insert":"\n"})"));

// Fills the link dialog's two fields and presses OK, or Cancel when `cancel` is set.
void answerLinkDialog(const QString& text, const QString& url, bool cancel = false,
                      QString* proposedText = nullptr, QString* proposedUrl = nullptr,
                      bool* urlFocused = nullptr)
{
    // The lambda runs later, once the dialog is up, so it copies its arguments. The three out
    // pointers are copied as pointers: their targets must still exist then, which holds for locals
    // of a test that is waiting in the dialog call.
    answerNextModal([=](QWidget* modal) {
        auto* dialog = qobject_cast<QDialog*>(modal);
        const auto edits = modal->findChildren<QLineEdit*>();
        if (!dialog || edits.size() != 2) {
            modal->close();
            return;
        }
        // The proposals are read before the fields are written, so the caller sees what the editor
        // offered and not the answer.
        if (proposedText)
            *proposedText = edits[0]->text();
        if (proposedUrl)
            *proposedUrl = edits[1]->text();
        // True when the address field has the focus and its whole content is selected, so that the
        // first key typed would replace it.
        if (urlFocused)
            *urlFocused = dialog->focusWidget() == edits[1] && edits[1]->selectedText() == edits[1]->text();
        // Null and empty differ here: a null string leaves the proposal alone, while an empty one
        // clears the field.
        if (!text.isNull())
            edits[0]->setText(text);
        if (!url.isNull())
            edits[1]->setText(url);
        auto* buttons = modal->findChild<QDialogButtonBox*>();
        buttons->button(cancel ? QDialogButtonBox::Cancel : QDialogButtonBox::Ok)->click();
    });
}

} // namespace

// Qt Test runs the private slots as tests and pairs a name with its _data slot. captureUrl is a
// public slot instead: QDesktopServices must be able to call it by name, yet it is no test.
class TestNoteEditorLinks : public QObject
{
    Q_OBJECT

public slots:
    void captureUrl(const QUrl& url) { m_opened.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void insertLink_data();
    void insertLink();
    void insertLinkDialogProposals();
    void typingAfterAnInsertedLinkIsPlain_data();
    void typingAfterAnInsertedLinkIsPlain();
    void linkSpanAtBorders();
    void openLink_data();
    void openLink();
    void editLinkUnchangedLeavesDocument();
    void editLinkChangesTextOrUrl();
    void removeLinkKeepsOtherFormatting();

private:
    TestDataDir m_dataDir;
    QList<QUrl> m_opened;
};

// QDesktopServices passes an address to the handler registered for its scheme, so with these in
// place captureUrl records it and no browser or mail program starts. A row that opens a further
// scheme needs that scheme here and in cleanupTestCase().
void TestNoteEditorLinks::initTestCase()
{
    QVERIFY(m_dataDir.isValid());
    for (const char* scheme : {"http", "https", "mailto", "file", "ombrel-custom"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "captureUrl");
}

void TestNoteEditorLinks::cleanupTestCase()
{
    for (const char* scheme : {"http", "https", "mailto", "file", "ombrel-custom"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

void TestNoteEditorLinks::init()
{
    m_opened.clear();
}

// With selectWord false the caret is at the end, so the link follows " here". An expected value
// equal to kWordBody marks a row in which nothing may change.
void TestNoteEditorLinks::insertLink_data()
{
    QTest::addColumn<bool>("selectWord");
    QTest::addColumn<QString>("text"); // null: leave the proposed text as it is
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");

    QTest::newRow("no selection, no text: the URL is the text")
        << false << QString() << QStringLiteral("https://x.org")
        << opsBody(QString::fromUtf8(
               R"({"insert":"a "},{"attributes":{"bold":true},"insert":"word"},{"insert":" here"},)"
               R"({"attributes":{"link":"https://x.org"},"insert":"https://x.org"},{"insert":"\n"})"));
    // The text field keeps its proposal "word", so the selected characters stay and gain the link
    // beside bold. In the next row the text differs, and its replacement has the link but not
    // bold.
    QTest::newRow("selection kept: it becomes a link and stays bold")
        << true << QString() << QStringLiteral("https://x.org")
        << opsBody(QString::fromUtf8(
               R"({"insert":"a "},{"attributes":{"bold":true,"link":"https://x.org"},"insert":"word"},)"
               R"({"insert":" here"},{"insert":"\n"})"));
    QTest::newRow("selection with new text: replaced")
        << true << QStringLiteral("other") << QStringLiteral("https://x.org")
        << opsBody(QString::fromUtf8(
               R"({"insert":"a "},{"attributes":{"link":"https://x.org"},"insert":"other"},)"
               R"({"insert":" here"},{"insert":"\n"})"));
    QTest::newRow("url trimmed, text as typed")
        << false << QStringLiteral(" go ") << QStringLiteral("  https://x.org  ")
        << opsBody(QString::fromUtf8(
               R"({"insert":"a "},{"attributes":{"bold":true},"insert":"word"},{"insert":" here"},)"
               R"({"attributes":{"link":"https://x.org"},"insert":" go "},{"insert":"\n"})"));
    // Blanks are trimmed before the address is tested for being empty, so three of them count as
    // no address, even with a word selected.
    QTest::newRow("blank url: nothing") << true << QString() << QStringLiteral("   ") << kWordBody;
    QTest::newRow("empty url: nothing") << false << QStringLiteral("t") << QStringLiteral("") << kWordBody;
}

void TestNoteEditorLinks::insertLink()
{
    QFETCH(bool, selectWord);
    QFETCH(QString, text);
    QFETCH(QString, url);
    QFETCH(QString, expected);

    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), kWordBody, false);
    if (selectWord)
        selectRange(editor, 2, 6);
    else
        placeCaret(editor, 11);
    answerLinkDialog(text, url);
    editor.promptInsertLink();
    QCOMPARE(editor.saveToDelta(), expected);
    // One undo must restore the body, also where replacing a selection takes a removal and an
    // insertion. Rows that change nothing have no step to undo.
    if (expected != kWordBody) {
        editor.undo();
        QCOMPARE(editor.saveToDelta(), kWordBody);
    }
}

// Text typed right after a new link must carry neither the link nor the bold of a word that the
// link replaced. The rows cover both ways in, the dialog and insertLink().
void TestNoteEditorLinks::typingAfterAnInsertedLinkIsPlain_data()
{
    QTest::addColumn<bool>("selectWord");
    QTest::addColumn<QString>("text"); // null: through insertLink, without the dialog
    QTest::addColumn<QString>("expected");

    QTest::newRow("dialog, at the caret")
        << false << QStringLiteral("go")
        << opsBody(QString::fromUtf8(
               R"({"insert":"a "},{"attributes":{"bold":true},"insert":"word"},{"insert":" here"},)"
               R"({"attributes":{"link":"https://x.org"},"insert":"go"},{"insert":" next"},{"insert":"\n"})"));
    // The text that follows takes the look of the text before the link.
    QTest::newRow("dialog, over a selection with new text")
        << true << QStringLiteral("go")
        << opsBody(
               QString::fromUtf8(R"({"insert":"a "},{"attributes":{"link":"https://x.org"},"insert":"go"},)"
                                 R"({"insert":" next here"},{"insert":"\n"})"));
    QTest::newRow("insertLink at the caret")
        << false << QString()
        << opsBody(QString::fromUtf8(
               R"({"insert":"a "},{"attributes":{"bold":true},"insert":"word"},{"insert":" here"},)"
               R"({"attributes":{"link":"https://x.org"},"insert":"https://x.org"},{"insert":" next"},{"insert":"\n"})"));
}

void TestNoteEditorLinks::typingAfterAnInsertedLinkIsPlain()
{
    QFETCH(bool, selectWord);
    QFETCH(QString, text);
    QFETCH(QString, expected);

    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), kWordBody, false);
    if (selectWord)
        selectRange(editor, 2, 6);
    else
        placeCaret(editor, 11);
    if (text.isNull()) {
        editor.insertLink(QStringLiteral("https://x.org"));
    } else {
        answerLinkDialog(text, QStringLiteral("https://x.org"));
        editor.promptInsertLink();
    }
    QTest::keyClicks(&editor, QStringLiteral(" next"));
    QCOMPARE(editor.saveToDelta(), expected);
}

// Cancel is pressed with both fields untouched, which shows the proposals and also that cancelling
// leaves the body alone. The selected word is offered as text, a bare scheme as address.
void TestNoteEditorLinks::insertLinkDialogProposals()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"), kWordBody, false);
    selectRange(editor, 2, 6);
    QString text;
    QString url;
    bool urlFocused = false;
    answerLinkDialog(QString(), QString(), true, &text, &url, &urlFocused);
    editor.promptInsertLink();
    QCOMPARE(text, QStringLiteral("word"));
    QCOMPARE(url, QStringLiteral("https://"));
    QVERIFY(urlFocused);
    QCOMPARE(editor.saveToDelta(), kWordBody);
}

// The lines read "abcdef" and "gh", so the first link covers characters 2 and 3, the first line
// ends at 6 and g is character 7. A position lies between two characters and is judged by the one
// before it; at a line start, which has none, the one after it counts.
void TestNoteEditorLinks::linkSpanAtBorders()
{
    NoteEditor editor;
    editor.loadNote(QStringLiteral("n"),
                    opsBody(QString::fromUtf8(
                        R"({"insert":"ab"},{"attributes":{"link":"https://x.org"},"insert":"cd"},)"
                        R"({"insert":"ef"},{"insert":"\n"},)"
                        R"({"attributes":{"link":"https://y.org"},"insert":"gh"},{"insert":"\n"})")),
                    false);
    QVERIFY(!editor.linkSpanAt(2)); // first character of the link, plain text before it
    const auto inside = editor.linkSpanAt(3);
    QVERIFY(inside);
    // The span is half open: 2 is where c begins and 4 is just past d, so end minus start is the
    // length.
    QCOMPARE(inside->start, 2);
    QCOMPARE(inside->end, 4);
    QCOMPARE(inside->href, QStringLiteral("https://x.org"));
    QVERIFY(editor.linkSpanAt(4)); // just after the last character
    QVERIFY(!editor.linkSpanAt(5));
    const auto lineStart = editor.linkSpanAt(7);
    QVERIFY(lineStart);
    QCOMPARE(lineStart->href, QStringLiteral("https://y.org"));
    QVERIFY(!editor.linkSpanAt(500));
}

// A row gives an address, whether a question must come, the answer to press and what must reach
// the desktop. The answer has no effect where asks is false.
void TestNoteEditorLinks::openLink_data()
{
    QTest::addColumn<QString>("href");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("answerYes");
    QTest::addColumn<QString>("opened"); // empty: nothing opened

    QTest::newRow("no scheme gets https")
        << QStringLiteral("example.org/page") << false << false << QStringLiteral("https://example.org/page");
    QTest::newRow("http") << QStringLiteral("http://a.org/x") << false << false
                          << QStringLiteral("http://a.org/x");
    QTest::newRow("https") << QStringLiteral("https://a.org") << false << false
                           << QStringLiteral("https://a.org");
    QTest::newRow("mailto") << QStringLiteral("mailto:me@a.org") << false << false
                            << QStringLiteral("mailto:me@a.org");
    QTest::newRow("mailto with subject, body and copies")
        << QStringLiteral("mailto:me@a.org?subject=Hi&body=Text&cc=b@a.org&BCC=c@a.org") << false << false
        << QStringLiteral("mailto:me@a.org?subject=Hi&body=Text&cc=b@a.org&BCC=c@a.org");
    QTest::newRow("mailto with attachment, declined")
        << QStringLiteral("mailto:me@a.org?subject=Hi&attach=/home/me/.ssh/id_rsa") << true << false
        << QString();
    // %41 decodes to A, so the field name reads Attach and the question must come as it does for
    // the plain spelling.
    QTest::newRow("mailto with encoded attachment field, declined")
        << QStringLiteral("mailto:me@a.org?%41ttach=/etc/passwd") << true << false << QString();
    // However a further field is spelt, the question comes.
    const struct {
        const char* name;
        const char* href;
    } sneaky[] = {
        {"semicolon separator", "mailto:me@a.org?subject=Hi;attach=/etc/passwd"},
        {"semicolon after the address", "mailto:me@a.org;attach=/etc/passwd"},
        {"encoded question mark", "mailto:me@a.org%3Fattach=/etc/passwd"},
        {"encoded question mark, lower case", "mailto:me@a.org%3fattach=/etc/passwd"},
        {"encoded twice", "mailto:me@a.org%253Fattach=/etc/passwd"},
        {"encoded ampersand in a value", "mailto:me@a.org?subject=Hi%26attach=/etc/passwd"},
        {"encoded semicolon in a value", "mailto:me@a.org?body=Hi%3Battach=/etc/passwd"},
        {"upper case", "mailto:me@a.org?ATTACH=/etc/passwd"},
        {"mixed case after harmless fields", "mailto:me@a.org?cc=b@a.org&AtTaCh=/etc/passwd"},
        {"space before the name", "mailto:me@a.org?subject=Hi&%20attach=/etc/passwd"},
        {"encoded letters", "mailto:me@a.org?%61%74tach=/etc/passwd"},
        {"second question mark", "mailto:me@a.org?subject=Hi?attach=/etc/passwd"},
        {"behind a fragment", "mailto:me@a.org#?attach=/etc/passwd"},
        {"no address", "mailto:?attach=/etc/passwd"},
        {"other field", "mailto:me@a.org?in-reply-to=x"},
        {"encoded past all reason", "mailto:me@a.org%25252525252525252525253F"},
    };
    // These rows share one outcome: the question comes, No is pressed and nothing opens. Some need
    // repeated decoding: %253F turns into %3F and then into a question mark, which makes attach a
    // field.
    for (const auto& row : sneaky)
        QTest::addRow("mailto, %s, declined", row.name)
            << QString::fromLatin1(row.href) << true << false << QString();
    // Encoding by itself raises no question: Q%26A decodes to Q&A, where no equals sign follows
    // the A, unlike Hi%26attach= above.
    QTest::newRow("mailto with encoded text in harmless fields")
        << QStringLiteral("mailto:me@a.org?subject=Q%26A&body=Line%0Aand%20more&Cc=b@a.org") << false << false
        << QStringLiteral("mailto:me@a.org?subject=Q%26A&body=Line%0Aand%20more&Cc=b@a.org");
    QTest::newRow("mailto with two addresses")
        << QStringLiteral("mailto:me@a.org,you@a.org?subject=Hi") << false << false
        << QStringLiteral("mailto:me@a.org,you@a.org?subject=Hi");
    QTest::newRow("mailto with another recipient, accepted")
        << QStringLiteral("mailto:me@a.org?to=b@a.org") << true << true
        << QStringLiteral("mailto:me@a.org?to=b@a.org");
    QTest::newRow("upper-case scheme")
        << QStringLiteral("HTTPS://a.org") << false << false << QStringLiteral("https://a.org");
    QTest::newRow("file, declined") << QStringLiteral("file:///etc/passwd") << true << false << QString();
    QTest::newRow("file, accepted") << QStringLiteral("file:///tmp/notes.txt") << true << true
                                    << QStringLiteral("file:///tmp/notes.txt");
    QTest::newRow("custom scheme, declined")
        << QStringLiteral("ombrel-custom:run?x=1") << true << false << QString();
    QTest::newRow("empty") << QString() << false << false << QString();
}

void TestNoteEditorLinks::openLink()
{
    QFETCH(QString, href);
    QFETCH(bool, asks);
    QFETCH(bool, answerYes);
    QFETCH(QString, opened);

    NoteEditor editor;
    bool asked = false;
    QString shownAddress;
    bool plainText = false;
    // Armed for the rows without a question too, so that an unwanted one shows up as asked being
    // true and does not block the test. The lambda refers to the locals above. If the timer has
    // already gone, the QPointer is null and the delete below does nothing.
    const QPointer<QTimer> answerer = answerNextModal(
        [&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            asked = box != nullptr;
            if (!box) {
                modal->close();
                return;
            }
            shownAddress = box->text().section(QLatin1Char('\n'), -1);
            plainText = box->textFormat() == Qt::PlainText;
            QCOMPARE(box->defaultButton(), box->button(QMessageBox::No));
            box->button(answerYes ? QMessageBox::Yes : QMessageBox::No)->click();
        },
        5000);
    editor.openLink(href);
    // openLink has returned: a question it did not ask must not be answered later.
    delete answerer.data();
    QCOMPARE(asked, asks);
    // Both sides are parsed by QUrl, so spelling differences that parsing removes do not count.
    // Plain text format keeps markup in an address from being rendered in the box.
    if (asks) {
        QCOMPARE(QUrl(shownAddress), QUrl(href));
        QVERIFY(plainText);
    }
    if (opened.isEmpty()) {
        QVERIFY(m_opened.isEmpty());
    } else {
        QCOMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened.first(), QUrl(opened));
    }
}

// OK is pressed with both proposals kept. An undo step would betray an edit that merely wrote the
// same text again, which comparing the bodies cannot show.
void TestNoteEditorLinks::editLinkUnchangedLeavesDocument()
{
    NoteEditor editor;
    const QString linked = opsBody(
        QString::fromUtf8(R"({"attributes":{"link":"https://x.org"},"insert":"site"},{"insert":"\n"})"));
    editor.loadNote(QStringLiteral("n"), linked, false);
    const auto span = editor.linkSpanAt(1);
    QVERIFY(span);
    QString text;
    QString url;
    answerLinkDialog(QString(), QString(), false, &text, &url);
    editor.editLinkSpan(*span);
    QCOMPARE(text, QStringLiteral("site"));
    QCOMPARE(url, QStringLiteral("https://x.org"));
    QCOMPARE(editor.saveToDelta(), linked);
    QVERIFY(!editor.document()->isUndoAvailable());
}

void TestNoteEditorLinks::editLinkChangesTextOrUrl()
{
    NoteEditor editor;
    editor.loadNote(
        QStringLiteral("n"),
        opsBody(QString::fromUtf8(
            R"({"attributes":{"italic":true,"link":"https://x.org"},"insert":"site"},{"insert":"\n"})")),
        false);
    answerLinkDialog(QString(), QStringLiteral("https://y.org"));
    editor.editLinkSpan(*editor.linkSpanAt(1));
    const QString expected1 = opsBody(QString::fromUtf8(
        R"({"attributes":{"italic":true,"link":"https://y.org"},"insert":"site"},{"insert":"\n"})"));
    QCOMPARE(editor.saveToDelta(), expected1);

    // An empty, non-null text clears the field, so the address becomes the text and the italic of
    // the replaced text is gone. The span is fetched again because the first edit changed the link
    // it described.
    answerLinkDialog(QStringLiteral(""), QStringLiteral("https://z.org"));
    editor.editLinkSpan(*editor.linkSpanAt(1));
    const QString expected2 = opsBody(QString::fromUtf8(
        R"({"attributes":{"link":"https://z.org"},"insert":"https://z.org"},{"insert":"\n"})"));
    QCOMPARE(editor.saveToDelta(), expected2);
}

// Position 5 lies inside "there", which covers 3 to 8. The italic must outlast the link.
void TestNoteEditorLinks::removeLinkKeepsOtherFormatting()
{
    NoteEditor editor;
    editor.loadNote(
        QStringLiteral("n"),
        opsBody(QString::fromUtf8(
            R"({"insert":"go "},{"attributes":{"italic":true,"link":"https://x.org"},"insert":"there"},)"
            R"({"insert":"\n"})")),
        false);
    editor.removeLinkSpan(*editor.linkSpanAt(5));
    const QString expected3 = opsBody(QString::fromUtf8(
        R"({"insert":"go "},{"attributes":{"italic":true},"insert":"there"},{"insert":"\n"})"));
    QCOMPARE(editor.saveToDelta(), expected3);
    QTextCursor cursor(editor.document());
    // charFormat() describes the character before the cursor, here the h at index 4. Underline and
    // colour are part of the look on screen, so they are checked in the document beside the saved
    // body.
    cursor.setPosition(5);
    QVERIFY(!cursor.charFormat().fontUnderline());
    QCOMPARE(cursor.charFormat().foreground().color(), editor.palette().color(QPalette::Text));
    editor.undo();
    QVERIFY(editor.linkSpanAt(5));
}

QTEST_MAIN(TestNoteEditorLinks)
#include "tst_noteeditorlinks.moc"
