/*
 * Drives BackupService::exportBackup and importBackup with real archives on disk, then checks the
 * outcome through the repositories and by listing or reading the zip with the unzip tool. The test
 * framework builds a new IoStore before a test function or data row and empties the archive folder
 * after it, so neither carries over. Round trips export a store, then edit it or replace it with a
 * second installation, import, and compare with values taken beforehand. Other tests write
 * archives with ZipWriter or the zip tool, to reach contents that an export does not produce. The
 * zip and unzip programs must be on the path, and the code relies on POSIX for file modes,
 * resource limits and signals.
 */
#include "io/BackupService.h"

#include "IoFixture.h"
#include "core/DateUtil.h"
#include "core/Platform.h"
#include "core/SnapshotRepository.h"
#include "support/NoteBody.h"
#include "support/RefusedWrites.h"
#include "support/ZipWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Returns only what the program wrote to standard output; its standard error is dropped. Failures
// are not reported here: a caller sees them as output that does not match, or through exitCode
// when it passes one.
QByteArray run(const QString& program, const QStringList& arguments,
               const QString& workingDirectory = QString(), int* exitCode = nullptr)
{
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    // Waits at most 60 seconds. A tool still running after that is killed when `process` is
    // destroyed, so a stuck tool fails the test instead of hanging it.
    process.waitForFinished(60000);
    // exitCode() means something only after a normal exit, so a crash is turned into -1.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return process.readAllStandardOutput();
}

QStringList zipEntries(const QString& archive)
{
    // -Z1 prints one bare name per line, folders included with their trailing slash, which is why
    // the expected lists hold names such as "notes/".
    QStringList entries = QString::fromUtf8(run(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive}))
                              .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sorted because the order of members in the archive is not part of what the tests check.
    // Expected lists have to be in the same order, where "attachments.json" comes before
    // "attachments/" since '.' sorts before '/'.
    entries.sort();
    return entries;
}

// An entry that is missing or is no JSON object comes back as an empty object, so a wrong name
// shows up as missing keys and not as an error here.
QJsonObject zipJson(const QString& archive, const QString& entry)
{
    return QJsonDocument::fromJson(run(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, entry}))
        .object();
}

// A failed QVERIFY2 here marks the test as failed but returns only from this helper; the calling
// test goes on to its next line.
void writeFile(const QString& path, const QByteArray& bytes)
{
    // Creates the missing parent folders, so callers can write "tree/notes/x.json" without
    // preparing the tree.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

// A file that is missing or cannot be opened reads as empty bytes, the same as an empty file.
// Compare with known content, or check for existence separately.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under a folder with its bytes, to see that nothing there changed.
QMap<QString, QByteArray> snapshotOf(const QString& folder)
{
    // A QMap keeps its keys sorted, so two snapshots compare equal whatever order the directory
    // iterator visits the entries in.
    QMap<QString, QByteArray> files;
    // Hidden and System add dot files and broken links, which the iterator would otherwise pass
    // over unnoticed.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Folders are recorded too, with empty bytes, so a newly created empty folder also makes
        // two snapshots differ.
        files.insert(QDir(folder).relativeFilePath(path),
                     QFileInfo(path).isFile() ? readFile(path) : QByteArray());
    }
    return files;
}

// A minimal live note record as a backup stores it: version 1, no notebook, the three times equal,
// and no "deletedAt". Tests that need another shape parse it, change keys and serialise it again.
QByteArray noteJson(const QString& id, const QString& text)
{
    return QJsonDocument(QJsonObject{{"id", id},
                                     {"notebookId", ""},
                                     {"body", textBody(text)},
                                     {"createdAt", "2024-01-01T00:00:00.000Z"},
                                     {"updatedAt", "2024-01-01T00:00:00.000Z"},
                                     {"modifiedAt", "2024-01-01T00:00:00.000Z"},
                                     {"version", 1}})
        .toJson();
}

// The generator is seeded with the size, so the same size gives the same bytes in every run and
// two different sizes give different files. Random bytes hardly compress, so an archive of them
// stays about as large as their sum.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(size);
    for (char& byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Lowers the largest file this process and the tools it starts may write, for the
// length of a scope: the one way to make writes fail that holds for root as well.
class FileSizeLimit
{
public:
    // Takes effect for the whole process, so keep the scope down to the one call that should fail.
    // Files the test itself needs have to be written before it.
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // Going over the limit raises SIGXFSZ, which ends the process by default. Once ignored,
        // the write fails with an error the code can report. This comes before the limit is
        // lowered, and child processes inherit both the limit and the ignored signal.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        // Only the soft limit is lowered. An unprivileged process could not raise the hard limit
        // again, and the destructor has to restore the old value.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the constructor in reverse: the limit goes up first and the signal handler returns
    // last, so no write can meet the low limit while SIGXFSZ is deadly.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = nullptr;
};

using ZipEntries = QList<ZipWriter::Entry>;

} // namespace

// QTest::addColumn and QFETCH carry these types in a QVariant, which needs them declared as
// metatypes. The macro must be used outside any namespace, hence after the anonymous one.
Q_DECLARE_METATYPE(ImportMode)
Q_DECLARE_METATYPE(ZipEntries)

class TestBackupService : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls init() and cleanup() around each test function, and around each row of a
    // data-driven one, so a row never sees what the row before it stored.
    void init();
    void cleanup();

    void backupRestoresWholeIntoAFreshStore();
    void emptyStoreBacksUp();
    // A slot named like a test with "_data" added is not a test: it fills the rows that the test
    // then fetches one at a time.
    void importModes_data();
    void importModes();
    void restoreBringsEverythingBack();
    void recordsAreReadWithCare();
    void refusedWritesAreErrors();
    void unreadableArchives_data();
    void unreadableArchives();
    void hostileArchivesWriteNothingOutside_data();
    void hostileArchivesWriteNothingOutside();
    void recordsFollowTheIdAndVersionRules();
    void archiveBounds_data();
    void archiveBounds();
    void backupReplacesTheEarlierArchive();
    void failedBackupKeepsTheEarlierArchive();
    void uncopiableAttachmentFailsTheBackup();

