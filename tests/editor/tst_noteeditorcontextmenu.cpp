// The note editor's right-click menus, and the attachment copies they and the desktop
// handler work with.

#include "support/EditorFixture.h"
#include "support/TestSupport.h"

#include "editor/AttachmentTempCopy.h"
#include "editor/ImageLightbox.h"
#include "editor/NoteEditor.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextTable>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Opens the context menu at a viewport point, reports its entries and triggers the
// one named `choose` (none: the menu is closed).
QStringList runMenu(NoteEditor& editor, const QPoint& pos, const QString& choose = QString())
{
    QStringList entries;
    // The callback has to be in place before the event is sent, because entries is captured by
    // reference and returned as soon as sendEvent() comes back. If no menu opens, the list stays
    // empty, so callers that expect entries fail on the comparison.
    answerNextPopup([&entries, choose](QWidget* popup) {
        auto* menu = qobject_cast<QMenu*>(popup);
        if (!menu) {
            popup->close();
            return;
        }
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            // Separators are recorded as "-", so comparing the whole list also checks the grouping
            // of the entries.
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
            if (!choose.isEmpty() && action->text() == choose)
                chosen = action;
        }
        // The menu is closed before the action is triggered, so a dialog or question raised by the
        // action does not open on top of an active popup. The texts are already collected by then,
        // which means the returned list shows the menu as it was before the action changed the
        // note.
        menu->close();
        if (chosen)
            chosen->trigger();
    });
    // The event goes to the viewport, not to the editor itself, since pos is in viewport
    // coordinates and a scroll area receives its mouse and menu events there.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, editor.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(editor.viewport(), &event);
    return entries;
}

// Returns the nine permission bits, or -1 if the path cannot be examined. lstat() looks at a link
// itself instead of its target, so a link in place of a file would not pass for it. The mask drops
// the file type: a regular file with mode 0100600 yields 0600.
int permissions(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// The attachment menu of an editable note, in order. A read-only note shows the first three
// entries alone, without the separator.
const QStringList kAttachmentMenu = {QStringLiteral("Open"), QStringLiteral("Save As…"),
                                     QStringLiteral("Copy File"), QStringLiteral("-"),
                                     QStringLiteral("Remove Attachment")};

} // namespace

