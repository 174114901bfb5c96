#include "record/plot.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>

#include "files/error.h"
#include "files/output_file.h"
#include "files/text.h"
#include "runner/script.h"
#include "runner/stop.h"

namespace runner {

namespace {

// How often the wait for gnuplot looks whether a stop signal has come.
constexpr long stop_poll_interval = 10'000'000;  // ns

// The most of gnuplot's own messages a failure quotes (bytes, from their end).
constexpr std::size_t gnuplot_message_bytes = 2000;

// What gnuplot wrote on its standard error, kept in a file in memory: its warnings (an empty
// range it widened itself) are no news to the user, and the end of it says why it failed.
class GnuplotMessages {
public:
    GnuplotMessages() : fd_(::memfd_create("gnuplot-messages", MFD_CLOEXEC)) {}
    ~GnuplotMessages() {
        if (fd_ >= 0) ::close(fd_);
    }
    GnuplotMessages(const GnuplotMessages&) = delete;
    GnuplotMessages& operator=(const GnuplotMessages&) = delete;
    int fd() const { return fd_; }
    // The last lines, up to gnuplot_message_bytes, on one line: each run of blanks one space.
    std::string tail() const {
        if (fd_ < 0) return {};
        const off_t size = ::lseek(fd_, 0, SEEK_END);
        if (size <= 0) return {};
        const auto n = std::min<std::size_t>(static_cast<std::size_t>(size), gnuplot_message_bytes);
        std::string text(n, '\0');
        const ssize_t got = ::pread(fd_, text.data(), n, size - static_cast<off_t>(n));
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        std::string out;
        for (const char c : text) {
            if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
                if (!out.empty() && out.back() != ' ') out += ' ';
            } else if (static_cast<unsigned char>(c) > 0x20) {
                out += c;
            }
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }

private:
    int fd_;
};

// Runs gnuplot with the line on its standard input and its standard error into messages, and
// waits for it; returns its wait status, or -1 with errno when it could not be started. A stop
// signal while it draws ends it and throws Stopped, so that its unfinished pictures are removed
// as the stack unwinds.
int run_gnuplot_process(const std::string& input, const GnuplotMessages& messages) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    if (messages.fd() >= 0) posix_spawn_file_actions_adddup2(&actions, messages.fd(), STDERR_FILENO);
    char* argv[] = {const_cast<char*>("gnuplot"), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "gnuplot", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (spawned != 0) {
        ::close(fds[1]);
        errno = spawned;
        return -1;
    }
    // The line is far below a pipe's buffer; a gnuplot that is gone already shows in its status.
    const bool written = ::write(fds[1], input.data(), input.size()) == static_cast<ssize_t>(input.size());
    ::close(fds[1]);
    int status = 0;
    for (;;) {
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) break;
        if (got < 0 && errno != EINTR) return -1;
        if (const int signal = stop_signal(); signal != 0) {
            ::kill(pid, SIGKILL);  // whatever it does with other signals: its pictures are thrown away
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            throw Stopped(signal);
        }
        const timespec pause{0, stop_poll_interval};
        ::nanosleep(&pause, nullptr);
    }
    if (!written && WIFEXITED(status) && WEXITSTATUS(status) == 0) return 1 << 8;  // it never read the script
    return status;
}

// Whether the file is a whole PNG picture: the signature at its start and the IEND chunk
// at its end. gnuplot's exit status does not tell when the disk filled up under it.
bool complete_png(const std::filesystem::path& path) {
    static constexpr unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr unsigned char iend[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    std::ifstream in(path, std::ios::binary);
    char head[8] = {}, tail[12] = {};
    if (!in.read(head, sizeof head) || std::memcmp(head, signature, sizeof head) != 0) return false;
    if (!in.seekg(-static_cast<std::streamoff>(sizeof tail), std::ios::end) || !in.read(tail, sizeof tail)) return false;
    return std::memcmp(tail, iend, sizeof tail) == 0;
}

}  // namespace

std::string gnuplot_string(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += '\'';
        if (c == '\n' || c == '\r') c = ' ';
        out += c;
    }
    return out + "'";
}

void run_gnuplot(const std::vector<std::filesystem::path>& pictures,
                 const std::function<std::string(const std::vector<std::filesystem::path>& write_to)>& script_for,
                 const std::string& what) {
    if (pictures.empty()) return;
    // Each picture is drawn into an output file of its own and put in place once whole.
    std::vector<std::unique_ptr<host::OutputFile>> files;
    std::vector<std::filesystem::path> write_to;
    try {
        for (const auto& p : pictures) {
            files.push_back(std::make_unique<host::OutputFile>(p, "plot"));
            write_to.push_back(files.back()->writing_path());
        }
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
    // gnuplot reads its standard input a byte at a time and a file in blocks: the script, with
    // its thousands of lines of data, goes into a file of its own that gnuplot loads.
    std::optional<host::OutputFile> script;
    try {
        script.emplace(pictures.front().parent_path() / "plots.gp", "plot script");
        script->write(script_for(write_to));
        script->stream().flush();
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
    if (!script->stream()) throw InputError(script->writing_path().string() + ": cannot write the plot script");
    const GnuplotMessages messages;
    const int status = run_gnuplot_process("load " + gnuplot_string(script->writing_path().string()) + "\n", messages);
    const int error = errno;
    script.reset();  // never put in place: it served its purpose
    throw_if_stopped();  // a Ctrl-C at the terminal reaches gnuplot too
    if (status == -1 && error == ENOENT) throw InputError("gnuplot is not installed (the plots need it)");
    if (status == -1) throw InputError(std::string("cannot start gnuplot: ") + std::strerror(error));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string message = what + ": gnuplot failed to draw the plots";
        if (const std::string said = messages.tail(); !said.empty()) {
            message += "; it said: ";
            message += said;
        }
        throw InputError(message);
    }
    // All are whole before any is put in place.
    for (std::size_t k = 0; k < files.size(); ++k)
        if (!files[k]->in_place() && !complete_png(files[k]->writing_path()))
            throw InputError(pictures[k].string() +
                             ": writing the plot failed: gnuplot left the picture incomplete (a full disk?)");
    try {
        for (auto& f : files) f->commit();
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
}

}  // namespace runner
