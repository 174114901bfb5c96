/*
 * Turns SIGINT and SIGTERM into a stored signal number that the run polls: catch_stop_signals
 * installs the handler once, then stop_signal and throw_if_stopped read the flag wherever stopping
 * is clean.
 */
#include "runner/stop.h"

#include <csignal>

namespace runner {

namespace {

volatile std::sig_atomic_t stop_requested = 0;

extern "C" void on_stop_signal(int signal) { stop_requested = signal; }

}  // namespace

Stopped::Stopped(int signal) : std::runtime_error(std::string("stopped by ") + signal_name(signal)), signal_(signal) {}

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume: the flag is looked at where the run can stop cleanly.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int stop_signal() { return stop_requested; }

void throw_if_stopped() {
    // Reading the flag once into s makes the thrown signal the one that was tested.
    if (const int s = stop_requested; s != 0) throw Stopped(s);
}

const char* signal_name(int signal) { return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal"; }

// SIGINT, signal 2, gives 130.
int stopped_status(int signal) { return 128 + signal; }

}  // namespace runner