// Drives the editor through real context menu events and checks what reaches the note, the
// clipboard, the desktop handler and the temporary folder. The attachments are stored once for the
// whole run, while each test function and each data row gets a newly shown editor and an empty
// list of opened URLs. Qt Test runs the private slots in the order of their declaration, and some
// tests leave files behind that others must not meet.
class TestNoteEditorContextMenu : public QObject
{
    Q_OBJECT

public slots:
    // Called by name through the meta-object system, so it has to stay a slot with exactly this
    // signature. Being public keeps Qt Test from running it as a test, as that picks private
    // slots.
    void captureUrl(const QUrl& url) { m_opened.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rightClickDropsSelection();
    void linkInTableShowsLinkMenu();
    void tableMenuDeletesOneRowTable();
    void removeAttachmentKeepsNeighboursAndStorage();
    void readOnlyOffersNoRemoval();
    void openUndecodableImageUsesDesktop();
    void copyFilePutsPrivateCopyOnClipboard();
    void copyFileOfMissingFileDoesNothing();
    void tempCopyNames_data();
    void tempCopyNames();
    void tempFolderMustBeOurs();
    // Has to stay behind tempCopyNames(): it leaves saved.pdf in the fixture's temporary folder,
    // and that test compares the folder's whole listing with the one base folder.
    void saveAsWritesAndWarnsOnShortWrite();
    void saveAsProposesOnlyTheFileName_data();
    void saveAsProposesOnlyTheFileName();

private:
    void showNote(const QString& body) { m_fixture.showNote(body); }

    // Declared ahead of the fixture, so it is constructed first and destroyed last.
    TestDataDir m_dataDir;
    EditorFixture m_fixture;
    // Valid between init() and cleanup(). The fixture opens and closes the editor, so tests must
    // not delete it.
    NoteEditor* m_editor = nullptr;
    // File URLs that would have gone to the desktop, in the order they were opened.
    QList<QUrl> m_opened;
};

// A failed check in here makes Qt Test skip the tests, so they can rely on these five attachments
// being stored.
void TestNoteEditorContextMenu::initTestCase()
{
    QVERIFY(m_dataDir.isValid());
    QVERIFY(m_fixture.open());
    QVERIFY(!m_fixture
                 .add(QStringLiteral("img-a"), QStringLiteral("a.png"), QStringLiteral("image/png"),
                      pngBytes(60, 40))
                 .isEmpty());
    // Same pixels as img-a under another id, so the tests tell the two pictures apart by id and
    // not by size or content.
    QVERIFY(!m_fixture
                 .add(QStringLiteral("img-b"), QStringLiteral("b.png"), QStringLiteral("image/png"),
                      pngBytes(60, 40))
                 .isEmpty());
    // Name and type claim a PNG, but the bytes cannot be decoded as one.
    QVERIFY(!m_fixture
                 .add(QStringLiteral("bad-img"), QStringLiteral("broken.png"), QStringLiteral("image/png"),
                      QByteArrayLiteral("not a picture"))
                 .isEmpty());
    QVERIFY(!m_fixture
                 .add(QStringLiteral("doc-1"), QStringLiteral("report.pdf"),
                      QStringLiteral("application/pdf"), QByteArrayLiteral("%PDF-1.4 body"))
                 .isEmpty());
    // Stored with a null QByteArray. copyFileOfMissingFileDoesNothing() expects the editor to
    // report the file of this attachment as missing.
    QVERIFY(!m_fixture
                 .add(QStringLiteral("gone"), QStringLiteral("gone.txt"), QStringLiteral("text/plain"),
                      QByteArray())
                 .isEmpty());
    // From here on QDesktopServices hands file URLs to captureUrl() instead of starting a program
    // on the machine that runs the tests.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "captureUrl");
}

void TestNoteEditorContextMenu::cleanupTestCase()
{
    // The registration refers to this object, so it must be gone before the object is destroyed.
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
}

void TestNoteEditorContextMenu::init()
{
    // Tests compare the number of opened URLs or the whole list, so one data row must not see
    // those of the row before.
    m_opened.clear();
    m_editor = m_fixture.showEditor();
    QVERIFY(m_editor);
}

void TestNoteEditorContextMenu::cleanup()
{
    m_fixture.closeEditor();
    m_editor = nullptr;
}

void TestNoteEditorContextMenu::rightClickDropsSelection()
{
    showNote(QStringLiteral("[{\"insert\":\"some words here\"},{\"insert\":\"\\n\"}]"));
    selectRange(*m_editor, 0, 10);
    // The selection covers "some words", and position 6 is the "o" of "words", inside it. At a
    // tenth of the letter's width the nearest caret position is 6, which the last check expects.
    const QStringList entries = runMenu(*m_editor, pointOver(*m_editor, 6, 0.1));
    QVERIFY(!entries.contains(QStringLiteral("Open Link")));
    QVERIFY(!entries.isEmpty());
    QVERIFY(!m_editor->textCursor().hasSelection());
    QCOMPARE(m_editor->textCursor().position(), 6);
}

// A link inside a table cell could get either menu; the link's takes precedence over the row and
// column commands.
void TestNoteEditorContextMenu::linkInTableShowsLinkMenu()
{
    showNote(QStringLiteral("[{\"insert\":\"\\n\"}]"));
    m_editor->insertTable(1, 2, false);
    m_editor->insertLink(QStringLiteral("https://x.org"));
    QCoreApplication::processEvents();
    // The inserted link shows its own address and leaves the caret behind it, so three positions
    // back is the "o" of "org", well inside the link.
    const int inLink = m_editor->textCursor().position() - 3;
    const QStringList entries = runMenu(*m_editor, pointOver(*m_editor, inLink));
    QCOMPARE(entries,
             (QStringList{QStringLiteral("Open Link"), QStringLiteral("Copy Link Address"),
                          QStringLiteral("-"), QStringLiteral("Edit Link…"), QStringLiteral("Remove Link")}));

    runMenu(*m_editor, pointOver(*m_editor, inLink), QStringLiteral("Copy Link Address"));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://x.org"));

    // A read-only note keeps the two entries that leave the text alone, and the separator goes
    // together with the editing ones.
    m_editor->setReadOnly(true);
    QCOMPARE(runMenu(*m_editor, pointOver(*m_editor, inLink)),
             (QStringList{QStringLiteral("Open Link"), QStringLiteral("Copy Link Address")}));
}

void TestNoteEditorContextMenu::tableMenuDeletesOneRowTable()
{
    showNote(QStringLiteral("[{\"insert\":\"above\"},{\"insert\":\"\\n\"}]"));
    placeCaret(*m_editor, 5);
    m_editor->insertTable(1, 2, false);
    QTest::keyClicks(m_editor, QStringLiteral("cell"));
    QCoreApplication::processEvents();
    // With the caret behind "cell", two positions back is the first "l", so the pointer is on text
    // inside the table.
    const QPoint inCell = pointOver(*m_editor, m_editor->textCursor().position() - 2);
    const QStringList entries = runMenu(*m_editor, inCell, QStringLiteral("Delete Row"));
    QCOMPARE(entries, (QStringList{QStringLiteral("Insert Row Above"), QStringLiteral("Insert Row Below"),
                                   QStringLiteral("-"), QStringLiteral("Insert Column Before"),
                                   QStringLiteral("Insert Column After"), QStringLiteral("-"),
                                   QStringLiteral("Delete Row"), QStringLiteral("Delete Column"),
                                   QStringLiteral("-"), QStringLiteral("Delete Table")}));
    // Deleting the only row must take the whole table with it, not leave an empty one in the saved
    // note, and the line above must survive. The search for "table" works because the note's own
    // text does not contain that word.
    QVERIFY(!m_editor->saveToDelta().contains(QStringLiteral("table")));
    QVERIFY(m_editor->toPlainText().startsWith(QStringLiteral("above")));
}

void TestNoteEditorContextMenu::removeAttachmentKeepsNeighboursAndStorage()
{
    // Text, two pictures side by side, text: the pointer is on the right picture's left half.
    const QString body =
        QStringLiteral("[{\"insert\":\"ab\"},%1,%2,{\"insert\":\"cd\"},{\"insert\":\"\\n\"}]")
            .arg(attachmentEmbed(QStringLiteral("img-a")), attachmentEmbed(QStringLiteral("img-b")));
    showNote(body);
    // Each picture takes one position: "ab" is 0 and 1, img-a is 2, img-b is 3, "cd" is 4 and 5.
    // On the left half of img-b the nearest caret position is 3, between the pictures, where
    // looking at the character before the caret would find img-a and remove the wrong one.
    const QStringList entries =
        runMenu(*m_editor, pointOver(*m_editor, 3, 0.2), QStringLiteral("Remove Attachment"));
    QCOMPARE(entries, kAttachmentMenu);

    const QString expected =
        QStringLiteral("[{\"insert\":\"ab\"},%1,{\"insert\":\"cd\"},{\"insert\":\"\\n\"}]")
            .arg(attachmentEmbed(QStringLiteral("img-a")));
    QCOMPARE(m_editor->saveToDelta(), expected);
    QVERIFY(m_editor->isModified());
    // Undo and the version history may still point at it: record and file stay.
    QVERIFY(m_fixture.attachments->getById(QStringLiteral("img-b")));
    QCOMPARE(m_fixture.attachments->loadFile(QStringLiteral("img-b")), pngBytes(60, 40));
    // A single undo has to bring the picture back in its old place, which works only while the
    // stored attachment still exists.
    m_editor->undo();
    QCOMPARE(m_editor->saveToDelta(), body);

    // Pointing at the letter after the pictures offers no attachment menu at all.
    QCoreApplication::processEvents();
    QVERIFY(!runMenu(*m_editor, pointOver(*m_editor, 4, 0.7)).contains(QStringLiteral("Remove Attachment")));
    // No entry was chosen, so opening the menu by itself must leave the note unchanged.
    QCOMPARE(m_editor->saveToDelta(), body);
}

void TestNoteEditorContextMenu::readOnlyOffersNoRemoval()
{
    const QString body =
        QStringLiteral("[%1,{\"insert\":\"\\n\"}]").arg(attachmentEmbed(QStringLiteral("img-a")));
    showNote(body);
    m_editor->setReadOnly(true);
    QCOMPARE(runMenu(*m_editor, pointOver(*m_editor, 0)),
             (QStringList{QStringLiteral("Open"), QStringLiteral("Save As…"), QStringLiteral("Copy File")}));
    QCOMPARE(m_editor->saveToDelta(), body);
}

void TestNoteEditorContextMenu::openUndecodableImageUsesDesktop()
{
    showNote(QStringLiteral("[%1,{\"insert\":\"\\n\"}]").arg(attachmentEmbed(QStringLiteral("bad-img"))));
    // Has to exist before the menu entry is triggered: it answers the question with yes and keeps
    // the text that was shown.
    OpenQuestionAnswer seen(true);
    runMenu(*m_editor, pointOver(*m_editor, 0), QStringLiteral("Open"));
    QVERIFY(seen.text.startsWith(QStringLiteral("Open \"broken.png\"")));
    QCOMPARE(m_opened.size(), 1);
    // The copy lies in a folder named after the attachment's id, so two attachments with the same
    // file name do not overwrite each other.
    QCOMPARE(m_opened.first().toLocalFile(),
             AttachmentTempCopy::baseFolder() + QStringLiteral("/bad-img/broken.png"));
}

void TestNoteEditorContextMenu::copyFilePutsPrivateCopyOnClipboard()
{
    showNote(QStringLiteral("[%1,{\"insert\":\"\\n\"}]").arg(attachmentEmbed(QStringLiteral("doc-1"))));
    const QString path = AttachmentTempCopy::baseFolder() + QStringLiteral("/doc-1/report.pdf");
    // The first round makes the copy and then spoils it; the second has to cope with the spoiled
    // file. The content is 13 bytes long, so writing over the 100 bytes without truncating would
    // leave 87 of the "x" behind, and the comparison would fail.
    for (int round = 0; round < 2; ++round) {
        // Without this the second round could pass on the URL that the first one left on the
        // clipboard.
        QGuiApplication::clipboard()->clear();
        runMenu(*m_editor, pointOver(*m_editor, 0), QStringLiteral("Copy File"));
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        QCOMPARE(data->urls(), QList<QUrl>{QUrl::fromLocalFile(path)});
        QFile copy(path);
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), QByteArrayLiteral("%PDF-1.4 body"));
        copy.close();
        // The copy is the user's alone from the moment it is written.
        QCOMPARE(permissions(path), 0600);
        // A stale, longer copy open to others is replaced, not appended to nor kept open.
        QVERIFY(copy.open(QIODevice::WriteOnly));
        copy.write(QByteArray(100, 'x'));
        copy.close();
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0644) == 0);
    }
    // The folders are closed to others as well, since the mode of the file alone would still let
    // them list the names in it.
    QCOMPARE(permissions(AttachmentTempCopy::baseFolder()), 0700);
    QCOMPARE(permissions(AttachmentTempCopy::baseFolder() + QStringLiteral("/doc-1")), 0700);
}