private:
    // The archive folder is separate from the store's data folder, so an archive outlives the
    // store it was made from and can be restored into a new one.
    QString archivePath(const QString& name = QStringLiteral("backup.zip")) const
    {
        return m_files.filePath(name);
    }

    // Tests replace it to stand for a second installation. Raw AppState pointers taken from the
    // old store are dangling after that and have to be fetched again.
    std::unique_ptr<IoStore> m_store;
    // Lives as long as the test object; cleanup() empties it but keeps the folder itself.
    QTemporaryDir m_files;
};

void TestBackupService::init()
{
    // A failed check in init() makes QtTest skip the test function, so the tests can count on a
    // usable folder.
    QVERIFY(m_files.isValid());
    m_store = std::make_unique<IoStore>();
}

void TestBackupService::cleanup()
{
    // The store goes first, so the hub is shut down before files are removed.
    m_store.reset();
    for (const QString& name :
         QDir(m_files.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString path = m_files.filePath(name);
        // isDir() follows links, so a link to a folder needs the second check: removing
        // recursively through it would empty the folder it points at. The link itself goes through
        // QFile::remove.
        if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }
}

// The full round trip: fill a store with one of each kind of record, export, check the archive's
// layout, restore into a new installation, compare field by field, then restore a second time to
// see that nothing is doubled.
void TestBackupService::backupRestoresWholeIntoAFreshStore()
{
    AppState* state = m_store->state.get();
    const Notebook work = m_store->addNotebook(QStringLiteral("Work"));
    const Notebook home = m_store->addNotebook(QStringLiteral("Home"));
    // This notebook is trashed only after a note has been filed in it, so the archive has to carry
    // a deleted notebook that a note still refers to.
    const Notebook gone = m_store->addNotebook(QStringLiteral("Gone"));
    const Note inGone = m_store->addNote(QStringLiteral("in the trashed notebook"), gone.id);
    QVERIFY(state->notebooks()->softDelete(gone.id));
    Note kept = m_store->addNote(QStringLiteral("kept"), work.id);
    // In no notebook, and marked as a sample further down, to cover both an empty notebookId and
    // that flag.
    Note loose = m_store->addNote(QStringLiteral("loose"));
    const Note trashed = m_store->addNote(QStringLiteral("trashed"), home.id);
    QVERIFY(state->notes()->softDelete(trashed.id));
    const Attachment picture = m_store->addAttachment(kept.id, randomBytes(5000), QStringLiteral("photo.png"),
                                                      QStringLiteral("image/png"));
    const Attachment pdf = m_store->addAttachment(trashed.id, "%PDF trashed", QStringLiteral("a.pdf"),
                                                  QStringLiteral("application/pdf"));
    // Two earlier versions of one note, one note left out of the to-do list, one sample.
    QVERIFY(state->snapshots()->saveVersion(kept.id, 1, textBody(QStringLiteral("first draft"))));
    QVERIFY(state->snapshots()->saveVersion(kept.id, 2, textBody(QStringLiteral("second draft"))));
    // The two saved versions are 1 and 2, so the note itself moves on to 3.
    kept.version = 3;
    QVERIFY(state->notes()->update(kept));
    QVERIFY(state->notes()->setIncludeInTodos(kept.id, false));
    loose.isSample = true;
    QVERIFY(state->notes()->update(loose));
    // Taken from the store before the export, because the ids in it name the snapshot entries
    // expected in the archive.
    const QList<NoteSnapshot> historyBefore = state->snapshots()->getByNoteId(kept.id);
    QCOMPARE(historyBefore.size(), 2);

    const ImportResult backup = BackupService::exportBackup(archivePath(), state);
    QCOMPARE(backup.errors, 0);
    QVERIFY(backup.error.isEmpty());
    // For an export, `imported` counts the notes written: kept, loose, trashed and inGone. The
    // three notebooks are not part of it.
    QCOMPARE(backup.imported, 4);
    // The backup holds every note: it is the user's alone from the start.
    struct stat info;
    QCOMPARE(::stat(QFile::encodeName(archivePath()).constData(), &info), 0);
    // The mask keeps just the permission bits: the owner may read and write, group and others have
    // no access.
    QCOMPARE(info.st_mode & 0777, 0600u);

    // The archive's layout: the files of the earlier format, and beside them the
    // notebook in the trash, each note's settings and the version history.
    QStringList expectedEntries{"attachments.json",
                                "attachments/",
                                "attachments/" + picture.id,
                                "attachments/" + pdf.id,
                                "manifest.json",
                                "notebooks/",
                                "notebooks/" + home.id + ".json",
                                "notebooks/" + work.id + ".json",
                                "notes/",
                                "trashed-notebooks/",
                                "trashed-notebooks/" + gone.id + ".json",
                                "note-settings/",
                                "snapshots/"};
    // A settings entry is expected for each note, also for those whose settings were never
    // changed.
    for (const Note& note : {kept, loose, trashed, inGone}) {
        expectedEntries.append("notes/" + note.id + ".json");
        expectedEntries.append("note-settings/" + note.id + ".json");
    }
    for (const NoteSnapshot& snapshot : historyBefore)
        expectedEntries.append("snapshots/" + snapshot.id + ".json");
    expectedEntries.sort();
    QCOMPARE(zipEntries(archivePath()), expectedEntries);
    const QJsonObject manifest = zipJson(archivePath(), QStringLiteral("manifest.json"));
    QCOMPARE(manifest.value("version").toInt(), 1);
    QCOMPARE(manifest.value("noteCount").toInt(), 4);
    // Only Work and Home are counted; the notebook in the trash is left out of the manifest's
    // figure.
    QCOMPARE(manifest.value("notebookCount").toInt(), 2);
    QVERIFY(DateUtil::fromIso(manifest.value("exportedAt").toString()).isValid());
    const QJsonObject trashedJson = zipJson(archivePath(), "notes/" + trashed.id + ".json");
    // keys() comes back sorted, so the list is alphabetical. It is an exact match: a field added
    // to the note record must be added here as well. "deletedAt" appears because this note is in
    // the trash; the next check shows that a live note has no such key.
    QCOMPARE(trashedJson.keys(), (QStringList{"body", "createdAt", "deletedAt", "id", "modifiedAt",
                                              "notebookId", "updatedAt", "version"}));
    QVERIFY(!zipJson(archivePath(), "notes/" + kept.id + ".json").contains("deletedAt"));
    QCOMPARE(
        zipJson(archivePath(), "notebooks/" + work.id + ".json").keys(),
        (QStringList{"createdAt", "id", "isDefault", "isShared", "name", "ownerId", "updatedAt", "version"}));
    // Bytes and lists are read now, because the assignment below destroys the store they come
    // from.
    const QByteArray pictureBytes = readFile(state->attachments()->filePath(picture.id));
    const QList<Note> notesBefore = state->notes()->getAll() + state->notes()->getDeleted();
    const QList<Notebook> notebooksBefore = state->notebooks()->getAll() + state->notebooks()->getDeleted();

    // A new installation, its data folder empty.
    m_store = std::make_unique<IoStore>();
    // The assignment has freed the old AppState, so the pointer must be taken from the new store
    // before it is used again.
    state = m_store->state.get();
    QVERIFY(state->notes()->getAll().isEmpty());
    // The spies are attached right before the import, so they count only the signals it sends.
    QSignalSpy notesChanged(state, &AppState::notesChanged);
    QSignalSpy notebooksChanged(state, &AppState::notebooksChanged);
    const ImportResult restored = BackupService::importBackup(archivePath(), state, SkipExisting, false);
    // Four notes and three notebooks, the trashed one included. Attachments have their own counter
    // and snapshots are not counted.
    QCOMPARE(restored.imported, 7);
    QCOMPARE(restored.skipped, 0);
    QCOMPARE(restored.errors, 0);
    QCOMPARE(restored.attachments, 2);
    // One signal for the whole import, not one per record, so the views reload once.
    QCOMPARE(notesChanged.count(), 1);
    QCOMPARE(notebooksChanged.count(), 1);

    QCOMPARE(state->notes()->getAll().size() + state->notes()->getDeleted().size(), 4);
    for (const Note& before : notesBefore) {
        const std::optional<Note> after = state->notes()->getById(before.id);
        QVERIFY(after);
        QCOMPARE(after->body, before.body);
        QCOMPARE(after->notebookId, before.notebookId);
        QCOMPARE(after->createdAt, before.createdAt);
        QCOMPARE(after->updatedAt, before.updatedAt);
        QCOMPARE(after->modifiedAt, before.modifiedAt);
        QCOMPARE(after->deletedAt, before.deletedAt);
        QCOMPARE(after->version, before.version);
        QCOMPARE(after->isSample, before.isSample);
        // Restored records must wait to be synced, whatever state they were in when the backup was
        // made.
        QCOMPARE(after->syncStatus, SyncStatus::Pending);
        // True for each note but `kept`, the one taken out of the to-do list before the export.
        QCOMPARE(state->notes()->includeInTodos(before.id), before.id != kept.id);
    }
    QCOMPARE(state->notebooks()->getAll().size(), 2);
    for (const Notebook& before : notebooksBefore) {
        const std::optional<Notebook> after = state->notebooks()->getById(before.id);
        QVERIFY(after);
        QCOMPARE(after->name, before.name);
        QCOMPARE(after->isDeleted(), before.isDeleted());
    }
    QVERIFY(state->notebooks()->getById(gone.id)->isDeleted());

    // The version history, as it was.
    const QList<NoteSnapshot> historyAfter = state->snapshots()->getByNoteId(kept.id);
    QCOMPARE(historyAfter.size(), historyBefore.size());
    // Compared position by position, so the restored history must also come back in the same
    // order.
    for (int i = 0; i < historyBefore.size(); ++i) {
        QCOMPARE(historyAfter.at(i).id, historyBefore.at(i).id);
        QCOMPARE(historyAfter.at(i).version, historyBefore.at(i).version);
        QCOMPARE(historyAfter.at(i).body, historyBefore.at(i).body);
        QCOMPARE(historyAfter.at(i).createdAt, historyBefore.at(i).createdAt);
    }

    // The attachments work again: records and bytes.
    for (const Attachment& before : {picture, pdf}) {
        const std::optional<Attachment> after = state->attachments()->getById(before.id);
        QVERIFY(after);
        QCOMPARE(after->noteId, before.noteId);
        QCOMPARE(after->filename, before.filename);
        QCOMPARE(after->mimeType, before.mimeType);
        QCOMPARE(after->sizeBytes, before.sizeBytes);
        QCOMPARE(after->syncStatus, SyncStatus::Pending);
    }
    QCOMPARE(state->attachments()->loadFile(picture.id), pictureBytes);

    // Restoring into the store it came from writes nothing and tells no view.
    notesChanged.clear();
    notebooksChanged.clear();
    const ImportResult again = BackupService::importBackup(archivePath(), state, SkipExisting, false);
    QCOMPARE(again.imported, 0);
    // The same seven records as in the first restore, now found in the store and skipped.
    QCOMPARE(again.skipped, 7);
    QCOMPARE(again.errors, 0);
    QCOMPARE(again.attachments, 0);
    QCOMPARE(notesChanged.count(), 0);
    QCOMPARE(notebooksChanged.count(), 0);
    // The history must stay at two versions; a second restore may not add copies.
    QCOMPARE(state->snapshots()->getByNoteId(kept.id).size(), 2);
}

// An empty store still gives a complete archive: the folders are present without members, and the
// manifest is there for a restore to find.
void TestBackupService::emptyStoreBacksUp()
{
    const ImportResult result = BackupService::exportBackup(archivePath(), m_store->state.get());
    QCOMPARE(result.errors, 0);
    QCOMPARE(result.imported, 0);
    QCOMPARE(zipEntries(archivePath()),
             (QStringList{"attachments.json", "attachments/", "manifest.json", "note-settings/", "notebooks/",
                          "notes/", "snapshots/", "trashed-notebooks/"}));
    const QJsonObject manifest = zipJson(archivePath(), QStringLiteral("manifest.json"));
    // With -1 as the default, a missing count fails the check; a plain toInt() would read a
    // missing key as 0 and pass.
    QCOMPARE(manifest.value("noteCount").toInt(-1), 0);
    QCOMPARE(manifest.value("notebookCount").toInt(-1), 0);
}

// The counts cover one notebook and one note, so each row expects 2 and 0, or 0 and 2.
// `archiveWins` tells which side's content must be in the store afterwards. Overwrite is tried
// with a newer local copy, the case in which it differs from KeepNewer.
void TestBackupService::importModes_data()
{
    QTest::addColumn<ImportMode>("mode");
    QTest::addColumn<bool>("localIsNewer");
    QTest::addColumn<int>("imported");
    QTest::addColumn<int>("skipped");
    QTest::addColumn<bool>("archiveWins");

    QTest::newRow("skip existing") << SkipExisting << true << 0 << 2 << false;
    QTest::newRow("overwrite") << Overwrite << true << 2 << 0 << true;
    QTest::newRow("keep newer, local newer") << KeepNewer << true << 0 << 2 << false;
    QTest::newRow("keep newer, archive newer") << KeepNewer << false << 2 << 0 << true;
}

void TestBackupService::importModes()
{
    QFETCH(ImportMode, mode);
    QFETCH(bool, localIsNewer);
    QFETCH(int, imported);
    QFETCH(int, skipped);
    QFETCH(bool, archiveWins);

    AppState* state = m_store->state.get();
    Notebook notebook = m_store->addNotebook(QStringLiteral("Archived name"));
    Note note = m_store->addNote(QStringLiteral("archived text"));
    // The archive holds version 4 and the later local copy version 9, so the number alone shows
    // which of the two survived.
    note.version = 4;
    QVERIFY(state->notes()->update(note));
    QCOMPARE(BackupService::exportBackup(archivePath(), state).errors, 0);

    // One hour to either side of the archived time. With localIsNewer the local copy is later than
    // the archive and KeepNewer has to leave it; otherwise it is earlier and has to be replaced.
    const QDateTime localTime = note.updatedAt.addSecs(localIsNewer ? 3600 : -3600);
    notebook.name = QStringLiteral("Local name");
    notebook.updatedAt = localTime;
    QVERIFY(state->notebooks()->update(notebook));
    note.body = textBody(QStringLiteral("local text"));
    note.updatedAt = localTime;
    note.version = 9;
    // Synced locally, so that a replaced note can be told apart: it must turn Pending, while a
    // skipped one stays Synced.
    note.syncStatus = SyncStatus::Synced;
    QVERIFY(state->notes()->update(note));

    QSignalSpy notesChanged(state, &AppState::notesChanged);
    const ImportResult result = BackupService::importBackup(archivePath(), state, mode, false);
    QCOMPARE(result.imported, imported);
    QCOMPARE(result.skipped, skipped);
    QCOMPARE(result.errors, 0);
    // An import that stored nothing must not make the views reload.
    QCOMPARE(notesChanged.count(), imported > 0 ? 1 : 0);

    const Note after = *state->notes()->getById(note.id);
    QCOMPARE(IoStore::textOf(after),
             archiveWins ? QStringLiteral("archived text\n") : QStringLiteral("local text\n"));
    // With false as the last argument the archived version is taken as it is, even though 4 is
    // below the local 9.
    QCOMPARE(after.version, archiveWins ? 4 : 9);
    QCOMPARE(after.syncStatus, archiveWins ? SyncStatus::Pending : SyncStatus::Synced);
    QCOMPARE(state->notebooks()->getById(notebook.id)->name,
             archiveWins ? QStringLiteral("Archived name") : QStringLiteral("Local name"));
}

// Uses Overwrite with true as the last argument. What sets this apart from a plain overwrite is
// that unchanged notebooks are skipped and a restored note gets a raised version.
void TestBackupService::restoreBringsEverythingBack()
{
    AppState* state = m_store->state.get();
    Notebook same = m_store->addNotebook(QStringLiteral("Same"));
    Notebook renamed = m_store->addNotebook(QStringLiteral("Original"));
    Note edited = m_store->addNote(QStringLiteral("as backed up"), same.id);
    const Note purged = m_store->addNote(QStringLiteral("purged later"));
    const Attachment attachment = m_store->addAttachment(
        edited.id, "backed-up bytes", QStringLiteral("a.txt"), QStringLiteral("text/plain"));
    QCOMPARE(BackupService::exportBackup(archivePath(), state).errors, 0);

    // After the backup: the note edited twice, one notebook renamed, another changed
    // only in fields that do not count, a note purged, an attachment's bytes changed.
    edited.body = textBody(QStringLiteral("edited since"));
    edited.version = 3;
    edited.syncStatus = SyncStatus::Synced;
    QVERIFY(state->notes()->update(edited));
    renamed.name = QStringLiteral("Renamed");
    renamed.version = 7;
    QVERIFY(state->notebooks()->update(renamed));
    // Differs from the archive only in isShared and version, which must not make it count as
    // changed. It is the one skipped record below, and it keeps both local values.
    same.isShared = true;
    same.version = 5;
    QVERIFY(state->notebooks()->update(same));
    QVERIFY(state->notes()->hardDelete(purged.id));
    // Changes the file behind the store's back while the attachment's record stays as it was.
    writeFile(state->attachments()->filePath(attachment.id), "local bytes");

    const ImportResult result = BackupService::importBackup(archivePath(), state, Overwrite, true);
    QCOMPARE(result.imported, 3); // the renamed notebook and both notes
    QCOMPARE(result.skipped, 1);
    QCOMPARE(result.errors, 0);

    const Note back = *state->notes()->getById(edited.id);
    QCOMPARE(IoStore::textOf(back), QStringLiteral("as backed up\n"));
    // One above the local version 3, not the number in the archive, so the restored text is the
    // latest version of the note.
    QCOMPARE(back.version, 4);
    QCOMPARE(back.syncStatus, SyncStatus::Pending);
    const Note purgedBack = *state->notes()->getById(purged.id);
    QCOMPARE(purgedBack.version, 2);
    QCOMPARE(purgedBack.syncStatus, SyncStatus::Pending);

    const Notebook renamedBack = *state->notebooks()->getById(renamed.id);
    QCOMPARE(renamedBack.name, QStringLiteral("Original"));
    // A notebook's content goes back to the archived name, but its local version 7 stays; unlike a
    // note's, it is not raised.
    QCOMPARE(renamedBack.version, 7);
    QCOMPARE(renamedBack.syncStatus, SyncStatus::Pending);
    const Notebook sameBack = *state->notebooks()->getById(same.id);
    QVERIFY(sameBack.isShared);
    QCOMPARE(sameBack.version, 5);

    // A file the store has keeps its bytes.
    QCOMPARE(state->attachments()->loadFile(attachment.id), QByteArray("local bytes"));
}

// Builds the archive from a folder tree with the zip tool and checks that one bad record costs
// only itself, while the good ones beside it are imported.
void TestBackupService::recordsAreReadWithCare()
{
    // An archive of an older writer (no attachment records), a record without an id,
    // content that is no object, a note without a version, one deleted at a time that
    // cannot be read, and files under names that are no attachment ids.
    const QString folder = m_files.filePath(QStringLiteral("tree"));
    const QString fileId = UuidGenerator::create();
    const QString noteId = UuidGenerator::create();
    // Parsed back into an object so that a single key can be removed or changed before the record
    // is written.
    QJsonObject unversioned = QJsonDocument::fromJson(noteJson(noteId, QStringLiteral("old"))).object();
    unversioned.remove(QStringLiteral("version"));
    // Without a manifest the whole archive would be refused and none of the records below would be
    // looked at.
    writeFile(folder + "/manifest.json", "{\"version\": 1}");
    writeFile(folder + "/notes/" + noteId + ".json", QJsonDocument(unversioned).toJson());
    const QString trashedId = UuidGenerator::create();
    QJsonObject trashed = QJsonDocument::fromJson(noteJson(trashedId, QStringLiteral("gone"))).object();
    trashed.insert(QStringLiteral("deletedAt"), QStringLiteral("yesterday"));
    writeFile(folder + "/notes/" + trashedId + ".json", QJsonDocument(trashed).toJson());
    writeFile(folder + "/notes/empty.json", "{}");
    writeFile(folder + "/notes/list.json", "[1, 2]");
    writeFile(folder + "/notes/readme.txt", "not a note");
    writeFile(folder + "/attachments/" + fileId, "file bytes");
    writeFile(folder + "/attachments/not an id.txt", "junk");
    int exitCode = -1;
    // Run inside the folder with "." as its argument, so the member names start at the tree's root
    // ("notes/...") and not with the temporary path.
    run(QStringLiteral("zip"), {QStringLiteral("-r"), archivePath(), QStringLiteral(".")}, folder, &exitCode);
    QCOMPARE(exitCode, 0);

    AppState* state = m_store->state.get();
    // One millisecond of slack, so a deletion time set within the same millisecond still counts as
    // later.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    const ImportResult result = BackupService::importBackup(archivePath(), state, SkipExisting, false);
    // Imported are the note without a version and the trashed one. The errors are empty.json,
    // which has no id, and list.json, which holds an array; readme.txt is not a .json file and is
    // not counted at all.
    QCOMPARE(result.imported, 2);
    QCOMPARE(result.errors, 2);
    // `error` is for an archive refused as a whole. Single bad records only raise the `errors`
    // count.
    QVERIFY(result.error.isEmpty());
    QCOMPARE(state->notes()->getAll().size(), 1);
    // A missing version is read as 1.
    QCOMPARE(state->notes()->getById(noteId)->version, 1);
    // Still deleted, in the trash as of the restore.
    const std::optional<Note> inTrash = state->notes()->getById(trashedId);
    QVERIFY(inTrash && inTrash->deletedAt);
    QVERIFY(inTrash->deletedAt->isValid() && *inTrash->deletedAt >= before);
    QCOMPARE(state->notes()->countDeleted(), 1);
    QCOMPARE(state->attachments()->loadFile(fileId), QByteArray("file bytes"));
    // The file is kept although the archive has no record for it, and no record is made up. The
    // check below shows that the file whose name is no id was left out.
    QVERIFY(state->attachments()->getAll().isEmpty());
    QCOMPARE(QDir(Platform::attachmentsDir()).entryList(QDir::Files), QStringList{fileId});
}

// Shows that a restore goes on when the database refuses some rows: the notebook is stored, both
// notes count as errors, and the attachment is left out with its note.
void TestBackupService::refusedWritesAreErrors()
{
    m_store->addNotebook(QStringLiteral("Kept"));
    const Note note = m_store->addNote(QStringLiteral("refused"));
    m_store->addAttachment(note.id, "bytes", QStringLiteral("a.bin"),
                           QStringLiteral("application/octet-stream"));
    m_store->addNote(QStringLiteral("refused too"));
    QCOMPARE(BackupService::exportBackup(archivePath(), m_store->state.get()).errors, 0);

    m_store = std::make_unique<IoStore>();
    // Set up only after the export and the new store, since the notes above had to be inserted
    // first.
    const RefusedWrites refused("INSERT", "notes");
    QVERIFY(refused.isActive());
    AppState* state = m_store->state.get();
    QSignalSpy notesChanged(state, &AppState::notesChanged);
    const ImportResult result = BackupService::importBackup(archivePath(), state, SkipExisting, false);
    QCOMPARE(result.imported, 1); // the notebook
    QCOMPARE(result.errors, 2);
    QCOMPARE(result.attachments, 0); // its note is not there to hold it
    QVERIFY(result.error.isEmpty());
    // Sent even though no note was stored, because the import did store the notebook.
    QCOMPARE(notesChanged.count(), 1);
    QVERIFY(state->notes()->getAll().isEmpty());
    QVERIFY(state->attachments()->getAll().isEmpty());
}

// Each row is an archive that has to be refused as a whole, with the exact message given.
void TestBackupService::unreadableArchives_data()
{
    QTest::addColumn<QByteArray>("archive");
    QTest::addColumn<QString>("error");

    const QByteArray noManifest = ZipWriter::archive({{"notes/x.json", noteJson("x", "x")}});
    const QByteArray complete =
        ZipWriter::archive({{"manifest.json", "{}"}, {"notes/x.json", noteJson("x", "x")}});
    QTest::newRow("not a zip") << QByteArray("plain text, not an archive") << "Failed to extract backup";
    // A zip keeps its directory at the end of the file, so the first half alone has lost it.
    QTest::newRow("cut short") << complete.left(complete.size() / 2) << "Failed to extract backup";
    QTest::newRow("no manifest") << noManifest << "No manifest.json found";
    // The trailing slash and the mode 040755 make the member a folder: the name is there, but
    // there is no file to read.
    QTest::newRow("manifest is a folder") << ZipWriter::archive({{"manifest.json/", QByteArray(), 040755},
                                                                 {"notes/x.json", noteJson("x", "x")}})
                                          << "No manifest.json found";
}

void TestBackupService::unreadableArchives()
{
    QFETCH(QByteArray, archive);
    QFETCH(QString, error);
    writeFile(archivePath(), archive);
    const ImportResult result =
        BackupService::importBackup(archivePath(), m_store->state.get(), SkipExisting, false);
    QCOMPARE(result.errors, 1);
    QCOMPARE(result.error, error);
    QCOMPARE(result.imported, 0);
    QVERIFY(m_store->state->notes()->getAll().isEmpty());

    // A path with no file behind it must give the same message as an archive that cannot be read.
    const ImportResult missing =
        BackupService::importBackup(archivePath("missing.zip"), m_store->state.get(), SkipExisting, false);
    QCOMPARE(missing.error, QStringLiteral("Failed to extract backup"));
}

// Rows hold placeholders because the real folder exists only while the test runs: @OUTSIDE@
// becomes its path and @ESCAPE@ a unique file name. An archive with a path that leaves the folder
// is refused entirely; one with a link or an odd name is read without that member.
void TestBackupService::hostileArchivesWriteNothingOutside_data()
{
    QTest::addColumn<ZipEntries>("entries");
    QTest::addColumn<QString>("error"); // empty: the archive is read, its hostile part passed over
    QTest::addColumn<int>("notes");     // notes imported
    QTest::addColumn<int>("files");     // attachment files in the store afterwards

    // What the links point at lies outside; "secret" is a note and a file there.
    const QByteArray outside("@OUTSIDE@");
    const ZipWriter::Entry manifest{"manifest.json", "{}"};
    const ZipWriter::Entry note{"notes/kept.json", noteJson("0e0e0e0e-1111-4222-8333-444455556666", "kept")};
    const QByteArray attachmentId = "0b7c2a2e-9b1d-4b53-8f43-3c1f1a5d2e10";
    // The Unix mode of a symbolic link. For such a member the data is the path it points at.
    const quint32 link = 0120777;

    QTest::newRow("zip slip") << ZipEntries{manifest, note, {"../../@ESCAPE@", "slipped"}}
                              << "Failed to extract backup" << 0 << 0;
    QTest::newRow("absolute path") << ZipEntries{manifest, note, {"@OUTSIDE@/absolute", "absolute"}}
                                   << "Failed to extract backup" << 0 << 0;
    // On Unix a backslash is an ordinary character in a name, so this is no path upwards. The note
    // is imported and the member does not become an attachment.
    QTest::newRow("backslashes") << ZipEntries{manifest, note, {"attachments\\..\\..\\@ESCAPE@", "slipped"}}
                                 << "" << 1 << 0;
    // The length 9 is given because the literal begins with a NUL byte and would otherwise be read
    // as empty. The part before the NUL is a valid id, and one attachment file is expected.
    QTest::newRow("NUL in a name")
        << ZipEntries{manifest, note, {"attachments/" + attachmentId + QByteArray("\0/../../x", 9), "nul"}}
        << "" << 1 << 1;
    QTest::newRow("attachment that is a link")
        << ZipEntries{manifest, note, {"attachments/" + attachmentId, outside + "/secret.bin", link}} << ""
        << 1 << 0;
    QTest::newRow("note that is a link")
        << ZipEntries{manifest, note, {"notes/secret.json", outside + "/secret.json", link}} << "" << 1 << 0;
    // The archive has no note of its own here, so any imported note could only have come through
    // the link.
    QTest::newRow("notes folder that is a link")
        << ZipEntries{manifest, {"notes", outside, link}} << "" << 0 << 0;
    QTest::newRow("manifest that is a link")
        << ZipEntries{{"manifest.json", outside + "/secret.json", link}, note} << "No manifest.json found"
        << 0 << 0;
    QTest::newRow("attachments folder that is a link, then a file through it")
        << ZipEntries{manifest,
                      note,
                      {"attachments", outside, link},
                      {"attachments/" + attachmentId, "through"}}
        << "" << 1 << 1; // only the file is unpacked, into a folder of its own
}

// Fills in the placeholders, imports, and then looks for traces in three places: the outside
// folder, the store and the folders around the temporary one.
void TestBackupService::hostileArchivesWriteNothingOutside()
{
    QFETCH(ZipEntries, entries);
    QFETCH(QString, error);
    QFETCH(int, notes);
    QFETCH(int, files);

    QTemporaryDir outside;
    QVERIFY(outside.isValid());
    // A complete note record with the id "secret". If a link to it were followed, it would be a
    // valid note and would show up in the store.
    writeFile(outside.filePath(QStringLiteral("secret.json")), noteJson(QStringLiteral("secret"), "secret"));
    writeFile(outside.filePath(QStringLiteral("secret.bin")), "secret bytes");
    // Unique in each run, so a file left by an earlier run cannot be mistaken for one written now.
    const QString escapeName = QStringLiteral("ombrel-escape-") + UuidGenerator::create();
    for (ZipWriter::Entry& entry : entries) {
        // Names can hold both placeholders. The data needs only the folder, as the target of a
        // link.
        entry.name.replace("@OUTSIDE@", outside.path().toUtf8()).replace("@ESCAPE@", escapeName.toUtf8());
        entry.data.replace("@OUTSIDE@", outside.path().toUtf8());
    }
    writeFile(archivePath(), ZipWriter::archive(entries));
    // Taken after the secret files are written and before the import, so that any difference comes
    // from the import.
    const QMap<QString, QByteArray> before = snapshotOf(outside.path());

    AppState* state = m_store->state.get();
    const ImportResult result = BackupService::importBackup(archivePath(), state, SkipExisting, false);
    QCOMPARE(result.error, error);
    QCOMPARE(result.imported, notes);
    QCOMPARE(snapshotOf(outside.path()), before);
    QVERIFY(!state->notes()->getById(QStringLiteral("secret")));
    // System is included so that a broken link left in the folder counts as an entry too.
    QCOMPARE(QDir(Platform::attachmentsDir())
                 .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                 .size(),
             files);
    for (const QString& name : QDir(Platform::attachmentsDir()).entryList(QDir::Files))
        QVERIFY(readFile(Platform::attachmentsDir() + "/" + name) != QByteArray("secret bytes"));
    // Nothing climbed out of the temporary folders either.
    QVERIFY(!QFileInfo::exists(QDir::temp().filePath(escapeName)));
    // Two places, because the names climb to different depths. Unpacked in /tmp/x, "../../name"
    // would land in /name, while "attachments/../../name" would land in /tmp/name.
    QVERIFY(!QFileInfo::exists(QFileInfo(QDir::tempPath()).dir().filePath(escapeName)));
}

// Puts records that break one rule each into one archive beside sound ones, so the counts also
// prove that they do not disturb each other.
void TestBackupService::recordsFollowTheIdAndVersionRules()
{
    const QString notebookId = UuidGenerator::create();
    const QString highest = UuidGenerator::create(), twice = UuidGenerator::create(),
                  unmodified = UuidGenerator::create(), orphan = UuidGenerator::create(),
                  filed = UuidGenerator::create();
    // Starts from noteJson and applies `changes`: a null value removes the key, and any other
    // value replaces or adds it. QJsonValue() is null, which is how the "unmodified" note loses
    // its modifiedAt.
    auto note = [](const QString& id, const QString& text, const QJsonObject& changes = QJsonObject()) {
        QJsonObject object = QJsonDocument::fromJson(noteJson(id, text)).object();
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (it.value().isNull())
                object.remove(it.key());
            else
                object.insert(it.key(), it.value());
        }
        return QJsonDocument(object).toJson();
    };
    const QJsonObject notebook{{"id", notebookId},
                               {"name", "Kept"},
                               {"createdAt", "2024-01-01T00:00:00.000Z"},
                               {"updatedAt", "2024-01-01T00:00:00.000Z"},
                               {"version", 1}};
    const ZipEntries entries{
        {"manifest.json", "{}"},
        {"notebooks/kept.json", QJsonDocument(notebook).toJson()},
        // Ids that are no ids: each an error, none written.
        {"notes/a.json", note("..", "dots")},
        {"notes/b.json", note(".", "dot")},
        {"notes/c.json", note("a/../../x", "climbs")},
        {"notes/d.json", note(QString::fromUtf8("ab\0cd", 5), "nul")},
        {"notes/e.json", note(QString(100000, QLatin1Char('a')), "long")},
        // The largest version an int holds stays the largest, never wraps round.
        {"notes/f.json", note(highest, "highest", {{"version", 2147483647}})},
        // One id twice: the later update is the note, counted once.
        {"notes/g.json", note(twice, "newer", {{"updatedAt", "2024-06-01T00:00:00.000Z"}})},
        {"notes/h.json", note(twice, "older", {{"updatedAt", "2024-02-01T00:00:00.000Z"}})},
        {"notes/i.json", note(unmodified, "unmodified",
                              {{"updatedAt", "2024-03-03T03:03:03.000Z"}, {"modifiedAt", QJsonValue()}})},
        // A notebook neither the archive nor the store holds.
        {"notes/j.json", note(orphan, "orphan", {{"notebookId", UuidGenerator::create()}})},
        {"notes/k.json", note(filed, "filed", {{"notebookId", notebookId}})},
    };
    // The newer copy of the doubled id comes first in the archive, so a restore that simply let
    // the last record win would end up with "older".
    writeFile(archivePath(), ZipWriter::archive(entries));

    AppState* state = m_store->state.get();
    const ImportResult result = BackupService::importBackup(archivePath(), state, Overwrite, true);
    QVERIFY2(result.error.isEmpty(), qPrintable(result.error));
    // The notes a to e, whose ids are no ids.
    QCOMPARE(result.errors, 5);
    // The five notes are highest, twice, unmodified, orphan and filed; the second record of
    // `twice` adds nothing to the count.
    QCOMPARE(result.imported, 6); // the notebook and five notes
    QCOMPARE(state->notes()->getAll().size(), 5);

    // This restore raises versions, and 2147483647 plus one does not fit in an int, so the number
    // has to stay where it is.
    QCOMPARE(state->notes()->getById(highest)->version, 2147483647);
    QCOMPARE(IoStore::textOf(*state->notes()->getById(twice)), QStringLiteral("newer\n"));
    const Note unmodifiedNote = *state->notes()->getById(unmodified);
    // Without a modifiedAt of its own, the note takes its updatedAt.
    QCOMPARE(unmodifiedNote.modifiedAt, unmodifiedNote.updatedAt);
    QCOMPARE(unmodifiedNote.modifiedAt, QDateTime(QDate(2024, 3, 3), QTime(3, 3, 3), Qt::UTC));
    // The notebook it names does not exist, so the note comes back in no notebook and not under an
    // id that nothing answers to. `filed` shows that a known notebook is kept.
    QVERIFY(state->notes()->getById(orphan)->notebookId.isEmpty());
    QCOMPARE(state->notes()->getById(filed)->notebookId, notebookId);
}

