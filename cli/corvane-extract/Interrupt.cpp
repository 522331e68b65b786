#include "Interrupt.h"

#include "export/WavWriter.h"

#include <csignal>

namespace corvane::cli {

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnInterrupt(int signal)
{
    interrupted = signal;
    RemoveUnfinishedWavFiles();
}

} // namespace

void InstallInterruptHandlers()
{
    struct sigaction action { };
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on; the default comes back for a second signal.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int InterruptSignal()
{
    return interrupted;
}

} // namespace corvane::cli
