/*
 * Tests the version history dialog of a single note: its list of snapshots, its read-only preview,
 * saving a snapshot and restoring one. Most tests put a note and its snapshots into the fixture's
 * store, open the dialog, select a row and press a button, then compare the stored note, the
 * snapshots and the preview. A restore passes through several steps that the tests check or break
 * one at a time: the question, storing unsaved edits, a snapshot of the current content, the
 * write, and the signal to open views. Answers to message boxes are set up before the click that
 * triggers them.
 */
#include "ScreenFixture.h"

#include "core/AttachmentRepository.h"
#include "core/NoteSnapshot.h"
#include "core/SnapshotRepository.h"
#include "editor/NoteEditor.h"
#include "screens/VersionHistoryDialog.h"

#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

// init() opens only the store. The tests create the dialog themselves, since it needs a note id
// and their snapshots are added before it opens; the lookup helpers must not be called until
// m_dialog is set.
class TestVersionHistoryDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { keepServicesLocal(); }
    void init();
    void cleanup();

    void noSnapshotsShowsThePlaceholder();
    void rowsShowVersionAndTime();
    void saveTwiceAtOneVersionKeepsOne();
    void restorePutsTheOldContentBack_data();
    void restorePutsTheOldContentBack();
    void restoreStoresTheViewsEditsFirst();
    void unsavedEditsThatCannotBeStoredStopTheRestore();
    void refusedWriteIsReportedNotCelebrated();
    void restoreOfAVanishedNoteDoesNothing();
    void readOnlyNoteCanOnlyBeLookedAt();
    void previewTakesNoDropsAndNoRemoval();

private:
    QString addSnapshot(const QString& noteId, int version, const QString& body);
    std::unique_ptr<VersionHistoryDialog> openDialog(const QString& noteId);
    QPushButton* button(const QString& text) const;
    // These two return the first match below the dialog, so they rely on it holding one list and
    // one editor. An editor outside the dialog, such as that of an EditingView, is not found.
    QListWidget* list() const { return m_dialog->findChild<QListWidget*>(); }
    NoteEditor* preview() const { return m_dialog->findChild<NoteEditor*>(); }
    void selectRow(int row) { list()->setCurrentRow(row); }

    HubFixture m_fx;
    std::unique_ptr<VersionHistoryDialog> m_dialog;
};

void TestVersionHistoryDialog::init()
{
    QVERIFY(m_fx.open());
}

void TestVersionHistoryDialog::cleanup()
{
    // The dialog was given a raw hub pointer, so it has to go before the fixture closes the hub.
    m_dialog.reset();
    m_fx.close();
}

// Writes a snapshot straight to the repository, bypassing the dialog, so that tests can choose any
// version and body. Returns the new id, or an empty string when the insert is refused.
QString TestVersionHistoryDialog::addSnapshot(const QString& noteId, int version, const QString& body)
{
    NoteSnapshot snapshot;
    snapshot.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    snapshot.noteId = noteId;
    snapshot.version = version;
    snapshot.body = body;
    snapshot.createdAt = QDateTime::currentDateTimeUtc();
    return m_fx.hub->snapshots()->insert(snapshot) ? snapshot.id : QString();
}

// Builds the dialog on the current state of the store and shows it. Callers keep the result in
// m_dialog, where the helpers look for it.
std::unique_ptr<VersionHistoryDialog> TestVersionHistoryDialog::openDialog(const QString& noteId)
{
    auto dialog = std::make_unique<VersionHistoryDialog>(m_fx.hub.get(), noteId);
    dialog->show();
    return dialog;
}

