#include "record/record_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/error.h"
#include "files/output_file.h"
#include "record/mission.h"
#include "runner/script.h"

namespace runner {

namespace {

constexpr const char* holding_note =
    "A flight is being recorded into this folder. This file is removed once its summary is written;\n"
    "found later, it means that the flight did not end.\n";

std::string error_text(int error) { return std::strerror(error); }

// Makes INCOMPLETE in dir exclusively; false when it is there already.
bool hold(const std::filesystem::path& dir) {
    const auto note = dir / incomplete_file;
    const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw InputError(dir.string() + ": cannot take the folder for the record: " + error_text(errno));
    }
    const std::string text = holding_note;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(note.c_str());
        throw InputError(note.string() + ": cannot write the record's note: " + error_text(error));
    }
    return true;
}

bool holds_record(const std::filesystem::path& dir) {
    std::error_code ec;
    return std::filesystem::exists(dir / summary_file, ec) || std::filesystem::exists(dir / incomplete_file, ec);
}

}  // namespace

RecordFolder::RecordFolder(std::filesystem::path path, std::filesystem::path made)
    : path_(std::move(path)), made_(std::move(made)) {}

RecordFolder::RecordFolder(RecordFolder&& other) noexcept
    : path_(std::move(other.path_)), made_(std::move(other.made_)), settled_(other.settled_) {
    other.settled_ = true;
}

RecordFolder RecordFolder::next_free(const std::filesystem::path& parent) {
    for (int n = 1;; ++n) {
        const auto dir = parent / (n == 1 ? std::string("tavri-flight") : "tavri-flight-" + std::to_string(n));
        if (::mkdir(dir.c_str(), 0777) != 0) {
            if (errno == EEXIST) continue;
            throw InputError(dir.string() + ": cannot make the record folder: " + error_text(errno));
        }
        // Made here, so no other flight of this kind took it; one given it by --out may have.
        if (hold(dir)) return RecordFolder(dir, dir);
    }
}

RecordFolder RecordFolder::take(const std::filesystem::path& dir, bool replace) {
    std::error_code ec;
    if (replace && std::filesystem::is_directory(dir, ec) && !std::filesystem::is_empty(dir, ec)) {
        if (!holds_record(dir))
            throw InputError(dir.string() + ": holds files that are no flight record; --force replaces only a record");
        // Moved aside in one step, so that the name is free for the new record at once.
        // Appended piece by piece: GCC 12 at -O3 misreads a literal put before a string as an overlapping copy.
        std::string hidden = ".";
        hidden += dir.filename().string();
        hidden += ".replaced-";
        hidden += std::to_string(::getpid());
        const auto aside = dir.parent_path() / hidden;
        if (::rename(dir.c_str(), aside.c_str()) != 0)
            throw InputError(dir.string() + ": cannot replace the record: " + error_text(errno));
        RecordFolder folder = take(dir, false);
        std::filesystem::remove_all(aside, ec);
        return folder;
    }
    // The outermost folder that does not exist yet: given back with the rest on failure.
    std::filesystem::path made;
    for (auto p = std::filesystem::absolute(dir, ec).lexically_normal(); !p.empty() && p != p.parent_path();
         p = p.parent_path()) {
        if (std::filesystem::exists(std::filesystem::symlink_status(p, ec))) break;
        made = p;
    }
    if (!made.empty()) {
        std::filesystem::create_directories(dir.parent_path().empty() ? "." : dir.parent_path(), ec);
        if (ec) throw InputError(dir.string() + ": cannot make the record folder: " + ec.message());
        if (::mkdir(dir.c_str(), 0777) != 0) {
            if (errno != EEXIST) throw InputError(dir.string() + ": cannot make the record folder: " + error_text(errno));
            if (made == std::filesystem::absolute(dir, ec).lexically_normal()) made.clear();  // another made it
        }
    }
    if (!std::filesystem::is_directory(dir, ec)) throw InputError(dir.string() + ": is not a folder for the record");
    if (!hold(dir))
        throw InputError(dir.string() + ": holds an incomplete record (a flight stopped part way, or one flying now); "
                                        "--force replaces it, or give another --out");
    RecordFolder folder(dir, made);
    // Made by another flight a moment ago, or there before: it must hold nothing but the note.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        if (e.path().filename() == incomplete_file) continue;
        folder.made_.clear();  // not this flight's to remove
        const bool record = std::filesystem::exists(dir / summary_file, ec);
        std::filesystem::remove(dir / incomplete_file, ec);
        folder.settled_ = true;
        throw InputError(dir.string() + (record ? ": holds a flight record; --force replaces it, or give another --out"
                                                : ": holds other files; a record goes into a new or empty folder"));
    }
    return folder;
}

RecordFolder::~RecordFolder() {
    if (settled_) return;
    std::error_code ec;
    if (!made_.empty()) {
        std::filesystem::remove_all(made_, ec);
        return;
    }
    // An empty folder before: what is in it now is this flight's.
    std::vector<std::filesystem::path> entries;
    for (const auto& e : std::filesystem::directory_iterator(path_, ec)) entries.push_back(e.path());
    for (const auto& e : entries) std::filesystem::remove_all(e, ec);
}

void RecordFolder::finish() {
    settled_ = true;
    if (::unlink((path_ / incomplete_file).c_str()) != 0 && errno != ENOENT)
        throw InputError((path_ / incomplete_file).string() + ": cannot remove the note of a flight in progress: " +
                         error_text(errno));
}

void RecordFolder::keep_incomplete(const std::string& why) {
    settled_ = true;
    try {
        host::write_whole_file(path_ / incomplete_file,
                               "This flight record is incomplete: " + why +
                                   "\nEvery file in it is whole; what the flight did not reach is missing.\n",
                               "record's note");
    } catch (const host::HostError&) {
        // The holding note stays: it says as much, less precisely.
    }
}

}  // namespace runner
