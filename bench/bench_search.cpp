// Times NoteRepository::search (whole notes) and searchSummaries (what the main
// window's list reads) beside the same index read raw: the same query on the plain-
// text cache, joined to the same summary rows, in rank order, stepped through the
// sqlite3 C API with every column's bytes read and no values made. Then the window's
// own work: the results shown in a note list that held every live note before (the
// search replacing the list, painted), beside the same results shown in a list that
// held a short list before (200 notes, enough for a scroll bar), so that both paint
// the same screen change and differ only in what they let go of. At 10,000 and
// 100,000 notes; medians and ratios. Last, the main window's own search, on a copy of
// the data folder: a rare word typed (with no pause to wait for) until its results are
// painted, beside the same word typed over a search that found nothing; then the search
// cleared until every note is painted again, beside the whole list read and shown in
// a list of its own.
//
// It also checks every answer: the ids and their order must be those of FTS5 run
// over the plain text of the notes (an index built here from the bodies, apart from
// the program's own cache), and every note found must also be one the notes file's
// index finds, which the search looked in before.
//
// Run by hand: build/bench/bench_search [note counts...]

#include "common/BenchSupport.h"
#include "common/WindowOnCopy.h"

#include "core/Database.h"
#include "core/NoteRepository.h"
#include "core/NoteText.h"
#include "core/Platform.h"
#include "screens/NoteListWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <sqlite3.h>

#include <cstdio>
#include <functional>
#include <vector>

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

// The raw query the search is measured against: the same index and summary rows,
// through the C API; the bytes of each row.
std::vector<int> rawMatch(Database& database, const QString& expression)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database.handle(),
                       "SELECT s.note_rowid, s.id, s.notebook_id, s.updated_at, s.version, s.sync_status, "
                       "s.is_shared, s.title, s.preview FROM ombr_text.ombr_note_words w "
                       "JOIN ombr_text.ombr_note_shown s ON s.note_rowid = w.rowid "
                       "WHERE w.ombr_note_words MATCH ?1 AND s.deleted_at IS NULL ORDER BY w.rank",
                       -1, &statement, nullptr);
    const QByteArray utf8 = expression.toUtf8();
    sqlite3_bind_text(statement, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    return BenchSupport::stepRows(statement);
}

// Lets the lists paint what they were given and answer what that posted.
void settle()
{
    for (int turn = 0; turn < 10; ++turn)
        QCoreApplication::processEvents();
}

