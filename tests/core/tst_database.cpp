#include "DatabaseFixture.h"
#include "core/NoteTextIndex.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QUuid>
#include <QtTest>

#include <sys/stat.h>

namespace {

// A new table needs an entry here and a row in schemaIsTheFileFormat_data. The list is used in two
// directions: newFileReachesVersion2 checks that these tables exist and, schema_version aside,
// start empty, and schemaHasNothingElse that no unlisted object exists.
const QStringList kTables = {
    "schema_version",     "notebooks",   "notes",           "note_snapshots", "attachments",
    "note_task_settings", "preferences", "note_operations", "sync_queue",     "tasks",
};
// These keep the full-text table in step with notes; fullTextTableFollowsNotes checks their text.
const QStringList kTriggers = {"notes_ai", "notes_ad", "notes_au"};
// The notes file's log of which note rows were written, kept by the file's own triggers.
const QStringList kChangeLog = {"note_changes", "note_change_epoch", "note_changes_ai", "note_changes_ad",
                                "note_changes_au"};
// The notes per notebook, kept by the file's own triggers.
const QStringList kNoteCounts = {"notebook_note_counts", "notebook_note_counts_ai", "notebook_note_counts_ad",
                                 "notebook_note_counts_au"};
// Kept in alphabetical order, because it is compared directly with a query that sorts by name.
const QStringList kAllTriggers = {"note_changes_ad",
                                  "note_changes_ai",
                                  "note_changes_au",
                                  "notebook_note_counts_ad",
                                  "notebook_note_counts_ai",
                                  "notebook_note_counts_au",
                                  "notes_ad",
                                  "notes_ai",
                                  "notes_au"};

// The notes table as the current schema defines it; migration 2 must leave exactly this.
const QStringList kNotesShape = {
    "id TEXT PRIMARY KEY",
    "notebook_id TEXT NOT NULL DEFAULT ''",
    "body TEXT NOT NULL DEFAULT ''",
    "created_at TEXT NOT NULL",
    "updated_at TEXT NOT NULL",
    "modified_at TEXT NOT NULL",
    "deleted_at TEXT",
    "version INTEGER NOT NULL DEFAULT 1",
    "op_version INTEGER NOT NULL DEFAULT 0",
    "sync_status TEXT NOT NULL DEFAULT 'pending'",
    "is_sample INTEGER NOT NULL DEFAULT 0",
    "owner_id TEXT",
    "is_shared INTEGER NOT NULL DEFAULT 0",
    "permission TEXT",
    "INDEX idx_notes_deleted_at(deleted_at)",
    "INDEX idx_notes_modified_at(modified_at)",
    "INDEX idx_notes_notebook_id(notebook_id)",
    "INDEX idx_notes_sync_status(sync_status)",
    "INDEX idx_notes_updated_at(updated_at)",
};

// A table as the file holds it: its columns in table order, then its foreign keys,
// unique constraints and indexes, sorted. Read from SQLite itself, so that it shows
// what a statement created rather than how it was spelled.
QStringList shapeOf(DatabaseFixture& fx, const QString& table)
{
    QStringList columns;
    QSqlQuery info = fx.exec(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk "
                                            "FROM pragma_table_info(?) ORDER BY cid"),
                             {table});
    while (info.next()) {
        QString column = info.value(0).toString() + u' ' + info.value(1).toString();
        // The column name is quoted in the query because NOTNULL is an SQL keyword.
        if (info.value(2).toInt())
            column += QStringLiteral(" NOT NULL");
        // SQLite returns the default as SQL text, so a string default keeps its quotes:
        // sync_status comes out as "sync_status TEXT NOT NULL DEFAULT 'pending'". A null here
        // means that no default was declared, which differs from a default of ''.
        if (!info.value(3).isNull())
            column += QStringLiteral(" DEFAULT ") + info.value(3).toString();
        // A text key reads "id TEXT PRIMARY KEY" without NOT NULL, since SQLite does not imply
        // that constraint for such keys and reports only what was declared.
        if (info.value(4).toInt())
            column += QStringLiteral(" PRIMARY KEY");
        columns << column;
    }

