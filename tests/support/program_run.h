// The tavri-sim program run as a user runs it, for tests of its exit status and streams.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "scratch_dir.h"

namespace test {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs program with args in the folder dir, stdin from the text given (else /dev/null),
// stdout into a file ("out.txt" unless named: "/dev/full", or "&N" for descriptor N) and
// stderr into err.txt there.
inline Outcome run_program(const std::string& program, const std::filesystem::path& dir,
                           const std::vector<std::string>& args,
                           const std::optional<std::string>& stdin_text = std::nullopt,
                           const std::string& stdout_to = "out.txt") {
    std::string cmd = "cd " + shell_quoted(dir.string()) + " && " + shell_quoted(program);
    for (const auto& a : args) {
        cmd += ' ';  // appended apart: GCC 12 at -O3 warns of " " + a string
        cmd += shell_quoted(a);
    }
    if (stdin_text) std::ofstream(dir / "in.txt", std::ios::binary) << *stdin_text;
    cmd += " >" + (stdout_to[0] == '&' ? stdout_to : shell_quoted(stdout_to)) + " 2>err.txt <" +
           (stdin_text ? "in.txt" : "/dev/null");
    std::filesystem::remove(dir / "out.txt");
    const int raw = std::system(cmd.c_str());
    Outcome o;
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = read_file(dir / "out.txt");
    o.err = read_file(dir / "err.txt");
    return o;
}

// A run of program started and not waited for: in the folder dir, stdin from /dev/null,
// stdout and stderr into out_file and err_file there, and path_first put before PATH when
// given (a stand-in for a program it starts).
class StartedProgram {
public:
    StartedProgram(const std::string& program, const std::filesystem::path& dir, const std::vector<std::string>& args,
                   const std::string& out_file = "out.txt", const std::string& err_file = "err.txt",
                   const std::string& path_first = "") {
        std::vector<std::string> argv_text{program};
        argv_text.insert(argv_text.end(), args.begin(), args.end());
        const std::string path = path_first.empty() ? std::string(std::getenv("PATH") ? std::getenv("PATH") : "")
                                                    : path_first + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "");
        pid_ = ::fork();
        if (pid_ != 0) return;
        std::vector<char*> argv;
        for (auto& a : argv_text) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::chdir(dir.c_str()) != 0) ::_exit(126);
        ::setenv("PATH", path.c_str(), 1);
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ~StartedProgram() {
        if (!waited_) {
            ::kill(pid_, SIGKILL);
            wait();
        }
    }
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    void signal(int sig) const { ::kill(pid_, sig); }
    bool running() const {
        siginfo_t info{};
        return !waited_ && ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == 0;
    }
    // The exit status, or -1 when a signal ended it.
    int wait() {
        if (!waited_) {
            int raw = 0;
            while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
            }
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            waited_ = true;
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    bool waited_ = false;
    int status_ = -1;
};

}  // namespace test
