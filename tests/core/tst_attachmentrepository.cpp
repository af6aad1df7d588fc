/*
 * Exercises AttachmentRepository against a real SQLite file and a real attachments folder, testing
 * records and files both apart and together. QtTest runs init and cleanup around each test
 * function and data row, so a test begins with a fresh fixture in which the single note "n"
 * exists. Records go in through insert, files through saveFile, and store does both. The tests
 * read back through the repository and also list the folder directly, so that a stray file is
 * noticed, while signal spies count which calls announce a change.
 */
#include "DatabaseFixture.h"
#include "NoteFixtures.h"

#include "core/AttachmentRepository.h"
#include "core/NoteRepository.h"
#include "core/Platform.h"
#include "core/UuidGenerator.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <sys/stat.h>

namespace {

const QDateTime kBase(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);

// The size is 3 whatever content a test saves, and the status starts as Pending, which getPending
// relies on. An invalid time is passed through as it is, so a test can build a record that the
// database refuses.
Attachment makeAttachment(const QString& id, const QString& noteId, const QDateTime& created)
{
    return {id, noteId,  QStringLiteral("file.png"), QStringLiteral("image/png"),
            3,  created, SyncStatus::Pending};
}

QStringList idsOf(const QList<Attachment>& attachments)
{
    QStringList ids;
    for (const Attachment& attachment : attachments)
        ids << attachment.id;
    return ids;
}

// Every file below the folder, as relative paths.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    // Hidden files are listed too, so a leftover with a leading dot would also show up in the
    // exact comparisons.
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class TestAttachmentRepository : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The order matters: both repositories take the raw database pointer, which exists only
        // once the fixture is open, and the note must be there before any attachment can refer to
        // it through the foreign key.
        m_fx = std::make_unique<DatabaseFixture>();
        QVERIFY(m_fx->open());
        m_notes = std::make_unique<NoteRepository>(m_fx->database.get());
        m_repo = std::make_unique<AttachmentRepository>(m_fx->database.get());
        QVERIFY(m_notes->insert(makeNote(QStringLiteral("n"), deltaBody({"x"}), kBase)));
    }

    void cleanup()
    {
        // The repositories go first because they were given a pointer into the fixture's database.
        m_repo.reset();
        m_notes.reset();
        m_fx.reset();
    }

    void recordsRoundTripOldestFirst()
    {
        QSignalSpy changed(m_repo.get(), &AttachmentRepository::attachmentsChanged);
        // The later record is inserted first, so a result in insertion order would give late,
        // early and fail the comparisons below.
        QVERIFY(
            m_repo->insert(makeAttachment(QStringLiteral("late"), QStringLiteral("n"), kBase.addSecs(9))));
        QVERIFY(m_repo->insert(makeAttachment(QStringLiteral("early"), QStringLiteral("n"), kBase)));
        QCOMPARE(changed.count(), 2);
        QCOMPARE(idsOf(m_repo->getByNoteId(QStringLiteral("n"))), QStringList({"early", "late"}));
        QCOMPARE(idsOf(m_repo->getPending()), QStringList({"early", "late"}));
        QCOMPARE(idsOf(m_repo->getAll()), QStringList({"early", "late"}));
        const Attachment back = *m_repo->getById(QStringLiteral("late"));
        QCOMPARE(back.filename, QStringLiteral("file.png"));
        QCOMPARE(back.sizeBytes, qint64(3));
        QCOMPARE(back.createdAt, kBase.addSecs(9));
        QVERIFY(back.isImage());

        QVERIFY(m_repo->markSynced(QStringLiteral("early")));
        QCOMPARE(idsOf(m_repo->getPending()), QStringList{"late"});
        QCOMPARE(m_repo->getById(QStringLiteral("early"))->syncStatus, SyncStatus::Synced);
        // An id with no record still counts as success. The signal count stays at 2, from the two
        // inserts, because markSynced announces nothing in either case.
        QVERIFY(m_repo->markSynced(QStringLiteral("nothing")));
        QCOMPARE(changed.count(), 2);
    }

    void refusedInsert()
    {
        QSignalSpy changed(m_repo.get(), &AttachmentRepository::attachmentsChanged);
        // The expected warning has to be registered before the call that logs it; QtTest also
        // fails the test if the message never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^AttachmentRepository::insert failed: \".*FOREIGN KEY.*\"")));
        QVERIFY(!m_repo->insert(makeAttachment(QStringLiteral("a"), QStringLiteral("nobody"), kBase)));
        // The note exists this time, so the refusal comes from the missing creation time and not
        // from the foreign key.
        Attachment noTime = makeAttachment(QStringLiteral("b"), QStringLiteral("n"), QDateTime());
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^AttachmentRepository::insert failed:")));
        QVERIFY(!m_repo->insert(noTime));
        QCOMPARE(changed.count(), 0);
    }

    // A store is whole or leaves nothing: a refused record takes its file with it, and an
    // id already on disk is refused without touching the file it names.
    void storeIsWholeOrNothing()
    {
        const Attachment stored = makeAttachment(QStringLiteral("a1"), QStringLiteral("n"), kBase);
        QCOMPARE(m_repo->store(stored, "abc"), AttachmentRepository::StoreResult::Stored);
        QCOMPARE(m_repo->loadFile(stored.id), QByteArray("abc"));
        QVERIFY(m_repo->getById(stored.id));

        QCOMPARE(m_repo->store(stored, "other"), AttachmentRepository::StoreResult::FileRefused);
        QCOMPARE(m_repo->loadFile(stored.id), QByteArray("abc"));
        QVERIFY(!m_repo->lastError().isEmpty());

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^AttachmentRepository::insert failed:")));
        QCOMPARE(m_repo->store(makeAttachment(QStringLiteral("a2"), QStringLiteral("nobody"), kBase), "abc"),
                 AttachmentRepository::StoreResult::RecordRefused);
        QVERIFY(m_repo->lastError().contains(QLatin1String("FOREIGN KEY")));
        // The exact listing shows that the file of a2 is gone after its record was refused, and
        // that the refused second store of a1 left nothing extra behind.
        QCOMPARE(filesBelow(Platform::attachmentsDir()), QStringList{stored.id});
        QVERIFY(!m_repo->getById(QStringLiteral("a2")));
    }

    void filesRoundTrip()
    {
        const QString id = UuidGenerator::create();
        QCOMPARE(m_repo->filePath(id), Platform::attachmentsDir() + u'/' + id);
        QVERIFY(m_repo->saveFile(id, "first content"));
        // The second content is shorter on purpose: writing 6 bytes over the old 13 without
        // truncating would read back as "secondcontent".
        QVERIFY(m_repo->saveFile(id, "second"));
        QCOMPARE(m_repo->loadFile(id), QByteArray("second"));
        QVERIFY(m_repo->saveFile(QStringLiteral("empty"), QByteArray()));
        QVERIFY(QFile::exists(m_repo->filePath(QStringLiteral("empty"))));
        // From here on any warning fails the test, so loading a missing file must be silent as
        // well as empty.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QCOMPARE(m_repo->loadFile(QStringLiteral("no-file")), QByteArray());
    }

    void savedFilesArePrivate()
    {
        // Under the umask most systems use a file made without care comes out 0644.
        const mode_t previous = ::umask(022);
        const QString id = UuidGenerator::create();
        QVERIFY(m_repo->saveFile(id, "bytes from another person"));
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(m_repo->filePath(id)).constData(), &info), 0);
        QCOMPARE(int(info.st_mode & 0777), 0600);
        // Qt's permission flags use one hex digit per class of user, so 0x0077 covers group and
        // others; the octal mask above is for the mode from stat.
        QCOMPARE(int(QFileInfo(Platform::attachmentsDir()).permissions() & 0x0077), 0);
        ::umask(previous);
    }

    // A disk that takes no more bytes fails the save, however small the file.
    void fullDiskFailsTheSave_data()
    {
        QTest::addColumn<int>("size");
        // Three bytes fit in a write buffer, where the error may show only on flushing, while 1 <<
        // 20 = 1048576 bytes is far larger. Both must fail.
        QTest::newRow("small") << 3;
        QTest::newRow("large") << (1 << 20);
    }

    void fullDiskFailsTheSave()
    {
        QFETCH(int, size);
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("needs /dev/full");
        const QString id = UuidGenerator::create();
        // The link sits at the path saveFile will open, so opening works and the failure comes
        // from writing: /dev/full refuses data with "no space left".
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), m_repo->filePath(id)));
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(
                QStringLiteral("^AttachmentRepository::saveFile short write: -1 / %1$").arg(size)));
        QVERIFY(!m_repo->saveFile(id, QByteArray(size, 'x')));
    }

    void deleteRemovesFileAndRecord()
    {
        for (const char* id : {"a1", "a2", "a3"}) {
            QVERIFY(m_repo->insert(makeAttachment(QString::fromLatin1(id), QStringLiteral("n"), kBase)));
            QVERIFY(m_repo->saveFile(QString::fromLatin1(id), "abc"));
        }
        // With its file already gone, the record of a1 must still be deletable.
        QVERIFY(QFile::remove(m_repo->filePath(QStringLiteral("a1"))));
        QVERIFY(m_repo->deleteById(QStringLiteral("a1")));
        QVERIFY(!m_repo->getById(QStringLiteral("a1")));

        QSignalSpy changed(m_repo.get(), &AttachmentRepository::attachmentsChanged);
        QVERIFY(m_repo->deleteByNoteId(QStringLiteral("n")));
        // One signal for each record removed: a2 and a3 make 2, as the spy was set up after a1
        // went. A repeat call finds no records, succeeds and stays silent.
        QCOMPARE(changed.count(), 2);
        QVERIFY(m_repo->getByNoteId(QStringLiteral("n")).isEmpty());
        QVERIFY(filesBelow(Platform::attachmentsDir()).isEmpty());
        QVERIFY(m_repo->deleteByNoteId(QStringLiteral("n")));
        QCOMPARE(changed.count(), 2);
    }

    // An id is used as a file name only when it is one.
    void unsafeIdsNameNoFile_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("empty") << "";
        QTest::newRow("dot") << ".";
        QTest::newRow("dot dot") << "..";
        QTest::newRow("climbing") << "../escaped";
        QTest::newRow("deep climb") << "../../../../tmp/escaped";
        QTest::newRow("absolute") << "/tmp/escaped";
        QTest::newRow("slash inside") << "sub/file";
        QTest::newRow("backslash") << "..\\escaped";
    }

    void unsafeIdsNameNoFile()
    {
        QFETCH(QString, id);
        // An empty path is how filePath refuses an id, and saveFile then fails at opening.
        QCOMPARE(m_repo->filePath(id), QString());
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^AttachmentRepository::saveFile open failed:")));
        QVERIFY(!m_repo->saveFile(id, "payload"));
        // Reading such an id finds nothing and says nothing, as for any missing file.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QCOMPARE(m_repo->loadFile(id), QByteArray());
        QVERIFY(filesBelow(m_fx->dir.path()).filter(QStringLiteral("escaped")).isEmpty());
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/escaped")));

        // A record with such an id can still be deleted without touching any file.
        const QString dataFile = m_fx->dir.filePath(QStringLiteral("keep.txt"));
        QFile keep(dataFile);
        QVERIFY(keep.open(QIODevice::WriteOnly));
        keep.close();
        // The row is written with plain SQL, which gets the id into the table without going
        // through the repository.
        m_fx->exec(QStringLiteral(
                       "INSERT INTO attachments (id, note_id, filename, mime_type, size_bytes, created_at) "
                       "VALUES (?, 'n', 'f', 'text/plain', 0, 'x')"),
                   {id.isEmpty() ? QStringLiteral("") : id});
        QVERIFY(m_repo->deleteByNoteId(QStringLiteral("n")));
        QVERIFY(QFile::exists(dataFile));
        QVERIFY(QFile::exists(m_fx->path));
    }

private:
    // Declared before the repositories, so that implicit destruction, which runs in reverse order,
    // also drops them before the database they point to.
    std::unique_ptr<DatabaseFixture> m_fx;
    std::unique_ptr<NoteRepository> m_notes;
    std::unique_ptr<AttachmentRepository> m_repo;
};

QTEST_GUILESS_MAIN(TestAttachmentRepository)
#include "tst_attachmentrepository.moc"