void TestNoteEditorContextMenu::copyFileOfMissingFileDoesNothing()
{
    showNote(QStringLiteral("[%1,{\"insert\":\"\\n\"}]").arg(attachmentEmbed(QStringLiteral("gone"))));
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The spy must be connected before the menu runs, as the signal comes during the action.
    QSignalSpy failed(m_editor, &NoteEditor::attachmentFailed);
    runMenu(*m_editor, pointOver(*m_editor, 0), QStringLiteral("Copy File"));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("The attachment's file is missing."));
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    // Not even an empty folder for the attachment is left behind.
    QVERIFY(!QFileInfo::exists(AttachmentTempCopy::baseFolder() + QStringLiteral("/gone")));
}

// Each row pairs a stored name with the name its copy must get. What counts is the part behind the
// last slash or backslash, without control and direction characters and without leading dots. If
// nothing remains, the attachment's id with ".bin" is used, here "named.bin".
void TestNoteEditorContextMenu::tempCopyNames_data()
{
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("copyName");
    QTest::newRow("plain") << QStringLiteral("notes.txt") << QStringLiteral("notes.txt");
    QTest::newRow("empty") << QStringLiteral("") << QStringLiteral("named.bin");
    QTest::newRow("dot") << QStringLiteral(".") << QStringLiteral("named.bin");
    QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral("named.bin");
    QTest::newRow("climbing out") << QStringLiteral("../../escaped.txt") << QStringLiteral("escaped.txt");
    QTest::newRow("absolute") << QStringLiteral("/etc/escaped.txt") << QStringLiteral("escaped.txt");
    QTest::newRow("windows folders") << QStringLiteral("C:\\Users\\me\\escaped.txt")
                                     << QStringLiteral("escaped.txt");
    // The part behind the slash is empty, so the fallback applies; the folder's name is not taken
    // instead.
    QTest::newRow("trailing slash") << QStringLiteral("folder/") << QStringLiteral("named.bin");
    QTest::newRow("ends in dot dot") << QStringLiteral("a/..") << QStringLiteral("named.bin");
    QTest::newRow("hidden") << QStringLiteral("../../.bash_login") << QStringLiteral("bash_login");
    QTest::newRow("control characters")
        << QStringLiteral("re\nport\t\x01.txt") << QStringLiteral("report.txt");
    // "invoice" + right-to-left override + "txt.exe" displays as "invoiceexe.txt".
    QTest::newRow("direction override")
        << QStringLiteral("invoice\u202Etxt.exe") << QStringLiteral("invoicetxt.exe");
    QTest::newRow("only dots and controls") << QStringLiteral("...\x7f") << QStringLiteral("named.bin");
    // A file name holds at most 255 bytes: longer ones are cut, the extension kept.
    const QString cjk(86, QChar(0x6587)); // three bytes each in UTF-8
    // The extension takes 4 of the 255 bytes and leaves 251. At three bytes each, 83 characters
    // fit (249 bytes), giving a name of 253 bytes.
    QTest::newRow("86 CJK characters")
        << cjk + QStringLiteral(".pdf") << cjk.left(83) + QStringLiteral(".pdf");
    QTest::newRow("long ASCII name") << QString(300, QLatin1Char('a')) + QStringLiteral(".txt")
                                     << QString(251, QLatin1Char('a')) + ".txt";
    // A thumb with its skin tone is one character of eight bytes: never split.
    const QString thumb = QStringLiteral("\U0001F44D\U0001F3FD");
    // Of the 251 bytes left beside ".png", 31 thumbs use 248. A 32nd would need 256, and cutting
    // it after its first four bytes would lose the skin tone.
    QTest::newRow("emoji with modifiers")
        << thumb.repeated(40) + QStringLiteral(".png") << thumb.repeated(31) + QStringLiteral(".png");
    QTest::newRow("no extension") << QString(300, QLatin1Char('b')) << QString(255, QLatin1Char('b'));
    // What follows the dot is 298 characters long and cannot be kept whole, so the name is cut at
    // the end like one without an extension: 2 + 253 = 255 bytes.
    QTest::newRow("an extension too long to be one") << QStringLiteral("x.") + QString(298, QLatin1Char('c'))
                                                     << QStringLiteral("x.") + QString(253, QLatin1Char('c'));
}

