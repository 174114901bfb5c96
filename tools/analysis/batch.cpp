/*
 * Runs a batch of items, split into groups, either in this process or across forked worker
 * processes, and keeps each item's output line at its place in one flat list. run_batch numbers
 * the items group by group and gives group g to worker g mod jobs. The workers send back lines
 * tagged with their positions, each through its own pipe, so the result does not depend on which
 * worker finishes first. For a batch split into shards, parse_shard and shard_range pick a range
 * of groups, write_part and read_part store a range's lines with a JSON header, and merge_parts
 * checks that the parts belong together and cover every item before it joins them.
 */
#include "analysis/batch.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>

#include "files/input_file.h"
#include "files/output_file.h"
#include "files/text.h"
#include "runner/script.h"
#include "runner/stop.h"

namespace runner {

namespace {

// The progress line on standard error, drawn when it is a terminal at most ten times a second.
// It reads the wall clock, which nothing that is written to a file does.
class Progress {
public:
    // The line is drawn only when standard error is a terminal, so output sent to a file or pipe
    // gets no progress lines.
    Progress(std::size_t total, std::string unit) : total_(total), unit_(std::move(unit)), shown_(isatty(STDERR_FILENO) != 0) {}
    ~Progress() {
        if (drawn_) std::fprintf(stderr, "\r\033[K");
    }
    void done(std::size_t count) {
        if (!shown_) return;
        const auto now = Clock::now();
        // A redraw within 100 ms of the last is skipped, except for the final count, which is
        // always drawn so that the line ends at total of total.
        if (now - last_ < std::chrono::milliseconds(100) && count < total_) return;
        last_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate = seconds > 0.0 ? static_cast<double>(count) / seconds : 0.0;
        char line[160];
        if (rate > 0.0 && count > 0) {
            // The rate is items per second since construction, and the time left is the remaining
            // items divided by the rate. 30 of 120 done in 60 s gives 0.50 a second and 180 s,
            // shown as '3 min 00 s left'.
            const double left = static_cast<double>(total_ - count) / rate;
            std::snprintf(line, sizeof line, "%zu of %zu %s, %.2f a second, %.0f min %02.0f s left", count, total_,
                          unit_.c_str(), rate, std::floor(left / 60.0), std::fmod(left, 60.0));
        } else {
            std::snprintf(line, sizeof line, "%zu of %zu %s", count, total_, unit_.c_str());
        }
        // \r goes back to the start of the line and \033[K erases to its end, so each draw
        // replaces the last one; the destructor erases the line the same way.
        std::fprintf(stderr, "\r\033[K%s", line);
        drawn_ = true;
    }

private:
    using Clock = std::chrono::steady_clock;
    std::size_t total_;
    std::string unit_;
    bool shown_;
    bool drawn_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_{};
};

// Writes all of a text to a descriptor; false when it cannot.
bool write_all(int fd, const std::string& text) {
    // Loops because write may take only part of the text. An interrupted write is tried again; a
    // write of 0 bytes or an error gives up.
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A worker process: flies its share of the groups and writes "POSITION<TAB>LINE" for each item
// to its pipe, or "!<TAB>MESSAGE" when one fails. Never returns.
[[noreturn]] void worker(int fd, const std::vector<std::vector<std::uint64_t>>& groups,
                         const std::vector<std::size_t>& starts, std::size_t first_group, std::size_t stride,
                         const std::function<std::string(std::uint64_t)>& work) {
    // The exit status is 0 when every item was written, 128 plus the signal when stopped, 1 when
    // work threw, and 3 when the pipe took no more.
    int status = 0;
    try {
        // Worker first_group takes groups first_group, first_group + stride and so on: with 3
        // jobs, worker 1 takes groups 1, 4 and 7. Each line is tagged with the item's position in
        // the whole batch, starts[g] + k.
        for (std::size_t g = first_group; g < groups.size(); g += stride)
            for (std::size_t k = 0; k < groups[g].size(); ++k) {
                throw_if_stopped();
                std::string line = std::to_string(starts[g] + k);
                line += '\t';
                line += work(groups[g][k]);
                line += '\n';
                // _exit leaves without running exit handlers or flushing the stdio buffers that
                // the child copied from the parent at the fork.
                if (!write_all(fd, line)) _exit(3);
            }
    } catch (const Stopped& s) {
        status = 128 + s.signal();
    } catch (const std::exception& e) {
        std::string line = "!\t";
        line += e.what();
        // The reader takes each line as one record, so a newline inside the message would split it
        // into several records.
        for (char& c : line)
            if (c == '\n') c = ' ';
        line += '\n';
        write_all(fd, line);
        status = 1;
    }
    ::close(fd);
    _exit(status);
}

}  // namespace

Shard parse_shard(const std::string& text) {
    const auto slash = text.find('/');
    double i = 0.0, n = 0.0;
    // Both numbers are read as doubles and must be whole, with 1 ≤ I ≤ N ≤ 1e9; the !(n >= 1.0)
    // form also refuses NaN. '2/4' gives {2, 4}, while '0/4', '5/4' and '1.5/4' throw.
    if (slash == std::string::npos || !host::parse_double(text.substr(0, slash), i) ||
        !host::parse_double(text.substr(slash + 1), n) || i != std::floor(i) || n != std::floor(n) || !(n >= 1.0) ||
        !(i >= 1.0) || i > n || n > 1e9)
        throw InputError("--shard \"" + text + "\" is not I/N, shard I of N with 1 <= I <= N");
    return {static_cast<std::uint64_t>(i), static_cast<std::uint64_t>(n)};
}

std::pair<std::uint64_t, std::uint64_t> shard_range(Shard shard, std::uint64_t groups) {
    // groups * k / count without the product passing 64 bits.
    auto edge = [&](std::uint64_t k) {
        return groups / shard.count * k + groups % shard.count * k / shard.count;
    };
    // The edges split the groups into count nearly equal ranges. With 10 groups and 3 shards the
    // edges are 0, 3, 6 and 10, so shard 2 gets groups 3 up to 6, with the end excluded.
    return {edge(shard.index - 1), edge(shard.index)};
}

int default_jobs() {
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency may give 0 when the count is not known; one job is used then.
    return n == 0 ? 1 : static_cast<int>(n);
}

std::vector<std::string> run_batch(const std::vector<std::vector<std::uint64_t>>& groups, int jobs,
                                   const std::function<std::string(std::uint64_t)>& work, const std::string& unit) {
    // starts[g] is the position of group g's first item in the flat result. Groups of sizes 2, 0
    // and 3 give starts 0, 2 and 2 and a total of 5.
    std::vector<std::size_t> starts;
    std::size_t total = 0;
    for (const auto& g : groups) {
        starts.push_back(total);
        total += g.size();
    }
    std::vector<std::string> lines(total);
    Progress progress(total, unit);
    std::size_t done = 0;
    // There are no more workers than groups, since each worker takes whole groups, and there is at
    // least one worker even when there are no groups.
    jobs = std::max(1, std::min<int>(jobs, static_cast<int>(std::max<std::size_t>(groups.size(), 1))));
    // A single job runs in this process, in order, with no fork.
    if (jobs == 1) {
        for (std::size_t g = 0; g < groups.size(); ++g)
            for (std::size_t k = 0; k < groups[g].size(); ++k) {
                throw_if_stopped();
                lines[starts[g] + k] = work(groups[g][k]);
                progress.done(++done);
            }
        return lines;
    }

    // Each worker is a process of its own: the host keeps one world per process, and a worker
    // that fails or is stopped takes nothing else with it.
    std::cout.flush();
    // Both streams are flushed before forking, so that no buffered text is copied into the
    // children.
    std::cerr.flush();
    struct Worker {
        pid_t pid = -1;
        int fd = -1;
        std::string pending;
    };
    std::vector<Worker> workers;
    // Sends SIGTERM to every worker still running and closes the read ends, then waits for each
    // worker so that none is left unreaped. waitpid is tried again whenever a signal interrupts
    // it.
    auto end_all = [&] {
        for (auto& w : workers) {
            if (w.pid > 0) ::kill(w.pid, SIGTERM);
            if (w.fd >= 0) ::close(w.fd);
            w.fd = -1;
        }
        for (auto& w : workers)
            if (w.pid > 0) {
                int status = 0;
                while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
                }
                w.pid = -1;
            }
    };
    for (int k = 0; k < jobs; ++k) {
        int fds[2];
        if (::pipe(fds) != 0) {
            end_all();
            throw InputError(std::string("cannot start a worker process: ") + std::strerror(errno));
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(fds[0]);
            ::close(fds[1]);
            end_all();
            throw InputError(std::string("cannot start a worker process: ") + std::strerror(errno));
        }
        if (pid == 0) {
            ::close(fds[0]);
            // In the child: it closes its own read end and the read ends it inherited from earlier
            // workers, so it holds no descriptor of the other pipes. worker never returns.
            for (auto& w : workers) ::close(w.fd);
            worker(fds[1], groups, starts, static_cast<std::size_t>(k), static_cast<std::size_t>(jobs), work);
        }
        ::close(fds[1]);
        // The parent keeps only the read end, so the pipe reads end-of-file once the worker has
        // closed its end.
        workers.push_back({pid, fds[0], {}});
    }

