#include "mission/plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include "files/error.h"
#include "files/text.h"
#include "mission/planner.h"
#include "mission/targeting.h"
#include "physics/bodies.h"
#include "physics/ephemeris.h"
#include "physics/horizon.h"
#include "runner/flight.h"
#include "runner/script.h"
#include "runner/stop.h"
#include "world/scenario.h"

namespace runner {

namespace {

namespace planner = host::planner;

constexpr double seconds_per_day = 86400.0;
constexpr double dt = 0.01;               // s, the runner's step, to which planned times are rounded
constexpr double ignition_time = 1.0;     // s: the lower stages are lit a second into the scenario
// The fourth stage and the kick stage as their modules make them: thrust (N), exhaust velocity
// (m/s), the stack's mass at ignition (kg, the kick stage less its spin motors' propellant) and
// the propellant burnt to depletion (kg).
const planner::Motor fourth_stage{55400.0, 1936.31068, 3739.0, 2060.0, true};
const planner::Motor kick_stage{48130.0, 2524.02, 1536.04, 1068.0, false};
// The kick stage's two spin motors together: 1037 N each, canted so that 0.2588 of it pushes
// along the axis, from 0.48124 kg each at an exhaust velocity of 2603.7 m/s.
constexpr double spin_axial_thrust = 2.0 * 1037.0 * 0.2588;           // N
constexpr double spin_flow = 2.0 * 1037.0 / 2603.7;                   // kg/s
const planner::Motor spin_motors{spin_axial_thrust, spin_axial_thrust / spin_flow, 1537.0, 2.0 * 0.48124, false};
// Seconds before the kick stage's ignition: its navigation mode lets go, the spin motors fire.
constexpr double kick_pointed = 3.0;
constexpr double spin_lead = 2.0;
// The kick stage is lit this long after the fourth stage (s): near the top of the ellipse the
// fourth stage's burn leaves, where its 3 km/s carry the path out to the Moon in under three
// days. Lit at the bottom, they would carry it out of Earth's reach.
constexpr double kick_delay = 4500.0;
// The fourth stage waits this long at least after its release (s), to turn prograde.
constexpr double min_coast = 600.0;
// The kick stage frees the spacecraft this long after its ignition (s).
constexpr double release_after_kick = 72.0;
// The spacecraft as its module makes it: its engine of 455 N at an exhaust velocity of
// 2766.25 m/s, a full tank of 134.8 kg on 248.2 kg.
const planner::Motor spacecraft_engine{455.0, 2766.25, 383.0, 134.8, false};
// The course correction starts this long after the spacecraft's release (s), and its burn this
// long after that (s), time enough for both turns: the wheels turn at most 10 degrees a second
// after 5 s of a held key, so a bank of up to 90 and a pitch of up to 180 degrees take 39 s.
constexpr double correction_after_release = 3600.0;
constexpr double burn_after_correction = 45.0;
constexpr double deg = 3.14159265358979323846 / 180.0;
// The reaction wheels: a held key adds 2 degrees a second each second, up to 10 degrees a
// second; their kill-rotation takes it away as fast.
constexpr double wheel_acceleration = 2.0;  // deg/s^2
constexpr double wheel_rate = 10.0;         // deg/s
// How long past the foreseen arrival a flight that has not met the Moon is followed (s).
constexpr double miss_margin = 86400.0;
// Trial trajectories of the coast to the Moon go on for up to this long (days).
constexpr double coast_days = 6.0;

// Trial ascents are flown at this step (s) until they are near, then at the runner's, as the flight is.
constexpr double ascent_trial_step = 0.05;

// The pad's place (degrees east and north) and the launcher's ship block, with the program
// planned for the flight.
constexpr const char* pad_block = "Pad:tavri/corvel_pad\n"
                                  "  STATUS Landed Earth\n"
                                  "  POS 12.5000000 36.0000000\n"
                                  "  HEADING 0.000\n";

std::string launcher_block(const host::guidance::Program& program) {
    std::string s = "Launcher:tavri/corvel_launcher\n  STATUS Orbiting Earth\n  ATTACHED 0:0,Pad\n";
    for (const auto& r : program.rows) s += "  GUIDANCE " + host::guidance_text(r) + "\n";
    // To the millimetre a second: the launcher cuts off to within a centimetre a second, and a
    // planned flight reads as the planner flew it.
    const double cutoff_mm = std::round(program.cutoff_speed * 1000.0) / 1000.0;  // m/s
    s += "  CUTOFF ";
    s += host::cutoff_text(cutoff_mm);
    s += "\n  GRAVITY_TURN ";
    s += host::exact(program.turn_from);
    s += ' ';
    s += host::exact(program.turn_to);
    s += "\nEND\n";
    return s;
}

// The pad and the launcher at the start of a day.
std::string ascent_scenario(double day, const host::guidance::Program& program) {
    return "BEGIN_ENVIRONMENT\n  Date MJD " + host::exact(day) + "\nEND_ENVIRONMENT\nBEGIN_SHIPS\n" + pad_block +
           "END\n" + launcher_block(program) + "END_SHIPS\n";
}

double round_to_step(double t) { return std::round(t / dt) * dt; }

// The coast to the Moon starts 50 s after the correction's burn was lit, or 10 s after it
// ended when it burns longer than 40 s.
double coast_start(const TransferPlan& p) { return std::max(p.burn_start + 50.0, p.burn_start + p.burn_time + 10.0); }

std::string seconds(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", t);
    return buf;
}

// A script line's time, in a column of its own.
std::string timed(double t) {
    std::string s = seconds(t);
    return s + std::string(s.size() < 10 ? 10 - s.size() : 1, ' ');
}

// How long a wheel key is held to turn by `angle` degrees, the kill-rotation stopping the turn:
// the rate grows for the hold, then falls as fast, so a hold of T s up to the top rate turns by
// acceleration T^2, and each second beyond it by the top rate.
double hold_for(double angle) {
    const double a = std::abs(angle);
    const double ramp = wheel_rate / wheel_acceleration;  // s to the top rate
    const double t = a <= wheel_acceleration * ramp * ramp ? std::sqrt(a / wheel_acceleration)
                                                          : ramp + (a - wheel_acceleration * ramp * ramp) / wheel_rate;
    return round_to_step(t);
}

// Seconds from a turn's start until it has stopped, with a second to spare.
double turn_time(double hold) { return hold + std::min(hold, wheel_rate / wheel_acceleration) + 1.0; }

// The turns that bring the spacecraft's z axis onto a direction `u` of its own frame: a bank
// about z, then a pitch about x (a turn about x takes z towards -y), neither beyond 90 and
// 180 degrees.
void wheel_turns(const host::Vec3& u, double& bank, double& pitch) {
    pitch = std::acos(std::clamp(u.z(), -1.0, 1.0)) / deg;
    bank = std::hypot(u.x(), u.y()) > 1e-9 ? std::atan2(u.x(), -u.y()) / deg : 0.0;
    if (std::abs(bank) > 90.0) {
        bank -= std::copysign(180.0, bank);
        pitch = -pitch;
    }
}

planner::Epoch epoch_of(const host::Vessel& v, double mjd) {
    if (v.ref == nullptr || v.ref->name != "Earth")
        throw InputError("the plan expected " + v.name + " about Earth at the course correction");
    return planner::Epoch{mjd, {v.rpos, v.rvel}};
}


}  // namespace

Site parse_site(const std::string& text) {
    const auto comma = text.find(',');
    Site s;
    if (comma == std::string::npos || !host::parse_double(text.substr(0, comma), s.lat) ||
        !host::parse_double(text.substr(comma + 1), s.lng) || !(s.lat >= -90.0 && s.lat <= 90.0) ||
        !(s.lng >= -180.0 && s.lng <= 360.0))
        throw InputError("--target \"" + text + "\" is not a place LAT,LON in degrees (latitude -90 to 90, longitude -180 to 360)");
    if (s.lng > 180.0) s.lng -= 360.0;
    return s;
}

namespace {

// How far from its day's start a day's launch opportunity may have moved as its plan was
// refined (days): each refinement follows the plane's crossing by at most three hours.
constexpr double launch_drift = 0.25;

// The day of a date written "YYYY-MM-DD" (whole text, ten characters), as a UTC MJD; nullopt
// when the text has another form, InputError when it is no date of 1900 to 2100.
std::optional<double> calendar_day(const std::string& text, const std::string& whole, const std::string& option) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
    static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    static const char* const month_names[] = {"January", "February", "March",     "April",   "May",      "June",
                                               "July",    "August",   "September", "October", "November", "December"};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1900 || y > 2100)
        throw InputError(option + " \"" + whole + "\" is not in the years 1900 to 2100 the sky is known for");
    if (m < 1 || m > 12) throw InputError(option + " \"" + whole + "\" has no month " + std::to_string(m) + " (1 to 12)");
    const int days = month_days[m - 1] + (m == 2 && leap ? 1 : 0);
    if (d < 1 || d > days) {
        std::string why = option;
        why += " \"";
        why += whole;
        why += "\" is no date: ";
        why += month_names[m - 1];
        why += " ";
        why += std::to_string(y);
        why += " has ";
        why += std::to_string(days);
        why += " days";
        throw InputError(why);
    }
    // Days from 1858-11-17 (MJD 0), by the civil-from-days count of the proleptic calendar.
    const int yy = m <= 2 ? y - 1 : y;
    const int era = yy / 400;
    const int yoe = yy - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<double>(era * 146097 + doe - 678881);
}

