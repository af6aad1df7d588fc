/*
 * Checks how SnapshotRepository stores, lists, replaces and deletes saved versions of a note's
 * body. init gives each test its own opened database holding a single note with id "n", and
 * cleanup tears it down again, so no test sees another's rows. Snapshots go in and come back
 * through the repository; the last test also sends plain SQL to the same database to see the
 * foreign key at work.
 */
#include "DatabaseFixture.h"
#include "NoteFixtures.h"

#include "core/NoteRepository.h"
#include "core/SnapshotRepository.h"

#include <QRegularExpression>
#include <QtTest>

namespace {
const QDateTime kBase(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC);
}

class TestSnapshotRepository : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_fx = std::make_unique<DatabaseFixture>();
        QVERIFY(m_fx->open());
        m_notes = std::make_unique<NoteRepository>(m_fx->database.get());
        m_snapshots = std::make_unique<SnapshotRepository>(m_fx->database.get());
        // A snapshot row refers to its note by foreign key, so the note has to exist before a test
        // can insert one.
        QVERIFY(m_notes->insert(makeNote(QStringLiteral("n"), deltaBody({"Note"}), kBase)));
    }

    void cleanup()
    {
        // The reverse of init: both repositories were built on the raw database pointer that the
        // fixture owns.
        m_snapshots.reset();
        m_notes.reset();
        m_fx.reset();
    }

    void roundTripAndNewestVersionFirst()
    {
        // Inserted as 3, 1, 2 so that neither insertion order nor its reverse can pass for newest
        // first.
        for (int version : {3, 1, 2})
            QVERIFY(m_snapshots->insert({QStringLiteral("s%1").arg(version), QStringLiteral("n"), version,
                                         deltaBody({QStringLiteral("v%1").arg(version)}),
                                         kBase.addSecs(version)}));
        const QList<NoteSnapshot> list = m_snapshots->getByNoteId(QStringLiteral("n"));
        QCOMPARE(list.size(), 3);
        QCOMPARE(list[0].version, 3);
        QCOMPARE(list[1].version, 2);
        QCOMPARE(list[2].version, 1);
        const std::optional<NoteSnapshot> one = m_snapshots->getById(QStringLiteral("s2"));
        QVERIFY(one);
        QCOMPARE(one->noteId, QStringLiteral("n"));
        QCOMPARE(one->body, deltaBody({"v2"}));
        QCOMPARE(one->createdAt, kBase.addSecs(2));
    }

    void sameVersionReplaces()
    {
        QVERIFY(
            m_snapshots->insert({QStringLiteral("first"), QStringLiteral("n"), 4, deltaBody({"a"}), kBase}));
        // Note and version together act as the key. This insert has a new id but the same pair (n,
        // 4), so it takes the place of the row "first" instead of standing beside it.
        QVERIFY(m_snapshots->insert(
            {QStringLiteral("second"), QStringLiteral("n"), 4, deltaBody({"b"}), kBase.addSecs(9)}));
        const QList<NoteSnapshot> list = m_snapshots->getByNoteId(QStringLiteral("n"));
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].id, QStringLiteral("second"));
        QCOMPARE(list[0].body, deltaBody({"b"}));
        QCOMPARE(list[0].createdAt, kBase.addSecs(9));
        QVERIFY(!m_snapshots->getById(QStringLiteral("first")));
    }

    void saveVersionStampsAFreshSnapshot()
    {
        // Taken before the first save, as a lower bound for the creation time that saveVersion
        // sets by itself.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        QVERIFY(m_snapshots->saveVersion(QStringLiteral("n"), 2, deltaBody({"kept"})));
        QVERIFY(m_snapshots->saveVersion(QStringLiteral("n"), 3, deltaBody({"later"})));
        const QList<NoteSnapshot> list = m_snapshots->getByNoteId(QStringLiteral("n"));
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[1].version, 2);
        QCOMPARE(list[1].body, deltaBody({"kept"}));
        // The 32 hex digits and 4 hyphens of a UUID without braces.
        QCOMPARE(list[1].id.size(), 36);
        QVERIFY(list[0].id != list[1].id);
        QVERIFY(list[1].createdAt >= before.addMSecs(-1)); // stored with milliseconds
        QCOMPARE(list[1].createdAt.timeSpec(), Qt::UTC);
    }

    void snapshotOfMissingNoteIsRefused()
    {
        // Announced before the call that logs it. QTest fails the function if the message never
        // comes, so the logging is checked too.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^SnapshotRepository::insert failed: \".*FOREIGN KEY.*\"")));
        QVERIFY(!m_snapshots->insert(
            {QStringLiteral("s"), QStringLiteral("nobody"), 1, deltaBody({"x"}), kBase}));
    }

    void emptyResults()
    {
        QVERIFY(!m_snapshots->getById(QStringLiteral("none")));
        QVERIFY(m_snapshots->getByNoteId(QStringLiteral("n")).isEmpty());
        // Deleting where there is nothing to delete counts as success.
        QVERIFY(m_snapshots->deleteByNoteId(QStringLiteral("n")));
    }

    void snapshotsHoldTheNoteUntilDeleted()
    {
        QVERIFY(m_snapshots->insert({QStringLiteral("s"), QStringLiteral("n"), 1, deltaBody({"x"}), kBase}));
        QSqlQuery raw(m_fx->database->db());
        // Plain SQL goes round the repositories, so this refusal comes from the database itself.
        QVERIFY(!raw.exec(QStringLiteral("DELETE FROM notes WHERE id = 'n'")));
        QVERIFY(m_snapshots->deleteByNoteId(QStringLiteral("n")));
        QVERIFY(m_snapshots->getByNoteId(QStringLiteral("n")).isEmpty());
        QVERIFY(raw.exec(QStringLiteral("DELETE FROM notes WHERE id = 'n'")));
    }

private:
    std::unique_ptr<DatabaseFixture> m_fx;
    std::unique_ptr<NoteRepository> m_notes;
    std::unique_ptr<SnapshotRepository> m_snapshots;
};

QTEST_GUILESS_MAIN(TestSnapshotRepository)
#include "tst_snapshotrepository.moc"
