// Times the trash and shared windows at 10,000 notes (one in five shared by the user,
// one in five shared with the user), each beside a reference measured in the same run
// and the ratio: the first refresh beside reading the same notes from the store; one
// save of a listed note with the window shown, and hidden, beside the same save with
// no window; the list's ids and stamps beside the same statement giving ids alone;
// the refresh beside reading every note of the list again; the trash count beside
// counting the trash by reading it.
// Run by hand: build-*/bench/bench_screens [note count]

#include "common/BenchSupport.h"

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

void printRow(const char* label, double ms, const char* reference, double referenceMs)
{
    std::printf("%-46s %8.2f ms; %-42s %8.2f ms; ratio %5.2f\n", label, ms, reference, referenceMs,
                ms / referenceMs);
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
    BenchSupport::keepServicesLocal();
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
    printRow("trash window, first refresh", trashFirst, "the trash's notes read from the store",
             medianMs(
                 kRuns, [](int) {}, [&] { notes->getDeleted(); }));
    double sharedFirst = medianMs(
        kRuns, [](int) {},
        [&] {
            SharedScreen screen(&hub, SharedScreen::SharedByMe);
            screen.refresh();
        });
    printRow("shared-by-me window, first refresh", sharedFirst, "the shared notes read from the store",
             medianMs(
                 kRuns, [](int) {}, [&] { notes->getSharedByMe(); }));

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
        printRow("save of a shared note, shared-by-me window shown", medianMs(kRuns, nextSave, save),
                 "the same save, no window", saveAlone);
        byMe.hide();
        printRow("the same, window hidden", medianMs(kRuns, nextSave, save), "the same save, no window",
                 saveAlone);
    }

    // The refresh alone, with the list shown, against reading every listed note again
    // into the same kind of list. Each run follows one save made with the store quiet.
    {
        const QSignalBlocker quiet(notes);
        NoteListCache cache(NoteRepository::ListKind::SharedByMe);
        NoteListWidget cached;
        cache.read(notes);
        cached.setSummaries(cache.summaries());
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
            printRow("  the list's ids and stamps", stamps, "the same statement giving ids alone", floor);
        }
        printRow("  the refresh after one save",
                 medianMs(kRuns, saveFirst,
                          [&] {
                              cache.read(notes);
                              cached.setSummaries(cache.summaries());
                          }),
                 "reading every shared note again",
                 medianMs(kRuns, saveFirst, [&] { full.setNotes(notes->getSharedByMe()); }));
    }

    const double count = medianMs(
        kRuns, [](int) {}, [&] { notes->countDeleted(); });
    const double countByReading = medianMs(
        kRuns, [](int) {}, [&] { notes->getDeleted().size(); });
    printRow("trash count", count, "counting the trash by reading it", countByReading);
    return 0;
}
