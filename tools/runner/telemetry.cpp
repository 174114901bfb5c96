#include "runner/telemetry.h"

#include <cmath>
#include <fstream>
#include <iostream>
#include <numbers>
#include <optional>
#include <string_view>

#include "files/error.h"
#include "files/input_file.h"
#include "files/output_file.h"
#include "files/text.h"
#include "runner/script.h"

namespace runner {

namespace {

constexpr const char* header =
    "t,vessel,ref,latitude,longitude,altitude,speed,ground_speed,avel_x,avel_y,avel_z,spin_rate,mass,thruster_levels";
// The header of files written before the reference body, position and ground speed were added.
constexpr const char* earlier_header = "t,vessel,altitude,speed,avel_x,avel_y,avel_z,spin_rate,mass,thruster_levels";

constexpr double deg = 180.0 / std::numbers::pi;  // degrees per radian

std::string csv_quoted(const std::string& s) {
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The longest line of a telemetry file read (bytes): a file without line ends (/dev/zero)
// stops here. The last column, the thruster levels, is the only one whose length the writer
// does not bound (a vessel may have any number of thrusters); nothing reads it, so the rest of
// a line that reaches it is passed over, up to max_skipped bytes.
constexpr std::size_t max_line = std::size_t{1} << 20;
constexpr std::size_t max_skipped = std::size_t{64} << 20;

// Reads one line (without its '\n') into line; false at the end of the input. A line longer
// than max_line is cut there when all of its fields but the last are in, with the last taken as
// empty, and throws InputError otherwise.
bool read_line(std::istream& in, std::string& line, const std::string& file, int line_no, std::size_t fields) {
    line.clear();
    std::streambuf* buffer = in.rdbuf();
    bool any = false;
    for (int c = buffer->sbumpc(); c != std::char_traits<char>::eof(); c = buffer->sbumpc()) {
        any = true;
        if (c == '\n') return true;
        if (line.size() == max_line) {
            auto head = csv_fields(line);
            if (fields == 0 || head.size() < fields)
                throw InputError(file, line_no, "a line longer than " + std::to_string(max_line >> 20) + " MiB");
            line.erase(line.size() - head.back().size());  // the last field, as far as it came
            std::size_t skipped = 0;
            for (c = buffer->sbumpc(); c != std::char_traits<char>::eof() && c != '\n'; c = buffer->sbumpc())
                if (++skipped > max_skipped)
                    throw InputError(file, line_no, "a line longer than " + std::to_string(max_skipped >> 20) + " MiB");
            return true;
        }
        line += static_cast<char>(c);
    }
    return any;
}

// A number of a telemetry row: as host::exact writes it, non-finite values too ("inf", "-inf",
// "nan", "-nan"): a vessel's figures may overflow (a speed of 1e200 m/s on two axes has no finite
// length), and what the writer writes the reader reads.
bool parse_value(std::string_view s, double& out) {
    if (host::parse_double(s, out)) return true;
    if (s == "inf" || s == "-inf" || s == "nan" || s == "-nan") {
        out = s == "inf" ? HUGE_VAL : s == "-inf" ? -HUGE_VAL : std::nan("");
        return true;
    }
    return false;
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
    try {
        file_ = std::make_unique<host::OutputFile>(path_, "telemetry file");
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
    out_ = &file_->stream();
    *out_ << header << '\n';
}

TelemetryWriter::~TelemetryWriter() = default;

void TelemetryWriter::sample(const host::World& world) {
    const std::string t = host::exact(host::clean_time(world.time()));
    for (const host::Vessel* v : world.vessels()) {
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
    if (!file_) {
        out_->flush();
        if (!*out_) throw InputError("cannot write the telemetry to standard output");
        return;
    }
    try {
        file_->commit();
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
}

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
    read_line(in, line, file, 1, 0);
    // A file saved by an editor that marks UTF-8 begins with a byte-order mark.
    const std::string first = host::trim(host::without_bom(line));
    if (first != header && first != earlier_header)
        throw InputError(file, 1, "not a telemetry file (its first line must be \"" + std::string(header) + "\")");
    // The columns are found by name, so both forms read alike.
    const auto names = csv_fields(first);
    auto column = [&](const char* name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return i;
        return std::nullopt;
    };
    std::vector<TelemetryRow> rows;
    int line_no = 1;
    while (read_line(in, line, file, line_no + 1, names.size())) {
        ++line_no;
        if (host::trim(line).empty()) continue;
        const auto f = csv_fields(line);
        if (f.size() != names.size())
            throw InputError(file, line_no,
                             "expected " + std::to_string(names.size()) + " fields, found " + std::to_string(f.size()));
        TelemetryRow r;
        auto number = [&](const char* name, double& out) {
            const auto i = column(name);
            if (!i) return;
            if (!parse_value(f[*i], out)) throw InputError(file, line_no, "\"" + host::excerpt(f[*i]) + "\" is not a number");
        };
        r.vessel = f[*column("vessel")];
        if (const auto i = column("ref")) r.ref = f[*i];
        number("t", r.t);
        number("latitude", r.latitude);
        number("longitude", r.longitude);
        number("altitude", r.altitude);
        number("speed", r.speed);
        r.ground_speed = r.speed;
        number("ground_speed", r.ground_speed);
        number("spin_rate", r.spin_rate);
        number("mass", r.mass);
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace runner
