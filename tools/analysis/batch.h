// Many flights at once: a batch's items (Monte Carlo runs, launch days) flown on several
// processes of this machine, a shard of them for one machine of a cluster, and the parts that
// shards leave joined again. What an item gives depends on the item alone, never on the process
// or the shard that flew it, so that any division gives the same result, byte for byte.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace runner {

// Shard `index` of `count` (from 1).
struct Shard {
    std::uint64_t index = 1;
    std::uint64_t count = 1;
};

// Reads "I/N" (1 <= I <= N); throws InputError.
Shard parse_shard(const std::string& text);

// The groups [first, end) of `groups` groups that a shard takes: as even a share as whole
// groups allow, in order.
std::pair<std::uint64_t, std::uint64_t> shard_range(Shard shard, std::uint64_t groups);

// The number of processes --jobs stands for when not given: the machine's cores.
int default_jobs();

// Runs work(item) for every item of every group on `jobs` processes (1: this one), each
// group's items in order on one process, and returns each item's line (a line of text without
// a line feed) in the order of the groups and their items. On a terminal, standard error shows
// how many are done, how fast and how long the rest will take (`unit` names them: "runs").
// Throws InputError with the first item's failure, Stopped for a stop signal; the processes
// started are ended either way.
std::vector<std::string> run_batch(const std::vector<std::vector<std::uint64_t>>& groups, int jobs,
                                   const std::function<std::string(std::uint64_t item)>& work, const std::string& unit);

// A part of a batch as a folder holds it: part.json (what the batch was, and which shard of
// it) and the items' lines in `lines_file`, an item a line.
struct Part {
    nlohmann::ordered_json header;   // "kind", "version", ..., "shard": [I, N], "first", "end"
    std::vector<std::string> lines;
};

// Writes part.json and the lines into `dir` (made when missing), each file whole or not at all;
// throws InputError.
void write_part(const std::filesystem::path& dir, const Part& part, const std::string& lines_file);
// Reads a part from `dir`; throws InputError naming the file and what is wrong.
Part read_part(const std::filesystem::path& dir, const std::string& lines_file);

// Joins parts of one batch into the whole: refuses (InputError) parts whose headers differ in
// anything but their shard, and parts that leave items out or give one twice. The whole's
// header is the parts' with "shard" [1, 1], "first" 0 and "end" the batch's size.
Part merge_parts(const std::vector<std::pair<std::filesystem::path, Part>>& parts);

// A short fingerprint of a text (FNV-1a, 64 bits, in hex): parts of different plans differ in it.
std::string fingerprint(const std::string& text);

}  // namespace runner
