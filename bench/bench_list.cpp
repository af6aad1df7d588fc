// Times what filling the note list costs: getAllSummaries(), the body-less read the
// main window fills its list with, beside the same summary rows read raw: the same
// rows of the cache, in the same order, stepped through the sqlite3 C API with every
// column's bytes read and no values made. As the list was filled before, getAll()
// with title() and preview() of every note is printed too, beside the whole-note
// statement read the same raw way.
//
// It also checks the answers against the list statement read through Qt's driver:
// the same notes in the same order with the same fields, and titles and previews as a
// fresh reading of each body gives them.
//
// Run by hand: build/bench/bench_list [note counts...]

#include "common/BenchSupport.h"

#include "core/Database.h"
#include "core/DateUtil.h"
#include "core/NoteRepository.h"
#include "core/NoteText.h"
#include "core/Platform.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <sqlite3.h>

#include <cstdio>

namespace {

const char kListStatement[] = "SELECT * FROM notes WHERE deleted_at IS NULL ORDER BY updated_at DESC";
// The rows getAllSummaries reads, in its order.
const char kSummaryStatement[] =
    "SELECT note_rowid, id, notebook_id, updated_at, version, sync_status, is_shared, title, preview "
    "FROM ombr_text.ombr_note_shown WHERE deleted_at IS NULL ORDER BY updated_at DESC, note_rowid";

// The bytes of each row.
std::vector<int> statementAlone(Database& database, const char* sql = kListStatement)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database.handle(), sql, -1, &statement, nullptr);
    return BenchSupport::stepRows(statement);
}

// The statement read through Qt's driver, each column by name, as notes were read
// before any of this was made fast.
QList<Note> readThroughQt(Database& database)
{
    QList<Note> notes;
    QSqlQuery query(database.db());
    query.setForwardOnly(true);
    if (!query.exec(QString::fromLatin1(kListStatement)))
        return notes;
    while (query.next()) {
        Note note;
        note.id = query.value(QStringLiteral("id")).toString();
        note.notebookId = query.value(QStringLiteral("notebook_id")).toString();
        note.body = query.value(QStringLiteral("body")).toString();
        note.createdAt = DateUtil::fromIso(query.value(QStringLiteral("created_at")).toString());
        note.updatedAt = DateUtil::fromIso(query.value(QStringLiteral("updated_at")).toString());
        note.modifiedAt = DateUtil::fromIso(query.value(QStringLiteral("modified_at")).toString());
        note.version = query.value(QStringLiteral("version")).toInt();
        note.opVersion = query.value(QStringLiteral("op_version")).toInt();
        note.syncStatus = syncStatusFromString(query.value(QStringLiteral("sync_status")).toString());
        note.isSample = query.value(QStringLiteral("is_sample")).toLongLong() != 0;
        note.ownerId = query.value(QStringLiteral("owner_id")).toString();
        note.isShared = query.value(QStringLiteral("is_shared")).toLongLong() != 0;
        note.permission = query.value(QStringLiteral("permission")).toString();
        notes.append(note);
    }
    return notes;
}

bool sameNote(const Note& a, const Note& b)
{
    return a.id == b.id && a.notebookId == b.notebookId && a.body == b.body && a.createdAt == b.createdAt &&
           a.updatedAt == b.updatedAt && a.modifiedAt == b.modifiedAt && a.deletedAt == b.deletedAt &&
           a.version == b.version && a.opVersion == b.opVersion && a.syncStatus == b.syncStatus &&
           a.isSample == b.isSample && a.ownerId == b.ownerId && a.isShared == b.isShared &&
           a.permission == b.permission;
}

