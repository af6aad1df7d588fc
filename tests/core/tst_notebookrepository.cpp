/*
 * Checks that notebooks survive a round trip through NotebookRepository and that its lists, trash,
 * note counts and sync marks follow each write. Each test starts with an empty database and a new
 * repository on top of it, and looks at results through the repository's own reads or, where NULL
 * matters, through plain SQL. A signal spy is usually set up after the preparing inserts, so that
 * its count covers just the writes under test.
 */
#include "DatabaseFixture.h"
#include "NoteFixtures.h"

#include "core/NoteRepository.h"
#include "core/NotebookRepository.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace {

// A whole second in UTC, so that it comes back from the database equal to what was written.
const QDateTime kBase(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);

Notebook makeNotebook(const QString& id, const QString& name, bool isDefault = false)
{
    Notebook notebook;
    notebook.id = id;
    notebook.name = name;
    notebook.isDefault = isDefault;
    notebook.createdAt = kBase;
    notebook.updatedAt = kBase;
    return notebook;
}

QStringList namesOf(const QList<Notebook>& notebooks)
{
    QStringList names;
    for (const Notebook& notebook : notebooks)
        names << notebook.name;
    return names;
}

} // namespace

class TestNotebookRepository : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_fx = std::make_unique<DatabaseFixture>();
        QVERIFY(m_fx->open());
        m_repo = std::make_unique<NotebookRepository>(m_fx->database.get());
    }

    // The repository was given a bare pointer to the fixture's database, so it goes first.
    void cleanup()
    {
        m_repo.reset();
        m_fx.reset();
    }

    void insertAndReadBack()
    {
        Notebook notebook = makeNotebook(QStringLiteral("a"), QStringLiteral("Work"));
        notebook.isShared = true;
        notebook.ownerId = QStringLiteral("owner");
        notebook.version = 3;
        notebook.syncStatus = SyncStatus::Synced;
        QSignalSpy changed(m_repo.get(), &NotebookRepository::notebooksChanged);
        QVERIFY(m_repo->insert(notebook));
        QCOMPARE(changed.count(), 1);
        const Notebook back = *m_repo->getById(QStringLiteral("a"));
        QCOMPARE(back.name, QStringLiteral("Work"));
        QVERIFY(back.isShared);
        QCOMPARE(back.ownerId, QStringLiteral("owner"));
        QCOMPARE(back.createdAt, kBase);
        QCOMPARE(back.version, 3);
        QCOMPARE(back.syncStatus, SyncStatus::Synced);
        QVERIFY(!back.isDeleted());

        // The update changes three fields with three outcomes: the cleared owner becomes NULL, the
        // new name is stored, and the earlier creation time is ignored in favour of the one from
        // the insert.
        notebook.ownerId.clear();
        notebook.name = QStringLiteral("Renamed");
        notebook.createdAt = kBase.addYears(-1);
        QVERIFY(m_repo->update(notebook));
        QCOMPARE(changed.count(), 2);
        QVERIFY(m_fx->scalar(QStringLiteral("SELECT owner_id FROM notebooks")).isNull());
        QCOMPARE(m_repo->getById(QStringLiteral("a"))->createdAt, kBase);
        QCOMPARE(m_repo->getById(QStringLiteral("a"))->name, QStringLiteral("Renamed"));
    }

    void refusedWrites()
    {
        QVERIFY(m_repo->insert(makeNotebook(QStringLiteral("a"), QStringLiteral("A"))));
        QSignalSpy changed(m_repo.get(), &NotebookRepository::notebooksChanged);
        // The expected warning has to be announced before the call that logs it, and the test also
        // fails if it does not come.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^NotebookRepository::insert failed: \".+\"")));
        QVERIFY(!m_repo->insert(makeNotebook(QStringLiteral("a"), QStringLiteral("Again"))));
        // The id exists, so the refusal comes from the null name; an update whose id matches no
        // row succeeds.
        Notebook unnamed = makeNotebook(QStringLiteral("a"), QString());
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^NotebookRepository::update failed: \".+\"")));
        QVERIFY(!m_repo->update(unnamed));
        QCOMPARE(changed.count(), 0);
    }

    void liveOrder()
    {
        QVERIFY(m_repo->insert(makeNotebook(QStringLiteral("1"), QStringLiteral("alpha"))));
        QVERIFY(m_repo->insert(makeNotebook(QStringLiteral("2"), QStringLiteral("Zeta"))));
        QVERIFY(m_repo->insert(makeNotebook(QStringLiteral("3"), QStringLiteral("Work"), true)));
        QVERIFY(m_repo->insert(makeNotebook(QStringLiteral("4"), QStringLiteral("Beta"))));
        QVERIFY(m_repo->insert(makeNotebook(QStringLiteral("5"), QStringLiteral("Gone"))));
        QVERIFY(m_repo->softDelete(QStringLiteral("5")));
        // The default notebook leads, then names go by character code, capitals before small
        // letters: Beta, Zeta, alpha. The trashed one is left out.
        QCOMPARE(namesOf(m_repo->getAll()), QStringList({"Work", "Beta", "Zeta", "alpha"}));
        QCOMPARE(m_repo->getDefault()->id, QStringLiteral("3"));
        QVERIFY(m_repo->insert(makeNotebook(QStringLiteral("6"), QStringLiteral("Archive"))));
        QVERIFY(m_repo->softDelete(QStringLiteral("6")));
        QCOMPARE(namesOf(m_repo->getDeleted()), QStringList({"Archive", "Gone"}));
        const Notebook gone = *m_repo->getById(QStringLiteral("5"));
        QVERIFY(gone.isDeleted());
        QCOMPARE(gone.syncStatus, SyncStatus::Pending);
    }

    void deleteLeavesNotesAndRestoreMarksPending()
    {
        NoteRepository notes(m_fx->database.get());
        Notebook synced = makeNotebook(QStringLiteral("b"), QStringLiteral("B"));
        synced.syncStatus = SyncStatus::Synced;
        QVERIFY(m_repo->insert(synced));
        QVERIFY(notes.insert(makeNote(QStringLiteral("n1"), deltaBody({"x"}), kBase, QStringLiteral("b"))));
        QVERIFY(notes.insert(makeNote(QStringLiteral("n2"), deltaBody({"y"}), kBase, QStringLiteral("b"))));
        QVERIFY(notes.insert(makeNote(QStringLiteral("n3"), deltaBody({"z"}), kBase, QStringLiteral("b"))));
        QVERIFY(notes.softDelete(QStringLiteral("n3")));
        // Three notes were inserted and n3 is in the trash, which leaves two.
        QCOMPARE(m_repo->countNotes(QStringLiteral("b")), 2);

        // Deleting the notebook does not touch its notes: both stay live and keep its id.
        QVERIFY(m_repo->softDelete(QStringLiteral("b")));
        QCOMPARE(notes.getByNotebook(QStringLiteral("b")).size(), 2);

        QSignalSpy changed(m_repo.get(), &NotebookRepository::notebooksChanged);
        QVERIFY(m_repo->restore(QStringLiteral("b")));
        // Restoring a notebook that is already live succeeds and signals again, so two calls give
        // two signals.
        QVERIFY(m_repo->restore(QStringLiteral("b")));
        QCOMPARE(changed.count(), 2);
        QVERIFY(!m_repo->getById(QStringLiteral("b"))->isDeleted());
        // No notebook has this id. Both writes still report success and signal, which takes the
        // count from 2 to 4.
        QVERIFY(m_repo->update(makeNotebook(QStringLiteral("ghost"), QStringLiteral("G"))));
        QVERIFY(m_repo->softDelete(QStringLiteral("ghost")));
        QCOMPARE(changed.count(), 4);
    }

    void resetSyncStatus()
    {
        // A failing QVERIFY leaves the lambda and not the test: the failure is recorded and the
        // test runs on.
        const auto add = [this](const QString& id, SyncStatus status, bool deleted) {
            Notebook notebook = makeNotebook(id, id);
            notebook.syncStatus = status;
            if (deleted)
                notebook.deletedAt = kBase;
            QVERIFY(m_repo->insert(notebook));
        };
        add(QStringLiteral("s1"), SyncStatus::Synced, false);
        add(QStringLiteral("s2"), SyncStatus::Synced, false);
        add(QStringLiteral("sd"), SyncStatus::Synced, true);
        add(QStringLiteral("p"), SyncStatus::Pending, false);
        QSignalSpy changed(m_repo.get(), &NotebookRepository::notebooksChanged);
        // Counts s1 and s2. The trashed sd keeps its Synced mark, and p was pending already.
        QCOMPARE(m_repo->resetSyncStatus(), 2);
        QCOMPARE(m_repo->getById(QStringLiteral("sd"))->syncStatus, SyncStatus::Synced);
        // The reset is silent; the caller announces it through emitNotebooksChanged when it is
        // ready.
        QCOMPARE(changed.count(), 0);
        m_repo->emitNotebooksChanged();
        QCOMPARE(changed.count(), 1);
    }

private:
    // Declared before the repository so that it is destroyed after it.
    std::unique_ptr<DatabaseFixture> m_fx;
    std::unique_ptr<NotebookRepository> m_repo;
};

QTEST_GUILESS_MAIN(TestNotebookRepository)
#include "tst_notebookrepository.moc"
