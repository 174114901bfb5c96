/*
 * Implements the window, montecarlo and merge commands: it registers their options on a CLI::App
 * and dispatches to whichever one was given. The montecarlo and window commands each take their
 * shard's slice of items and check the output folder. They then build a header, fly the items
 * through run_batch and write a part. With a single shard they go on to write summaries and
 * pictures; with several they stop, and merge joins the parts later. The merge command reads each
 * part folder's header to learn its kind, joins the parts with merge_parts, checks the version,
 * writes the whole and then finishes like an unsharded run.
 */
#include "analysis/commands.h"

#include <cmath>
#include <cstdio>
#include <iostream>

#include "analysis/analysis_pictures.h"
#include "analysis/batch.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/text.h"
#include "mission/dispersions.h"
#include "mission/montecarlo.h"
#include "mission/plan.h"
#include "mission/window.h"
#include "physics/ephemeris.h"
#include "runner/script.h"

namespace runner {

namespace {

// Every header carries this text, and merge refuses a whole whose version is not this one.
constexpr const char* version = "tavri-sim " TAVRI_VERSION;
// The lines file for a part is chosen by its kind: runs for montecarlo, days for window.
constexpr const char* runs_file = "runs.jsonl";
constexpr const char* days_file = "days.jsonl";
// The most runs an analysis takes: their lines (about 1.5 kB each) would pass 15 GB.
constexpr std::uint64_t max_runs = 10'000'000;
// The space estimate per line that check_out demands. For example, a shard of 10,000 runs asks for
// 15 MB free.
constexpr double line_bytes = 1500.0;

// The folder an analysis writes into: refused when it holds one already (unless forced), and
// when its disk cannot hold `bytes` more. Made when missing: true then.
bool check_out(const std::filesystem::path& out, bool force, double bytes) {
    // With an error_code, exists returns false instead of throwing, so a path that cannot be
    // examined counts as missing and as made.
    std::error_code ec;
    const bool made = !std::filesystem::exists(out, ec);
    // Only part.json marks a folder as holding an analysis, so other files in it do not stop a
    // run.
    if (!force && std::filesystem::exists(out / "part.json", ec))
        throw InputError(out.string() + " holds an analysis already: name another --out, or give --force to replace it");
    std::filesystem::create_directories(out, ec);
    if (ec) throw InputError(out.string() + ": cannot make the folder: " + ec.message());
    // When space itself fails, the free-space check is skipped rather than refused.
    const auto space = std::filesystem::space(out, ec);
    if (!ec && static_cast<double>(space.available) < bytes) {
        char what[160];
        std::snprintf(what, sizeof what, ": its disk has %.1f MB free, and the output would take about %.1f MB",
                      static_cast<double>(space.available) / 1e6, bytes / 1e6);
        throw InputError(out.string() + what);
    }
    // The caller passes this to into, so that only a folder this call created is removed on
    // failure.
    return made;
}

// Runs a batch into a folder check_out made or found: a batch that fails or is stopped leaves no
// folder that it made (nothing has been written into it yet).
template <class F>
auto into(const std::filesystem::path& out, bool made, const F& batch) {
    try {
        return batch();
    } catch (...) {
        std::error_code ec;
        // remove deletes a directory only when it is empty, and its error goes into ec, so the
        // exception rethrown is always the batch's own.
        if (made) std::filesystem::remove(out, ec);
        throw;
    }
}

// Parses each line as JSON. A failure is reported with the file name and the 1-based line number,
// so the message points at the bad item.
std::vector<nlohmann::ordered_json> parse_lines(const std::vector<std::string>& lines, const std::string& file) {
    std::vector<nlohmann::ordered_json> out;
    out.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        try {
            out.push_back(nlohmann::ordered_json::parse(lines[i]));
        } catch (const nlohmann::json::exception& e) {
            throw InputError(file, static_cast<int>(i + 1), std::string("not a JSON object: ") + e.what());
        }
        // Text such as a bare number or an array parses as JSON, so the object check has to be
        // separate.
        if (!out.back().is_object()) throw InputError(file, static_cast<int>(i + 1), "not a JSON object");
    }
    return out;
}

// Rewraps any failure of the host write as an InputError carrying the same message.
void write_text(const std::filesystem::path& path, const std::string& text, const std::string& what) {
    try {
        host::write_whole_file(path, text, what);
    } catch (const std::exception& e) {
        throw InputError(e.what());
    }
}

// The plan's numbers a Monte Carlo summary names, as a part's header keeps them.
TransferPlan plan_of(const nlohmann::ordered_json& header) {
    TransferPlan p;
    // at throws nlohmann's out_of_range when a key is absent; these keys are the ones montecarlo
    // puts in its header.
    p.day = header.at("day").get<double>();
    p.launch_mjd = header.at("launch_mjd").get<double>();
    // The target is stored as [lat, lng], in the order montecarlo writes it.
    p.target = {header.at("target").at(0).get<double>(), header.at("target").at(1).get<double>()};
    return p;
}

// The summary and the pictures of a whole Monte Carlo analysis; prints the summary.
void finish_montecarlo(const Part& whole, const std::filesystem::path& out) {
    // All lines are parsed before any file is written, so a malformed line stops the run with
    // nothing new in the folder.
    const auto runs = parse_lines(whole.lines, (out / runs_file).string());
    const TransferPlan plan = plan_of(whole.header);
    const MonteCarloSummary summary = summarize_runs(runs, plan);
    write_text(out / "summary.txt", summary.text, "summary");
    write_text(out / "summary.json", summary.json.dump(2) + "\n", "summary");
    const auto pictures = draw_montecarlo(runs, plan, out);
    std::cout << summary.text;
    std::cout << "Written: " << (out / runs_file).string() << ", " << (out / "summary.txt").string();
    for (const auto& p : pictures) std::cout << ", " << p.string();
    std::cout << '\n';
}

void finish_window(const Part& whole, const std::filesystem::path& out) {
    const auto rows = parse_lines(whole.lines, (out / days_file).string());
    // Rows follow the order of the lines, which is the order of the days, so the CSV lists days
    // from first to last.
    std::string csv = window_csv_header();
    for (const auto& r : rows) csv += window_csv_line(r);
    write_text(out / "days.csv", csv, "launch window table");
    const WindowSummary summary = summarize_days(rows);
    write_text(out / "summary.txt", summary.text, "summary");
    write_text(out / "summary.json", summary.json.dump(2) + "\n", "summary");
    const auto pictures = draw_window(rows, out);
    std::cout << summary.text;
    std::cout << "Written: " << (out / "days.csv").string() << ", " << (out / days_file).string() << ", "
              << (out / "summary.txt").string();
    for (const auto& p : pictures) std::cout << ", " << p.string();
    std::cout << '\n';
}

// The part's items' range and the shard, into a header.
void set_shard(nlohmann::ordered_json& h, Shard shard, std::uint64_t first, std::uint64_t end, std::uint64_t size) {
    h["size"] = size;
    h["shard"] = {shard.index, shard.count};
    h["first"] = first;
    h["end"] = end;
}

int montecarlo(const Layout& layout, const AnalysisArgs& a, bool force) {
    // These checks repeat the --runs option check, so the function refuses such values on its own
    // as well.
    if (a.runs == 0) throw InputError("--runs must be at least 1");
    if (a.runs > max_runs)
        throw InputError("--runs " + std::to_string(a.runs) + " is more than the " + std::to_string(max_runs) +
                         " runs whose lines one analysis holds: run several analyses with other seeds");
    const Shard shard = a.shard.empty() ? Shard{} : parse_shard(a.shard);
    const LaunchDate when = a.date.empty() ? LaunchDate{} : parse_launch_date(a.date);
    const Site target = a.target.empty() ? default_target : parse_site(a.target);
    const Dispersions dispersions = a.dispersions.empty() ? Dispersions::defaults() : read_dispersions(a.dispersions);
    const std::filesystem::path out = a.out.empty() ? std::filesystem::path("tavri-montecarlo") : std::filesystem::path(a.out);
    // Every run is its own group, so shard_range divides the runs themselves into the half-open
    // range [first, end).
    const auto [first, end] = shard_range(shard, a.runs);
    // Free space is demanded only for this shard's lines, not for the whole batch.
    const bool made = check_out(out, force, static_cast<double>(end - first) * line_bytes);
    // Planning runs inside into, so a plan that fails removes a folder that check_out has just
    // made.
    const TransferPlan plan = into(out, made, [&] { return plan_first_launch(layout.host, when, target); });
    nlohmann::ordered_json h;
    h["kind"] = "montecarlo";
    h["version"] = version;
    h["date"] = host::ephemeris::utc_text(plan.day).substr(0, 10);
    h["day"] = plan.day;
    h["launch_mjd"] = plan.launch_mjd;
    h["target"] = {target.lat, target.lng};
    // Fingerprints the plan's scenario and script text. merge_parts refuses headers that differ
    // outside the shard, so parts flown from different plans are not joined.
    h["plan"] = fingerprint(transfer_scenario(plan) + transfer_script(plan));
    h["seed"] = a.seed;
    h["dispersions"] = dispersions.text();
    set_shard(h, shard, first, end, a.runs);

    std::vector<std::vector<std::uint64_t>> groups;
    // Groups of one run let any process fly any run, because a run's line depends only on the seed
    // and its index i.
    for (std::uint64_t i = first; i < end; ++i) groups.push_back({i});
    Part part;
    part.header = h;
    // run_batch returns lines in group order, so lines[k] belongs to run first + k.
    part.lines = into(out, made, [&] {
        return run_batch(groups, a.jobs > 0 ? a.jobs : default_jobs(),
                         [&](std::uint64_t i) { return fly_run(layout.host, plan, dispersions, a.seed, i).dump(); }, "runs");
    });
    // Files are written only after every line exists, which is why into's cleanup can assume the
    // folder is still empty.
    write_part(out, part, runs_file);
    // A shard of several writes no summary: summaries need the whole batch, which merge assembles.
    if (shard.count > 1) {
        std::cout << "Shard " << shard.index << " of " << shard.count << ": runs " << first << " to " << end - 1
                  << " written to " << out.string() << "; join the shards with \"tavri-sim merge\"\n";
        return 0;
    }
    finish_montecarlo(part, out);
    return 0;
}

// The days from `from` to `to` grouped by calendar month: a month's days are flown in order by
// one process.
std::vector<std::vector<std::uint64_t>> months(double from, double to) {
    // Items are day offsets from `from`, counted 0, 1, 2 and so on as d steps by whole days up to
    // and including `to`.
    std::vector<std::vector<std::uint64_t>> groups;
    std::string month;
    for (double d = from; d <= to; d += 1.0) {
        // The first seven characters of the UTC text key the month. For example, if the key
        // changes between offsets 1 and 2, the groups are {0, 1}, {2, ...}.
        const std::string m = host::ephemeris::utc_text(d).substr(0, 7);
        if (groups.empty() || m != month) groups.emplace_back();
        month = m;
        groups.back().push_back(static_cast<std::uint64_t>(d - from));
    }
    return groups;
}

int window(const Layout& layout, const AnalysisArgs& a, bool force) {
    // The options are also marked required, but this function enforces the rule itself as well.
    if (a.from.empty() || a.to.empty()) throw InputError("window needs --from and --to");
    const double from = parse_day(a.from, "--from");
    const double to = parse_day(a.to, "--to");
    if (to < from) throw InputError("--to " + a.to + " is before --from " + a.from + ": the range runs backwards");
    const Shard shard = a.shard.empty() ? Shard{} : parse_shard(a.shard);
    const Site target = a.target.empty() ? default_target : parse_site(a.target);
    const std::filesystem::path out = a.out.empty() ? std::filesystem::path("tavri-window") : std::filesystem::path(a.out);
    // Shards divide whole months, never days, because a day's chained plan depends on the earlier
    // days of its month.
    const auto all = months(from, to);
    const auto [g0, g1] = shard_range(shard, all.size());
    const std::vector<std::vector<std::uint64_t>> groups(all.begin() + static_cast<std::ptrdiff_t>(g0),
                                                         all.begin() + static_cast<std::ptrdiff_t>(g1));
    // A shard given no months gets an empty range. It starts at the next month's first day, or one
    // past the last day when g0 runs off the end. Since to >= from, all always holds at least one
    // day.
    const std::uint64_t first = groups.empty() ? (g0 < all.size() ? all[g0].front() : all.back().back() + 1) : groups.front().front();
    const std::uint64_t end = groups.empty() ? first : groups.back().back() + 1;
    const bool made = check_out(out, force, static_cast<double>(end - first) * line_bytes);

    nlohmann::ordered_json h;
    h["kind"] = "window";
    h["version"] = version;
    h["from"] = host::ephemeris::utc_text(from).substr(0, 10);
    h["to"] = host::ephemeris::utc_text(to).substr(0, 10);
    h["target"] = {target.lat, target.lng};
    // The batch size counts both ends: when to - from is 4, that is 5 days.
    set_shard(h, shard, first, end, static_cast<std::uint64_t>(to - from) + 1);
    Part part;
    part.header = h;
    // Each day is planned from the day before's plan, except the first of a month (and a day
    // after one that could not be planned): a month is flown in order on one process, and a
    // day's row depends on its month alone, however the days are divided.
    std::optional<TransferPlan> previous;
    // The value -1 marks no day yet; previous is empty at that point too, so the first day flown
    // is never chained.
    double previous_day = -1.0;
    auto fly = [&](std::uint64_t k) {
        const double day = from + static_cast<double>(k);
        // A day reuses the earlier plan only when this caller flew exactly the day before and that
        // day falls in the same month. This holds wherever a process's groups begin.
        const bool chained = previous && previous_day == day - 1.0 &&
                             host::ephemeris::utc_text(day).substr(0, 7) == host::ephemeris::utc_text(day - 1.0).substr(0, 7);
        std::optional<TransferPlan> plan;
        const std::string line = fly_day(layout.host, day, target, chained ? &*previous : nullptr, &plan).dump();
        // The plan is replaced by this day's result, which is empty when the day could not be
        // planned, so the next day plans afresh.
        previous = std::move(plan);
        previous_day = day;
        return line;
    };
    // The state captured by fly is sound only because each month's days come to it in order from
    // one group.
    part.lines = into(out, made, [&] { return run_batch(groups, a.jobs > 0 ? a.jobs : default_jobs(), fly, "days"); });
    write_part(out, part, days_file);
    if (shard.count > 1) {
        std::cout << "Shard " << shard.index << " of " << shard.count << ": " << end - first << " days written to "
                  << out.string() << "; join the shards with \"tavri-sim merge\"\n";
        return 0;
    }
    finish_window(part, out);
    return 0;
}

int merge(const AnalysisArgs& a, bool force) {
    // Merging nothing is refused outright rather than producing an empty whole.
    if (a.parts.empty()) throw InputError("merge needs the folders of the parts");
    std::vector<std::pair<std::filesystem::path, Part>> parts;
    std::string kind;
    for (const auto& dir : a.parts) {
        nlohmann::ordered_json header;
        try {
            // Only the header is read at first, to learn the kind, which picks the lines file that
            // read_part then reads along with the header again.
            header = nlohmann::ordered_json::parse(host::read_text_file(std::filesystem::path(dir) / "part.json", "part's header"));
        } catch (const nlohmann::json::exception& e) {
            throw InputError((std::filesystem::path(dir) / "part.json").string() + ": not a part's header: " + e.what());
        } catch (const std::exception& e) {
            throw InputError(e.what());
        }
        // A header that is not an object, or that has no "kind", yields an empty kind, which the
        // check below refuses.
        const std::string k = header.is_object() ? header.value("kind", std::string()) : std::string();
        if (k != "montecarlo" && k != "window")
            throw InputError((std::filesystem::path(dir) / "part.json").string() + ": not a part of a window or Monte Carlo analysis");
        // The first part sets the kind, and every later part must match it.
        if (!kind.empty() && k != kind) throw InputError(dir + " is a part of a " + k + " analysis, the others of a " + kind);
        kind = k;
        parts.emplace_back(dir, read_part(dir, k == "montecarlo" ? runs_file : days_file));
    }
    const Part whole = merge_parts(parts);
    // merge_parts already requires the headers to match, so this compares their shared version
    // with this program's.
    if (whole.header.value("version", std::string()) != version)
        throw InputError("the parts were written by " + whole.header.value("version", std::string("another version")) +
                         ", and this is " + version + ": fly them again with one version");
    const std::filesystem::path out = a.out.empty() ? std::filesystem::path(kind == "montecarlo" ? "tavri-montecarlo" : "tavri-window")
                                                    : std::filesystem::path(a.out);
    // The joined lines already exist, so no free-space margin is asked for. A folder made here is
    // not removed if a later step fails.
    check_out(out, force, 0.0);
    write_part(out, whole, kind == "montecarlo" ? runs_file : days_file);
    if (kind == "montecarlo") finish_montecarlo(whole, out);
    else finish_window(whole, out);
    return 0;
}

}  // namespace