QString checkAnswers(NoteRepository& notes, Database& database)
{
    const QList<Note> expected = readThroughQt(database);
    const QList<Note> all = notes.getAll();
    const QList<NoteSummary> summaries = notes.getAllSummaries();
    if (all.size() != expected.size() || summaries.size() != expected.size())
        return QStringLiteral("DIFFERENT: %1 notes, %2 summaries, %3 expected")
            .arg(all.size())
            .arg(summaries.size())
            .arg(expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const Note& want = expected.at(i);
        const QString text = NoteText::extract(want.body).text;
        const QString title = NoteText::titleOf(text);
        const QString preview = NoteText::previewOf(text);
        const NoteSummary& summary = summaries.at(i);
        if (!sameNote(all.at(i), want))
            return QStringLiteral("DIFFERENT note at row %1").arg(i);
        if (all.at(i).title() != title || all.at(i).preview() != preview)
            return QStringLiteral("DIFFERENT title or preview at row %1").arg(i);
        if (summary.id != want.id || summary.notebookId != want.notebookId ||
            summary.updatedAt != want.updatedAt || summary.version != want.version ||
            summary.syncStatus != want.syncStatus || summary.isShared != want.isShared ||
            summary.title != title || summary.preview != preview)
            return QStringLiteral("DIFFERENT summary at row %1").arg(i);
    }
    return QStringLiteral("same notes, order, titles and previews as Qt's driver and a fresh reading");
}

bool runAt(int noteCount)
{
    const QString folder = BenchSupport::dataFolder(noteCount);
    if (folder.isEmpty())
        return false;
    qputenv("NOTES_DATA_DIR", folder.toUtf8());
    Database database;
    if (!database.open(Platform::databasePath()) || !database.runMigrations())
        return false;
    NoteRepository notes(&database);
    const int runs = noteCount >= 100000 ? 5 : 11;

    // The first reading in a process works every title and preview out; later ones
    // find them by note and body.
    QElapsedTimer first;
    first.start();
    long characters = 0;
    {
        const QList<Note> all = notes.getAll();
        for (const Note& note : all)
            characters += note.title().size() + note.preview().size();
    }
    const double firstMs = first.nsecsElapsed() / 1e6;

    // The three take turns, so that a busy moment of the machine falls on all alike.
    std::vector<double> total, read, summaries, statement, summaryRows;
    long listed = 0;
    for (int i = 0; i < runs; ++i) {
        {
            QElapsedTimer timer;
            timer.start();
            const QList<Note> all = notes.getAll();
            read.push_back(timer.nsecsElapsed() / 1e6);
            for (const Note& note : all)
                characters += note.title().size() + note.preview().size();
            total.push_back(timer.nsecsElapsed() / 1e6);
        }
        summaries.push_back(BenchSupport::timedMs([&] { return notes.getAllSummaries(); }, &listed));
        statement.push_back(BenchSupport::timedMs([&] { return statementAlone(database); }));
        summaryRows.push_back(
            BenchSupport::timedMs([&] { return statementAlone(database, kSummaryStatement); }));
    }
    const double summaryRowsMs = BenchSupport::median(summaryRows);
    const double totalMs = BenchSupport::median(total);
    const double readMs = BenchSupport::median(read);
    const double summariesMs = BenchSupport::median(summaries);
    const double statementMs = BenchSupport::median(statement);

    std::printf("\n%d notes, %ld live; medians of %d runs; load %s\n", noteCount, listed, runs,
                qPrintable(BenchSupport::machineLoad()));
    std::printf("the note list's read: getAllSummaries()   %8.2f ms; the same rows raw (C API) %8.2f ms; "
                "ratio %.2f\n",
                summariesMs, summaryRowsMs, summariesMs / summaryRowsMs);
    std::printf("getAll() + title() + preview()            %8.2f ms; whole rows raw (C API)   %8.2f ms; "
                "ratio %.2f (getAll %.2f; first in the process %.2f)\n",
                totalMs, statementMs, totalMs / statementMs, readMs, firstMs);
    const QString check = checkAnswers(notes, database);
    std::printf("check: %s\n", qPrintable(check));
    return !check.startsWith(QLatin1String("DIFFERENT"));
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
    bool right = true;
    for (int count : counts)
        right = runAt(count) && right;
    return right ? 0 : 1;
}