// Matches the exact caption and returns null if there is none; callers use the result unchecked.
QPushButton* TestVersionHistoryDialog::button(const QString& text) const
{
    for (QPushButton* candidate : m_dialog->findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

void TestVersionHistoryDialog::noSnapshotsShowsThePlaceholder()
{
    const QString id = m_fx.addNote(linesBody({{"Draft", ""}}));
    m_dialog = openDialog(id);
    // Whose history it is, and a preview that speaks of versions, not of new notes.
    QCOMPARE(m_dialog->windowTitle(), QStringLiteral("Version History — Draft"));
    QCOMPARE(preview()->placeholderText(), QStringLiteral("Select a version to see it here"));
    // The placeholder is itself a row, so an empty history counts one item, not zero.
    QCOMPARE(list()->count(), 1);
    QCOMPARE(list()->item(0)->text(), QStringLiteral("No snapshots yet. Press Ctrl+S to save one."));
    QPushButton* restore = button(QStringLiteral("Restore Selected"));
    QVERIFY(!restore->isEnabled());

    // The placeholder can be made current; restoring it does nothing at all.
    selectRow(0);
    // The button follows the current row and does not tell a placeholder from a snapshot. It is
    // the restore command that must notice the missing snapshot and stop before asking anything.
    QVERIFY(restore->isEnabled());
    QList<BoxSeen> seen;
    const BoxAnswerer answers(&seen, {QMessageBox::Yes});
    restore->click();
    QVERIFY(seen.isEmpty());
    QVERIFY(preview()->toPlainText().isEmpty());
    // Still the version the note was added with: no write took place.
    QCOMPARE(m_fx.stored(id).version, 1);
}

void TestVersionHistoryDialog::rowsShowVersionAndTime()
{
    const QString id = m_fx.addNote(linesBody({{"Draft", ""}}));
    // Added in ascending order with a gap, so the listing below proves sorting by version: v3
    // lands in row 0 and v1 in row 1.
    const QString older = addSnapshot(id, 1, linesBody({{"First", ""}}));
    addSnapshot(id, 3, linesBody({{"Third", ""}}));
    m_dialog = openDialog(id);
    QCOMPARE(list()->count(), 2);
    // Highest version first, as "v<version> — <local time>", carrying the snapshot id.
    const NoteSnapshot first = *m_fx.hub->snapshots()->getById(older);
    QCOMPARE(list()->item(1)->text(),
             QString::fromUtf8("v1 \u2014 ") +
                 first.createdAt.toLocalTime().toString(QStringLiteral("MMM d, yyyy h:mm AP")));
    QVERIFY(list()->item(0)->text().startsWith(QLatin1String("v3 ")));
    QCOMPARE(list()->item(1)->data(Qt::UserRole).toString(), older);

    selectRow(1);
    QCOMPARE(preview()->toPlainText(), QStringLiteral("First"));
    QVERIFY(preview()->isReadOnly());
    selectRow(0);
    QCOMPARE(preview()->toPlainText(), QStringLiteral("Third"));
    // Checked again after the second selection, because loading another version must not make the
    // preview editable.
    QVERIFY(preview()->isReadOnly());
    // Row -1 clears the current row, which has to empty the preview and switch the button off
    // again.
    list()->setCurrentRow(-1);
    QVERIFY(preview()->toPlainText().isEmpty());
    QCOMPARE(preview()->placeholderText(), QStringLiteral("Select a version to see it here"));
    QVERIFY(!button(QStringLiteral("Restore Selected"))->isEnabled());
}

// Saving a snapshot does not raise the note's version, so both clicks save at version 1, and the
// second must not add another entry.
void TestVersionHistoryDialog::saveTwiceAtOneVersionKeepsOne()
{
    const QString id = m_fx.addNote(linesBody({{"Draft", ""}}));
    m_dialog = openDialog(id);
    button(QStringLiteral("Save Snapshot Now"))->click();
    button(QStringLiteral("Save Snapshot Now"))->click();
    QCOMPARE(list()->count(), 1);
    // One row in the list would also fit the placeholder, so the store has to confirm that a
    // snapshot exists.
    const QList<NoteSnapshot> stored = m_fx.hub->snapshots()->getByNoteId(id);
    QCOMPARE(stored.size(), 1);
    QCOMPARE(stored.first().version, 1);
    QCOMPARE(stored.first().body, m_fx.stored(id).body);
}

void TestVersionHistoryDialog::restorePutsTheOldContentBack_data()
{
    QTest::addColumn<int>("snapshotVersion");
    // The note is at version 3 when it is restored. Version 1 is free of conflict, while version 3
    // is also where the current content has to be saved.
    QTest::newRow("an older version") << 1;
    QTest::newRow("the note's current version") << 3;
}

// Follows a complete restore: question, snapshot of the current content, write, success message,
// signal. The body to restore has to be read before the current content is saved, because in the
// second row that save takes the place of the chosen snapshot.
void TestVersionHistoryDialog::restorePutsTheOldContentBack()
{
    QFETCH(int, snapshotVersion);
    const QString id = m_fx.addNote(linesBody({{"Current text", ""}}));
    Note note = m_fx.stored(id);
    note.version = 3;
    // Raises the stored version before the dialog opens, so that an older snapshot and one at the
    // current version can both be tried.
    QVERIFY(m_fx.notes()->update(note));
    const QString oldBody = linesBody({{"Old text", ""}});
    addSnapshot(id, snapshotVersion, oldBody);
    m_dialog = openDialog(id);
    selectRow(0);

    QSignalSpy updated(m_fx.hub.get(), &AppState::noteUpdatedExternally);
    QList<BoxSeen> seen;
    const BoxAnswerer answers(&seen, {QMessageBox::Yes, QMessageBox::Ok});
    button(QStringLiteral("Restore Selected"))->click();

    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[0].title, QStringLiteral("Restore Snapshot"));
    QCOMPARE(seen[0].text,
             QStringLiteral("Replace current content with this snapshot? A snapshot of the current "
                            "content will be saved first."));
    QCOMPARE(seen[1].title, QStringLiteral("Restored"));
    QCOMPARE(seen[1].text, QStringLiteral("Snapshot restored successfully."));

    const Note restored = m_fx.stored(id);
    QCOMPARE(restored.body, oldBody);
    // The restore counts as a new edit: 3 becomes 4 whichever snapshot was chosen, instead of
    // going back to the snapshot's version.
    QCOMPARE(restored.version, 4);
    QCOMPARE(restored.syncStatus, SyncStatus::Pending);
    QCOMPARE(restored.modifiedAt, restored.updatedAt);
    // The replaced content is kept at the version it had.
    const QList<NoteSnapshot> snapshots = m_fx.hub->snapshots()->getByNoteId(id);
    // The repository lists the highest version first, so first() is the copy made just before the
    // restore.
    QCOMPARE(snapshots.first().version, 3);
    QCOMPARE(plainText(snapshots.first().body), QStringLiteral("Current text\n"));
    // With a snapshot at 1 the history ends up with 3 and 1. With one at 3 the saved current
    // content replaces it and a single entry remains.
    QCOMPARE(snapshots.size(), snapshotVersion == 3 ? 1 : 2);
    QCOMPARE(list()->count(), snapshots.size());
    QCOMPARE(updated.count(), 1);
    // The second argument of the signal names the dialog as the origin of the change.
    QCOMPARE(updated.at(0).at(1).value<QObject*>(), m_dialog.get());
}

// An open editor holds typing that is not stored yet. The versions show the order: the note starts
// at 1, storing the typing makes it 2, the snapshot is taken at 2, and the restore writes 3.
void TestVersionHistoryDialog::restoreStoresTheViewsEditsFirst()
{
    const QString id = m_fx.addNote(linesBody({{"Plan", ""}}));
    addSnapshot(id, 1, linesBody({{"Old plan", ""}}));
    EditingView view(m_fx.hub.get(), id);
    view.type(QStringLiteral("Typed "));
    m_dialog = openDialog(id);
    selectRow(0);

    QList<BoxSeen> seen;
    const BoxAnswerer answers(&seen, {QMessageBox::Yes, QMessageBox::Ok});
    button(QStringLiteral("Restore Selected"))->click();

    // The typing went into the store and into the history before the restore.
    const Note restored = m_fx.stored(id);
    QCOMPARE(plainText(restored.body), QStringLiteral("Old plan\n"));
    QCOMPARE(restored.version, 3);
    const QList<NoteSnapshot> snapshots = m_fx.hub->snapshots()->getByNoteId(id);
    QCOMPARE(snapshots.first().version, 2);
    QCOMPARE(plainText(snapshots.first().body), QStringLiteral("Typed Plan\n"));
    // The view shows the restored text at once.
    QCOMPARE(plainText(view.editor.saveToDelta()), QStringLiteral("Old plan\n"));
}

void TestVersionHistoryDialog::unsavedEditsThatCannotBeStoredStopTheRestore()
{
    const QString id = m_fx.addNote(linesBody({{"Plan", ""}}));
    addSnapshot(id, 1, linesBody({{"Old plan", ""}}));
    // Only the context of the connection below. Qt drops the connection when this object is
    // destroyed at the end of the test, before cleanup() closes the hub.
    QObject failingView;
    // Plays the part of a view whose save fails: asked to flush its edits, it reports that they
    // were not saved. The restore must then stop, or it would overwrite typing that exists nowhere
    // else.
    connect(m_fx.hub.get(), &AppState::pendingEditsFlushRequested, &failingView,
            [this](const QString&) { m_fx.hub->reportPendingEditsNotSaved(); });
    m_dialog = openDialog(id);
    selectRow(0);
    const Note before = m_fx.stored(id);

    QList<BoxSeen> seen;
    const BoxAnswerer answers(&seen, {QMessageBox::Yes, QMessageBox::Ok});
    button(QStringLiteral("Restore Selected"))->click();

    QCOMPARE(seen.size(), 2);
    // The second box is the warning in place of "Restored", and the note keeps both its body and
    // its version.
    QCOMPARE(seen[1].title, QStringLiteral("Restore Failed"));
    QCOMPARE(seen[1].icon, QMessageBox::Warning);
    QCOMPARE(m_fx.stored(id).body, before.body);
    QCOMPARE(m_fx.stored(id).version, before.version);
}

void TestVersionHistoryDialog::refusedWriteIsReportedNotCelebrated()
{
    const QString id = m_fx.addNote(linesBody({{"Plan", ""}}));
    addSnapshot(id, 1, linesBody({{"Old plan", ""}}));
    // Set after the note was added, and limited to updates of this one row, so it is the restore's
    // own write that fails.
    QVERIFY(m_fx.refuse(QStringLiteral("UPDATE"), QStringLiteral("notes"), QStringLiteral("id"), id));
    m_dialog = openDialog(id);
    selectRow(0);

    QSignalSpy updated(m_fx.hub.get(), &AppState::noteUpdatedExternally);
    QList<BoxSeen> seen;
    const BoxAnswerer answers(&seen, {QMessageBox::Yes, QMessageBox::Ok});
    button(QStringLiteral("Restore Selected"))->click();

    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen[1].title, QStringLiteral("Restore Failed"));
    QCOMPARE(plainText(m_fx.stored(id).body), QStringLiteral("Plan\n"));
    // Without a stored change there must be no signal, or open views would be told of an update
    // that did not happen.
    QCOMPARE(updated.count(), 0);
}

