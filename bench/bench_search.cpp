// Times NoteRepository::search against the bare FTS5 query it is built on (ids
// only, same statement) at 10,000 and 100,000 notes, and prints the medians and
// their ratio; the last column is the same statement reading whole rows, the
// least any search that returns notes can cost.
// Run by hand: build-*/bench/bench_search [note counts...]

#include "common/NoteGenerator.h"

#include "core/Database.h"
#include "core/NoteRepository.h"
#include "core/Platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{

double medianMs(int runs, const std::function<int()>& work, int* resultCount)
{
    std::vector<double> times;
    work(); // warm the page cache and the statement paths
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        *resultCount = work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

int rawMatch(Database& database, const QString& expression)
{
    QSqlQuery query(database.db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT n.id FROM notes n JOIN notes_fts f ON n.rowid = f.rowid "
                                 "WHERE notes_fts MATCH ? AND n.deleted_at IS NULL ORDER BY rank"));
    query.addBindValue(expression);
    query.exec();
    int count = 0;
    QStringList ids;
    while (query.next()) {
        ids << query.value(0).toString();
        ++count;
    }
    return count;
}

// The same statement reading every column, as the repository does, without making
// notes of the rows: what any search that returns whole notes must pay.
int rawRows(Database& database, const QString& expression)
{
    QSqlQuery query(database.db());
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT n.* FROM notes n JOIN notes_fts f ON n.rowid = f.rowid "
                                 "WHERE notes_fts MATCH ? AND n.deleted_at IS NULL ORDER BY rank"));
    query.addBindValue(expression);
    query.exec();
    int count = 0;
    const int columns = query.record().count();
    while (query.next()) {
        for (int c = 0; c < columns; ++c)
            query.value(c);
        ++count;
    }
    return count;
}

void runAt(int noteCount)
{
    QTemporaryDir dir;
    qputenv("NOTES_DATA_DIR", dir.path().toUtf8());
    Database database;
    if (!database.open(Platform::databasePath()) || !database.runMigrations()) {
        std::printf("could not create the database\n");
        return;
    }
    QElapsedTimer fillTimer;
    fillTimer.start();
    NoteGenerator::Options options;
    options.notes = noteCount;
    if (!NoteGenerator::fill(&database, options)) {
        std::printf("could not fill the database\n");
        return;
    }
    std::printf("\n%d notes (filled in %.1f s)\n", noteCount, fillTimer.elapsed() / 1000.0);
    std::printf("%-28s %8s %10s %8s %10s %7s %14s\n", "query", "results", "search ms", "raw ids", "raw ms",
                "ratio", "raw rows ms");

    NoteRepository notes(&database);
    const int runs = noteCount >= 100000 ? 5 : 9;
    const QList<QPair<const char*, QString>> queries = {
        {"rare word", NoteGenerator::rareWord()},
        {"common word", NoteGenerator::commonWord()},
        {"two words, last as prefix", QStringLiteral("project meet")},
    };
    for (const auto& [label, text] : queries) {
        int found = 0;
        int raw = 0;
        const double searchMs = medianMs(
            runs, [&] { return int(notes.search(text).size()); }, &found);
        const double rawMs = medianMs(
            runs, [&] { return rawMatch(database, text + u'*'); }, &raw);
        int rows = 0;
        const double rowsMs = medianMs(
            runs, [&] { return rawRows(database, text + u'*'); }, &rows);
        std::printf("%-28s %8d %10.2f %8d %10.2f %6.2fx %14.2f\n", label, found, searchMs, raw, rawMs,
                    searchMs / rawMs, rowsMs);
    }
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
    std::printf("NoteRepository::search vs. the bare FTS5 MATCH (ids only); medians, target ratio <= 1.5x\n");
    for (int count : counts)
        runAt(count);
    return 0;
}
