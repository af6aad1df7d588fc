// Times quitting right after a large import: the main window shown over the imported
// notes is closed and the hub with its store is destroyed, as the program's own quit
// does. The same quit after importing 8 notes is the reference, measured in the same
// run; the ratio says how much of the quit grows with the store. Target: 10,000 notes
// quit within a few times the reference.
// Run by hand: build/bench/bench_quit [note count]

#include "common/BenchSupport.h"

#include "hub/AppState.h"
#include "io/JoplinImportService.h"
#include "shell/MainWindow.h"
#include "shell/NoteWindow.h"
#include "support/TarWriter.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

namespace {

QString joplinId(int n)
{
    return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'));
}

QByteArray archive(int noteCount)
{
    QByteArray bytes = TarWriter::member(
        (joplinId(0) + QStringLiteral(".md")).toUtf8(),
        TarWriter::joplinItem(QStringLiteral("Folder"), {{"id", joplinId(0)},
                                                         {"created_time", "2023-01-01T09:00:00.000Z"},
                                                         {"updated_time", "2023-01-01T09:00:00.000Z"},
                                                         {"parent_id", ""},
                                                         {"type_", "2"}}));
    for (int i = 1; i <= noteCount; ++i) {
        // About 1 KB of text, as the notes people keep.
        QString body = QStringLiteral("Note %1\n\n## Plan\n\n").arg(i);
        for (int p = 0; p < 8; ++p)
            body += QStringLiteral("Paragraph %1 of note %2 with **bold** and *italic* words about the "
                                   "meeting, the budget, the garden and the trip.\n\n")
                        .arg(p)
                        .arg(i);
        body += QStringLiteral("- one\n- two\n- [ ] three\n");
        bytes += TarWriter::member((joplinId(i) + QStringLiteral(".md")).toUtf8(),
                                   TarWriter::joplinItem(body, {{"id", joplinId(i)},
                                                                {"parent_id", joplinId(0)},
                                                                {"created_time", "2023-01-01T09:00:00.000Z"},
                                                                {"updated_time", "2023-01-02T09:00:00.000Z"},
                                                                {"is_todo", "0"},
                                                                {"markup_language", "1"},
                                                                {"type_", "1"}}));
    }
    return bytes + TarWriter::end();
}

struct QuitTimes {
    double windowMs = 0;
    double storeMs = 0;
    double logMiB = 0;
};

// Imports `noteCount` notes into a fresh data folder with the main window open, then
// quits: the window closes and goes, then the hub and its store.
bool importThenQuit(int noteCount, QuitTimes* times)
{
    QTemporaryDir dir;
    qputenv("NOTES_DATA_DIR", dir.filePath(QStringLiteral("data")).toUtf8());
    auto* state = new AppState;
    if (!state->initialize())
        return false;
    NoteWindow::installFactory(state);
    auto* window = new MainWindow(state, nullptr);
    window->show();
    // The to-do and trash windows are open too: they follow the store as it fills.
    window->showTodosWindow();
    window->showTrashWindow();
    const QString path = dir.filePath(QStringLiteral("export.jex"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(archive(noteCount)) < 0)
            return false;
    }
    const ImportResult result = JoplinImportService::import(path, state, [](int, int, const QString&) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    QCoreApplication::processEvents();
    if (result.imported != noteCount)
        return false;

    qint64 logBytes = 0;
    for (const QFileInfo& file : QDir(dir.filePath(QStringLiteral("data"))).entryInfoList(QDir::Files))
        if (file.fileName().endsWith(QLatin1String("-wal")))
            logBytes += file.size();
    times->logMiB = logBytes / 1048576.0;

    QElapsedTimer timer;
    timer.start();
    // The File menu's Quit, then what the application object does as it goes.
    window->onQuit();
    window->saveCurrentNote();
    state->closeAllNoteWindows();
    delete window;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    times->windowMs = timer.nsecsElapsed() / 1e6;
    timer.restart();
    delete state;
    times->storeMs = timer.nsecsElapsed() / 1e6;
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchSupport::keepServicesLocal();
    const int noteCount = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;

    QuitTimes reference;
    QuitTimes large;
    if (!importThenQuit(8, &reference) || !importThenQuit(noteCount, &large)) {
        std::printf("the import failed\n");
        return 1;
    }
    const double referenceMs = reference.windowMs + reference.storeMs;
    const double largeMs = large.windowMs + large.storeMs;
    std::printf("quit after importing 8 notes:  %.1f ms (window %.1f, store %.1f)\n", referenceMs,
                reference.windowMs, reference.storeMs);
    std::printf(
        "quit after importing %d notes: %.1f ms (window %.1f, store %.1f; %.1f MiB in the write-ahead "
        "logs at quit)\n",
        noteCount, largeMs, large.windowMs, large.storeMs, large.logMiB);
    std::printf("ratio %.1f\n", largeMs / std::max(0.1, referenceMs));
    return 0;
}