    QStringList constraints;
    QSqlQuery keys = fx.exec(
        QStringLiteral("SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list(?)"),
        {table});
    while (keys.next()) {
        QString key = QStringLiteral("FOREIGN KEY %1 REFERENCES %2(%3)")
                          .arg(keys.value(0).toString(), keys.value(1).toString(), keys.value(2).toString());
        // NO ACTION is what SQLite reports when no ON DELETE clause was given, so it is left out;
        // an expected foreign key without a suffix therefore also states that nothing cascades.
        if (keys.value(3).toString() != QLatin1String("NO ACTION"))
            key += QStringLiteral(" ON DELETE ") + keys.value(3).toString();
        constraints << key;
    }
    // The index behind a primary key is skipped, as the key already appears with its column.
    QSqlQuery indexes = fx.exec(
        QStringLiteral("SELECT name, origin FROM pragma_index_list(?) WHERE origin != 'pk'"), {table});
    while (indexes.next()) {
        const QString name = indexes.value(0).toString();
        QStringList parts;
        // index_xinfo is used because index_info does not report descending columns. It also lists
        // the rowid that SQLite appends to an index, which the filter on "key" removes.
        QSqlQuery keyColumns =
            fx.exec(QStringLiteral(
                        "SELECT name, \"desc\" FROM pragma_index_xinfo(?) WHERE \"key\" = 1 ORDER BY seqno"),
                    {name});
        while (keyColumns.next())
            parts << keyColumns.value(0).toString() +
                         (keyColumns.value(1).toInt() ? QStringLiteral(" DESC") : "");
        // Origin "u" marks an index SQLite made for a UNIQUE constraint; its generated name is
        // dropped and only the columns are shown. For note_snapshots this gives
        // "UNIQUE(note_id,version)" beside the named "INDEX
        // idx_note_snapshots_version(note_id,version DESC)".
        constraints << (indexes.value(1).toString() == QLatin1String("u")
                            ? QStringLiteral("UNIQUE(%1)").arg(parts.join(u','))
                            : QStringLiteral("INDEX %1(%2)").arg(name, parts.join(u',')));
    }
    // Only this part is sorted, since the order in which SQLite lists keys and indexes is not part
    // of the format. Sorting puts FOREIGN KEY before INDEX before UNIQUE, and the expected lists
    // must follow that; the columns keep their table order.
    constraints.sort();
    return columns + constraints;
}

