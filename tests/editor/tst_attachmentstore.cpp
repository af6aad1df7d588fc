// The file work behind the editor's attachments: a file and its record are stored
// together or not at all, and every failure is told in words for the user.

#include "support/EditorFixture.h"
#include "support/RefusedWrites.h"
#include "support/TestSupport.h"

#include "editor/AttachmentStore.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class TestAttachmentStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void addedFileHasRecordAndBytes();
    void failedAddLeavesNothingBehind_data();
    void failedAddLeavesNothingBehind();
    void saveCopyOfMissingFileIsReported();

private:
    // The data folder is declared before the fixture, so it outlives the database opened in it.
    TestDataDir m_dataDir;
    AttachmentFixture m_fixture;
    // Holds the files to be attached and the copy target, apart from the store's own folder, so
    // they never show up in its file listing.
    QTemporaryDir m_files;
    QString m_png;
};

void TestAttachmentStore::initTestCase()
{
    QVERIFY(m_dataDir.isValid());
    QVERIFY(m_fixture.open());
    QVERIFY(m_files.isValid());
    m_png = m_files.filePath(QStringLiteral("picture.png"));
    QFile file(m_png);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The QFile closes and flushes when it goes out of scope at the end of this function, so the
    // tests find the complete picture.
    file.write(pngBytes(20, 10));
}

void TestAttachmentStore::addedFileHasRecordAndBytes()
{
    AttachmentStore store(m_fixture.attachments.get());
    QSignalSpy failed(&store, &AttachmentStore::failed);
    const std::optional<Attachment> added = store.addFile(QStringLiteral("note-1"), m_png);
    QVERIFY(added);
    QCOMPARE(failed.count(), 0);
    // Read back through the repository rather than from the returned value, which could be right
    // even if nothing had been stored.
    const std::optional<Attachment> stored = m_fixture.attachments->getById(added->id);
    QVERIFY(stored);
    QCOMPARE(stored->noteId, QStringLiteral("note-1"));
    // Only the name is kept, not the folder that the file was picked from.
    QCOMPARE(stored->filename, QStringLiteral("picture.png"));
    QCOMPARE(stored->mimeType, QStringLiteral("image/png"));
    QCOMPARE(stored->syncStatus, SyncStatus::Pending);
    QCOMPARE(m_fixture.attachments->loadFile(added->id), pngBytes(20, 10));
}

void TestAttachmentStore::failedAddLeavesNothingBehind_data()
{
    // Names the step that is made to fail; the test function sets up each fault by this word. The
    // reason need only be a part of the reported message.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unreadable file") << "missing"
                                     << "gone.png could not be read";
    QTest::newRow("empty file") << "empty"
                                << "empty.txt is empty";
    QTest::newRow("attachment folder unusable") << "folder"
                                                << "picture.png could not be stored with the note";
    QTest::newRow("record refused") << "record"
                                    << "picture.png could not be added to the note: database or disk is full";
    QTest::newRow("note unknown to the database") << "note"
                                                  << "FOREIGN KEY constraint failed";
}

void TestAttachmentStore::failedAddLeavesNothingBehind()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);

    QString path = m_png;
    QString noteId = QStringLiteral("note-1");
    // Declared out here so that the refusal is still in force when addFile() runs, long after the
    // branch that creates it has ended.
    std::unique_ptr<RefusedWrites> refused;
    const QString folder = Platform::attachmentsDir();
    const QString movedFolder = folder + QStringLiteral(".moved");
    if (fault == QLatin1String("missing")) {
        path = m_files.filePath(QStringLiteral("gone.png"));
        // Expected warnings have to be announced before the call that logs them. QtTest also fails
        // the test if an announced message never arrives, so these lines check the logging as
        // well.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^insertAttachmentFromPath: can't open")));
    } else if (fault == QLatin1String("empty")) {
        path = m_files.filePath(QStringLiteral("empty.txt"));
        QFile empty(path);
        // Opening for writing creates the file, and nothing is written, so it has zero bytes.
        QVERIFY(empty.open(QIODevice::WriteOnly));
    } else if (fault == QLatin1String("folder")) {
        // A plain file where the folder belongs: no file can be written into it, not
        // even by a user whom permissions do not stop.
        QVERIFY(QDir().rename(folder, movedFolder));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^AttachmentRepository::saveFile open failed")));
        QTest::ignoreMessage(QtWarningMsg, "insertAttachmentFromPath: saveFile failed");
    } else {
        if (fault == QLatin1String("record")) {
            // Refuses inserts into the attachments table only, so the records can still be counted
            // below.
            refused = std::make_unique<RefusedWrites>("INSERT", "attachments");
            QVERIFY(refused->isActive());
        } else {
            // No note has this id, so the foreign key of the new record cannot be met.
            noteId = QStringLiteral("no-such-note");
        }
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^AttachmentRepository::insert failed")));
        QTest::ignoreMessage(QtWarningMsg, "insertAttachmentFromPath: insert failed");
    }
    // In the "folder" case this path is a plain file, so the list is empty both before and after.
    const QStringList filesBefore = QDir(folder).entryList(QDir::Files);
    const qsizetype recordsBefore = m_fixture.attachments->getAll().size();

    AttachmentStore store(m_fixture.attachments.get());
    QSignalSpy failed(&store, &AttachmentStore::failed);
    const std::optional<Attachment> added = store.addFile(noteId, path);

    const QStringList filesAfter = QDir(folder).entryList(QDir::Files);
    // The real folder is put back before the result is checked: a failing QVERIFY or QCOMPARE
    // returns at once and would leave the blocking file in place for the tests that follow.
    if (fault == QLatin1String("folder")) {
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(movedFolder, folder));
    }
    QVERIFY(!added);
    // Exactly one message, even where several steps log a warning, so the user is not told twice.
    QCOMPARE(failed.count(), 1);
    QVERIFY2(failed.first().first().toString().contains(reason),
             qPrintable(failed.first().first().toString()));
    // Matters most when the record is refused: a file already saved for it has to be removed
    // again, or it would stay in the folder with no record pointing to it.
    QCOMPARE(filesAfter, filesBefore);
    QCOMPARE(m_fixture.attachments->getAll().size(), recordsBefore);
}

void TestAttachmentStore::saveCopyOfMissingFileIsReported()
{
    AttachmentStore store(m_fixture.attachments.get());
    QSignalSpy failed(&store, &AttachmentStore::failed);
    const QString target = m_files.filePath(QStringLiteral("copy.bin"));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^saveAttachmentAs: empty/missing file")));
    // The id was never stored, so there is nothing to copy; the last check makes sure that not
    // even an empty target is left behind.
    QVERIFY(!store.saveCopy(QStringLiteral("never-stored"), target));
    QCOMPARE(failed.count(), 1);
    QCOMPARE(failed.first().first().toString(), QStringLiteral("The attachment's file is missing."));
    QVERIFY(!QFile::exists(target));
}

QTEST_MAIN(TestAttachmentStore)
#include "tst_attachmentstore.moc"