// The note exists when the dialog is built and is deleted under it. The dialog must cope with an
// id that no longer leads to a note.
void TestVersionHistoryDialog::restoreOfAVanishedNoteDoesNothing()
{
    const QString id = m_fx.addNote(linesBody({{"Plan", ""}}));
    const QString kept = m_fx.addNote(linesBody({{"Other", ""}}));
    addSnapshot(kept, 1, linesBody({{"Old", ""}}));
    m_dialog = std::make_unique<VersionHistoryDialog>(m_fx.hub.get(), id);
    QVERIFY(m_fx.notes()->hardDelete(id));
    // Snapshots of another note are not listed.
    QCOMPARE(list()->count(), 1);
    // An empty id marks the one row as the placeholder and not the snapshot of the other note.
    QCOMPARE(list()->item(0)->data(Qt::UserRole).toString(), QString());

    // Saving a snapshot of a note that is gone stores nothing.
    button(QStringLiteral("Save Snapshot Now"))->click();
    QVERIFY(m_fx.hub->snapshots()->getByNoteId(id).isEmpty());
}

void TestVersionHistoryDialog::readOnlyNoteCanOnlyBeLookedAt()
{
    // Only the body is given in the braces; the two fields below make it someone else's note that
    // may be viewed but not edited.
    NoteSpec wanted{linesBody({{"Their note", ""}})};
    wanted.ownerId = QStringLiteral("friend-1");
    wanted.permission = QStringLiteral("view");
    const QString id = m_fx.addNote(wanted);
    addSnapshot(id, 1, linesBody({{"Their old note", ""}}));
    m_dialog = openDialog(id);
    QVERIFY(!button(QStringLiteral("Save Snapshot Now"))->isEnabled());
    selectRow(0);
    QCOMPARE(preview()->toPlainText(), QStringLiteral("Their old note"));
    // For a note of one's own a selected row enables this button; here the permission keeps it
    // off, while the preview still works.
    QVERIFY(!button(QStringLiteral("Restore Selected"))->isEnabled());

    // Even reached by other means, neither command writes.
    QList<BoxSeen> seen;
    // Ready in case a command does ask something, so that a box could not block the test.
    const BoxAnswerer answers(&seen, {QMessageBox::Yes, QMessageBox::Ok});
    // Called directly, since a disabled button would swallow the click and the checks inside the
    // two commands would go untested.
    m_dialog->onRestore();
    m_dialog->onSaveSnapshot();
    QCOMPARE(m_fx.stored(id).body, wanted.body);
    // Still the one added above: neither the save command nor the restore's preliminary snapshot
    // has written anything.
    QCOMPARE(m_fx.hub->snapshots()->getByNoteId(id).size(), 1);
}

