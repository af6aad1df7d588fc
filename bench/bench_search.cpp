// Times NoteRepository::search (whole notes) and searchSummaries (what the main
// window's list reads) against the bare FTS5 query on the notes file's own index,
// reading ids only, at 10,000 and 100,000 notes; prints the medians and the ratios
// (target: search at most 1.5x the bare query).
//
// It also checks every answer: the ids and their order must be those of FTS5 run
// over the plain text of the notes (an index built here from the bodies, apart from
// the program's own cache), and every note found must also be one the notes file's
// index finds, which the search looked in before.
//
// Run by hand: build/bench/bench_search [note counts...]

#include "common/BenchSupport.h"

#include "core/Database.h"
#include "core/NoteRepository.h"
#include "core/NoteText.h"
#include "core/Platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <cstdio>

namespace {

QStringList column(Database& database, const QString& sql, const QString& bound)
{
    QSqlQuery query(database.db());
    query.setForwardOnly(true);
    query.prepare(sql);
    query.addBindValue(bound);
    QStringList ids;
    if (!query.exec())
        return ids;
    while (query.next())
        ids << query.value(0).toString();
    return ids;
}

// The bare query the search is measured against: the notes file's index, ids only.
QStringList bareMatch(Database& database, const QString& expression)
{
    return column(database,
                  QStringLiteral("SELECT n.id FROM notes n JOIN notes_fts f ON n.rowid = f.rowid "
                                 "WHERE notes_fts MATCH ? AND n.deleted_at IS NULL ORDER BY rank"),
                  expression);
}

// FTS5 over every note's plain text, built from the bodies as Qt's driver reads them.
bool buildReference(Database& database)
{
    QSqlQuery query(database.db());
    if (!query.exec(QStringLiteral("CREATE VIRTUAL TABLE temp.plain_reference USING fts5(body)")))
        return false;
    database.db().transaction();
    QSqlQuery read(database.db());
    read.setForwardOnly(true);
    read.exec(QStringLiteral("SELECT rowid, body FROM notes"));
    QSqlQuery insert(database.db());
    insert.prepare(QStringLiteral("INSERT INTO temp.plain_reference(rowid, body) VALUES (?, ?)"));
    while (read.next()) {
        insert.addBindValue(read.value(0));
        insert.addBindValue(NoteText::extract(read.value(1).toString()).text);
        if (!insert.exec())
            return false;
    }
    return database.db().commit();
}

QStringList idsOf(const QList<Note>& notes)
{
    QStringList ids;
    for (const Note& note : notes)
        ids << note.id;
    return ids;
}

QStringList idsOf(const QList<NoteSummary>& notes)
{
    QStringList ids;
    for (const NoteSummary& note : notes)
        ids << note.id;
    return ids;
}

bool runAt(int noteCount)
{
    const QString folder = BenchSupport::dataFolder(noteCount);
    if (folder.isEmpty())
        return false;
    qputenv("NOTES_DATA_DIR", folder.toUtf8());
    Database database;
    QElapsedTimer openTimer;
    openTimer.start();
    if (!database.open(Platform::databasePath()) || !database.runMigrations())
        return false;
    const double openMs = openTimer.nsecsElapsed() / 1e6;
    if (!buildReference(database))
        return false;
    NoteRepository notes(&database);

    std::printf("\n%d notes (opened in %.1f ms, the plain-text cache checked or built)\n", noteCount, openMs);
    std::printf("%-26s %7s %10s %11s %9s %7s %7s  %s\n", "query", "results", "search ms", "summary ms",
                "bare ms", "ratio", "summ.", "check");

    const int runs = noteCount >= 100000 ? 7 : 21;
    const QList<QPair<const char*, QString>> queries = {
        {"rare word", QStringLiteral("xylophonic")},
        {"common word", QStringLiteral("meeting")},
        {"two words, last as prefix", QStringLiteral("project meet")},
    };
    bool allRight = true;
    for (const auto& [label, text] : queries) {
        // The three take turns, after one untimed round.
        long found = 0;
        std::vector<double> search, summary, bare;
        for (int run = -1; run < runs; ++run) {
            const double searchRun = BenchSupport::timedMs([&] { return notes.search(text); }, &found);
            const double summaryRun = BenchSupport::timedMs([&] { return notes.searchSummaries(text); });
            const double bareRun = BenchSupport::timedMs([&] { return bareMatch(database, text + u'*'); });
            if (run < 0)
                continue;
            search.push_back(searchRun);
            summary.push_back(summaryRun);
            bare.push_back(bareRun);
        }
        const double searchMs = BenchSupport::median(search);
        const double summaryMs = BenchSupport::median(summary);
        const double bareMs = BenchSupport::median(bare);

        const QStringList ids = idsOf(notes.search(text));
        const QStringList reference =
            column(database,
                   QStringLiteral("SELECT n.id FROM temp.plain_reference r JOIN notes n ON n.rowid = r.rowid "
                                  "WHERE r.plain_reference MATCH ? AND n.deleted_at IS NULL ORDER BY r.rank"),
                   text + u'*');
        const QStringList byJsonIndex =
            column(database,
                   QStringLiteral("SELECT n.id FROM notes n JOIN notes_fts f ON n.rowid = f.rowid "
                                  "WHERE notes_fts MATCH ? AND n.deleted_at IS NULL"),
                   text + u'*');
        const QSet<QString> jsonSet(byJsonIndex.begin(), byJsonIndex.end());
        const bool inJsonIndex = std::all_of(ids.begin(), ids.end(),
                                             [&jsonSet](const QString& id) { return jsonSet.contains(id); });
        const bool right = ids == reference && idsOf(notes.searchSummaries(text)) == reference && inJsonIndex;
        allRight = allRight && right;
        std::printf("%-26s %7ld %10.2f %11.2f %9.2f %6.2fx %6.2fx  %s\n", label, found, searchMs, summaryMs,
                    bareMs, searchMs / bareMs, summaryMs / bareMs,
                    right ? "same ids and order as FTS5 over the plain text" : "DIFFERENT");
    }
    return allRight;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {10000, 100000};
    std::printf("NoteRepository::search and searchSummaries vs. the bare FTS5 MATCH on the notes file's "
                "index (ids only); medians, target ratio <= 1.5x\n");
    bool right = true;
    for (int count : counts)
        right = runAt(count) && right;
    return right ? 0 : 1;
}
