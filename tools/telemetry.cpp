/*
 * Writes each vessel's flight figures to a CSV file with one row per vessel per sample, and reads
 * such files back by column name. TelemetryWriter writes the header in its constructor, sample
 * appends rows, and finish flushes the output and, for an ordinary file, renames the ".partial"
 * copy over the path. The destructor deletes that partial copy if finish never succeeded. Output
 * goes to standard output for "-", to the path itself when it already names a device or pipe, and
 * to a partial file otherwise. read_telemetry accepts the current header and the earlier one, and
 * splits each line with csv_fields.
 */
#include "telemetry.h"

#include <cmath>
#include <iostream>
#include <numbers>
#include <optional>

#include "script.h"
#include "text.h"

namespace runner {

namespace {

// The reader compares a file's trimmed first line with this text exactly, so the names and order
// here must match the fields that sample writes.
constexpr const char* header =
    "t,vessel,ref,latitude,longitude,altitude,speed,ground_speed,avel_x,avel_y,avel_z,spin_rate,mass,thruster_levels";
// The header of files written before the reference body, position and ground speed were added.
constexpr const char* earlier_header = "t,vessel,altitude,speed,avel_x,avel_y,avel_z,spin_rate,mass,thruster_levels";

constexpr double deg = 180.0 / std::numbers::pi;  // degrees per radian

// A field is quoted only when it holds a comma, a quote or a newline, and each quote inside is
// doubled: a"b,c becomes "a""b,c". Any other name passes through unchanged.
std::string csv_quoted(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

}  // namespace

TelemetryWriter::TelemetryWriter(std::filesystem::path path) : path_(std::move(path)) {
    if (path_ == "-") {
        // The header goes out at once: standard output that takes nothing stops the run before it flies.
        out_ = &std::cout;
        *out_ << header << '\n';
        out_->flush();
        if (!*out_) throw InputError("cannot write the telemetry to standard output");
        return;
    }
    // A device or a pipe (/dev/stdout, a FIFO) is written as it is: a file renamed over it would take its place.
    std::error_code ec;
    // If the status lookup fails, for example because the path does not exist yet, ec is set and
    // the partial-file route below is taken.
    const auto target = std::filesystem::status(path_, ec);
    if (!ec && std::filesystem::exists(target) && !std::filesystem::is_regular_file(target) &&
        !std::filesystem::is_directory(target)) {
        file_.open(path_, std::ios::binary);
        if (!file_) throw InputError(path_.string() + ": cannot write the telemetry file");
        file_ << header << '\n';
        return;
    }
    // On this route the rows go to path + ".partial", and finish renames that file, so the path
    // itself never holds a half-written file.
    partial_ = path_;
    partial_ += ".partial";
    // A failure to create the folder is ignored here; the open below then fails and reports it.
    if (path_.has_parent_path()) std::filesystem::create_directories(path_.parent_path(), ec);
    // trunc overwrites a partial file left over from an earlier run.
    file_.open(partial_, std::ios::binary | std::ios::trunc);
    if (!file_) throw InputError(path_.string() + ": cannot write the telemetry file");
    file_ << header << '\n';
}

TelemetryWriter::~TelemetryWriter() {
    // There is nothing to remove after a successful finish, for standard output, or for a device
    // written in place, where partial_ stays empty.
    if (finished_ || out_ != &file_ || partial_.empty()) return;
    file_.close();
    std::error_code ec;
    std::filesystem::remove(partial_, ec);
}

void TelemetryWriter::sample(const host::World& world) {
    // This one time string is shared by every row of the sample.
    const std::string t = host::exact(host::clean_time(world.time()));
    for (const host::Vessel* v : world.vessels()) {
        // A vessel with no reference body keeps latitude, longitude and altitude at 0 and an empty
        // ref, and its ground speed equals its speed.
        double lng = 0.0, lat = 0.0, radius = 0.0;
        double altitude = 0.0, ground_speed = v->rvel.norm();
        std::string ref;
        if (v->ref != nullptr) {
            world.equatorial(*v, lng, lat, radius);
            altitude = v->rpos.norm() - v->ref->radius;
            // The ground under the vessel moves with the body's turn.
            ground_speed = (v->rvel - v->ref->spin(world.mjd()).cross(v->rpos)).norm();
            ref = v->ref->name;
        }
        std::ostream& out = *out_;
        out << t << ',' << csv_quoted(v->name) << ',' << csv_quoted(ref) << ',' << host::exact(lat * deg) << ','
             << host::exact(lng * deg) << ',' << host::exact(altitude) << ',' << host::exact(v->rvel.norm()) << ','
             << host::exact(ground_speed) << ',' << host::exact(v->avel.x()) << ',' << host::exact(v->avel.y())
             << ',' << host::exact(v->avel.z()) << ',' << host::exact(v->avel.z()) << ','
             << host::exact(v->mass()) << ',';
        // All thruster levels share one field, separated by spaces, so the comma count stays the
        // same whatever the number of thrusters; a vessel with none gets an empty field.
        bool first = true;
        for (const auto& th : v->thrusters) {
            if (!first) out << ' ';
            out << host::exact(th.level());
            first = false;
        }
        out << '\n';
    }
}

void TelemetryWriter::finish() {
    // The flush comes before the state check so that a failure while writing buffered rows is
    // seen.
    out_->flush();
    const bool ok = static_cast<bool>(*out_);
    // Standard output has nothing to close or rename.
    if (out_ != &file_) {
        if (!ok) throw InputError("cannot write the telemetry to standard output");
        finished_ = true;
        return;
    }
    file_.close();
    if (partial_.empty()) {  // written in place
        // ok holds the stream state before the close; !file_ catches a failure in the close
        // itself.
        if (!ok || !file_) throw InputError(path_.string() + ": writing the telemetry file failed");
        finished_ = true;
        return;
    }
    std::error_code ec;
    if (!ok) {
        // A failed write deletes the partial file rather than putting a truncated one in place.
        std::filesystem::remove(partial_, ec);
        throw InputError(path_.string() + ": writing the telemetry file failed");
    }
    // The rename replaces any existing file at path_ in one step.
    std::filesystem::rename(partial_, path_, ec);
    if (ec) {
        std::filesystem::remove(partial_, ec);
        throw InputError(path_.string() + ": cannot put the telemetry file in place");
    }
    // This is set only on success, so the destructor still cleans up after any throw above.
    finished_ = true;
}

// Inside quotes, a pair "" gives one quote and commas are kept; a quote outside quotes opens
// quoting, even in the middle of a field. Carriage returns outside quotes are dropped, so CRLF
// lines read like LF lines. Example: a,"b,""c""" gives a and b,"c". The result always has at least
// one field: an empty line gives one empty field, and a trailing comma adds an empty last field.
std::vector<std::string> csv_fields(const std::string& line) {
    std::vector<std::string> out;
    std::string field;
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.push_back(std::move(field));
            field.clear();
        } else if (c != '\r') {
            field += c;
        }
    }
    out.push_back(std::move(field));
    return out;
}

