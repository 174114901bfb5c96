// A run stopped by SIGINT or SIGTERM. The signal handler only sets a flag (the one thing
// a handler may safely do); the flight loop checks it at every frame and the picture
// drawing while it waits for gnuplot, and throw Stopped. The stack then unwinds as for
// any error, so every output not yet complete removes its temporary file on the way.
#pragma once

#include <stdexcept>
#include <string>

namespace runner {

class Stopped : public std::runtime_error {
public:
    explicit Stopped(int signal);
    int signal() const { return signal_; }
    // Where the run stood ("at t = 12 s of 60 s"), filled in by whoever knows.
    std::string during;

private:
    int signal_;
};

// Installs the handler for SIGINT and SIGTERM; a later signal of either sets the flag.
void catch_stop_signals();
// The signal that asked the run to stop, or 0.
int stop_signal();
// Throws Stopped when a stop signal has come.
void throw_if_stopped();
// "SIGINT" or "SIGTERM".
const char* signal_name(int signal);
// The exit status of a run stopped by the signal: 128 + its number, as a shell reports it.
int stopped_status(int signal);

}  // namespace runner