// A Modified Julian Date of 1900 to 2100 (UTC), with its fraction.
double modified_julian_date(const std::string& text, const std::string& option) {
    double mjd = 0.0;
    if (!host::parse_double(text, mjd) || !(mjd >= 15020.0 && mjd < 88069.0))
        throw InputError(option + " \"" + text +
                         "\" is neither a day YYYY-MM-DD, a UTC time YYYY-MM-DDThh:mm:ss nor a Modified Julian Date from 1900 to 2100");
    return mjd;
}

// How far into the day a time "hh:mm", "hh:mm:ss" or "hh:mm:ss.s..." (a closing Z taken) lies,
// in days; nullopt when the text is no such time.
std::optional<double> time_of_day(std::string text) {
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.pop_back();
    int h = 0, m = 0, used = 0;
    if (text.size() < 5 || std::sscanf(text.c_str(), "%2d:%2d%n", &h, &m, &used) != 2 || used != 5) return std::nullopt;
    if (text[0] < '0' || text[0] > '9' || text[3] < '0' || text[3] > '9') return std::nullopt;
    double sec = 0.0;
    if (text.size() > 5) {
        const std::string rest = text.substr(6);
        if (text[5] != ':' || rest.size() < 2 || rest[0] < '0' || rest[0] > '9' || rest[1] < '0' || rest[1] > '9' ||
            (rest.size() > 2 && rest[2] != '.') || !host::parse_double(rest, sec))
            return std::nullopt;
    }
    if (h > 23 || m > 59 || !(sec < 60.0)) return std::nullopt;
    return (h * 3600.0 + m * 60.0 + sec) / seconds_per_day;
}

}  // namespace

