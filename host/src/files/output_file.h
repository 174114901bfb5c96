// Output files that appear only once complete: every file the host and the runner
// write (saved scenarios, telemetry, HUD pictures, plots, event logs) goes through
// OutputFile, so a full disk, a crash or a killed run never leaves a truncated file
// under the target's name, and an old file stays as it was until the new one is whole.
//
// What a target path may be:
//  - a regular file, or a name not taken yet: a new file with a name of its own in the
//    target's folder (created exclusively, never through a link) is written, flushed to
//    the disk and renamed over the target, and then the folder is flushed. An existing
//    file's permissions (and owner, where allowed) are kept; a new file gets 0666 less
//    the umask. Two writers of one target never share the temporary file.
//  - a symbolic link: followed; the file it leads to is replaced as above and the link
//    stays. A link that leads nowhere is refused. A link through /proc (/dev/stdout,
//    /dev/fd/N) names an open descriptor, not a file: it is written in place.
//  - a character device or a FIFO (/dev/null, a terminal, a named pipe): written in
//    place, appended to; the node itself is never replaced.
//  - a folder, a socket or a block device: refused.
#pragma once

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace host {

class OutputFile {
public:
    // Opens the temporary file (or the target in place); what names the output in
    // messages ("scenario", "telemetry file"). Throws HostError when it cannot.
    OutputFile(std::filesystem::path target, std::string what);
    // Removes the temporary file of an output that was not committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Buffered writing; a failure is remembered and reported by commit().
    std::ostream& stream();
    void write(std::string_view data) { stream().write(data.data(), static_cast<std::streamsize>(data.size())); }

    // The path being written: the temporary file, or the target itself when written in
    // place, for another program that writes the file itself.
    const std::filesystem::path& writing_path() const;
    bool in_place() const;

    // Flushes, syncs and puts the file in place; throws HostError naming the target when
    // anything written was lost or the rename fails (the temporary file is then removed).
    void commit();

private:
    struct State;
    std::unique_ptr<State> s_;
};

// Throws HostError unless a file can be written at path: its folder exists, and the path
// is not a folder, a socket, a block device or a link that leads nowhere. For checks made
// before a run starts.
void check_output_path(const std::filesystem::path& path, const std::string& what);

// Writes text to path as one OutputFile; throws HostError naming the path.
void write_whole_file(const std::filesystem::path& path, const std::string& text, const std::string& what);

}  // namespace host
