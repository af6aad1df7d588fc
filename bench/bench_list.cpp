// Times what filling the note list costs: NoteRepository::getAll() plus title()
// and preview() of every note, at 10,000 notes, and prints the median (target
// under 100 ms). The last line is the same statement stepped through without
// making notes of its rows: what the SQLite driver alone costs, the floor of getAll().
// Run by hand: build-*/bench/bench_list [note count]

#include "common/NoteGenerator.h"

#include "core/Database.h"
#include "core/NoteRepository.h"
#include "core/Platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int noteCount = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;

    QTemporaryDir dir;
    qputenv("NOTES_DATA_DIR", dir.path().toUtf8());
    Database database;
    if (!database.open(Platform::databasePath()) || !database.runMigrations())
        return 1;
    NoteGenerator::Options options;
    options.notes = noteCount;
    if (!NoteGenerator::fill(&database, options))
        return 1;
    NoteRepository notes(&database);

    const int runs = 11;
    std::vector<double> total, read, text, raw;
    qsizetype characters = 0;
    int listed = 0;
    for (int i = 0; i <= runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const QList<Note> all = notes.getAll();
        const double readMs = timer.nsecsElapsed() / 1e6;
        characters = 0;
        for (const Note& note : all)
            characters += note.title().size() + note.preview().size();
        const double allMs = timer.nsecsElapsed() / 1e6;
        listed = int(all.size());

        timer.restart();
        {
            QSqlQuery query(database.db());
            query.setForwardOnly(true);
            query.exec(
                QStringLiteral("SELECT * FROM notes WHERE deleted_at IS NULL ORDER BY updated_at DESC"));
            while (query.next()) {
            }
        }
        const double rawMs = timer.nsecsElapsed() / 1e6;
        if (i == 0)
            continue; // warm-up
        total.push_back(allMs);
        read.push_back(readMs);
        text.push_back(allMs - readMs);
        raw.push_back(rawMs);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("%d live notes of %d; medians of %d runs (target < 100 ms)\n", listed, noteCount, runs);
    std::printf("getAll()                 %8.2f ms\n", median(read));
    std::printf("title() + preview()      %8.2f ms\n", median(text));
    std::printf("total                    %8.2f ms  (%lld characters shown)\n", median(total),
                static_cast<long long>(characters));
    std::printf("the statement alone      %8.2f ms\n", median(raw));
    return 0;
}