// Builds a file with raw SQL before the program opens it, on a connection of its own.
bool buildFile(const QString& path, const QString& fixture, const QStringList& extra = {})
{
    // A random name keeps this connection apart from the one the Database under test opens on the
    // same file.
    const QString name = QUuid::createUuid().toString();
    bool ok = true;
    {
        // The inner scope makes the connection handle and the query go away before removeDatabase
        // is called below; Qt warns that a connection is still in use if either is alive at that
        // point.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            return false;
        QStringList statements;
        if (!fixture.isEmpty()) {
            QFile file(QStringLiteral(OMBR_TEST_DATA "/fixtures/") + fixture);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            // Statements are separated by blank lines and not by semicolons, because a trigger
            // body contains semicolons of its own and the SQLite driver runs one statement per
            // exec. A fixture must therefore have no blank line inside a statement, and a block
            // that begins with "--" is skipped whole, including any SQL below the comment.
            const QStringList blocks = QString::fromUtf8(file.readAll()).split(QStringLiteral("\n\n"));
            for (const QString& block : blocks) {
                if (!block.trimmed().isEmpty() && !block.trimmed().startsWith(QStringLiteral("--")))
                    statements << block;
            }
        }
        // The extra statements come after the fixture, so they can build on its tables.
        statements << extra;
        QSqlQuery query(db);
        for (const QString& statement : qAsConst(statements)) {
            // A failing statement is logged and the rest still run, so one run shows every broken
            // statement; the result is false all the same.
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
    // The file is not opened here, because several tests must first prepare it or connect a spy.
    void init() { m_fx = std::make_unique<DatabaseFixture>(); }
    void cleanup() { m_fx.reset(); }

    void newFileReachesVersion2()
    {
        // Capturing has to start before the file is opened, since the migrations log while it
        // opens.
        LogCapture log;
        QVERIFY(m_fx->open());
        QVERIFY(LogCapture::contains(QStringLiteral("Running migration 1: initial schema")));
        QVERIFY(LogCapture::contains(
            QStringLiteral("Running migration 2: drop default notebook + FK on notes.notebook_id")));
        QVERIFY(LogCapture::contains(QStringLiteral("Database at version 2")));
        // Reading the whole column instead of one value also proves that the table has a single
        // row, so the migrations update the version and do not add a row for each step.
        QCOMPARE(m_fx->column(QStringLiteral("SELECT version FROM schema_version")), QStringList{"2"});

        const QStringList tables =
            m_fx->column(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table'"));
        for (const QString& table : kTables)
            QVERIFY2(tables.contains(table), qPrintable(table));
        QVERIFY(tables.contains(QStringLiteral("notes_fts")));
        QCOMPARE(
            m_fx->column(QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' ORDER BY name")),
            kAllTriggers);
        // schema_version is left out because it holds the version row. The table name is joined
        // into the SQL since an identifier cannot be bound as a parameter.
        for (const QString& table : kTables) {
            if (table != QLatin1String("schema_version"))
                QCOMPARE(m_fx->scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table).toInt(), 0);
        }
        // SQLite keeps this setting per connection and not in the file, so it has to be read
        // through the connection that Database opened.
        QCOMPARE(m_fx->scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
        QCOMPARE(m_fx->scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        // Migration 1 alone would leave a reference from notes to notebooks; an empty list shows
        // that migration 2 rebuilt the table without it.
        QVERIFY(m_fx->column(QStringLiteral("PRAGMA foreign_key_list(notes)")).isEmpty());
    }

    // Every table of the file with its columns, types, constraints, defaults and indexes.
    void schemaIsTheFileFormat_data()
    {
        // The row's name doubles as the table name: the test passes currentDataTag to shapeOf, so
        // a tag has to match the table exactly.
        QTest::addColumn<QStringList>("shape");
        QTest::newRow("schema_version") << QStringList{"version INTEGER NOT NULL DEFAULT 0"};
        QTest::newRow("notebooks") << QStringList{
            "id TEXT PRIMARY KEY",
            "name TEXT NOT NULL",
            "is_default INTEGER NOT NULL DEFAULT 0",
            "is_shared INTEGER NOT NULL DEFAULT 0",
            "owner_id TEXT",
            "created_at TEXT NOT NULL",
            "updated_at TEXT NOT NULL",
            "deleted_at TEXT",
            "version INTEGER NOT NULL DEFAULT 1",
            "sync_status TEXT NOT NULL DEFAULT 'pending'",
            "INDEX idx_notebooks_deleted_at(deleted_at)",
            "INDEX idx_notebooks_sync_status(sync_status)",
        };
        QTest::newRow("notes") << kNotesShape;
        QTest::newRow("note_snapshots") << QStringList{
            "id TEXT PRIMARY KEY",
            "note_id TEXT NOT NULL",
            "version INTEGER NOT NULL",
            "body TEXT NOT NULL",
            "created_at TEXT NOT NULL",
            "FOREIGN KEY note_id REFERENCES notes(id)",
            "INDEX idx_note_snapshots_version(note_id,version DESC)",
            "UNIQUE(note_id,version)",
        };
        QTest::newRow("attachments") << QStringList{
            "id TEXT PRIMARY KEY",
            "note_id TEXT NOT NULL",
            "filename TEXT NOT NULL",
            "mime_type TEXT NOT NULL",
            "size_bytes INTEGER NOT NULL",
            "created_at TEXT NOT NULL",
            "sync_status TEXT NOT NULL DEFAULT 'pending'",
            "FOREIGN KEY note_id REFERENCES notes(id)",
            "INDEX idx_attachments_note_id(note_id)",
        };
        QTest::newRow("note_task_settings") << QStringList{
            "note_id TEXT PRIMARY KEY",
            "include_in_todos INTEGER NOT NULL DEFAULT 1",
            "FOREIGN KEY note_id REFERENCES notes(id)",
        };
        QTest::newRow("preferences") << QStringList{"key TEXT PRIMARY KEY", "value TEXT"};
        QTest::newRow("note_operations") << QStringList{
            "id TEXT PRIMARY KEY",
            "note_id TEXT NOT NULL",
            "base_version INTEGER NOT NULL",
            "result_version INTEGER NOT NULL",
            "operation TEXT NOT NULL",
            "created_at TEXT NOT NULL",
            "synced INTEGER NOT NULL DEFAULT 0",
            "FOREIGN KEY note_id REFERENCES notes(id)",
            "INDEX idx_note_operations_synced(synced)",
            "INDEX idx_note_operations_version(note_id,result_version)",
        };
        QTest::newRow("sync_queue") << QStringList{
            "id INTEGER PRIMARY KEY",
            "entity_type TEXT NOT NULL",
            "entity_id TEXT NOT NULL",
            "action TEXT NOT NULL",
            "payload TEXT",
            "created_at TEXT NOT NULL",
            "attempts INTEGER NOT NULL DEFAULT 0",
            "INDEX idx_sync_queue_entity(entity_type,entity_id)",
        };
        QTest::newRow("tasks") << QStringList{
            "id TEXT PRIMARY KEY",
            "note_id TEXT NOT NULL",
            "text TEXT NOT NULL",
            "is_completed INTEGER NOT NULL DEFAULT 0",
            "source TEXT NOT NULL",
            "line_index INTEGER NOT NULL",
            "char_offset INTEGER NOT NULL",
            "due_date TEXT",
            "due_date_phrase TEXT",
            "extracted_at TEXT NOT NULL",
            "note_updated_at TEXT NOT NULL",
            "FOREIGN KEY note_id REFERENCES notes(id)",
            "INDEX idx_tasks_completed(is_completed)",
            "INDEX idx_tasks_due_date(due_date)",
            "INDEX idx_tasks_note_id(note_id)",
        };
    }

    void schemaIsTheFileFormat()
    {
        QFETCH(QStringList, shape);
        QVERIFY(m_fx->open());
        QCOMPARE(shapeOf(*m_fx, QString::fromLatin1(QTest::currentDataTag())), shape);
    }

    // The file holds these objects and no others (SQLite's own tables aside).
    void schemaHasNothingElse()
    {
        QVERIFY(m_fx->open());
        // The pattern 'notes_fts_%' needs at least one character after the last underscore, so it
        // hides the helper tables that FTS5 creates but keeps notes_fts itself, which is expected
        // below. Indexes are counted separately.
        QStringList objects =
            m_fx->column(QStringLiteral("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                                        "AND name NOT LIKE 'notes_fts_%' AND name NOT LIKE 'idx_%'"));
        objects.sort();
        QStringList expected = kTables + kTriggers + kChangeLog + kNoteCounts + QStringList{"notes_fts"};
        expected.sort();
        QCOMPARE(objects, expected);
        // The shapes above name 15 of these: 5 on notes, 3 on tasks, 2 each on notebooks and
        // note_operations, and 1 each on note_snapshots, attachments and sync_queue. The remaining
        // one is on a table that has no data row there. A new index changes this number as well as
        // its table's shape.
        QCOMPARE(
            m_fx->column(QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'idx_%'")).size(),
            16);
        QVERIFY(m_fx->scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'sync_queue'"))
                    .toString()
                    .contains(QStringLiteral("AUTOINCREMENT")));
    }

    void fullTextTableFollowsNotes()
    {
        QVERIFY(m_fx->open());
        // With the content option FTS5 stores only the index and reads the text from notes by
        // rowid. It does not notice changes to that table by itself, which is why the triggers
        // checked below are needed.
        const QString fts =
            m_fx->scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'notes_fts'")).toString();
        QVERIFY2(fts.contains(QStringLiteral("fts5(body, content='notes', content_rowid='rowid')")),
                 qPrintable(fts));
        // Runs of whitespace are collapsed, so the comparison depends on the trigger's words and
        // not on its line breaks or indentation.
        const auto trigger = [this](const char* name) {
            return m_fx
                ->scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?"),
                         {QString::fromLatin1(name)})
                .toString()
                .simplified();
        };
        const QString insertRow =
            QStringLiteral("INSERT INTO notes_fts(rowid, body) VALUES (new.rowid, new.body);");
        // An external content table cannot look up what it indexed before, so the removal has to
        // hand back the exact old rowid and body; other values would leave stale terms in the
        // index.
        const QString deleteRow = QStringLiteral(
            "INSERT INTO notes_fts(notes_fts, rowid, body) VALUES ('delete', old.rowid, old.body);");
        QVERIFY(trigger("notes_ai")
                    .contains(QStringLiteral("AFTER INSERT ON notes BEGIN ") + insertRow + " END"));
        QVERIFY(trigger("notes_ad")
                    .contains(QStringLiteral("AFTER DELETE ON notes BEGIN ") + deleteRow + " END"));
        // An update is a removal followed by an insert, in that order, under the row's old and new
        // values.
        QVERIFY(trigger("notes_au")
                    .contains(QStringLiteral("AFTER UPDATE ON notes BEGIN ") + deleteRow + u' ' + insertRow +
                              " END"));
    }

    void signalsReportEachStep()
    {
        // The database is made by hand because the spy must be connected before runMigrations;
        // after the fixture's own open the signals would already have been sent.
        m_fx->database = std::make_unique<Database>();
        QSignalSpy applied(m_fx->database.get(), &Database::migrationApplied);
        QVERIFY(m_fx->database->open(m_fx->path));
        QVERIFY(m_fx->database->runMigrations());
        QCOMPARE(applied.count(), 2);
        // The first index picks the emission and the second its argument, so this reads the
        // version reported by the first signal.
        QCOMPARE(applied.at(0).at(0).toInt(), 1);
        QCOMPARE(applied.at(1).at(0).toInt(), 2);
    }

    void version1FileIsMigrated()
    {
        QVERIFY(buildFile(m_fx->path, QStringLiteral("version1.sql")));
        // The join goes through the rowid, so a hit counts only if the rebuilt index and the
        // rebuilt notes table still agree on the rowid of each note.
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
        // Each note becomes one line with its fields joined by bars, and a null shows as an empty
        // field. So "n1|||3|synced||" is note n1 with no notebook, not deleted, version 3, synced,
        // and without owner or permission.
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
        QCOMPARE(shapeOf(*m_fx, QStringLiteral("notes")), kNotesShape);
        QCOMPARE(m_fx->scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
        QCOMPARE(
            m_fx->column(QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' ORDER BY name")),
            kAllTriggers);

        // The rebuilt index finds the same notes, and keeps following the table.
        QCOMPARE(ftsIds(QStringLiteral("alpha")), QStringList({"n1", "n3"}));
        QCOMPARE(ftsIds(QStringLiteral("bravo")), QStringList{"n2"});
        QCOMPARE(ftsIds(QStringLiteral("plan")), QStringList{"n4"});
        // This goes through the recreated update trigger: the old word must stop matching and the
        // new one must start to. The search is in lower case because the index folds case.
        m_fx->exec(QStringLiteral("UPDATE notes SET body = ? WHERE id = 'n4'"),
                   {QStringLiteral("[{\"insert\":\"Echo\\n\"}]")});
        QVERIFY(ftsIds(QStringLiteral("plan")).isEmpty());
        QCOMPARE(ftsIds(QStringLiteral("echo")), QStringList{"n4"});

        // Snapshots still refer to their note, and the reference is still enforced.
        QCOMPARE(m_fx->scalar(QStringLiteral("SELECT note_id FROM note_snapshots WHERE id='s1'")).toString(),
                 QStringLiteral("n1"));
        // The delete is expected to fail, so it runs on a query of its own whose error can be read
        // afterwards. Snapshot s1 still refers to n1 and its foreign key has no cascade, so SQLite
        // must refuse.
        QSqlQuery purge(m_fx->database->db());
        QVERIFY(!purge.exec(QStringLiteral("DELETE FROM notes WHERE id='n1'")));
        QVERIFY(purge.lastError().text().contains(QStringLiteral("FOREIGN KEY")));
    }

    void failedMigrationLeavesVersion1()
    {
        // A leftover notes_new makes the rebuild's first step fail.
        QVERIFY(buildFile(m_fx->path, QStringLiteral("version1.sql"),
                          {QStringLiteral("CREATE TABLE notes_new (x)")}));
        // Opening and migrating are called separately here, as opening must succeed and only the
        // migration may fail, with the error spy connected in between.
        m_fx->database = std::make_unique<Database>();
        QSignalSpy errors(m_fx->database.get(), &Database::migrationError);
        QVERIFY(m_fx->database->open(m_fx->path));
        {
            LogCapture log;
            QVERIFY(!m_fx->database->runMigrations());
            QVERIFY(LogCapture::contains(QStringLiteral("create notes_new")));
        }
        QCOMPARE(errors.count(), 1);
        // The signal carries the version that could not be reached and a general message, while
        // the log names the step that failed.
        QCOMPARE(errors.at(0).at(0).toInt(), 2);
        QCOMPARE(errors.at(0).at(1).toString(), QStringLiteral("Failed to drop notebook FK"));

        // From here on the file must look as if migration 2 had never started: the old version
        // number, the old foreign key, both notebooks, and notes still in the default notebook.
        QCOMPARE(m_fx->scalar(QStringLiteral("SELECT version FROM schema_version")).toInt(), 1);
        // Enforcement has to be on after a failed migration too, or later writes on this
        // connection would go unchecked.
        QCOMPARE(m_fx->scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
        QVERIFY(!m_fx->column(QStringLiteral("PRAGMA foreign_key_list(notes)")).isEmpty());
        QCOMPARE(m_fx->column(QStringLiteral("SELECT id FROM notebooks ORDER BY id")),
                 QStringList({"nb-default", "nb-work"}));
        QCOMPARE(m_fx->column(QStringLiteral("SELECT notebook_id FROM notes ORDER BY id")),
                 QStringList({"nb-default", "nb-default", "nb-work", "nb-work"}));
        // Only the full-text triggers are there; those for the change log and the note counts must
        // not appear on a file that stayed at version 1.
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
        // The row shows that reopening keeps the data. The log capture starts only after the first
        // open, whose own migration messages would otherwise break the check below.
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
        // The logged number is 2 although the file says 5, so this line does not report the stored
        // version; the stored number itself must stay as it was.
        QVERIFY(LogCapture::contains(QStringLiteral("Database at version 2")));
        QCOMPARE(m_fx->scalar(QStringLiteral("SELECT version FROM schema_version")).toInt(), 5);
    }

    void missingVersionRowCountsAsZero()
    {
        QVERIFY(m_fx->open());
        m_fx->exec(QStringLiteral(
            "INSERT INTO notebooks (id, name, created_at, updated_at) VALUES ('b', 'B', 'x', 'x')"));
        // Without a version row the file is taken for a new one, and both migrations run over
        // tables that already exist. They must cope with that, keep the notebook inserted above,
        // and end with one version row again.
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
        // The failure may surface in either call. If open already returns false, runMigrations is
        // not called at all.
        QVERIFY(!database.open(m_fx->dir.filePath(QStringLiteral("taken.db"))) || !database.runMigrations());
    }

    void connectionsStayApart()
    {
        QVERIFY(m_fx->open());
        QVERIFY(!QSqlDatabase::contains(QLatin1String(QSqlDatabase::defaultConnection)));
        // The name is copied while the database is alive, since it cannot be asked for after the
        // reset. No connection handle is kept, which would hold the connection in use.
        const QString name = m_fx->database->db().connectionName();
        QVERIFY(QSqlDatabase::contains(name));
        m_fx->database.reset();
        QVERIFY(!QSqlDatabase::contains(name));
    }

    void filesArePrivate()
    {
        // The umask most systems use, under which SQLite alone makes 0644 files.
        const mode_t previous = ::umask(022);
        const auto modes = [this] {
            QList<int> list;
            // The result lists the main file, -wal, -shm and the search cache in that order. A
            // missing file gives -1, so an absent file fails the comparison just as a readable one
            // does.
            for (const char* suffix : {"", "-wal", "-shm"}) {
                struct stat info;
                const QByteArray file = QFile::encodeName(m_fx->path + QLatin1String(suffix));
                list << (::stat(file.constData(), &info) == 0 ? int(info.st_mode & 0777) : -1);
            }
            // The search cache beside it holds every note's text too.
            struct stat info;
            const QByteArray cache = QFile::encodeName(NoteTextIndex::cachePathFor(m_fx->path));
            list << (::stat(cache.constData(), &info) == 0 ? int(info.st_mode & 0777) : -1);
            return list;
        };
        QVERIFY(m_fx->open());
        // A write on a connection that stays open makes sure that the -wal and -shm files exist
        // when their modes are read.
        m_fx->exec(QStringLiteral("INSERT INTO preferences (key, value) VALUES ('a', '1')"));
        QCOMPARE(modes(), (QList<int>{0600, 0600, 0600, 0600}));

        // A file left open to others by an earlier version is closed when it is opened.
        m_fx->database.reset();
        // The database was closed first, so the wider mode is in place before the next open.
        // SQLite gives -wal and -shm the permissions of the main file, so its mode matters for
        // them as well.
        QCOMPARE(::chmod(QFile::encodeName(m_fx->path).constData(), 0644), 0);
        QVERIFY(m_fx->open());
        m_fx->exec(QStringLiteral("INSERT INTO preferences (key, value) VALUES ('b', '2')"));
        QCOMPARE(modes(), (QList<int>{0600, 0600, 0600, 0600}));
        ::umask(previous);
    }

private:
    // Owns the folder, the file and the open connection of one test; replacing its database member
    // closes the connection but keeps the file for the next open.
    std::unique_ptr<DatabaseFixture> m_fx;
};

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