double parse_day(const std::string& text, const std::string& option) {
    if (const auto day = calendar_day(text, text, option)) return *day;
    const double mjd = modified_julian_date(text, option);
    if (mjd != std::floor(mjd))
        throw InputError(option + " \"" + text + "\" is a moment of a day; " + option +
                         " takes a day (YYYY-MM-DD or a whole Modified Julian Date)");
    return mjd;
}

LaunchDate parse_launch_date(const std::string& text, const std::string& option) {
    LaunchDate when;
    if (const auto day = calendar_day(text, text, option)) {
        when.day = *day;
        return when;
    }
    if (text.size() > 10 && (text[10] == 'T' || text[10] == 't' || text[10] == ' ')) {
        const auto day = calendar_day(text.substr(0, 10), text, option);
        const auto into = time_of_day(text.substr(11));
        if (!day || !into)
            throw InputError(option + " \"" + text + "\" is not a UTC time YYYY-MM-DDThh:mm or YYYY-MM-DDThh:mm:ss");
        when.day = *day;
        if (*into > 0.0) when.earliest = *day + *into;
        return when;
    }
    const double mjd = modified_julian_date(text, option);
    when.day = std::floor(mjd);
    if (mjd > when.day) when.earliest = mjd;
    return when;
}

TransferPlan plan_first_launch(const host::HostPaths& paths, const LaunchDate& when, Site target) {
    if (!when.earliest) return plan_transfer(paths, when.day, target);
    const double earliest = *when.earliest;
    // A day's opportunity lies in that day, or a little past midnight where the plane's crossing
    // moved as the plan was refined: early in a day the day before's may still come after the
    // moment asked for (a day before that cannot plan is no opportunity then).
    if (earliest - when.day < launch_drift) {
        try {
            TransferPlan before = plan_transfer(paths, when.day - 1.0, target);
            if (before.launch_mjd >= earliest) return before;
        } catch (const InputError&) {
        }
    }
    for (double day = when.day; day <= when.day + 2.0; day += 1.0) {
        TransferPlan p = plan_transfer(paths, day, target);
        if (p.launch_mjd >= earliest) return p;
    }
    throw InputError("no launch opportunity found in the three days from " + host::ephemeris::utc_text(earliest));
}

std::string launch_text(const LaunchDate& when, const TransferPlan& plan) {
    const std::string day = host::ephemeris::utc_text(plan.day).substr(0, 10);
    const std::string liftoff = host::ephemeris::utc_text(plan.launch_mjd);
    if (!when.earliest) return "the launch opportunity of " + day + " lifts off at " + liftoff;
    return "the first launch opportunity at or after " + host::ephemeris::utc_text(*when.earliest) + ", that of " + day +
           ", lifts off at " + liftoff;
}