    std::optional<std::string> failure;
    try {
        std::size_t open = workers.size();
        // The loop stops at the first failure and leaves the remaining workers to end_all.
        while (open > 0 && !failure) {
            throw_if_stopped();
            std::vector<pollfd> polled;
            for (const auto& w : workers)
                if (w.fd >= 0) polled.push_back({w.fd, POLLIN, 0});
            // The 200 ms timeout makes the loop call throw_if_stopped at least five times a
            // second, even when no worker writes.
            const int ready = ::poll(polled.data(), polled.size(), 200);
            if (ready < 0 && errno != EINTR) throw InputError(std::string("cannot wait for the workers: ") + std::strerror(errno));
            for (auto& w : workers) {
                if (w.fd < 0) continue;
                const auto it = std::find_if(polled.begin(), polled.end(), [&](const pollfd& p) { return p.fd == w.fd; });
                if (it == polled.end() || it->revents == 0) continue;
                char buf[65536];
                const ssize_t n = ::read(w.fd, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n > 0) {
                    // A read can end in the middle of a line, so the bytes are kept in pending and
                    // only whole lines are taken; the rest waits for the next read.
                    w.pending.append(buf, static_cast<std::size_t>(n));
                    std::size_t eol;
                    while ((eol = w.pending.find('\n')) != std::string::npos) {
                        const std::string line = w.pending.substr(0, eol);
                        w.pending.erase(0, eol + 1);
                        const auto tab = line.find('\t');
                        if (tab == std::string::npos) continue;
                        // A '!' before the tab marks a worker's failure, and its message becomes
                        // the batch's error.
                        if (line.compare(0, tab, "!") == 0) {
                            failure = line.substr(tab + 1);
                            break;
                        }
                        const std::size_t position = std::stoull(line.substr(0, tab));
                        // A position outside the result is dropped.
                        if (position < lines.size()) lines[position] = line.substr(tab + 1);
                        progress.done(++done);
                    }
                    continue;
                }
                // The worker has closed its end: it is done, or it died.
                ::close(w.fd);
                w.fd = -1;
                --open;
                int status = 0;
                while (::waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
                }
                w.pid = -1;
                // A worker that ended by a signal or with a nonzero status fails the batch, unless
                // a failure is already known. throw_if_stopped comes first, so that a stop of this
                // process is reported as a stop and not as the death of a worker.
                if (!failure && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
                    throw_if_stopped();
                    failure = WIFSIGNALED(status) ? std::string("a worker process was killed by signal ") +
                                                        std::to_string(WTERMSIG(status))
                                                  : std::string("a worker process failed with status ") +
                                                        std::to_string(WEXITSTATUS(status));
                }
            }
        }
    } catch (...) {
        end_all();
        throw;
    }
    end_all();
    if (failure) throw InputError(*failure);
    // The number of lines read must also equal the total number of items.
    if (done != total) throw InputError("the worker processes gave " + std::to_string(done) + " of " + std::to_string(total) + " " + unit);
    return lines;
}

void write_part(const std::filesystem::path& dir, const Part& part, const std::string& lines_file) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw InputError(dir.string() + ": cannot make the folder: " + ec.message());
    // Every line, the last one included, is followed by a newline, so read_part reads back one
    // line per item. The header is written after the lines.
    std::string text;
    for (const auto& l : part.lines) {
        text += l;
        text += '\n';
    }
    try {
        host::write_whole_file(dir / lines_file, text, "part's lines");
        host::write_whole_file(dir / "part.json", part.header.dump(2) + "\n", "part's header");
    } catch (const std::exception& e) {
        throw InputError(e.what());
    }
}