// Registers the three subcommands. Their options bind to fields of one shared AnalysisArgs, which
// run_analysis_command later reads back.
void add_analysis_commands(CLI::App& app, AnalysisArgs& args) {
    args.window = app.add_subcommand(
        "window", "Plan and fly every launch day of a range: a row a day (CSV and JSON lines), a summary and a picture.");
    args.window->add_option("--from", args.from, "first launch day, YYYY-MM-DD or a whole Modified Julian Date")->required();
    args.window->add_option("--to", args.to, "last launch day")->required();
    args.window->add_option("--target", args.target, "place on the Moon to aim at, LAT,LON in degrees (default 18,-57)");
    args.window->add_option("--jobs", args.jobs, "processes flying side by side (default: every core)")->check(CLI::Range(1, 4096));
    args.window->add_option("--out", args.out, "folder for the results (default: tavri-window)");
    args.window->add_option("--shard", args.shard, "fly only shard I of N (I/N), for merge to join");
    args.window->add_flag("--force", args.force, "replace the results --out holds");

    args.montecarlo = app.add_subcommand(
        "montecarlo", "Fly a day's planned flight many times, each with its own draw of a real flight's errors; summarise.");
    args.montecarlo->add_option("--date", args.date,
                                "launch: a day YYYY-MM-DD (default 2023-02-25), or the first opportunity at or after a "
                                "UTC time YYYY-MM-DDThh:mm[:ss] or a Modified Julian Date with its fraction");
    args.montecarlo->add_option("--target", args.target, "place on the Moon to aim at, LAT,LON in degrees (default 18,-57)");
    // A CLI11 validator returns an empty string to accept and a message to refuse. The value must
    // be a whole number from 1 to max_runs, so "2.5" is refused.
    args.montecarlo->add_option("--runs", args.runs, "number of runs")->required()->check([](const std::string& value) -> std::string {
        double n = 0.0;
        if (!host::parse_double(value, n) || n != std::floor(n)) return "\"" + value + "\" is not a whole number";
        if (n < 1.0) return "must be at least 1";
        if (n > static_cast<double>(max_runs))
            return value + " is more than the " + std::to_string(max_runs) +
                   " runs whose lines one analysis holds: run several analyses with other seeds";
        return {};
    });
    args.montecarlo->add_option("--seed", args.seed, "seed of the draws: run i's draws come from the seed and i alone")->required();
    args.montecarlo->add_option("--dispersions", args.dispersions,
                                "dispersion file: a line \"NAME SIZE|off|on|xFACTOR\" per error to change");
    args.montecarlo->add_option("--jobs", args.jobs, "processes flying side by side (default: every core)")->check(CLI::Range(1, 4096));
    args.montecarlo->add_option("--out", args.out, "folder for the results (default: tavri-montecarlo)");
    args.montecarlo->add_option("--shard", args.shard, "fly only shard I of N (I/N), for merge to join");
    args.montecarlo->add_flag("--force", args.force, "replace the results --out holds");
    std::string errors;
    // Builds the help footer: each error kind's name padded to 22 columns, then its sigma, unit
    // and description. Each line is cut to fit 512 bytes.
    for (const auto& k : error_kinds()) {
        char line[512];
        std::snprintf(line, sizeof line, "  %-22s %g %s: %s\n", k.name, k.sigma, k.unit, k.what);
        errors += line;
    }
    args.montecarlo->footer("Errors (1 sigma of each component, normally distributed), each changed by a dispersion file:\n" +
                            errors);

    args.merge = app.add_subcommand("merge", "Join the parts that shards of a window or Monte Carlo analysis wrote; summarise.");
    args.merge->add_option("PARTS", args.parts, "folders of the parts")->required();
    args.merge->add_option("--out", args.out, "folder for the whole (default: tavri-montecarlo or tavri-window)");
    args.merge->add_flag("--force", args.force, "replace the results --out holds");
}

// A subcommand pointer is null until add_analysis_commands has run, and it converts to true only
// when that subcommand was parsed. The result is 2 when none of the three was given.
int run_analysis_command(const Layout& layout, const AnalysisArgs& args) {
    if (args.window != nullptr && *args.window) return window(layout, args, args.force);
    if (args.montecarlo != nullptr && *args.montecarlo) return montecarlo(layout, args, args.force);
    if (args.merge != nullptr && *args.merge) return merge(args, args.force);
    return 2;
}

}  // namespace runner
