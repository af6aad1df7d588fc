#pragma once

#include <QElapsedTimer>
#include <QString>

#include <vector>

struct sqlite3_stmt;

// What the benchmarks share: generated data folders kept between runs, and medians.
namespace BenchSupport {

// A data folder with `notes` generated notes (NoteGenerator's defaults otherwise),
// the welcome notes seen and the what's-new view shown, as after a first start. It
// is made once under the system's temporary folder and reused by later runs, since
// 100,000 notes take a while to write; read it, never write to it (see copyFolder).
QString dataFolder(int notes);
// A copy of a data folder to write to, in `to`.
bool copyFolder(const QString& from, const QString& to);

double median(std::vector<double> values);

// The median of `runs` timed calls of `work` after one untimed call. Each answer is
// kept until the clock has stopped: what is timed is the call, not the caller letting
// go of what it asked for. `size` gets the last answer's size.
template <typename Work> double medianMs(int runs, Work work, long* size = nullptr)
{
    std::vector<double> times;
    {
        const auto warm = work();
        Q_UNUSED(warm)
    }
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const auto answer = work();
        times.push_back(timer.nsecsElapsed() / 1e6);
        if (size)
            *size = long(answer.size());
    }
    return median(times);
}

// One timed call of `work`, its answer kept until the clock has stopped; for runs
// that take turns, so that a busy moment of the machine falls on all of them alike.
template <typename Work> double timedMs(Work work, long* size = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    const auto answer = work();
    const double ms = timer.nsecsElapsed() / 1e6;
    if (size)
        *size = long(answer.size());
    return ms;
}

// Steps `statement` to its end reading every column's bytes, as a raw reference read
// does, then finalizes it; the bytes of each row.
std::vector<int> stepRows(sqlite3_stmt* statement);

// Points the account, sync and update services at a closed local port, so that the
// program under measure reaches no service at all.
void keepServicesLocal();

// The machine's load averages over 1, 5 and 15 minutes, as uptime gives them: the
// figures of a shared machine mean little without them.
QString machineLoad();

// The process's peak resident memory so far (VmHWM), in MiB.
double peakMemoryMiB();

} // namespace BenchSupport
