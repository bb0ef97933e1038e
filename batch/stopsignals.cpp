/*
 * Turns SIGINT and SIGTERM into a Qt signal through a pipe. The handler writes one byte per signal
 * into the write end. A socket notifier on the read end calls readPipe on the owning thread's
 * event loop, which drains the pipe, sets the stop flag once and emits stopRequested. stopped()
 * drains the pipe too. The pipe ends sit at file scope because the handler has no object to reach.
 */
#include "batch/stopsignals.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int pipeEnds[2] = { -1, -1 };

extern "C" void onStopSignal(int number)
{
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
}
}

StopSignals::StopSignals(QObject* parent)
    : QObject(parent)
{
    // If pipe2 fails, neither the notifier nor the handlers are installed, so both signals keep
    // their default effect.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StopSignals::readPipe);
    struct sigaction action { };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    // The handler acts once: the next signal has its default effect and ends the process.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

StopSignals::~StopSignals()
{
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    m_notifier.reset();
    for (int& end : pipeEnds) {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

bool StopSignals::stopped()
{
    readPipe();
    return m_stopped;
}

void StopSignals::readPipe()
{
    unsigned char bytes[16];
    bool signalled = false;
    // Because the read end is non-blocking, read fails once the pipe is empty and ends the loop
    // instead of waiting. One pass takes up to 16 queued signals at a time.
    while (pipeEnds[0] >= 0 && ::read(pipeEnds[0], bytes, sizeof bytes) > 0)
        signalled = true;
    if (!signalled || m_stopped)
        return;
    m_stopped = true;
    // Whichever of the two comes next ends the process.
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    emit stopRequested();
}