std::vector<TelemetryRow> read_telemetry(const std::filesystem::path& path) {
    // "-" is standard input.
    const bool from_stdin = path == "-";
    std::ifstream in_file;
    if (!from_stdin) {
        in_file.open(path, std::ios::binary);
        if (!in_file) throw InputError(path.string() + ": cannot read the telemetry file");
    }
    std::istream& in = from_stdin ? std::cin : in_file;
    const std::string file = from_stdin ? "stdin" : path.string();
    std::string line;
    // On empty input, line stays empty and fails the header check below.
    std::getline(in, line);
    const std::string first = host::trim(line);
    if (first != header && first != earlier_header)
        throw InputError(file, 1, "not a telemetry file (its first line must be \"" + std::string(header) + "\")");
    // The columns are found by name, so both forms read alike.
    const auto names = csv_fields(first);
    // The lookup is a linear search by name; it gives nullopt for the columns the earlier header
    // lacks, such as ref or latitude.
    auto column = [&](const char* name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return std::nullopt;
    };
    std::vector<TelemetryRow> rows;
    int line_no = 1;
    while (std::getline(in, line)) {
        ++line_no;
        if (host::trim(line).empty()) continue;
        const auto f = csv_fields(line);
        // Requiring the header's field count keeps every column index found by name within the
        // range of f.
        if (f.size() != names.size())
            throw InputError(file, line_no,
                             "expected " + std::to_string(names.size()) + " fields, found " + std::to_string(f.size()));
        TelemetryRow r;
        // A missing column leaves the row's default value; a column that is present must hold a
        // number.
        auto number = [&](const char* name, double& out) {
            const auto i = column(name);
            if (!i) return;
            if (!host::parse_double(f[*i], out)) throw InputError(file, line_no, "\"" + f[*i] + "\" is not a number");
        };
        // Both accepted headers have a vessel column, so this lookup always finds it.
        r.vessel = f[*column("vessel")];
        if (const auto i = column("ref")) r.ref = f[*i];
        number("t", r.t);
        number("latitude", r.latitude);
        number("longitude", r.longitude);
        number("altitude", r.altitude);
        number("speed", r.speed);
        // Earlier files have no ground_speed column, so it falls back to speed rather than 0;
        // number overwrites it when the column exists.
        r.ground_speed = r.speed;
        number("ground_speed", r.ground_speed);
        number("spin_rate", r.spin_rate);
        number("mass", r.mass);
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace runner
