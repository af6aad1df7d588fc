// Times what one autosave costs the main window: the note is written, the note list
// is refreshed from the store and the notebook counts are read again, as happens
// after every edit pause. Run with 1,000 and 10,000 notes; prints the medians.
//
// Four cases: saving the note at the top of the list (the usual case: a note being
// written stays on top), saving a note further down, which moves it to the top, and
// saving the note at the top with the trash window open, then with the trash and
// to-do windows open (the to-do window follows every save; the trash window is read
// when it is shown).

#include "common/NoteGenerator.h"

#include "hub/AppState.h"
#include "core/Database.h"
#include "core/NoteRepository.h"
#include "core/Platform.h"
#include "editor/NoteEditor.h"
#include "screens/NoteListWidget.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextCursor>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

QListWidgetItem* rowOf(NoteListWidget* list, int row)
{
    return list->item(std::min(row, list->count() - 1));
}

struct SaveTiming {
    double window = 0; // the write, the list refresh and the reload check
    double counts = 0; // the sidebar's count queries
    double events = 0; // layout and paint of the refreshed list
    double total() const { return window + counts + events; }
};

// One autosave as the editor's timer drives it, then the sidebar's count queries.
SaveTiming timeOneSave(NoteEditor* editor, NoteRepository* notes, int round)
{
    QTextCursor caret(editor->document());
    caret.movePosition(QTextCursor::End);
    caret.insertText(QStringLiteral(" edit%1").arg(round));

    SaveTiming timing;
    QElapsedTimer clock;
    clock.start();
    emit editor->noteModified();
    timing.window = clock.nsecsElapsed() / 1e6;
    clock.restart();
    const QHash<QString, int> counts = notes->countByNotebook();
    const int trashed = notes->countDeleted();
    timing.counts = clock.nsecsElapsed() / 1e6;
    clock.restart();
    QCoreApplication::processEvents();
    timing.events = clock.nsecsElapsed() / 1e6;
    Q_UNUSED(counts)
    Q_UNUSED(trashed)
    return timing;
}

// The figure with its reference beside it, when the case has one of its own.
void printCase(const char* label, const std::vector<SaveTiming>& timings, double referenceMs = 0)
{
    std::vector<double> total, window, counts, events;
    for (const SaveTiming& t : timings) {
        total.push_back(t.total());
        window.push_back(t.window);
        counts.push_back(t.counts);
        events.push_back(t.events);
    }
    std::printf("    %-38s total %7.2f ms  (save + list %6.2f, counts %6.2f, layout/paint %5.2f)\n", label,
                median(total), median(window), median(counts), median(events));
    if (referenceMs > 0)
        std::printf("    %-38s reference %.0f ms, ratio %.2f\n", "", referenceMs, median(total) / referenceMs);
}

bool runCase(int noteCount)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return false;
    qputenv("NOTES_DATA_DIR", dir.path().toUtf8());
    {
        Database database;
        if (!database.open(Platform::databasePath()) || !database.runMigrations())
            return false;
        NoteGenerator::Options options;
        options.notes = noteCount;
        if (!NoteGenerator::fill(&database, options))
            return false;
    }

    AppState hub;
    if (!hub.initialize())
        return false;
    MainWindow window(&hub, nullptr);
    window.resize(1280, 800);
    window.show();
    QCoreApplication::processEvents();

    auto* list = window.findChild<NoteListWidget*>();
    auto* editor = window.findChild<NoteEditor*>();
    NoteRepository* notes = hub.notes();
    const int listed = list->count();

    constexpr int kRounds = 25;
    std::vector<SaveTiming> topSaves;
    list->setCurrentRow(0);
    for (int i = 0; i < kRounds; ++i)
        topSaves.push_back(timeOneSave(editor, notes, i));

    std::vector<SaveTiming> movingSaves;
    for (int i = 0; i < kRounds; ++i) {
        list->setCurrentItem(rowOf(list, 20 + i));
        movingSaves.push_back(timeOneSave(editor, notes, i));
    }

    std::printf("%d notes (%d listed), medians of %d saves:\n", noteCount, listed, kRounds);
    printCase("save of the note at the top", topSaves);
    printCase("save that moves a note to the top", movingSaves);

    list->setCurrentRow(0);
    window.showTrashWindow();
    QCoreApplication::processEvents();
    std::vector<SaveTiming> withTrash;
    for (int i = 0; i < kRounds; ++i)
        withTrash.push_back(timeOneSave(editor, notes, i));
    printCase("top save, trash window open", withTrash);

    window.showTodosWindow();
    QCoreApplication::processEvents();
    std::vector<SaveTiming> withBoth;
    for (int i = 0; i < kRounds; ++i)
        withBoth.push_back(timeOneSave(editor, notes, i));
    // The to-do window reads again only the saved note and changes only its rows.
    printCase("top save, trash and to-do windows open", withBoth, 30);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    // No service is needed; the addresses point at a closed local port.
    qputenv("AUTH_BASE_URL", "http://127.0.0.1:9");
    qputenv("ACCOUNT_API_URL", "http://127.0.0.1:9/account/v1");
    qputenv("SYNC_API_URL", "http://127.0.0.1:9/notes/v1");
    QApplication app(argc, argv);
    std::printf(
        "One autosave: note write + note list refresh + notebook count refresh (target < 50 ms at 10000)\n");
    for (int count : {1000, 10000}) {
        if (!runCase(count)) {
            std::fprintf(stderr, "could not set up %d notes\n", count);
            return 1;
        }
    }
    return 0;
}