// Covers sizes on both sides of the limits. Rows with an error give only the start of the message,
// as the rest may hold an id made at run time.
void TestBackupService::archiveBounds_data()
{
    QTest::addColumn<ZipEntries>("entries");
    QTest::addColumn<QString>("error"); // the start of the message; empty: restored

    // 64 bits wide, because 3000 * mib is 3145728000 and an int ends at 2147483647.
    constexpr qint64 mib = 1024 * 1024;
    // States a size for the entry that its data does not have, so a row can claim 300 MiB while
    // the archive stays a few bytes long.
    auto withSize = [](const QByteArray& name, const QByteArray& data, qint64 declared) {
        ZipWriter::Entry entry{name, data};
        entry.declaredSize = declared;
        return entry;
    };
    const ZipWriter::Entry manifest{"manifest.json", "{}"};
    const QString id = UuidGenerator::create();
    const ZipWriter::Entry note{"notes/" + id.toUtf8() + ".json", noteJson(id, "kept")};

    QTest::newRow("a note record of 300 MiB")
        << ZipEntries{manifest, withSize("notes/big.json", "{}", 300 * mib)}
        << "Failed to extract backup: notes/big.json in the archive is too large";
    QTest::newRow("an attachment above the download cap")
        << ZipEntries{manifest, note,
                      withSize("attachments/" + UuidGenerator::create().toUtf8(), "x", 600 * mib)}
        << "Failed to extract backup: attachments/";
    // A note as large as a person may keep one still comes back from its backup.
    const QString bigId = UuidGenerator::create();
    // Unlike the rows above, this one really holds its 9 MiB of text, because it has to be
    // imported and not just refused.
    QTest::newRow("a note record of 9 MiB")
        << ZipEntries{manifest, {"notes/" + bigId.toUtf8() + ".json", noteJson(bigId, QString(9 * mib, 'b'))}}
        << "";
    // Larger than the sizes refused above, yet accepted: a member that the restore does not read
    // must not stop it.
    QTest::newRow("a huge member a restore does not read")
        << ZipEntries{manifest, note, withSize("extra/huge.bin", "x", 3000 * mib)} << "";
    // Name and data are those of the ordinary note, so the refusal comes from how the entry is
    // marked and not from its content.
    QTest::newRow("an encrypted note")
        << ZipEntries{manifest, ZipWriter::Entry{note.name, note.data, 0100644, -1, 1}}
        << "Failed to extract backup: The archive is protected by a password";
}

