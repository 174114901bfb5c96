#include "files/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <streambuf>

#include "files/error.h"

namespace host {

namespace {

namespace fs = std::filesystem;

// Characters of the target's name kept in the temporary file's name, so that a long
// name plus the suffix stays within the file system's limit of 255.
constexpr std::size_t temp_name_length = 100;
// Names tried before giving up when other files already hold them.
constexpr int temp_name_tries = 1000;
constexpr std::size_t buffer_size = 64 * 1024;  // bytes
constexpr int link_depth = 40;                  // links followed at most, as the kernel does

fs::path folder_of(const fs::path& path) { return path.parent_path().empty() ? fs::path(".") : path.parent_path(); }

bool under_proc(const fs::path& p) {
    const std::string s = p.string();
    return s == "/proc" || s.rfind("/proc/", 0) == 0;
}

// Whether path reaches its file through /proc (/dev/stdout, /dev/fd/1, /proc/self/fd/1): such
// a name stands for a descriptor the process was given, which is written, not replaced.
bool names_descriptor(const fs::path& path, int depth = 0) {
    std::error_code ec;
    const fs::path parent = fs::canonical(folder_of(path), ec);
    if (ec || depth > link_depth) return false;
    if (under_proc(parent)) return true;
    const fs::path link = parent / path.filename();
    if (!fs::is_symlink(link, ec)) return false;
    const fs::path target = fs::read_symlink(link, ec);
    if (ec) return false;
    return names_descriptor(target.is_absolute() ? target : parent / target, depth + 1);
}

// Where an output goes: the file replaced, or the target written in place.
struct Route {
    bool in_place = false;
    fs::path file;              // the file to replace, or the target to write in place
    bool exists = false;        // a file to replace is there already
    struct stat old {};         // and its status
};

Route route(const fs::path& path, const std::string& what) {
    auto fail = [&](const std::string& why) {
        throw HostError(path.string() + ": cannot write the " + what + ": " + why);
    };
    if (path.empty()) fail("no file name");
    Route r;
    r.file = path;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) {
            r.in_place = true;
            return r;
        }
        if (S_ISDIR(st.st_mode)) fail("it is a folder");
        if (S_ISSOCK(st.st_mode)) fail("it is a socket");
        if (S_ISBLK(st.st_mode)) fail("it is a block device");
        if (!S_ISREG(st.st_mode)) fail("it is not a regular file");
        struct stat lst {};
        if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
            if (names_descriptor(path)) {
                r.in_place = true;
                return r;
            }
            std::error_code ec;
            r.file = fs::canonical(path, ec);
            if (ec) fail(ec.message());
        } else if (names_descriptor(path)) {
            r.in_place = true;
            return r;
        }
        r.exists = true;
        r.old = st;
        return r;
    }
    const int error = errno;
    struct stat lst {};
    if (error == ENOENT && ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode))
        fail("it is a symbolic link that leads nowhere");
    const fs::path folder = folder_of(path);
    std::error_code ec;
    if (error == ENOENT || error == ENOTDIR) {
        if (!fs::exists(folder, ec)) fail("the folder " + folder.string() + " does not exist");
        if (!fs::is_directory(folder, ec)) fail(folder.string() + " is not a folder");
    }
    if (error != ENOENT) fail(std::strerror(error));
    return r;
}

}  // namespace

struct OutputFile::State : std::streambuf {
    State(fs::path target_path, std::string what_text) : target(std::move(target_path)), what(std::move(what_text)) {
        setp(buffer, buffer + buffer_size);
    }
    ~State() override {
        if (fd >= 0) ::close(fd);
        if (!committed && !in_place && !writing.empty()) ::unlink(writing.c_str());
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    // Writes out the buffer; false (and the error remembered) when the system refuses.
    bool drain() {
        const char* p = pbase();
        const char* end = pptr();
        while (error == 0 && p < end) {
            const ssize_t n = ::write(fd, p, static_cast<std::size_t>(end - p));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) error = n < 0 ? errno : ENOSPC;
            else p += n;
        }
        setp(buffer, buffer + buffer_size);
        return error == 0;
    }
    int_type overflow(int_type c) override {
        if (!drain()) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return drain() ? 0 : -1; }