Part read_part(const std::filesystem::path& dir, const std::string& lines_file) {
    Part p;
    const auto header_path = dir / "part.json";
    try {
        p.header = nlohmann::ordered_json::parse(host::read_text_file(header_path, "part's header"));
    } catch (const nlohmann::json::exception& e) {
        throw InputError(header_path.string() + ": not a part's header: " + e.what());
    } catch (const std::exception& e) {
        throw InputError(e.what());
    }
    // The header must be an object with all six keys. first ≤ end ≤ size must hold as unsigned
    // numbers, and the lines file must hold exactly end − first lines: a part with first 100 and
    // end 150 needs 50 lines.
    for (const char* key : {"kind", "version", "shard", "first", "end", "size"})
        if (!p.header.is_object() || !p.header.contains(key))
            throw InputError(header_path.string() + ": not a part's header: it has no \"" + key + "\"");
    if (!p.header["first"].is_number_unsigned() || !p.header["end"].is_number_unsigned() ||
        !p.header["size"].is_number_unsigned() || p.header["first"].get<std::uint64_t>() > p.header["end"].get<std::uint64_t>() ||
        p.header["end"].get<std::uint64_t>() > p.header["size"].get<std::uint64_t>())
        throw InputError(header_path.string() + ": its \"first\", \"end\" and \"size\" are not a range of items");
    std::string text;
    try {
        text = host::read_text_file(dir / lines_file, "part's lines");
    } catch (const std::exception& e) {
        throw InputError(e.what());
    }
    host::TextLines lines(text);
    std::string_view line;
    while (lines.next(line)) p.lines.emplace_back(line);
    const std::uint64_t expected = p.header["end"].get<std::uint64_t>() - p.header["first"].get<std::uint64_t>();
    if (p.lines.size() != expected)
        throw InputError((dir / lines_file).string() + ": " + std::to_string(p.lines.size()) + " lines where its part.json promises " +
                         std::to_string(expected) + " (an unfinished or damaged part)");
    return p;
}

