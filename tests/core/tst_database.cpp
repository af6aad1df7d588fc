#include "DatabaseFixture.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QUuid>
#include <QtTest>

namespace
{

const QStringList kTables = {
    "schema_version",     "notebooks",   "notes",           "note_snapshots", "attachments",
    "note_task_settings", "preferences", "note_operations", "sync_queue",     "tasks",
};
const QStringList kTriggers = {"notes_ai", "notes_ad", "notes_au"};

// Builds a file with raw SQL before the program opens it, on a connection of its own.
bool buildFile(const QString& path, const QString& fixture, const QStringList& extra = {})
{
    const QString name = QUuid::createUuid().toString();
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            return false;
        QStringList statements;
        if (!fixture.isEmpty()) {
            QFile file(QStringLiteral(OMBR_TEST_DATA "/fixtures/") + fixture);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const QStringList blocks = QString::fromUtf8(file.readAll()).split(QStringLiteral("\n\n"));
            for (const QString& block : blocks) {
                if (!block.trimmed().isEmpty() && !block.trimmed().startsWith(QStringLiteral("--")))
                    statements << block;
            }
        }
        statements << extra;
        QSqlQuery query(db);
        for (const QString& statement : qAsConst(statements)) {
            if (!query.exec(statement)) {
                qWarning() << "fixture failed:" << statement << query.lastError().text();
                ok = false;
            }
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_fx = std::make_unique<DatabaseFixture>(); }
    void cleanup() { m_fx.reset(); }

    void newFileReachesVersion2()
    {
        LogCapture log;
        QVERIFY(m_fx->open());
        QVERIFY(LogCapture::contains(QStringLiteral("Running migration 1: initial schema")));
        QVERIFY(LogCapture::contains(
            QStringLiteral("Running migration 2: drop default notebook + FK on notes.notebook_id")));
        QVERIFY(LogCapture::contains(QStringLiteral("Database at version 2")));
        QCOMPARE(m_fx->column(QStringLiteral("SELECT version FROM schema_version")), QStringList{"2"});

        const QStringList tables =
            m_fx->column(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
        for (const QString& table : kTables)
            QVERIFY2(tables.contains(table), qPrintable(table));
        QVERIFY(tables.contains(QStringLiteral("notes_fts")));
        QCOMPARE(
            m_fx->column(QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' ORDER BY name")),
            QStringList({"notes_ad", "notes_ai", "notes_au"}));
        for (const QString& table : kTables) {
            if (table != QLatin1String("schema_version"))
                QCOMPARE(m_fx->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(), 0);
        }
        QCOMPARE(m_fx->scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
        QCOMPARE(m_fx->scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        QVERIFY(m_fx->column(QStringLiteral("PRAGMA foreign_key_list(notes)")).isEmpty());
    }

    void signalsReportEachStep()
    {
        m_fx->database = std::make_unique<Database>();
        QSignalSpy applied(m_fx->database.get(), &Database::migrationApplied);
        QVERIFY(m_fx->database->open(m_fx->path));
        QVERIFY(m_fx->database->runMigrations());
        QCOMPARE(applied.count(), 2);
        QCOMPARE(applied.at(0).at(0).toInt(), 1);
        QCOMPARE(applied.at(1).at(0).toInt(), 2);
    }

    void version1FileIsMigrated()
    {
        QVERIFY(buildFile(m_fx->path, QStringLiteral("version1.sql")));
        const auto ftsIds = [this](const QString& word) {
            return m_fx->column(
                QStringLiteral("SELECT n.id FROM notes n JOIN notes_fts f ON n.rowid = f.rowid "
                               "WHERE notes_fts MATCH ? ORDER BY n.id"),
                {word});
        };

        LogCapture log;
        QVERIFY(m_fx->open());
        QVERIFY(!LogCapture::contains(QStringLiteral("Running migration 1")));
        QVERIFY(LogCapture::contains(QStringLiteral("Running migration 2")));
        QCOMPARE(m_fx->scalar(QStringLiteral("SELECT version FROM schema_version")).toInt(), 2);

        // Notes of the default notebook move to no notebook; the rest keep theirs, trashed ones too.
        QSqlQuery rows =
            m_fx->exec(QStringLiteral("SELECT id, notebook_id, deleted_at, version, sync_status, owner_id, "
                                      "permission FROM notes ORDER BY id"));
        QStringList seen;
        while (rows.next())
            seen << QStringList{rows.value(0).toString(), rows.value(1).toString(), rows.value(2).toString(),
                                rows.value(3).toString(), rows.value(4).toString(), rows.value(5).toString(),
                                rows.value(6).toString()}
                        .join(u'|');
        QCOMPARE(seen, QStringList({
                           "n1|||3|synced||",
                           "n2||2023-03-01T10:00:00.000Z|2|pending||",
                           "n3|nb-work||1|synced|owner-7|edit",
                           "n4|nb-work|2023-03-02T10:00:00.000Z|1|synced||",
                       }));
        QCOMPARE(m_fx->column(QStringLiteral("SELECT id FROM notebooks")), QStringList{"nb-work"});
        QVERIFY(m_fx->column(QStringLiteral("PRAGMA foreign_key_list(notes)")).isEmpty());
        QCOMPARE(m_fx->scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
        QCOMPARE(
            m_fx->column(QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' ORDER BY name")),
            QStringList({"notes_ad", "notes_ai", "notes_au"}));

        // The rebuilt index finds the same notes, and keeps following the table.
        QCOMPARE(ftsIds(QStringLiteral("alpha")), QStringList({"n1", "n3"}));
        QCOMPARE(ftsIds(QStringLiteral("bravo")), QStringList{"n2"});
        QCOMPARE(ftsIds(QStringLiteral("plan")), QStringList{"n4"});
        m_fx->exec(QStringLiteral("UPDATE notes SET body = ? WHERE id = 'n4'"),
                   {QStringLiteral("[{\"insert\":\"Echo\\n\"}]")});
        QVERIFY(ftsIds(QStringLiteral("plan")).isEmpty());
        QCOMPARE(ftsIds(QStringLiteral("echo")), QStringList{"n4"});

        // Snapshots still refer to their note, and the reference is still enforced.
        QCOMPARE(m_fx->scalar(QStringLiteral("SELECT note_id FROM note_snapshots WHERE id='s1'")).toString(),
                 QStringLiteral("n1"));
        QSqlQuery purge(m_fx->database->db());
        QVERIFY(!purge.exec(QStringLiteral("DELETE FROM notes WHERE id='n1'")));
        QVERIFY(purge.lastError().text().contains(QStringLiteral("FOREIGN KEY")));
    }

    void failedMigrationLeavesVersion1()
    {
        // A leftover notes_new makes the rebuild's first step fail.
        QVERIFY(buildFile(m_fx->path, QStringLiteral("version1.sql"),
                          {QStringLiteral("CREATE TABLE notes_new (x)")}));
        m_fx->database = std::make_unique<Database>();
        QSignalSpy errors(m_fx->database.get(), &Database::migrationError);
        QVERIFY(m_fx->database->open(m_fx->path));
        {
            LogCapture log;
            QVERIFY(!m_fx->database->runMigrations());
            QVERIFY(LogCapture::contains(QStringLiteral("create notes_new")));
        }
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toInt(), 2);
        QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Failed to drop notebook FK"));

        QCOMPARE(m_fx->scalar(QStringLiteral("SELECT version FROM schema_version")).toInt(), 1);
        QCOMPARE(m_fx->scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
        QVERIFY(!m_fx->column(QStringLiteral("PRAGMA foreign_key_list(notes)")).isEmpty());
        QCOMPARE(m_fx->column(QStringLiteral("SELECT id FROM notebooks ORDER BY id")),
                 QStringList({"nb-default", "nb-work"}));
        QCOMPARE(m_fx->column(QStringLiteral("SELECT notebook_id FROM notes ORDER BY id")),
                 QStringList({"nb-default", "nb-default", "nb-work", "nb-work"}));
        QCOMPARE(
            m_fx->column(QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' ORDER BY name")),
            QStringList({"notes_ad", "notes_ai", "notes_au"}));

        // The next start tries again from version 1.
        m_fx->exec(QStringLiteral("DROP TABLE notes_new"));
        QVERIFY(m_fx->open());
        QCOMPARE(m_fx->scalar(QStringLiteral("SELECT version FROM schema_version")).toInt(), 2);
        QCOMPARE(m_fx->column(QStringLiteral("SELECT id FROM notebooks")), QStringList{"nb-work"});
    }

    void currentFileRunsNoMigration()
    {
        QVERIFY(m_fx->open());
        m_fx->exec(QStringLiteral("INSERT INTO preferences (key, value) VALUES ('k', 'v')"));
        LogCapture log;
        QVERIFY(m_fx->open());
        QVERIFY(!LogCapture::contains(QStringLiteral("Running migration")));
        QVERIFY(LogCapture::contains(QStringLiteral("Database at version 2")));
        QCOMPARE(m_fx->scalar(QStringLiteral("SELECT value FROM preferences")).toString(),
                 QStringLiteral("v"));
    }

    void newerFileOpensUnchanged()
    {
        QVERIFY(m_fx->open());
        m_fx->exec(QStringLiteral("UPDATE schema_version SET version = 5"));
        LogCapture log;
        QVERIFY(m_fx->open());
        QVERIFY(!LogCapture::contains(QStringLiteral("Running migration")));
        QVERIFY(LogCapture::contains(QStringLiteral("Database at version 2")));
        QCOMPARE(m_fx->scalar(QStringLiteral("SELECT version FROM schema_version")).toInt(), 5);
    }

    void missingVersionRowCountsAsZero()
    {
        QVERIFY(m_fx->open());
        m_fx->exec(QStringLiteral(
            "INSERT INTO notebooks (id, name, created_at, updated_at) VALUES ('b', 'B', 'x', 'x')"));
        m_fx->exec(QStringLiteral("DELETE FROM schema_version"));
        LogCapture log;
        QVERIFY(m_fx->open());
        QVERIFY(LogCapture::contains(QStringLiteral("Running migration 1")));
        QVERIFY(LogCapture::contains(QStringLiteral("Running migration 2")));
        QCOMPARE(m_fx->column(QStringLiteral("SELECT version FROM schema_version")), QStringList{"2"});
        QCOMPARE(m_fx->column(QStringLiteral("SELECT id FROM notebooks")), QStringList{"b"});
    }

    void unopenableFileFails()
    {
        // A folder where the file should be cannot be opened as a database.
        QVERIFY(QDir().mkpath(m_fx->dir.filePath(QStringLiteral("taken.db"))));
        Database database;
        LogCapture log;
        QVERIFY(!database.open(m_fx->dir.filePath(QStringLiteral("taken.db"))) || !database.runMigrations());
    }

    void connectionsStayApart()
    {
        QVERIFY(m_fx->open());
        QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
        const QString name = m_fx->database->db().connectionName();
        QVERIFY(QSqlDatabase::contains(name));
        m_fx->database.reset();
        QVERIFY(!QSqlDatabase::contains(name));
    }

private:
    std::unique_ptr<DatabaseFixture> m_fx;
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