namespace {

// Where the flight is saved on the way: after the launch, in the parking orbit a minute before
// the fourth stage's burn; in orbit, the kick stage on the ellipse before its burn; on the way to
// the Moon, the spacecraft after its course correction. Each script starts with what the saved
// scenario does not hold: the time acceleration and the navigation modes in force.
struct CheckpointPlace {
    const char* name;
    const char* about;
    double t;
    const char* preamble;
    bool taken = false;
};

std::vector<CheckpointPlace> checkpoint_places(const TransferPlan& p) {
    return {
        {"parking-orbit",
         "Checkpoint of the flight to the Moon: the fourth stage in the parking orbit,\n"
         "holding prograde, a minute before its planned burn.\n",
         p.stage4_ignition - 60.0, "0         navmode Stage4 prograde\n0         warp 100\n"},
        {"ellipse",
         "Checkpoint of the flight to the Moon: the kick stage with the spacecraft on the\n"
         "ellipse the fourth stage's burn left, minutes before the kick stage's burn.\n",
         p.kick_ignition - 200.0, "0         warp 100\n"},
        {"coast",
         "Checkpoint of the flight to the Moon: the spacecraft after its course correction,\n"
         "on its way to the Moon's surface.\n",
         coast_start(p), ""},
    };
}

// A saved scenario with its description in place of the whole flight's.
std::string checkpoint_scenario(const std::string& saved, const std::string& about) {
    const auto end = saved.find("END_DESC\n");
    const std::string rest = end == std::string::npos ? saved : saved.substr(end + 9);
    return "BEGIN_DESC\n" + about + "END_DESC\n" + rest;
}

// The part of a flight script from time `cut` on, with its times counted from the cut, after
// a preamble. Lines "after S" and "when ..." follow the command before them, so they are kept
// with it; a kept "after" line whose command before it is not kept gets its time written out.
std::string script_from(const std::string& script, double cut, const std::string& preamble) {
    std::string out = "# The rest of the flight to the Moon from this checkpoint, saved at " + seconds(cut) +
                      " s of the whole flight, as \"tavri-sim plan\" planned it.\n" + preamble;
    double previous = 0.0;  // when the command before ran (s of the whole flight)
    bool previous_kept = false;
    std::size_t from = 0;
    while (from < script.size()) {
        const auto eol = script.find('\n', from);
        const std::string line = script.substr(from, eol - from);
        from = eol == std::string::npos ? script.size() : eol + 1;
        const std::string trimmed = host::trim(line);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        const auto space = trimmed.find_first_of(" \t");
        const std::string first = trimmed.substr(0, space);
        const std::string rest = space == std::string::npos ? std::string() : trimmed.substr(space);
        double t = 0.0;
        if (first == "when") {
            if (previous_kept) out += line + "\n";
            continue;
        }
        if (first == "after") {
            const std::string tail = host::trim(rest);
            const auto gap = tail.find_first_of(" \t");
            double delay = 0.0;
            host::parse_double(tail.substr(0, gap), delay);
            t = previous + delay;
            const bool kept = t >= cut - 1e-6;
            if (kept && previous_kept) out += line + "\n";
            else if (kept) out += timed(t - cut) + host::trim(tail.substr(gap)) + "\n";
            previous = t;
            previous_kept = kept;
            continue;
        }
        host::parse_double(first, t);
        previous = t;
        previous_kept = t >= cut - 1e-6;
        if (previous_kept) out += timed(t - cut) + host::trim(rest) + "\n";
    }
    return out;
}

// The course correction, planned from the flight as the host flies it: the spacecraft's state
// and attitude a second before the correction, the burn that aims it at the target, the
// wheels' turns onto the burn's direction, flown on in the same flight with the checkpoints
// saved on the way; then the arrival foreseen from the state the burn leaves. With `flown`, the
// flight goes on to its end at the Moon.
void plan_correction(const host::HostPaths& paths, const planner::Sky& sky, TransferPlan& p, Site target,
                     FlownPlan* flown) {
    p.target = target;
    p.separation = p.kick_ignition + release_after_kick;
    p.correction = round_to_step(p.separation + correction_after_release);
    p.burn_start = p.correction + burn_after_correction;

    FlightOptions o;
    o.scenario = "transfer.scn";
    o.scenario_text = transfer_scenario(p);
    o.script = parse_script(transfer_script(p), "transfer.txt");  // no correction yet
    FlownPlan ignored;
    FlownPlan& out = flown != nullptr ? *flown : ignored;
    ArrivalWatch watch(p);
    LiveFlight flight(paths, o, [&](const host::Event& e) { watch.event(e); });
    const host::World& w = flight.world();

    // The checkpoints as they are passed; their scripts, once the correction is known.
    struct Taken {
        const CheckpointPlace* place;
        double t;
        std::string scenario;
    };
    std::vector<CheckpointPlace> places = checkpoint_places(p);
    std::vector<Taken> taken;
    std::string script;       // the flight's script with the correction
    host::Vec3 dv = host::Vec3::Zero();
    bool corrected = false;
    std::optional<planner::Epoch> after;
    double end = 0.0;
    // The arrival foreseen from the state after the burn.
    auto foresee = [&] {
        const planner::Impact arrival = planner::impact(sky, *after, coast_days);
        if (!arrival.hit) throw InputError("the course correction as flown misses the Moon");
        p.arrival_time = p.burn_start + p.burn_time + 1.0 + (arrival.mjd - after->mjd) * seconds_per_day;
        p.arrival_site = {arrival.lat / deg, arrival.lng / deg};
        p.arrival_speed = arrival.speed;
        p.arrival_incidence = arrival.incidence / deg;
    };
    for (;;) {
        throw_if_stopped();
        flight.frame();
        for (auto& place : places)
            if (!place.taken && (corrected || &place != &places.back()) && w.time() >= place.t - 0.5 * dt) {
                place.taken = true;
                taken.push_back({&place, w.time(), w.save_scenario_text()});
            }
        if (!corrected && w.time() >= p.correction - 1.0 - 0.5 * dt) {
            const host::Vessel* v = w.find("TAVRI");
            if (v == nullptr) throw InputError("the planned flight has no spacecraft at its course correction");
            dv = aim_correction(p, sky, epoch_of(*v, w.mjd()), v->rot);
            corrected = true;
            script = transfer_script(p);
            flight.replace_script(parse_script(script, "transfer.txt"));
            // The last checkpoint's time follows the burn.
            places.back().t = checkpoint_places(p).back().t;
            end = p.burn_start + p.burn_time + 1.0;
        }
        const host::Vessel* v = w.find("TAVRI");
        if (corrected && v != nullptr) {
            if (std::abs(w.time() - (p.burn_start - 0.5)) < 0.5 * dt && p.correction_dv > 0.0)
                p.pointing_error = std::acos(std::clamp(v->rot.col(2).dot(dv) / p.correction_dv, -1.0, 1.0)) / deg;
            if (!after && std::abs(w.time() - end) < 0.5 * dt) after = epoch_of(*v, w.mjd());
        }
        const bool planned = corrected && after && places.back().taken;
        if (planned && flown == nullptr) break;
        if (!watch.frame(w, out)) break;
        if (planned && p.arrival_time == 0.0) {
            foresee();
            // The spent stages fly on without a bearing on the spacecraft: they go.
            host::World& world = flight.world();
            for (host::Vessel* other : world.vessels())
                if (other->name != "TAVRI") world.request_delete(*other, world.find("TAVRI"));
        }
    }
    if (!corrected) throw InputError("the planned flight ended before its course correction");
    if (!after) throw InputError("the planned flight ended before its course correction was over");
    if (p.arrival_time == 0.0) foresee();
    if (flown != nullptr) {
        out.correction = p.correction_dv;
        watch.finish(w, out);
    }
    flight.finish();
    p.checkpoints.clear();
    for (const auto& t : taken)
        p.checkpoints.push_back({t.place->name, t.t, checkpoint_scenario(t.scenario, t.place->about),
                                 script_from(script, t.t, t.place->preamble)});
}

}  // namespace

