// Times the trash and shared windows at 10,000 notes (one in five shared by the user,
// one in five shared with the user): the first refresh, the refresh that follows one
// save (which a shown shared window runs on every note write; a hidden one waits until
// it is shown), and the trash count, each beside its reference and the ratio. For
// comparison it also times the same refresh reading every note of the list again, and
// the statement's floor: the ids alone, which already visit every stored row.
// Run by hand: build-*/bench/bench_screens [note count]

#include "common/NoteGenerator.h"

#include "core/Database.h"
#include "core/NoteRepository.h"
#include "core/Platform.h"
#include "hub/AppState.h"
#include "screens/NoteListCache.h"
#include "screens/NoteListWidget.h"
#include "screens/SharedScreen.h"
#include "screens/TrashScreen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double medianMs(int runs, const std::function<void(int)>& prepare, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        prepare(i);
        QElapsedTimer timer;
        timer.start();
        work();
        times.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void printRow(const char* label, double ms, double referenceMs)
{
    std::printf("%-52s %9.2f ms   reference %7.2f ms   %6.2fx\n", label, ms, referenceMs, ms / referenceMs);
}

// Marks one note in `every` as shared by the user, and one in `every` (offset by one)
// as shared with the user by someone else.
bool shareSome(Database* database, int every)
{
    QSqlQuery byMe(database->db());
    byMe.prepare(QStringLiteral("UPDATE notes SET is_shared = 1 WHERE rowid % ? = 0"));
    byMe.addBindValue(every);
    QSqlQuery withMe(database->db());
    withMe.prepare(
        QStringLiteral("UPDATE notes SET owner_id = 'friend', permission = 'view' WHERE rowid % ? = 1"));
    withMe.addBindValue(every);
    return byMe.exec() && withMe.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // No service is needed; the addresses point at a closed local port.
    qputenv("AUTH_BASE_URL", "http://127.0.0.1:9");
    qputenv("ACCOUNT_API_URL", "http://127.0.0.1:9/account/v1");
    qputenv("SYNC_API_URL", "http://127.0.0.1:9/notes/v1");
    QApplication app(argc, argv);
    const int noteCount = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;

    QTemporaryDir dir;
    qputenv("NOTES_DATA_DIR", dir.path().toUtf8());
    {
        Database database;
        NoteGenerator::Options options;
        options.notes = noteCount;
        if (!database.open(Platform::databasePath()) || !database.runMigrations() ||
            !NoteGenerator::fill(&database, options) || !shareSome(&database, 5)) {
            std::fprintf(stderr, "could not set up %d notes\n", noteCount);
            return 1;
        }
    }
    AppState hub;
    if (!hub.initialize())
        return 1;
    NoteRepository* notes = hub.notes();
    const QList<Note> shared = notes->getSharedByMe();
    if (shared.isEmpty())
        return 1;

    constexpr int kRuns = 15;
    std::printf("%d notes: %d in the trash, %d shared by me, %d shared with me; medians of %d runs\n",
                noteCount, notes->countDeleted(), int(shared.size()), int(notes->getSharedWithMe().size()),
                kRuns);

    // First refreshes: a new window each time, so nothing is kept from before.
    double trashFirst = medianMs(
        kRuns, [](int) {},
        [&] {
            TrashScreen screen(&hub);
            screen.refresh();
        });
    printRow("trash window, first refresh", trashFirst, 100);
    double sharedFirst = medianMs(
        kRuns, [](int) {},
        [&] {
            SharedScreen screen(&hub, SharedScreen::SharedByMe);
            screen.refresh();
        });
    printRow("shared-by-me window, first refresh", sharedFirst, 100);

    // One save of a shared note, then the refresh its write triggers. The window listens
    // to the store, so the save itself runs the refresh; the save alone is timed apart.
    Note saved = shared.first();
    const auto nextSave = [&](int i) {
        saved.body = QStringLiteral(R"([{"insert":"Edited %1\n"}])").arg(i);
        saved.updatedAt = QDateTime::currentDateTimeUtc();
        saved.version += 1;
    };
    const auto save = [&] { notes->update(saved); };
    double saveAlone = 0;
    {
        const QSignalBlocker quiet(notes);
        saveAlone = medianMs(kRuns, nextSave, save);
    }
    {
        SharedScreen byMe(&hub, SharedScreen::SharedByMe);
        byMe.refresh();
        byMe.show();
        QCoreApplication::processEvents();
        // Differences of two medians: noise can take one below zero.
        printRow("shared-by-me window shown: refresh after one save",
                 std::max(0.0, medianMs(kRuns, nextSave, save) - saveAlone), 16);
        byMe.hide();
        printRow("shared-by-me window hidden: cost of one save",
                 std::max(0.0, medianMs(kRuns, nextSave, save) - saveAlone), 1);
    }

    // The refresh alone, with the list shown, against reading every listed note again
    // into the same kind of list. Each run follows one save made with the store quiet.
    {
        const QSignalBlocker quiet(notes);
        NoteListCache cache(NoteRepository::ListKind::SharedByMe);
        NoteListWidget cached;
        cached.setNotes(cache.read(notes));
        cached.show();
        NoteListWidget full;
        full.setNotes(notes->getSharedByMe());
        full.show();
        QCoreApplication::processEvents();
        const auto saveFirst = [&](int i) {
            nextSave(i);
            save();
        };
        const double stamps = medianMs(
            kRuns, [](int) {}, [&] { notes->listStamps(NoteRepository::ListKind::SharedByMe); });
        printRow("  of which: ids and stamps of the list", stamps, 16);
        // Finding the shared notes goes over every row, and the columns it tests are
        // stored after the body: the ids alone cost this much.
        QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("floor"));
        side.setDatabaseName(Platform::databasePath());
        if (side.open()) {
            const double floor = medianMs(
                kRuns, [](int) {},
                [&] {
                    QSqlQuery query(side);
                    query.setForwardOnly(true);
                    query.exec(
                        QStringLiteral("SELECT id FROM notes WHERE is_shared = 1 AND (owner_id IS NULL OR "
                                       "owner_id = '') AND deleted_at IS NULL ORDER BY updated_at DESC"));
                    while (query.next())
                        query.value(0);
                });
            printRow("  the floor: the same statement giving ids only", floor, 16);
        }
        printRow("  the refresh alone",
                 medianMs(kRuns, saveFirst, [&] { cached.setNotes(cache.read(notes)); }), 16);
        printRow("  for comparison: reading every shared note again",
                 medianMs(kRuns, saveFirst, [&] { full.setNotes(notes->getSharedByMe()); }), 16);
    }

    const double count = medianMs(
        kRuns, [](int) {}, [&] { notes->countDeleted(); });
    printRow("trash count (COUNT query)", count, 1);
    const double countByReading = medianMs(
        kRuns, [](int) {}, [&] { notes->getDeleted().size(); });
    printRow("  for comparison: counting the trash by reading it", countByReading, 1);
    return 0;
}