void TestNoteEditorContextMenu::tempCopyNames()
{
    QFETCH(QString, storedName);
    QFETCH(QString, copyName);
    // The rows share one id, so the record of the row before has to go first. On the first row
    // there is none, and the result is ignored.
    m_fixture.attachments->deleteById(QStringLiteral("named"));
    QVERIFY(!m_fixture
                 .add(QStringLiteral("named"), storedName, QStringLiteral("text/plain"),
                      QByteArrayLiteral("content"))
                 .isEmpty());
    OpenQuestionAnswer seen(true);
    QVERIFY(m_editor->openAttachmentWithSystemHandler(QStringLiteral("named"), storedName));
    // The question names the file as it is written and handed over.
    QVERIFY2(seen.text.startsWith(QStringLiteral("Open \"%1\"").arg(copyName)), qPrintable(seen.text));
    const QString expected = AttachmentTempCopy::baseFolder() + QStringLiteral("/named/") + copyName;
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(expected)});
    QFile copy(expected);
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArrayLiteral("content"));
    // The limit counts UTF-8 bytes, not QString characters: 83 CJK characters already make 249
    // bytes.
    QVERIFY(copyName.toUtf8().size() <= 255);
    QCOMPARE(permissions(expected), 0600);
    // Nothing lands beside or above the private folder.
    QVERIFY(!QFileInfo::exists(m_fixture.tempFolder.filePath(QStringLiteral("escaped.txt"))));
    QVERIFY(!QFileInfo::exists(AttachmentTempCopy::baseFolder() + QStringLiteral("/escaped.txt")));
    // Hidden entries are listed too, so a stray dot file would show up. The base folder must be
    // the only thing in the temporary folder.
    QCOMPARE(
        QDir(m_fixture.tempFolder.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList{QFileInfo(AttachmentTempCopy::baseFolder()).fileName()});
}