host::Vec3 aim_correction(TransferPlan& p, const planner::Sky& sky, const planner::Epoch& before,
                          const host::Mat3& attitude, const Execution& execution) {
    const planner::Epoch at = planner::coast(sky, before, before.mjd + (p.burn_start - (p.correction - 1.0)) / seconds_per_day);
    planner::Correction c;
    try {
        c = planner::correct_course(sky, at, spacecraft_engine, p.target.lat * deg, p.target.lng * deg, coast_days);
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
    // The burn as the spacecraft will give it: larger or smaller by the engine's error, and
    // along a direction off the planned one by the turns' error, about two axes square to it.
    host::Vec3 dv = c.dv * execution.scale;
    if (dv.norm() > 0.0 && (execution.tilt_x != 0.0 || execution.tilt_y != 0.0)) {
        const host::Vec3 u = dv.normalized();
        const host::Vec3 x = u.unitOrthogonal();
        const host::Vec3 y = u.cross(x);
        dv = host::axis_rotation(y, execution.tilt_y) * (host::axis_rotation(x, execution.tilt_x) * dv);
    }
    p.correction_dv = dv.norm();
    const planner::Motor burn = planner::correction_burn(spacecraft_engine, p.correction_dv);
    p.burn_time = round_to_step(burn.propellant * burn.exhaust_velocity / burn.thrust);
    p.bank = p.pitch = 0.0;
    if (p.correction_dv > 0.0) wheel_turns(attitude.transpose() * dv / p.correction_dv, p.bank, p.pitch);
    p.bank_hold = hold_for(p.bank);
    p.pitch_hold = hold_for(p.pitch);
    p.pitch_start = p.correction + (p.bank_hold > 0.0 ? turn_time(p.bank_hold) : 0.0);
    return dv;
}

double sun_elevation(const host::World& world, double mjd, double lat, double lng) {
    const host::Body* sun = world.body("Sun");
    const host::Body* moon = world.body("Moon");
    if (sun == nullptr || moon == nullptr) return std::numeric_limits<double>::quiet_NaN();
    const host::Vec3 local = host::CelestialBody::surface_point(lng * deg, lat * deg, moon->radius);
    const host::Vec3 up = moon->rotation(mjd) * local.normalized();
    const host::Vec3 place = moon->position(mjd) + moon->rotation(mjd) * local;
    const host::Vec3 to_sun = (sun->position(mjd) - place).normalized();
    return std::asin(std::clamp(up.dot(to_sun), -1.0, 1.0)) / deg;
}

void ArrivalWatch::event(const host::Event& e) {
    if (e.kind == "landed" && !landed_ && e.data.value("name", std::string()) == "TAVRI") landed_ = e;
}

bool ArrivalWatch::frame(const host::World& world, FlownPlan& out) {
    if (!parked_) {
        if (const host::Vessel* v = world.find("Stage4"); v != nullptr && v->ref != nullptr) {
            // The parking orbit the launcher left the stage in.
            const host::Body& earth = *v->ref;
            const host::Vec3 pole = earth.rotation(world.mjd()) * host::Vec3::UnitY();
            const double energy = 0.5 * v->rvel.squaredNorm() - earth.mu / v->rpos.norm();
            // The global frame is left-handed: the orbit's angular momentum is v x r.
            const host::Vec3 h = v->rvel.cross(v->rpos);
            const double a = -earth.mu / (2.0 * energy);
            const double e = std::sqrt(std::max(0.0, 1.0 - h.squaredNorm() / (earth.mu * a)));
            out.perigee = a * (1.0 - e) - earth.radius;
            out.apogee = a * (1.0 + e) - earth.radius;
            out.inclination = std::acos(std::clamp(h.normalized().dot(pole), -1.0, 1.0)) / deg;
            parked_ = true;
        }
    }
    if (parked_ && !stage4_done_) {
        // The fourth stage burns before it lets the kick stage go.
        const host::Vessel* kick = world.find("Dravon");
        if (kick != nullptr && kick->parent_point == nullptr) {
            stage4_done_ = true;
        } else if (const host::Vessel* v = world.find("Stage4");
                   v != nullptr && v->group_level(THGROUP_MAIN) > 0.0 && v->rvel.norm() > 0.0) {
            const double off = std::acos(std::clamp(v->rot.col(2).dot(v->rvel.normalized()), -1.0, 1.0)) / deg;
            out.stage4_off_prograde = std::max(out.stage4_off_prograde, off);
        }
    }
    if (landed_) return false;
    if (world.time() > plan_.correction) {
        const host::Vessel* v = world.find("TAVRI");
        if (v == nullptr) {
            out.reason = "the spacecraft is gone";
            return false;
        }
        if (v->ref != nullptr && v->ref->name == "Moon") closest_ = std::min(closest_, v->rpos.norm());
        if (v->landed) {
            out.reason = "the spacecraft came down on " + (v->ref != nullptr ? v->ref->name : std::string("a body"));
            return false;
        }
    }
    if (world.time() > std::max(plan_.arrival_time, plan_.arrival) + miss_margin) {
        out.reason = "the spacecraft passed the Moon";
        return false;
    }
    return true;
}

void ArrivalWatch::finish(const host::World& world, FlownPlan& out) const {
    Arrival& a = out.arrival;
    a.closest = closest_;
    if (!landed_) return;
    const auto& data = landed_->data;
    a.landed = true;
    a.t = landed_->t;
    a.mjd = world.start_mjd() + landed_->t / seconds_per_day;
    a.lat = data.value("latitude", 0.0);
    a.lng = data.value("longitude", 0.0);
    a.speed = data.value("speed", 0.0);
    const double vertical = data.value("vertical_speed", 0.0);
    a.angle = a.speed > 0.0 ? std::asin(std::clamp(-vertical / a.speed, -1.0, 1.0)) / deg : 90.0;
    a.sun_elevation = sun_elevation(world, a.mjd, a.lat, a.lng);
    out.reason.clear();
}

double correction_propellant(double dv) { return planner::correction_burn(spacecraft_engine, dv).propellant; }

double spacecraft_propellant() { return spacecraft_engine.propellant; }

AscentFlight fly_ascent(const host::HostPaths& paths, double day, const host::guidance::Program& program, double step) {
    const std::vector<host::LaunchProgram::Point>& rows = program.rows;
    host::World world(paths);
    world.set_sink([](const host::Event&) {});
    world.load_scenario_text(ascent_scenario(day, program), "ascent.scn");
    host::Vessel* launcher = world.find("Launcher");
    const host::Body* earth = world.body("Earth");
    if (launcher == nullptr || earth == nullptr) throw InputError("the ascent has no launcher");
    launcher->set_group_level(THGROUP_MAIN, 1.0);

    AscentFlight flight;
    host::guidance::Flown& f = flight.flown;
    f.headings.assign(rows.size(), 90.0 * deg);
    std::optional<host::Vec3> plane;  // the ascent's plane, set at lift-off
    bool cut_seen = false;            // the cutoff's altitude and climb are taken
    bool turn_seen = false;           // the path's pitch at the turn's end is taken
    std::size_t row = 0;
    constexpr double ascent_limit = 1000.0;  // s: the launcher lets the stage go after about 400
    const double ignition = world.time();
    while (world.time() < ascent_limit) {
        world.frame(step);
        const host::Vessel* l = world.find("Launcher");
        if (l == nullptr) break;
        const host::Vec3 pole = earth->rotation(world.mjd()) * host::Vec3::UnitY();
        if (!plane && l->parent_point == nullptr) {
            host::Vec3 east, north;
            host::local_east_north(l->rpos.normalized(), pole, east, north);
            plane = l->rpos.normalized().cross(east);
        }
        for (; plane && row < rows.size() && rows[row].at <= world.time() - ignition; ++row)
            f.headings[row] = host::heading_in_plane(*plane, l->rpos, pole);
        if (!turn_seen && world.time() - ignition >= program.turn_to) {
            turn_seen = true;
            // The path through the air, which the turn followed.
            const host::Vec3 flow = l->rvel - earth->spin(world.mjd()).cross(l->rpos);
            f.turn_pitch = std::asin(std::clamp(l->rpos.normalized().dot(flow.normalized()), -1.0, 1.0));
        }
        if (l->pilot.cutoff >= 0.0 && !cut_seen) {
            cut_seen = true;
            f.cut = l->rvel.norm() >= program.cutoff_speed - 1.0;
            f.altitude = l->rpos.norm() - earth->radius;
            f.climb = std::asin(std::clamp(l->rpos.normalized().dot(l->rvel.normalized()), -1.0, 1.0));
            const double lit = l->pilot.ignition;
            f.max_q = l->pilot.max_q.q;
            f.max_q_time = l->pilot.max_q.t - lit;
            f.max_q_altitude = l->pilot.max_q.altitude;
            f.max_q_alpha = l->pilot.max_q_alpha.value * (180.0 / M_PI);
            f.max_q_alpha_time = l->pilot.max_q_alpha.t - lit;
        }
        if (const host::Vessel* stage4 = world.find("Stage4")) {
            flight.insertion = planner::Epoch{world.mjd(), {stage4->rpos, stage4->rvel}};
            break;
        }
    }
    // Rows past the flight keep the last heading flown.
    for (; row < rows.size(); ++row) f.headings[row] = row > 0 ? f.headings[row - 1] : 90.0 * deg;
    return flight;
}

host::guidance::Ascent plan_ascent(const host::HostPaths& paths, double day, double altitude,
                                   const host::guidance::Ascent* start, AscentFlight* last_fine) {
    const planner::Sky sky;
    try {
        return host::guidance::plan_ascent(
            [&](const host::guidance::Program& program, bool fine) {
                AscentFlight f = fly_ascent(paths, day, program, fine ? dt : ascent_trial_step);
                if (fine && last_fine != nullptr) *last_fine = f;
                return f.flown;
            },
            sky.earth_mu(), sky.earth_radius(), altitude, start);
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
}

TransferPlan plan_transfer(const host::HostPaths& paths, double day, Site target, const TransferPlan* seed,
                           FlownPlan* flown) {
    // The lower stages' guidance, from trial ascents at the day's start (or from the seed's);
    // the last trial, flown as the flight will fly it, tells where the launcher leaves the
    // fourth stage.
    TransferPlan p;
    p.day = day;
    p.parking_altitude = parking_altitude;
    std::optional<host::guidance::Ascent> start;
    if (seed != nullptr) start = host::guidance::Ascent{seed->ascent_law, seed->guidance, {}, 0};
    AscentFlight last;
    const host::guidance::Ascent guided = plan_ascent(paths, day, parking_altitude, start ? &*start : nullptr, &last);
    p.guidance = guided.program;
    p.ascent_law = guided.law;
    p.ascent_trials = guided.trials;
    if (!last.insertion) throw InputError("the launcher let no fourth stage go in its ascent");
    p.ascent = last.flown;
    const AscentFlight& flown_ascent = last;
    planner::Ascent ascent;
    ascent.launch_mjd = day;
    ascent.insertion = *flown_ascent.insertion;

    const planner::Sky sky;
    const std::vector<planner::Burn> burns{{0.0, fourth_stage, 0.0},
                                           {kick_delay - spin_lead, spin_motors, kick_pointed - spin_lead},
                                           {kick_delay, kick_stage, kick_pointed}};
    const planner::Plan plan = planner::plan(sky, ascent, burns, day, min_coast, &p.trials);
    if (!(plan.burn_mjd > plan.launch_mjd)) throw InputError("no launch found on MJD " + host::exact(day));
    p.launch_mjd = plan.launch_mjd;
    p.stage4_ignition = round_to_step(ignition_time + (plan.burn_mjd - plan.launch_mjd) * seconds_per_day);
    p.kick_ignition = p.stage4_ignition + kick_delay;
    p.arrival = ignition_time + (plan.arrival.closest_mjd - plan.launch_mjd) * seconds_per_day;
    p.closest = plan.arrival.closest;
    plan_correction(paths, sky, p, target, flown);
    return p;
}

std::string transfer_scenario(const TransferPlan& p) {
    return "BEGIN_DESC\n"
           "From the pad on Earth to the surface of the Moon, in one flight, planned for\n"
           "the launch day by \"tavri-sim plan\": the pad turns its service structure away\n"
           "and lets the launcher go at the time when the parking orbit's plane holds the\n"
           "Moon as it will be at arrival; the launcher climbs east on the program planned\n"
           "for it to a circular parking orbit 200 km up and lets the fourth stage go,\n"
           "which holds prograde and burns at the planned time into an ellipse reaching\n"
           "10,500 km. Near its top the kick stage points prograde, spins up, burns onto a\n"
           "path to the Moon, despins with its yo-yos and frees the spacecraft. An hour\n"
           "later the spacecraft's reaction wheels turn it and its engine corrects the\n"
           "course onto the target, which it meets after a coast of two and a half days.\n"
           "END_DESC\n\n"
           "BEGIN_ENVIRONMENT\n"
           "  System Sol\n"
           "  Date MJD " + host::exact(p.launch_mjd - ignition_time / seconds_per_day) + "\n"
           "END_ENVIRONMENT\n\n"
           "BEGIN_FOCUS\n"
           "  Ship Pad\n"
           "END_FOCUS\n\n"
           "BEGIN_SHIPS\n"
           + pad_block +
           "  ANMT 0 0.0000 0 0.0000\n"
           "  LTEM 0 0.00\n"
           "END\n" +
           launcher_block(p.guidance) +
           "END_SHIPS\n";
}

std::string correction_script(const TransferPlan& p) {
    // The course correction: turned by the reaction wheels, burnt by the engine.
    const auto at = timed;
    std::string s;
    const char* bank_key = p.bank >= 0.0 ? "shift+NUM6" : "shift+NUM4";
    const char* pitch_key = p.pitch >= 0.0 ? "shift+NUM2" : "shift+NUM8";
    char turn[96];
    if (p.bank_hold > 0.0) {
        std::snprintf(turn, sizeof turn, "hold %s %.2f   # bank %.2f deg\n", bank_key, p.bank_hold, p.bank);
        s += at(p.correction) + turn + at(p.correction + p.bank_hold) + "key shift+NUM5            # the turn stops\n";
    }
    if (p.pitch_hold > 0.0) {
        std::snprintf(turn, sizeof turn, "hold %s %.2f   # pitch %.2f deg\n", pitch_key, p.pitch_hold, p.pitch);
        s += at(p.pitch_start) + turn + at(p.pitch_start + p.pitch_hold) + "key shift+NUM5            # the turn stops\n";
    }
    if (p.burn_time > 0.0) {
        char burn[96];
        std::snprintf(burn, sizeof burn, "throttle TAVRI main 1     # course correction: %.2f m/s\n", p.correction_dv);
        s += at(p.burn_start) + burn + at(p.burn_start + p.burn_time) + "throttle TAVRI main 0\n";
    }
    return s;
}

std::string transfer_script(const TransferPlan& p) {
    const double s4 = p.stage4_ignition;
    const double kick = p.kick_ignition;
    const auto at = timed;
    std::string s =
        "# From the pad to the Moon, as \"tavri-sim plan\" planned it.\n"
        "0         state all\n"
        "0         hud                       # the pad, the vehicle on it\n"
        "0         key M                     # the service structure turns away\n"
        "0.5       focus Launcher            # the fourth stage takes the focus from it\n"
        "1         throttle Launcher main 1  # lit: the pad lets go above 80 %\n"
        "when Stage4 exists                  state all      # in the parking orbit\n"
        "after 2                             navmode Stage4 prograde\n"
        "after 0                             warp 100\n" +
        at(s4 - 8.0) + "warp 1\n" +
        at(s4) + "throttle Stage4 main 1    # planned: burns to depletion, prograde\n" +
        at(s4 + 40.0) + "hud                       # the fourth stage burning\n"
        "after 40                            state Stage4   # burnt out, on the ellipse\n"
        "after 0                             navmode Stage4 off\n"
        "after 1                             key J          # the kick stage goes free\n"
        "after 0                             warp 100       # up the ellipse\n" +
        at(kick - 168.0) + "warp 1\n" +
        at(kick - 128.0) + "navmode Dravon prograde\n" +
        at(kick - kick_pointed) + "navmode Dravon off\n" +
        at(kick - spin_lead) + "key N                     # spin-up\n" +
        at(kick) + "throttle Dravon main 1    # planned: burns to depletion\n" +
        at(kick + 30.0) + "hud                       # the kick stage burning, spinning\n" +
        at(kick + 62.0) + "state Dravon              # burnt out, on the path to the Moon\n" +
        at(kick + 63.0) + "key M                     # despin; the yo-yos go\n" +
        at(p.separation) + "key J                     # the spacecraft goes free\n"
        "after 2                             state TAVRI\n"
        "after 0                             key shift+NUM5 # its reaction wheels stop the spin it kept\n"
        "after 10                            hud            # the spacecraft on its own\n"
        "after 0                             warp 100\n" +
        at(p.correction - 20.0) + "warp 1\n";
    s += correction_script(p);
    // The coast to the Moon, and the arrival at 10 times real time from 2000 km up.
    const double end = std::ceil(p.arrival_time > 0.0 ? p.arrival_time : p.arrival) + 600.0;
    s += at(coast_start(p)) + "state TAVRI\n"
         "after 0                             hud            # after the course correction\n"
         "after 0                             warp 1000      # the coast\n"
         "when TAVRI ref Moon                 state TAVRI    # in the Moon's sphere of influence\n"
         "when TAVRI altitude < 2000000       warp 10\n"
         "when TAVRI altitude < 50000         hud            # the last minute\n" +
         at(end) + "state all\n";
    return s;
}

void write_transfer(const TransferPlan& plan, const std::filesystem::path& dir) {
    try {
        host::write_whole_file(dir / "transfer.scn", transfer_scenario(plan), "scenario");
        host::write_whole_file(dir / "transfer.txt", transfer_script(plan), "flight script");
        for (const auto& c : plan.checkpoints) {
            host::write_whole_file(dir / (c.name + ".scn"), c.scenario, "scenario");
            host::write_whole_file(dir / (c.name + ".txt"), c.script, "flight script");
        }
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
}

}  // namespace runner