void TestVersionHistoryDialog::previewTakesNoDropsAndNoRemoval()
{
    const QString id = m_fx.addNote(linesBody({{"Photo", ""}}));
    Attachment picture{QStringLiteral("att-1"), id, "a.txt", "text/plain", 3, QDateTime::currentDateTimeUtc(),
                       SyncStatus::Pending};
    QVERIFY(m_fx.hub->attachments()->insert(picture));
    QVERIFY(m_fx.hub->attachments()->saveFile(picture.id, "abc"));
    // A snapshot body with a line of text followed by an embedded attachment that refers to att-1.
    // The note's own body has only the text, so a stray write from the preview would show up in
    // it.
    const QString withAttachment =
        QStringLiteral(R"([{"insert":"Photo"},{"insert":"\n"},)"
                       R"({"insert":{"ombrel-notes-attachment":"ombrel-notes://attachment/att-1"}},)"
                       R"({"insert":"\n"}])");
    addSnapshot(id, 1, withAttachment);
    m_dialog = openDialog(id);
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    selectRow(0);
    NoteEditor* editor = preview();
    QVERIFY(editor->isReadOnly());
    QVERIFY(!editor->acceptDrops());
    // Checked on both, because in a scroll area such as a text editor drag and drop events arrive
    // at the viewport.
    QVERIFY(!editor->viewport()->acceptDrops());
    // The baseline is what the editor itself writes out, so that the comparison at the end does
    // not depend on how it formats the same content.
    const QString shown = editor->saveToDelta();

    // A file dropped on the preview becomes no attachment of any note.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dropped.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("dropped");
    file.close();
    // The events below keep only a pointer to this object, so it has to outlive them.
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPointF at = editor->viewport()->rect().center();
    // Sent straight to the viewport, which runs the event handlers even though drops are switched
    // off. This tests the handlers and not just the flag.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(editor->viewport(), &drop);
    QVERIFY(!drop.isAccepted());

    // Keys that would delete the attachment in an editor change nothing here.
    editor->moveCursor(QTextCursor::End);
    // The attachment sits near the end of the text, so Backspace is tried from there, and Delete
    // from the start, where it would eat into "Photo".
    QTest::keyClick(editor, Qt::Key_Backspace);
    QTest::keyClick(editor, Qt::Key_Backspace);
    editor->moveCursor(QTextCursor::Start);
    QTest::keyClick(editor, Qt::Key_Delete);

    QCOMPARE(editor->saveToDelta(), shown);
    QCOMPARE(m_fx.hub->attachments()->getByNoteId(id).size(), 1);
    QVERIFY(m_fx.hub->attachments()->getByNoteId(QStringLiteral("preview")).isEmpty());
    // The stored file must survive along with its record, since the snapshot still refers to it.
    QCOMPARE(m_fx.hub->attachments()->loadFile(picture.id), QByteArray("abc"));
    QCOMPARE(m_fx.stored(id).body, linesBody({{"Photo", ""}}));
}

// Provides main() and the application object; the moc include has to follow because the Q_OBJECT
// class lives in this .cpp.
QTEST_MAIN(TestVersionHistoryDialog)
#include "tst_versionhistorydialog.moc"