void TestBackupService::archiveBounds()
{
    QFETCH(ZipEntries, entries);
    QFETCH(QString, error);

    writeFile(archivePath(), ZipWriter::archive(entries));
    const ImportResult result =
        BackupService::importBackup(archivePath(), m_store->state.get(), SkipExisting, false);
    // With an empty `error` exactly one note must have been imported; otherwise the message must
    // start with it and the store stay empty.
    m_store->verifyOneNoteOrRefused(result, error);
}

// The zip tool adds to an archive that already exists, which would leave purged notes in it. The
// second export to the same path must hold only what the store holds now.
void TestBackupService::backupReplacesTheEarlierArchive()
{
    AppState* state = m_store->state.get();
    const Note kept = m_store->addNote(QStringLiteral("kept"));
    const Note purged = m_store->addNote(QStringLiteral("purged"));
    QCOMPARE(BackupService::exportBackup(archivePath(), state).errors, 0);
    QVERIFY(zipEntries(archivePath()).contains("notes/" + purged.id + ".json"));

    QVERIFY(state->notes()->hardDelete(purged.id));
    QCOMPARE(BackupService::exportBackup(archivePath(), state).imported, 1);
    const QStringList entries = zipEntries(archivePath());
    QVERIFY(entries.contains("notes/" + kept.id + ".json"));
    QVERIFY(!entries.contains("notes/" + purged.id + ".json"));
    // Hidden files are listed as well, so a temporary file left beside the archive would be
    // noticed.
    QCOMPARE(QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"backup.zip"});

    // A name that unzip would read as a pattern still means that one file.
    QCOMPARE(BackupService::exportBackup(archivePath("backup[1].zip"), state).errors, 0);
    // As a pattern, "backup[1].zip" matches "backup1.zip". This file is no archive, so picking it
    // by mistake would make the import fail.
    writeFile(archivePath("backup1.zip"), "a different file");
    // A new store, because the note would be skipped as existing in the old one and `imported`
    // would be 0.
    m_store = std::make_unique<IoStore>();
    const ImportResult restored =
        BackupService::importBackup(archivePath("backup[1].zip"), m_store->state.get(), SkipExisting, false);
    QCOMPARE(restored.error, QString());
    QCOMPARE(restored.imported, 1);
}

