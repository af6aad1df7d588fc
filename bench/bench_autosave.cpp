// Times what one autosave costs the main window: the note is written and the note
// list is refreshed, as happens after every edit pause, beside the write alone
// (NoteRepository::update of the same note) in the same run. A save of the open
// note's body cannot change the notebook counts, and the sidebar does not read them
// again for it; every other write (the trash case below) does. What reading them
// costs is printed last: the counts the notes file keeps, beside counting the notes
// themselves per notebook and in the trash, from the indexes.
//
// Cases: saving the note at the top of the list (the usual case: a note being written
// stays on top), saving a note further down, which moves it to the top, then the save
// at the top with the trash window open and with the to-do window open, each beside
// the same save with that window closed, taking turns round by round. Also a note
// trashed from the list and restored, beside the same writes alone. The to-do
// window follows every save while it is open (the trash window only when shown).
// Run by hand: build/bench/bench_autosave [note counts...]

#include "common/BenchSupport.h"
#include "common/WindowOnCopy.h"

#include "core/Database.h"
#include "core/NoteRepository.h"
#include "core/Platform.h"
#include "editor/NoteEditor.h"
#include "hub/AppState.h"
#include "screens/NoteListWidget.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTextCursor>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using BenchSupport::median;

int rowOf(NoteListWidget* list, int row)
{
    return std::min(row, list->count() - 1);
}

struct SaveTiming {
    double window = 0; // the write, the list refresh and the reload check
    double events = 0; // layout and paint of the refreshed list
    double total() const { return window + events; }
};

// One autosave as the editor's timer drives it.
SaveTiming timeOneSave(NoteEditor* editor, int round)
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
    QCoreApplication::processEvents();
    timing.events = clock.nsecsElapsed() / 1e6;
    return timing;
}

void printCase(const char* label, const std::vector<SaveTiming>& timings, const char* referenceLabel,
               double referenceMs)
{
    std::vector<double> total, window, events;
    for (const SaveTiming& t : timings) {
        total.push_back(t.total());
        window.push_back(t.window);
        events.push_back(t.events);
    }
    std::printf("    %-34s %7.2f ms  (save + list %6.2f, layout/paint %5.2f); %s %7.2f ms, ratio %.2f\n",
                label, median(total), median(window), median(events), referenceLabel, referenceMs,
                median(total) / referenceMs);
}

double medianTotal(const std::vector<SaveTiming>& timings)
{
    std::vector<double> total;
    for (const SaveTiming& t : timings)
        total.push_back(t.total());
    return median(total);
}

// The write of the shown note alone, as the save makes it.
double writeAloneMs(NoteRepository* notes, const QString& id, int rounds)
{
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        std::optional<Note> note = notes->getById(id);
        if (!note)
            return 0;
        note->body.insert(note->body.size() - 3, QStringLiteral(" w%1").arg(i));
        const bool blocked = notes->blockSignals(true);
        QElapsedTimer clock;
        clock.start();
        notes->update(*note);
        times.push_back(clock.nsecsElapsed() / 1e6);
        notes->blockSignals(blocked);
    }
    return median(times);
}

QWidget* topLevel(const char* className)
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits(className))
            return widget;
    }
    return nullptr;
}

// The top save with `window` open and, in turns, closed.
void compareWithWindow(const char* label, NoteEditor* editor, QWidget* window, int rounds)
{
    std::vector<SaveTiming> open, closed;
    for (int i = 0; i < rounds; ++i) {
        window->hide();
        QCoreApplication::processEvents();
        closed.push_back(timeOneSave(editor, 2 * i));
        window->show();
        QCoreApplication::processEvents();
        open.push_back(timeOneSave(editor, 2 * i + 1));
    }
    printCase(label, open, "same save, window closed", medianTotal(closed));
}

