/*
 * Moves a termination signal out of the asynchronous handler and into the event loop. The handler
 * writes one byte into a non-blocking socket pair; a notifier on the other end wakes readSignal,
 * which emits the Qt signal. The pair and the saved handlers are process-wide, so one object at a
 * time owns them. The constructor installs the handlers last, and the destructor undoes its steps
 * in reverse.
 */
#include "app/TerminationSignals.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Written only by the signal handler's write end, read only by the GUI thread.
int gSignalPipe[2] = {-1, -1};
// Slot i keeps what kSignals[i] had before, so both arrays and the loops over them must stay the
// same length.
struct sigaction gPrevious[3];

void onSignal(int signalNumber)
{
    // write may change errno under the code that the signal interrupted.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe means a request is already waiting: dropping this one loses nothing.
    [[maybe_unused]] const ssize_t written = ::write(gSignalPipe[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent)
{
    if (gSignalPipe[0] >= 0) {
        qWarning() << "TerminationSignals: the handlers are installed already";
        return;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalPipe) != 0) {
        qWarning() << "TerminationSignals: no socket pair:" << strerror(errno);
        gSignalPipe[0] = gSignalPipe[1] = -1;
        return;
    }
    ::fcntl(gSignalPipe[0], F_SETFL, ::fcntl(gSignalPipe[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(gSignalPipe[1], F_SETFL, ::fcntl(gSignalPipe[1], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(gSignalPipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignal);

    struct sigaction action = {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &action, &gPrevious[i]);
    m_installed = true;
}

TerminationSignals::~TerminationSignals()
{
    // An object that gave up in its constructor must not touch the handlers and descriptors of the
    // one that owns them.
    if (!m_installed)
        return;
    // The old handlers return before the descriptors close, or a late signal could write into a
    // closed or reused one.
    for (int i = 0; i < 3; ++i)
        ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    delete m_notifier;
    ::close(gSignalPipe[0]);
    ::close(gSignalPipe[1]);
    gSignalPipe[0] = gSignalPipe[1] = -1;
}

void TerminationSignals::readSignal()
{
    unsigned char byte = 0;
    int last = 0;
    // Drains all that has piled up: SIGINT then SIGTERM leave the bytes 2 and 15, and one emission
    // follows, with 15.
    while (::read(gSignalPipe[1], &byte, 1) == 1)
        last = byte;
    if (last != 0)
        emit terminationRequested(last);
}