// An export that fails halfway must leave the archive already at that path byte for byte as it
// was, with no partial file beside it.
void TestBackupService::failedBackupKeepsTheEarlierArchive()
{
    AppState* state = m_store->state.get();
    m_store->addNote(QStringLiteral("first"));
    QCOMPARE(BackupService::exportBackup(archivePath(), state).errors, 0);
    const QByteArray earlier = readFile(archivePath());

    // Attachments that each fit under the limit, in an archive that does not: zip fails.
    const Note note = m_store->addNote(QStringLiteral("second"));
    // Each file is a little over 200 KiB, under the limit of 256 KiB, so copying it works.
    // Together they are about 600 KiB that do not compress, so the archive goes over. Adding i to
    // the size also gives each file other bytes.
    for (int i = 0; i < 3; ++i)
        m_store->addAttachment(note.id, randomBytes(200 * 1024 + i), QStringLiteral("f.bin"),
                               QStringLiteral("x/y"));
    ImportResult result;
    {
        // The inner scope ends the limit right after the export, so the checks below run under
        // normal conditions.
        const FileSizeLimit limit(256 * 1024);
        result = BackupService::exportBackup(archivePath(), state);
    }
    QCOMPARE(result.errors, 1);
    QVERIFY2(result.error.startsWith(QStringLiteral("Failed to create ZIP: ")), qPrintable(result.error));
    QCOMPARE(readFile(archivePath()), earlier);
    QCOMPARE(QDir(m_files.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"backup.zip"});
}

// The counterpart of the test above: the single file is already over the limit, so the failure
// comes while copying it, before there is anything to zip.
void TestBackupService::uncopiableAttachmentFailsTheBackup()
{
    const Note note = m_store->addNote(QStringLiteral("with a large file"));
    // Stored before the limit is set, as 300 KiB could not be written under it.
    const Attachment large =
        m_store->addAttachment(note.id, randomBytes(300 * 1024), QStringLiteral("big.bin"),
                               QStringLiteral("application/octet-stream"));
    ImportResult result;
    {
        const FileSizeLimit limit(256 * 1024);
        result = BackupService::exportBackup(archivePath(), m_store->state.get());
    }
    QCOMPARE(result.errors, 1);
    // The message names the attachment, so the user can find the file that stopped the backup.
    QVERIFY2(result.error.startsWith(QStringLiteral("Failed to copy attachment %1: ").arg(large.id)),
             qPrintable(result.error));
    // A backup without one of its attachments is not left behind as if it were complete.
    QVERIFY(!QFileInfo::exists(archivePath()));
}

// The class with Q_OBJECT is declared in a .cpp file, so the code moc generates for it has to be
// included at the end.
QTEST_MAIN(TestBackupService)
#include "tst_backupservice.moc"
