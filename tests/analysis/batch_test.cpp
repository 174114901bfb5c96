// Batches of items on several processes, shards of them and their parts joined again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/batch.h"
#include "runner/script.h"
#include "scratch_dir.h"

namespace {

// shard_range({i, n}, groups) gives the half-open range [first, end) of the groups that shard i of
// n takes; the loops check that consecutive shards join end to start, start at 0 and end at
// groups, even for zero groups or more shards than groups.
TEST(Shards, TakeEvenShareOfWholeGroupsInOrder) {
    // Every division covers the groups once, in order, with shares that differ by one at most.
    for (std::uint64_t groups : {0ull, 1ull, 7ull, 144ull, 1000003ull})
        for (std::uint64_t n : {1ull, 2ull, 3ull, 7ull, 50ull}) {
            // least starts at the largest 64-bit value so that the first share replaces it.
            std::uint64_t next = 0, least = ~0ull, most = 0;
            for (std::uint64_t i = 1; i <= n; ++i) {
                const auto [first, end] = runner::shard_range({i, n}, groups);
                EXPECT_EQ(first, next);
                least = std::min(least, end - first);
                most = std::max(most, end - first);
                next = end;
            }
            EXPECT_EQ(next, groups);
            EXPECT_LE(most - least, 1u);
        }
    // Counts near the top of 64 bits do not overflow.
    const std::uint64_t big = ~0ull / 3;
    // With a third of the 64-bit maximum as the count, the last of three shards must still end
    // exactly at big.
    EXPECT_EQ(runner::shard_range({3, 3}, big).second, big);
}

TEST(Shards, AreReadAsIOfN) {
    EXPECT_EQ(runner::parse_shard("2/5").index, 2u);
    EXPECT_EQ(runner::parse_shard("2/5").count, 5u);
    // Refused are an index of 0 or above the count, a missing index or count, letters, fractions,
    // signs, a zero count and the empty string; each throws InputError.
    for (const char* bad : {"0/5", "6/5", "2", "2/", "/5", "a/b", "1.5/4", "-1/4", "1/0", ""}) {
        EXPECT_THROW(runner::parse_shard(bad), runner::InputError) << bad;
    }
}

// Nine groups of three items each: g*10, g*10+1 and g*10+2.
TEST(Batch, GivesTheSameLinesOnOneProcessOrSeveral) {
    std::vector<std::vector<std::uint64_t>> groups;
    for (std::uint64_t g = 0; g < 9; ++g) groups.push_back({g * 10, g * 10 + 1, g * 10 + 2});
    // A worker that remembers what it flew before: a group's items run in order on one process.
    std::uint64_t before = 0;
    // Each line names the item seen before, with 0 for a group's first item (a multiple of 10), so
    // the lines would differ if a group's items ran out of order or were split between processes.
    auto work = [&](std::uint64_t item) {
        const std::string line = std::to_string(item) + " after " + std::to_string(item % 10 == 0 ? 0 : before);
        before = item;
        return line;
    };
    const auto one = runner::run_batch(groups, 1, work, "items");
    ASSERT_EQ(one.size(), 27u);
    // Index 4 is group 1's second item, 11 after 10; index 26 is the last, 82 after 81.
    EXPECT_EQ(one[4], "11 after 10");
    EXPECT_EQ(one[26], "82 after 81");
    // With 2 and 4 processes the lines must equal the one-process lines, in the same order.
    EXPECT_EQ(runner::run_batch(groups, 2, work, "items"), one);
    EXPECT_EQ(runner::run_batch(groups, 4, work, "items"), one);
}

TEST(Batch, AFailureInAWorkerIsTheBatchsWithItsMessage) {
    std::vector<std::vector<std::uint64_t>> groups{{0}, {1}, {2}, {3}};
    auto work = [](std::uint64_t item) -> std::string {
        // The message has a second line; only its first line is looked for in the error the batch
        // throws.
        if (item == 2) throw runner::InputError("item two went wrong\nbadly");
        return "fine";
    };
    // With one job and with three jobs alike, the worker's failure must come back as InputError.
    for (int jobs : {1, 3}) {
        try {
            runner::run_batch(groups, jobs, work, "items");
            ADD_FAILURE() << "no failure with " << jobs << " jobs";
        } catch (const runner::InputError& e) {
            EXPECT_NE(std::string(e.what()).find("item two went wrong"), std::string::npos) << e.what();
        }
    }
}

// Builds shard i of n of a six-item batch with the given seed, covering items [first, end) with
// one line per item.
runner::Part part(std::uint64_t i, std::uint64_t n, std::uint64_t first, std::uint64_t end, std::uint64_t seed = 1) {
    runner::Part p;
    p.header["kind"] = "montecarlo";
    p.header["version"] = "v";
    p.header["seed"] = seed;
    p.header["size"] = 6;
    p.header["shard"] = {i, n};
    p.header["first"] = first;
    p.header["end"] = end;
    for (auto k = first; k < end; ++k) p.lines.push_back("line " + std::to_string(k));
    return p;
}

TEST(Merge, JoinsShardsInOrderAndRefusesPartsThatDoNotBelongTogether) {
    // The parts are given out of order, b before a; the result must be a single shard 1 of 1
    // covering items 0 to 6.
    const auto whole = runner::merge_parts({{"b", part(2, 2, 3, 6)}, {"a", part(1, 2, 0, 3)}});
    ASSERT_EQ(whole.lines.size(), 6u);
    EXPECT_EQ(whole.lines[0], "line 0");
    EXPECT_EQ(whole.lines[5], "line 5");
    EXPECT_EQ(whole.header["shard"], nlohmann::ordered_json({1, 1}));
    EXPECT_EQ(whole.header["end"], 6);
    // The same as the batch flown whole.
    EXPECT_EQ(whole.header.dump(), part(1, 1, 0, 6).header.dump());

    // Refused are parts with different seeds, a missing second shard, a gap between shards 1 and
    // 3, and two parts giving the same items.
    const struct {
        std::vector<std::pair<std::filesystem::path, runner::Part>> parts;
        const char* message;
    } cases[] = {
        {{{"a", part(1, 2, 0, 3)}, {"b", part(2, 2, 3, 6, 2)}}, "b is a part of another batch than a: their \"seed\" differs"},
        {{{"a", part(1, 2, 0, 3)}}, "no part gives items 3 to 6: a shard is missing"},
        {{{"a", part(1, 3, 0, 2)}, {"c", part(3, 3, 4, 6)}}, "no part gives items 2 to 4"},
        {{{"a", part(1, 2, 0, 3)}, {"a2", part(1, 2, 0, 3)}, {"b", part(2, 2, 3, 6)}}, "some of which another part gives too"},
    };
    for (const auto& c : cases) {
        try {
            runner::merge_parts(c.parts);
            ADD_FAILURE() << "merged: " << c.message;
        } catch (const runner::InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Merge, ReadsPartsBackAndRefusesAnUnfinishedOne) {
    test::ScratchDir dir;
    // A part written to p and read back must keep its header and its lines.
    runner::write_part(dir.path() / "p", part(1, 2, 0, 3), "runs.jsonl");
    const auto back = runner::read_part(dir.path() / "p", "runs.jsonl");
    EXPECT_EQ(back.lines, part(1, 2, 0, 3).lines);
    EXPECT_EQ(back.header.dump(), part(1, 2, 0, 3).header.dump());
    // A lines file cut short is not taken for the part it promises.
    std::ofstream(dir.path() / "p" / "runs.jsonl", std::ios::binary) << "line 0\nline 1\n";
    EXPECT_THROW(runner::read_part(dir.path() / "p", "runs.jsonl"), runner::InputError);
    std::ofstream(dir.path() / "p" / "part.json", std::ios::binary) << "{\"kind\": 1";
    EXPECT_THROW(runner::read_part(dir.path() / "p", "runs.jsonl"), runner::InputError);
}

}  // namespace
