// Times a start of the program to the painted main window, and its peak memory by
// then, on generated data folders of 10,000 and 100,000 notes, each beside a start on
// an empty data folder measured in the same run (the reference) and the ratio.
//
// Each start is a process of its own: this program runs itself with OMBR_BENCH_CHILD
// set, and the child makes the program's Application and runs it as the program's
// main does; when the main window's first paint is done it reports its peak memory
// (VmHWM) and ends at once. The time is the parent's, from starting the child to
// that report. The data folder stays in the system's file cache between starts (a
// start right after booting reads it from the disk as well). One more start after
// the plain-text cache was removed shows what the first start of this version costs.
// The starts run offscreen and, when Xvfb is installed, once more on an X server of
// Xvfb's, where the window is really shown and painted.
//
// Run by hand: build/bench/bench_startup [note counts...]

#include "common/BenchSupport.h"

#include "app/Application.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

// In the child: the first paint of a widget of the main window ends the run once the
// paint is over (the rest of that paint pass runs before the posted call).
class FirstPaint : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window()->inherits("MainWindow")) {
                m_seen = true;
                QTimer::singleShot(0, this, [] {
                    std::printf("painted %.1f\n", BenchSupport::peakMemoryMiB());
                    std::fflush(stdout);
                    _exit(0);
                });
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool m_seen = false;
};

int runChild(int argc, char** argv)
{
    Application app(argc, argv);
    FirstPaint watcher;
    app.installEventFilter(&watcher);
    return app.run();
}

struct Start {
    double seconds = -1;
    double peakMiB = 0;
};

Start startOnce(const QString& program, const QString& dataFolder, const QString& scratch,
                const QString& display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMBR_BENCH_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("NOTES_DATA_DIR"), dataFolder);
    // Settings, the single-instance socket and the services stay in the bench's own
    // places, apart from the user's program.
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), scratch + QStringLiteral("/cache"));
    environment.insert(QStringLiteral("TMPDIR"), scratch);
    environment.insert(QStringLiteral("AUTH_BASE_URL"), QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("ACCOUNT_API_URL"), QStringLiteral("http://127.0.0.1:9/account/v1"));
    environment.insert(QStringLiteral("SYNC_API_URL"), QStringLiteral("http://127.0.0.1:9/notes/v1"));
    if (display.isEmpty()) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("DISPLAY"), display);
    }

    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer timer;
    timer.start();
    child.start(program, {});
    Start start;
    QByteArray output;
    while (child.waitForReadyRead(60000)) {
        output += child.readAllStandardOutput();
        const int at = output.indexOf("painted ");
        if (at >= 0 && output.indexOf('\n', at) > at) {
            start.seconds = timer.nsecsElapsed() / 1e9;
            start.peakMiB = output.mid(at + 8, output.indexOf('\n', at) - at - 8).toDouble();
            break;
        }
    }
    child.waitForFinished(10000);
    return start;
}

struct Figures {
    double seconds = -1;
    double peakMiB = 0;
    Start first;
};

bool runAt(const QString& program, int noteCount, const QString& display, Figures* figures)
{
    const QString generated = BenchSupport::dataFolder(noteCount);
    QTemporaryDir scratch;
    const QString folder = scratch.filePath(QStringLiteral("data"));
    if (generated.isEmpty() || !scratch.isValid() || !BenchSupport::copyFolder(generated, folder))
        return false;
    QDir().mkpath(scratch.filePath(QStringLiteral("config")));

    const int runs = noteCount >= 100000 ? 3 : 5;
    std::vector<double> seconds, peaks;
    startOnce(program, folder, scratch.path(), display); // fills the file cache; checks the text cache
    for (int i = 0; i < runs; ++i) {
        const Start start = startOnce(program, folder, scratch.path(), display);
        if (start.seconds < 0)
            return false;
        seconds.push_back(start.seconds);
        peaks.push_back(start.peakMiB);
    }
    // The first start of this version on a folder: the text cache is built.
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.textcache.db*")}, QDir::Files))
        QFile::remove(QDir(folder).filePath(name));
    figures->first = startOnce(program, folder, scratch.path(), display);
    figures->seconds = BenchSupport::median(seconds);
    figures->peakMiB = BenchSupport::median(peaks);
    return true;
}

bool runAll(const QString& program, const QList<int>& counts, const QString& display)
{
    std::printf("%s; load %s\n", display.isEmpty() ? "offscreen" : qPrintable("Xvfb on " + display),
                qPrintable(BenchSupport::machineLoad()));
    Figures empty;
    if (!runAt(program, 0, display, &empty)) {
        std::fprintf(stderr, "could not start with an empty data folder\n");
        return false;
    }
    for (int count : counts) {
        Figures figures;
        if (!runAt(program, count, display, &figures)) {
            std::fprintf(stderr, "could not start with %d notes\n", count);
            return false;
        }
        std::printf("%7d notes   start %6.3f s, empty folder %6.3f s, ratio %5.2f   peak %6.1f MiB (empty "
                    "%5.1f)   first start with the cache built: %.3f s, %.1f MiB\n",
                    count, figures.seconds, empty.seconds, figures.seconds / empty.seconds, figures.peakMiB,
                    empty.peakMiB, figures.first.seconds, figures.first.peakMiB);
        std::fflush(stdout);
    }
    return true;
}

// An X server of Xvfb's on a display it picks itself; empty when there is none.
QString startXvfb(QProcess* server)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (xvfb.isEmpty())
        return QString();
    server->start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("1440x900x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
    QByteArray number;
    while (!number.contains('\n') && server->waitForReadyRead(10000))
        number += server->readAllStandardOutput();
    number = number.trimmed();
    return number.isEmpty() ? QString() : QStringLiteral(":") + QString::fromLatin1(number);
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet("OMBR_BENCH_CHILD"))
        return runChild(argc, argv);

    QCoreApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty())
        counts = {10000, 100000};
    std::printf("Start to the painted main window (medians of separate processes) and peak memory (VmHWM), "
                "beside a start on an empty data folder\n");
    const QString program = QCoreApplication::applicationFilePath();
    if (!runAll(program, counts, QString()))
        return 1;
    QProcess server;
    const QString display = startXvfb(&server);
    if (display.isEmpty()) {
        std::printf("(no Xvfb: no figures on an X server)\n");
        return 0;
    }
    const bool ran = runAll(program, counts, display);
    server.terminate();
    server.waitForFinished(5000);
    return ran ? 0 : 1;
}