    // "TARGET: PHRASE: the system's reason"
    [[noreturn]] void fail(const std::string& phrase, int err) const {
        throw HostError(target.string() + ": " + phrase + (err != 0 ? std::string(": ") + std::strerror(err) : std::string()));
    }

    fs::path target;
    std::string what;
    fs::path file;     // the file replaced (the target, or where its link leads)
    fs::path writing;  // the temporary file, or the target when in place
    int fd = -1;
    bool in_place = false;
    bool committed = false;
    int error = 0;  // errno of the first failed write
    char buffer[buffer_size];
    std::ostream out{this};
};

OutputFile::OutputFile(fs::path target, std::string what) : s_(std::make_unique<State>(std::move(target), std::move(what))) {
    const Route r = route(s_->target, s_->what);
    s_->in_place = r.in_place;
    s_->file = r.file;
    if (r.in_place) {
        // Appended to: a descriptor the shell opened may already hold the event log.
        s_->writing = s_->target;
        s_->fd = ::open(s_->target.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const int err = errno;
        if (s_->fd < 0) s_->fail("cannot write the " + s_->what, err);
        return;
    }
    // A name of this writer's own beside the file: the process id and a count, tried until
    // one is free, so that two runs writing one target never write one temporary file.
    static std::atomic<unsigned> count{0};
    const fs::path folder = folder_of(r.file);
    const std::string base = r.file.filename().string().substr(0, temp_name_length);
    for (int i = 0; s_->fd < 0; ++i) {
        s_->writing = folder / (base + "." + std::to_string(::getpid()) + "-" + std::to_string(count++) + ".partial");
        s_->fd = ::open(s_->writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (s_->fd < 0 && (errno != EEXIST || i + 1 >= temp_name_tries)) {
            const int err = errno;
            s_->writing.clear();
            s_->fail("cannot write the " + s_->what, err);
        }
    }
    if (r.exists) {
        // The new file takes the old one's owner (where allowed) and permissions.
        if (r.old.st_uid != ::geteuid() || r.old.st_gid != ::getegid()) {
            if (::fchown(s_->fd, r.old.st_uid, r.old.st_gid) != 0) {
                // Not allowed to give the file away: it stays the writer's, as any new file.
            }
        }
        if (::fchmod(s_->fd, r.old.st_mode & 07777) != 0) {
            const int err = errno;
            s_->fail("cannot write the " + s_->what, err);
        }
    }
}

OutputFile::~OutputFile() = default;

std::ostream& OutputFile::stream() { return s_->out; }

const fs::path& OutputFile::writing_path() const { return s_->writing; }

bool OutputFile::in_place() const { return s_->in_place; }

void OutputFile::commit() {
    State& s = *s_;
    if (s.committed) return;
    s.drain();
    if (s.error == 0 && s.out.bad()) s.error = EIO;
    if (s.error == 0 && !s.in_place && ::fsync(s.fd) != 0) s.error = errno;
    if (::close(s.fd) != 0 && s.error == 0) s.error = errno;
    s.fd = -1;
    if (s.error != 0) s.fail("writing the " + s.what + " failed", s.error);
    if (!s.in_place) {
        if (::rename(s.writing.c_str(), s.file.c_str()) != 0) {
            const int err = errno;
            s.fail("cannot replace the " + s.what, err);
        }
        // The rename is on the disk only once the folder is.
        const int dir = ::open(folder_of(s.file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int err = 0;
        if (dir < 0 || (::fsync(dir) != 0 && errno != EINVAL)) err = errno;
        if (dir >= 0) ::close(dir);
        s.committed = true;
        if (err != 0) s.fail("cannot flush the folder of the " + s.what + " to the disk", err);
    }
    s.committed = true;
}

void check_output_path(const fs::path& path, const std::string& what) {
    const Route r = route(path, what);
    if (r.in_place) return;
    const fs::path folder = folder_of(r.file);
    if (::access(folder.c_str(), W_OK) != 0)
        throw HostError(path.string() + ": cannot write the " + what + ": " + std::strerror(errno));
}

void write_whole_file(const fs::path& path, const std::string& text, const std::string& what) {
    OutputFile f(path, what);
    f.write(text);
    f.commit();
}

}  // namespace host