void TestNoteEditorContextMenu::tempFolderMustBeOurs()
{
    QTemporaryDir otherTmp;
    QVERIFY(otherTmp.isValid());
    const QByteArray previousTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", otherTmp.path().toUtf8());
    // Asked for after TMPDIR was changed, so the path lies in the new, empty folder and nothing
    // exists there yet that could stop the link from being created.
    const QString base = AttachmentTempCopy::baseFolder();

    // Someone else's link in the shared temporary folder is not followed.
    QTemporaryDir elsewhere;
    QVERIFY(QFile::link(elsewhere.path(), base));
    // Qt Test fails the test if this warning does not appear, so the refusal must also be logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("temporary folder is not private")));
    // The question is answered with yes, so a refusal cannot be mistaken for a declined question.
    OpenQuestionAnswer yes(true);
    QVERIFY(
        !m_editor->openAttachmentWithSystemHandler(QStringLiteral("doc-1"), QStringLiteral("report.pdf")));
    QVERIFY(QDir(elsewhere.path()).isEmpty());
    QVERIFY(m_opened.isEmpty());

    // A folder of ours left open to others is closed before use.
    QFile::remove(base);
    QVERIFY(QDir().mkpath(base));
    // Qt uses one hex digit each for owner, user, group and others, so 0x7755 is the file mode
    // 0755: others may list and enter the folder.
    QFile::setPermissions(base, QFileDevice::Permissions(0x7755));
    OpenQuestionAnswer yesAgain(true);
    QVERIFY(m_editor->openAttachmentWithSystemHandler(QStringLiteral("doc-1"), QStringLiteral("report.pdf")));
    QCOMPARE(permissions(base), 0700);
    qputenv("TMPDIR", previousTmp);
}

