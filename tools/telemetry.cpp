#include "telemetry.h"

#include <cmath>

#include "script.h"
#include "text.h"

namespace runner {

namespace {

constexpr const char* header = "t,vessel,altitude,speed,avel_x,avel_y,avel_z,spin_rate,mass,thruster_levels";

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
    partial_ = path_;
    partial_ += ".partial";
    if (path_.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path_.parent_path(), ec);
    }
    out_.open(partial_, std::ios::binary | std::ios::trunc);
    if (!out_) throw InputError(path_.string() + ": cannot write the telemetry file");
    out_ << header << '\n';
}

TelemetryWriter::~TelemetryWriter() {
    if (finished_) return;
    out_.close();
    std::error_code ec;
    std::filesystem::remove(partial_, ec);
}

void TelemetryWriter::sample(const host::World& world) {
    const std::string t = host::exact(world.time());
    for (const host::Vessel* v : world.vessels()) {
        const double altitude = v->ref != nullptr ? v->rpos.norm() - v->ref->radius : 0.0;
        out_ << t << ',' << csv_quoted(v->name) << ',' << host::exact(altitude) << ',' << host::exact(v->rvel.norm())
             << ',' << host::exact(v->avel.x()) << ',' << host::exact(v->avel.y()) << ',' << host::exact(v->avel.z())
             << ',' << host::exact(v->avel.norm()) << ',' << host::exact(v->mass()) << ',';
        bool first = true;
        for (const auto& th : v->thrusters) {
            if (!first) out_ << ' ';
            out_ << host::exact(th.level());
            first = false;
        }
        out_ << '\n';
    }
}

void TelemetryWriter::finish() {
    out_.flush();
    const bool ok = static_cast<bool>(out_);
    out_.close();
    std::error_code ec;
    if (!ok) {
        std::filesystem::remove(partial_, ec);
        throw InputError(path_.string() + ": writing the telemetry file failed");
    }
    std::filesystem::rename(partial_, path_, ec);
    if (ec) {
        std::filesystem::remove(partial_, ec);
        throw InputError(path_.string() + ": cannot put the telemetry file in place");
    }
    finished_ = true;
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
    std::ifstream in(path, std::ios::binary);
    if (!in) throw InputError(path.string() + ": cannot read the telemetry file");
    const std::string file = path.string();
    std::string line;
    if (!std::getline(in, line) || host::trim(line) != header)
        throw InputError(file, 1, "not a telemetry file (its first line must be \"" + std::string(header) + "\")");
    std::vector<TelemetryRow> rows;
    int line_no = 1;
    while (std::getline(in, line)) {
        ++line_no;
        if (host::trim(line).empty()) continue;
        const auto f = csv_fields(line);
        if (f.size() != 10) throw InputError(file, line_no, "expected 10 fields, found " + std::to_string(f.size()));
        TelemetryRow r;
        r.vessel = f[1];
        auto number = [&](std::size_t i, double& out) {
            if (!host::parse_double(f[i], out)) throw InputError(file, line_no, "\"" + f[i] + "\" is not a number");
        };
        number(0, r.t);
        number(2, r.altitude);
        number(3, r.speed);
        number(7, r.spin_rate);
        number(8, r.mass);
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace runner