// One search shown in `list`, painted: what the window does after the read.
double showMs(NoteListWidget* list, const QList<NoteSummary>& found)
{
    QElapsedTimer timer;
    timer.start();
    list->setSummaries(found);
    // The scroll bar takes its new range and the whole list is painted: its rows and
    // its bar, whichever changed.
    QCoreApplication::sendPostedEvents();
    list->grab();
    QCoreApplication::processEvents();
    return timer.nsecsElapsed() / 1e6;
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

// Paints what the last change marked for painting, and only that, as the event loop
// does next.
void paintPending()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// Typed in the main window's search field, and cleared, until the list has what it
// must show and the window is painted.
bool printWindowSearch(int noteCount)
{
    BenchSupport::WindowOnCopy opened;
    if (!opened.open(noteCount))
        return false;
    MainWindow& window = *opened.window;
    AppState& hub = *opened.hub;
    settle();
    window.setSearchDelay(0);
    auto* list = window.findChild<NoteListWidget*>();
    QLineEdit* field = nullptr;
    for (QLineEdit* edit : window.findChildren<QLineEdit*>()) {
        if (edit->placeholderText() == QLatin1String("Search..."))
            field = edit;
    }
    if (!list || !field)
        return false;
    const int everyNote = list->count();
    const QString rare = QStringLiteral("xylophonic");
    const auto paintedWhen = [&](const std::function<bool()>& done) {
        while (!done())
            QCoreApplication::processEvents();
        paintPending();
    };
    NoteListWidget alone;
    alone.resize(list->size());
    alone.show();
    std::vector<double> typed, cleared, typedAlone, clearedAlone;
    int found = 0;
    for (int run = -1; run < 7; ++run) {
        settle();
        QElapsedTimer timer;
        timer.start();
        field->setText(rare);
        paintedWhen([&] { return list->count() != everyNote; });
        const double typedRun = timer.nsecsElapsed() / 1e6;
        found = list->count();
        settle();
        timer.restart();
        field->clear();
        paintedWhen([&] { return list->count() == everyNote; });
        const double clearedRun = timer.nsecsElapsed() / 1e6;
        // The same results typed over a search that found nothing: the same screen
        // change, from a list of no rows.
        settle();
        field->setText(QStringLiteral("qqqqqqqq"));
        paintedWhen([&] { return list->count() == 0; });
        settle();
        timer.restart();
        field->setText(rare);
        paintedWhen([&] { return list->count() == found; });
        const double typedAloneRun = timer.nsecsElapsed() / 1e6;
        field->clear();
        paintedWhen([&] { return list->count() == everyNote; });
        settle();
        timer.restart();
        alone.setSummaries(hub.notes()->getAllSummaries());
        paintPending();
        const double clearedAloneRun = timer.nsecsElapsed() / 1e6;
        if (run < 0)
            continue;
        typed.push_back(typedRun);
        cleared.push_back(clearedRun);
        typedAlone.push_back(typedAloneRun);
        clearedAlone.push_back(clearedAloneRun);
    }
    const double typedMs = BenchSupport::median(typed);
    const double clearedMs = BenchSupport::median(cleared);
    const double typedAloneMs = BenchSupport::median(typedAlone);
    const double clearedAloneMs = BenchSupport::median(clearedAlone);
    std::printf(
        "main window, %d notes: a rare word typed, %d results painted %7.2f ms; typed over no results "
        "%7.2f ms; ratio %5.2f\n",
        noteCount, found, typedMs, typedAloneMs, typedMs / typedAloneMs);
    std::printf(
        "main window, %d notes: the search cleared, every note painted %7.2f ms; read and shown alone "
        "%7.2f ms; ratio %5.2f\n",
        noteCount, clearedMs, clearedAloneMs, clearedMs / clearedAloneMs);
    return true;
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

    std::printf("\n%d notes (opened in %.1f ms, the plain-text cache checked or built); load %s\n", noteCount,
                openMs, qPrintable(BenchSupport::machineLoad()));
    std::printf("%-26s %7s %10s %11s %9s %7s %7s %10s %10s %7s  %s\n", "query", "results", "search ms",
                "summary ms", "raw ms", "ratio", "summ.", "shown ms", "short ms", "ratio", "check");
    const QList<NoteSummary> everything = notes.getAllSummaries();
    NoteListWidget replaced;
    NoteListWidget shortList;
    for (NoteListWidget* list : {&replaced, &shortList}) {
        list->resize(360, 800);
        list->show();
    }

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
        std::vector<double> search, summary, bare, shown, shortShown;
        for (int run = -1; run < runs; ++run) {
            const double searchRun = BenchSupport::timedMs([&] { return notes.search(text); }, &found);
            const double summaryRun = BenchSupport::timedMs([&] { return notes.searchSummaries(text); });
            const double bareRun = BenchSupport::timedMs([&] { return rawMatch(database, text + u'*'); });
            // The list shows every live note, as before a search, painted and settled;
            // then the results.
            replaced.setSummaries(everything);
            shortList.setSummaries(everything.mid(0, 200));
            settle();
            const QList<NoteSummary> results = notes.searchSummaries(text);
            const double shownRun = showMs(&replaced, results);
            const double shortRun = showMs(&shortList, results);
            if (run < 0)
                continue;
            search.push_back(searchRun);
            summary.push_back(summaryRun);
            bare.push_back(bareRun);
            shown.push_back(shownRun);
            shortShown.push_back(shortRun);
        }
        const double searchMs = BenchSupport::median(search);
        const double summaryMs = BenchSupport::median(summary);
        const double bareMs = BenchSupport::median(bare);
        const double shownMs = BenchSupport::median(shown);
        const double shortMs = BenchSupport::median(shortShown);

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
        std::printf("%-26s %7ld %10.2f %11.2f %9.2f %6.2fx %6.2fx %10.2f %10.2f %6.2fx  %s\n", label, found,
                    searchMs, summaryMs, bareMs, searchMs / bareMs, summaryMs / bareMs, shownMs, shortMs,
                    shownMs / shortMs,
                    right ? "same ids and order as FTS5 over the plain text" : "DIFFERENT");
    }
    return printWindowSearch(noteCount) && allRight;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    BenchSupport::keepServicesLocal();
    QApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {10000, 100000};
    std::printf("NoteRepository::search and searchSummaries beside the same query read raw (C API); the "
                "results shown in a full list beside one of 200 notes; medians\n");
    bool right = true;
    for (int count : counts)
        right = runAt(count) && right;
    return right ? 0 : 1;
}