void TestNoteEditorContextMenu::saveAsWritesAndWarnsOnShortWrite()
{
    showNote(QStringLiteral("[%1,{\"insert\":\"\\n\"}]").arg(attachmentEmbed(QStringLiteral("doc-1"))));
    // Prepares the answer to the next file dialog and so must be called before the dialog opens.
    // The string behind proposed is written while the dialog runs and has to live until then; null
    // means the proposal is of no interest.
    const auto chooseTarget = [](const QString& target, QString* proposed) {
        answerNextModalOf<QFileDialog>([target, proposed](QFileDialog* dialog) {
            if (proposed)
                *proposed = dialog->selectedFiles().value(0);
            // Both /dev/full and an already saved file exist, and a question about overwriting
            // would be a second dialog that nobody answers.
            dialog->setOption(QFileDialog::DontConfirmOverwrite);
            // Typed as a user would: selectFile() would not take a device such as /dev/full.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // Without the expected name field or a proposal the dialog is rejected, so the test
            // fails on its checks instead of hanging in an open dialog.
            if (!name || dialog->selectedFiles().value(0).isEmpty()) {
                dialog->reject();
                return;
            }
            name->setText(target);
            // Makes sure the dialog understood the typed path as the target before it is accepted.
            if (dialog->selectedFiles() != QStringList{target}) {
                dialog->reject();
                return;
            }
            // QFileDialog declares accept() as protected, so it is called through the meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        });
    };

    const QString target = m_fixture.tempFolder.filePath(QStringLiteral("saved.pdf"));
    QString proposed;
    chooseTarget(target, &proposed);
    runMenu(*m_editor, pointOver(*m_editor, 0), QStringLiteral("Save As…"));
    QCOMPARE(proposed, QDir::homePath() + QStringLiteral("/report.pdf"));
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArrayLiteral("%PDF-1.4 body"));

    // The device is specific to some systems. The checks on ordinary saving are done by this
    // point, so just the part about a full disk is skipped.
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("needs /dev/full to fill a disk");
    chooseTarget(QStringLiteral("/dev/full"), nullptr);
    // Writing to /dev/full fails for lack of space. The user must be told through the signal, and
    // the warning must be logged.
    QSignalSpy failed(m_editor, &NoteEditor::attachmentFailed);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^saveAttachmentAs: short write for")));
    m_editor->saveAttachmentAs(QStringLiteral("doc-1"), QStringLiteral("report.pdf"));
    QCOMPARE(failed.count(), 1);
    QVERIFY(failed.first().first().toString().contains(QStringLiteral("not saved completely")));
}

// The proposed name follows the same rules as the temporary copy. The name passed in decides, not
// the stored one, and the fallback again comes from the id: "../.." becomes "doc-1.bin".
void TestNoteEditorContextMenu::saveAsProposesOnlyTheFileName_data()
{
    QTest::addColumn<QString>("storedName");
    QTest::addColumn<QString>("proposedName");
    QTest::newRow("climbing out") << QStringLiteral("../../../.bash_login") << QStringLiteral("bash_login");
    QTest::newRow("absolute") << QStringLiteral("/etc/cron.d/job") << QStringLiteral("job");
    QTest::newRow("other separator") << QStringLiteral("..\\..\\win.ini") << QStringLiteral("win.ini");
    QTest::newRow("control characters") << QStringLiteral("a\rb\x1b.txt") << QStringLiteral("ab.txt");
    QTest::newRow("nothing left") << QStringLiteral("../..") << QStringLiteral("doc-1.bin");
    const QString cjk(90, QChar(0x6587));
    // The folder "in/" is dropped. The five bytes of ".docx" leave 250, which hold 83 characters
    // of three bytes, so the result has 254 bytes.
    QTest::newRow("longer than a file name may be")
        << QStringLiteral("in/") + cjk + QStringLiteral(".docx") << cjk.left(83) + QStringLiteral(".docx");
}

void TestNoteEditorContextMenu::saveAsProposesOnlyTheFileName()
{
    QFETCH(QString, storedName);
    QFETCH(QString, proposedName);
    QString proposed;
    answerNextModalOf<QFileDialog>([&proposed](QFileDialog* dialog) {
        proposed = dialog->selectedFiles().value(0);
        // Rejecting ends the save without writing a file. If no dialog appears, proposed stays
        // empty and the comparison fails.
        dialog->reject();
    });
    m_editor->saveAttachmentAs(QStringLiteral("doc-1"), storedName);
    QCOMPARE(proposed, QDir::homePath() + QLatin1Char('/') + proposedName);
}

QTEST_MAIN(TestNoteEditorContextMenu)
#include "tst_noteeditorcontextmenu.moc"
