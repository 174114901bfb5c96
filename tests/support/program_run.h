// The tavri-sim program run as a user runs it, for tests of its exit status and streams.
#pragma once

#include <sys/wait.h>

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

}  // namespace test