Part merge_parts(const std::vector<std::pair<std::filesystem::path, Part>>& parts) {
    if (parts.empty()) throw InputError("no parts to merge");
    // Parts of one batch agree on every header key except the three that name their range.
    auto without_shard = [](nlohmann::ordered_json h) {
        for (const char* key : {"shard", "first", "end"}) h.erase(key);
        return h;
    };
    const nlohmann::ordered_json common = without_shard(parts.front().second.header);
    std::vector<const std::pair<std::filesystem::path, Part>*> order;
    for (const auto& p : parts) {
        const nlohmann::ordered_json h = without_shard(p.second.header);
        if (h != common) {
            std::string what;
            // For the error message, finds the first key of the first part that this part lacks or
            // holds with another value, or else a key that only this part has.
            for (const auto& [key, value] : common.items())
                if (!h.contains(key) || h[key] != value) {
                    what = key;
                    break;
                }
            if (what.empty())
                for (const auto& [key, value] : h.items())
                    if (!common.contains(key)) what = key;
            throw InputError(p.first.string() + " is a part of another batch than " + parts.front().first.string() +
                             ": their \"" + what + "\" differs");
        }
        order.push_back(&p);
    }
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
        return a->second.header["first"].template get<std::uint64_t>() < b->second.header["first"].template get<std::uint64_t>();
    });
    Part whole;
    whole.header = parts.front().second.header;
    const std::uint64_t size = whole.header["size"].get<std::uint64_t>();
    std::uint64_t next = 0;
    // Sorted by first item, each part must start exactly where the one before it ended. With a
    // size of 100, [0,50) and [50,100) join; [0,50) with [60,100) reports items 50 to 60 missing;
    // [0,50) with [40,100) reports an overlap.
    for (const auto* p : order) {
        const std::uint64_t first = p->second.header["first"].get<std::uint64_t>();
        const std::uint64_t end = p->second.header["end"].get<std::uint64_t>();
        if (first < next)
            throw InputError(p->first.string() + " gives items " + std::to_string(first) + " to " + std::to_string(end) +
                             ", some of which another part gives too");
        if (first > next)
            throw InputError("no part gives items " + std::to_string(next) + " to " + std::to_string(first) +
                             ": a shard is missing");
        whole.lines.insert(whole.lines.end(), p->second.lines.begin(), p->second.lines.end());
        next = end;
    }
    if (next != size)
        throw InputError("no part gives items " + std::to_string(next) + " to " + std::to_string(size) + ": a shard is missing");
    // The merged header describes the whole batch as shard 1 of 1, covering 0 to size, like a part
    // from a run that was never split.
    whole.header["shard"] = {1, 1};
    whole.header["first"] = 0;
    whole.header["end"] = size;
    return whole;
}

std::string fingerprint(const std::string& text) {
    // Each byte is xored into the 64-bit state, and the state is then multiplied, wrapping as
    // unsigned arithmetic does. The result prints as 16 lowercase hex digits with leading zeros,
    // which fit buf together with the terminator.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    char buf[20];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

}  // namespace runner
