/*
 * ViewRecorder gathers what a view of the flight needs and writes it as one JSON document: each
 * vessel's track and the Moon's, as ICRF states relative to Earth's centre, the Moon's
 * orientation, focus changes and HUD rows, with the moments and landing target that write is
 * given. look() samples the world at each multiple of sample_every and right after every event,
 * since event pulls next_look_ forward; frame calls it when due, sample calls it always.
 * ThinnedTrack keeps only the states that a cubic Hermite curve between kept states cannot
 * reproduce within track_tolerance, so long coasting stretches shrink to few points.
 */
#include "record/view_record.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "files/error.h"
#include "files/output_file.h"
#include "files/text.h"
#include "physics/ephemeris.h"
#include "runner/script.h"

namespace runner {

namespace {

// Rounded for the file: positions to 0.1 m, velocities to 1 mm/s, times to 1 ms, well inside
// what the view can show and the tracks' tolerance.
double rounded(double x, double unit) { return std::round(x / unit) * unit; }

// The host's global axes (the ecliptic's, mirrored) to the ICRF's.
const host::Mat3& global_to_icrf() {
    // A rotation's inverse is its transpose; the matrix is built once and shared by all later
    // calls.
    static const host::Mat3 m = host::ephemeris::icrs_to_global().transpose();
    return m;
}

const char* kind_name(Mark::Kind k) {
    switch (k) {
    case Mark::Kind::lift_off: return "lift_off";
    case Mark::Kind::max_q: return "max_q";
    case Mark::Kind::staging: return "staging";
    case Mark::Kind::separation: return "separation";
    case Mark::Kind::ignition: return "ignition";
    case Mark::Kind::burn_out: return "burn_out";
    case Mark::Kind::spin_up: return "spin_up";
    case Mark::Kind::despin: return "despin";
    case Mark::Kind::reference: return "reference";
    case Mark::Kind::arrival: return "arrival";
    }
    // Reached only for a value outside the listed kinds.
    return "moment";
}

// The state at time t of the cubic through a and b and their velocities.
host::Vec3 hermite(const TrackState& a, const TrackState& b, double t) {
    // h is positive wherever ThinnedTrack calls this, as it only takes states later than the kept
    // one; the basis gives a.pos at s = 0 and b.pos at s = 1, and the velocities are scaled by h
    // because s runs over the unit interval.
    const double h = b.t - a.t;
    const double s = (t - a.t) / h;
    const double s2 = s * s, s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * a.pos + (s3 - 2 * s2 + s) * h * a.vel + (-2 * s3 + 3 * s2) * b.pos +
           (s3 - s2) * h * b.vel;
}

void add_track(nlohmann::ordered_json& out, const std::vector<TrackState>& states) {
    // A flat array of seven numbers per state: t, x, y, z, vx, vy, vz.
    out = nlohmann::ordered_json::array();
    for (const auto& s : states) {
        out.push_back(rounded(s.t, 1e-3));
        for (int i = 0; i < 3; ++i) out.push_back(rounded(s.pos[i], 0.1));
        for (int i = 0; i < 3; ++i) out.push_back(rounded(s.vel[i], 1e-3));
    }
}

}  // namespace

TrackState icrf_state(const host::World& world, const host::Object& object) {
    const host::Body* earth = world.body("Earth");
    // Without Earth the state is zeros at the current time.
    if (earth == nullptr) return {host::clean_time(world.time()), host::Vec3::Zero(), host::Vec3::Zero()};
    const host::Mat3& to_icrf = global_to_icrf();
    return {host::clean_time(world.time()), to_icrf * (world.global_pos(object) - world.global_pos(*earth)),
            to_icrf * (world.global_vel(object) - world.global_vel(*earth))};
}

Eigen::Quaterniond icrf_turn(const host::World& world, const host::Body& body) {
    // The host's body axes have y to the north pole and z to 90 degrees east.
    host::Mat3 swap_yz;
    // Eigen's comma initializer fills row by row, so this swaps the y and z columns of the body's
    // rotation: the quaternion's z axis becomes the body's north-pole axis in ICRF; normalising
    // absorbs rounding.
    swap_yz << 1, 0, 0, 0, 0, 1, 0, 1, 0;
    return Eigen::Quaterniond(global_to_icrf() * body.rotation(world.mjd()) * swap_yz).normalized();
}

// The tolerance grows with distance from Earth's centre: at 3.84e8 m it is 1 + 1.536, about 2.5 m.
double track_tolerance(const host::Vec3& pos) { return 1.0 + 4e-9 * pos.norm(); }

bool ThinnedTrack::fits(const TrackState& to) const {
    const TrackState& from = kept_.back();
    // Every state between them, or 32 spread evenly over a long stretch.
    const std::size_t n = pending_.size();
    const std::size_t checks = std::min<std::size_t>(n, 32);
    for (std::size_t k = 0; k < checks; ++k) {
        // Over 32 pending states, indices k*(n-1)/31 run from first to last: with n = 100 they are
        // 0, 3, 6, ... 99.
        const TrackState& s = pending_[n <= 32 ? k : (k * (n - 1)) / (checks - 1)];
        if ((hermite(from, to, s.t) - s.pos).norm() > track_tolerance(s.pos)) return false;
    }
    return true;
}

void ThinnedTrack::add(const TrackState& s) {
    if (kept_.empty()) {
        kept_.push_back(s);
        return;
    }
    // A state no later than the last one seen adds nothing, so repeated looks at one time are
    // harmless.
    if (s.t <= (pending_.empty() ? kept_.back().t : pending_.back().t)) return;
    // When the new state cannot be reached from the last kept one by one cubic within tolerance,
    // or lies over max_gap later, the last pending state, which still fitted, is kept and a new
    // stretch begins; the first state after a kept one is taken untested.
    if (!pending_.empty() && (s.t - kept_.back().t > max_gap || !fits(s))) {
        kept_.push_back(pending_.back());
        pending_.clear();
    }
    pending_.push_back(s);
}

std::vector<TrackState> ThinnedTrack::states() const {
    std::vector<TrackState> all = kept_;
    // The latest pending state closes the track, so it reaches the last look.
    if (!pending_.empty()) all.push_back(pending_.back());
    return all;
}

void ViewRecorder::event(const host::Event& e) {
    // The MJD at time zero: the start event's MJD less its time in days.
    if (e.kind == "start") epoch_mjd_ = e.data.value("mjd", 0.0) - e.t / 86400.0;
    if (e.kind == "focus") focus_.emplace_back(host::clean_time(e.t), e.data.value("name", std::string()));
    // Whatever happens, the paths are looked at again right after it.
    next_look_ = std::min(next_look_, e.t);
}

std::optional<std::string> ViewRecorder::frame(const host::World& world) {
    if (world.time() >= next_look_) look(world);
    return std::nullopt;
}

void ViewRecorder::sample(const host::World& world) { look(world); }

void ViewRecorder::look(const host::World& world) {
    const double t = host::clean_time(world.time());
    // The next look is the next multiple of sample_every after t: with 10 s, t = 23 gives 30.
    next_look_ = (std::floor(t / sample_every) + 1.0) * sample_every;
    // A second look at the same time, such as a sample right after a frame's look, adds nothing
    // once tracks exist.
    if (t == end_ && !vessels_.empty()) return;
    const host::Body* earth = world.body("Earth");
    const host::Body* moon = world.body("Moon");
    if (earth == nullptr || moon == nullptr) return;
    earth_radius_ = earth->radius;
    moon_radius_ = moon->radius;
    const double previous_end = end_;
    end_ = t;
    for (const host::Vessel* v : world.vessels()) {
        // Found by the end before this look, so that a vessel seen last time continues its path.
        VesselTrack* track = nullptr;
        // Searched from the newest; a vessel absent at the previous look starts a new track from
        // t.
        for (auto it = vessels_.rbegin(); it != vessels_.rend() && track == nullptr; ++it)
            if (it->name == v->name && it->to == previous_end) track = &*it;
        if (track == nullptr) {
            vessels_.push_back(VesselTrack{v->name, v->class_name, t, t, ThinnedTrack{}});
            track = &vessels_.back();
        }
        track->to = t;
        track->track.add(icrf_state(world, *v));
    }
    moon_.add(icrf_state(world, *moon));
    // The Moon's turn every turn_every and at the end.
    last_turn_ = {t, icrf_turn(world, *moon)};
    if (t >= next_turn_) {
        moon_turn_.push_back(last_turn_);
        next_turn_ = (std::floor(t / turn_every) + 1.0) * turn_every;
    }
}

void ViewRecorder::hud_rows(const host::World& world, const host::HudPicture& picture) {
    std::vector<std::string> rows;
    for (const auto& r : picture.rows) rows.push_back(r.text);
    // Only a change of vessel or rows is stored, so a steady HUD costs one entry.
    if (!hud_.empty() && hud_.back().vessel == picture.vessel && hud_.back().rows == rows) return;
    hud_.push_back(HudRows{host::clean_time(world.time()), picture.vessel, std::move(rows)});
}

void ViewRecorder::write(const std::filesystem::path& path, const std::vector<Mark>& moments,
                         const std::optional<SurfacePlace>& target) const {
    using json = nlohmann::ordered_json;
    json j;
    j["format"] = "tavri-view 1";
    j["epoch"] = host::ephemeris::utc_iso(epoch_mjd_);
    j["epoch_mjd"] = epoch_mjd_;
    j["end"] = rounded(end_, 1e-3);
    j["frame"] = "ICRF";
    j["earth"] = {{"radius", earth_radius_}};
    json moon{{"radius", moon_radius_}};
    add_track(moon["track"], moon_.states());
    json turn = json::array();
    auto turns = moon_turn_;
    // Appends the last look's turn when it is later than the last stored one.
    if (!turns.empty() && last_turn_.first > turns.back().first) turns.push_back(last_turn_);
    for (const auto& [t, q] : turns) {
        turn.push_back(rounded(t, 1e-3));
        for (double c : {q.x(), q.y(), q.z(), q.w()}) turn.push_back(rounded(c, 1e-12));
    }
    moon["turn"] = std::move(turn);
    j["moon"] = std::move(moon);
    if (target)
        j["target"] = {{"body", target->body}, {"latitude", target->latitude}, {"longitude", target->longitude}};
    json vessels = json::array();
    for (const auto& v : vessels_) {
        json one{{"name", v.name}, {"class", v.class_name}, {"from", rounded(v.from, 1e-3)}, {"to", rounded(v.to, 1e-3)}};
        add_track(one["track"], v.track.states());
        vessels.push_back(std::move(one));
    }
    j["vessels"] = std::move(vessels);
    json focus = json::array();
    for (const auto& [t, name] : focus_) focus.push_back(json::array({rounded(t, 1e-3), name}));
    j["focus"] = std::move(focus);
    json marks = json::array();
    for (const auto& m : moments)
        marks.push_back({{"t", rounded(m.t, 1e-3)}, {"kind", kind_name(m.kind)}, {"vessel", m.vessel}, {"label", m.label}});
    j["moments"] = std::move(marks);
    json hud = json::array();
    for (const auto& h : hud_) hud.push_back({{"t", rounded(h.t, 1e-3)}, {"vessel", h.vessel}, {"rows", h.rows}});
    j["hud"] = std::move(hud);
    try {
        // Compact output; the replace handler substitutes invalid UTF-8 in names or HUD text
        // instead of throwing.
        host::write_whole_file(path, j.dump(-1, ' ', false, json::error_handler_t::replace) + "\n", "view file");
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
}

}  // namespace runner