// The counts as the notebook sidebar reads them, beside counting the notes: every
// note per notebook from the notebook index, less the trashed ones found by the
// deletion index, and the trash counted.
void printCounts(NoteRepository* notes, Database* database)
{
    const double nowMs = BenchSupport::medianMs(15, [&] {
        QHash<QString, int> counts = notes->countByNotebook();
        counts.insert(QStringLiteral("trash"), notes->countDeleted());
        return counts;
    });
    const double countedMs = BenchSupport::medianMs(15, [&] {
        QSqlQuery query(database->db());
        query.exec(QStringLiteral(
            "SELECT notebook_id, SUM(c) AS c FROM ("
            "SELECT notebook_id, COUNT(*) AS c FROM notes GROUP BY notebook_id UNION ALL "
            "SELECT notebook_id, -COUNT(*) AS c FROM notes "
            "WHERE rowid IN (SELECT rowid FROM notes WHERE deleted_at IS NOT NULL) GROUP BY +notebook_id) "
            "GROUP BY notebook_id HAVING SUM(c) > 0"));
        QHash<QString, int> counts;
        while (query.next())
            counts.insert(query.value(0).toString(), query.value(1).toInt());
        query.exec(QStringLiteral("SELECT COUNT(*) FROM notes WHERE deleted_at IS NOT NULL"));
        counts.insert(QStringLiteral("trash"), query.next() ? query.value(0).toInt() : 0);
        return counts;
    });
    std::printf("    %-36s %7.2f ms  (kept by the notes file; counting the notes: %.2f ms, ratio %.2f)\n",
                "counts, when a change can alter them", nowMs, countedMs, nowMs / countedMs);
}

bool runCase(int noteCount)
{
    BenchSupport::WindowOnCopy opened;
    if (!opened.open(noteCount))
        return false;
    AppState& hub = *opened.hub;
    MainWindow& window = *opened.window;

    auto* list = window.findChild<NoteListWidget*>();
    auto* editor = window.findChild<NoteEditor*>();
    NoteRepository* notes = hub.notes();
    const int listed = list->count();

    constexpr int kRounds = 25;
    std::vector<SaveTiming> topSaves;
    list->setCurrentRow(0);
    for (int i = 0; i < kRounds; ++i)
        topSaves.push_back(timeOneSave(editor, i));
    const QString topId = list->rowIndex(0).data(NoteListWidget::kNoteIdRole).toString();
    const double topWrite = writeAloneMs(notes, topId, kRounds);

    std::vector<SaveTiming> movingSaves;
    for (int i = 0; i < kRounds; ++i) {
        list->setCurrentRow(rowOf(list, 20 + i));
        movingSaves.push_back(timeOneSave(editor, i));
    }

    std::printf("%d notes (%d listed), medians of %d saves:\n", noteCount, listed, kRounds);
    printCase("save of the note at the top", topSaves, "write alone", topWrite);
    printCase("save that moves a note to the top", movingSaves, "write alone", topWrite);

    // A note further down trashed from the list and put back, each a write of one
    // note that takes its row out of the list or puts it back.
    {
        const QString id = list->rowIndex(rowOf(list, 40)).data(NoteListWidget::kNoteIdRole).toString();
        std::vector<SaveTiming> trashings;
        std::vector<double> alone;
        const auto write = [&](bool trash) { return trash ? notes->softDelete(id) : notes->restore(id); };
        for (int i = 0; i < kRounds; ++i) {
            for (const bool trash : {true, false}) {
                SaveTiming timing;
                QElapsedTimer clock;
                clock.start();
                write(trash);
                timing.window = clock.nsecsElapsed() / 1e6;
                clock.restart();
                QCoreApplication::processEvents();
                timing.events = clock.nsecsElapsed() / 1e6;
                trashings.push_back(timing);
            }
            const bool blocked = notes->blockSignals(true);
            for (const bool trash : {true, false}) {
                QElapsedTimer clock;
                clock.start();
                write(trash);
                alone.push_back(clock.nsecsElapsed() / 1e6);
            }
            notes->blockSignals(blocked);
        }
        printCase("trash or restore of a listed note", trashings, "write alone", median(alone));
    }

    list->setCurrentRow(0);
    window.showTrashWindow();
    QCoreApplication::processEvents();
    if (QWidget* trash = topLevel("TrashScreen")) {
        compareWithWindow("top save, trash window open", editor, trash, kRounds);
        // Each window is compared on its own.
        trash->hide();
        QCoreApplication::processEvents();
    }
    window.showTodosWindow();
    QCoreApplication::processEvents();
    if (QWidget* todos = window.todosWindow())
        compareWithWindow("top save, to-do window open", editor, todos, kRounds);
    Database reader;
    if (reader.open(Platform::databasePath()) && reader.runMigrations())
        printCounts(notes, &reader);
    std::fflush(stdout);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    BenchSupport::keepServicesLocal();
    QApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {1000, 10000};
    std::printf("One autosave: note write + note list refresh, beside the same-run reference; load: %s\n",
                qPrintable(BenchSupport::machineLoad()));
    for (int count : counts) {
        if (!runCase(count)) {
            std::fprintf(stderr, "could not set up %d notes\n", count);
            return 1;
        }
    }
    return 0;
}
