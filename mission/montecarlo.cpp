/*
 * Flies single Monte Carlo runs of a transfer plan and sums up many of them. fly_planned steps a
 * live flight frame by frame and, as each vessel first appears, applies that run's drawn errors to
 * it once; each step has its own flag. At the course correction it plans the correction again from
 * a tracked state, swaps in a new script and drops every other vessel, while ArrivalWatch decides
 * when the flight ends. fly_run turns the draws and the flight's outcome into a JSON object, and
 * summarize_runs and arrival_ellipse read those objects back by the same keys, so a key renamed in
 * one place must be renamed in the others.
 */
#include "mission/montecarlo.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <numbers>
#include <optional>

#include <Eigen/Eigenvalues>

#include "files/text.h"
#include "mission/planner.h"
#include "mission/summary_text.h"
#include "mission/targeting.h"
#include "physics/bodies.h"
#include "physics/ephemeris.h"
#include "runner/flight.h"
#include "runner/script.h"
#include "runner/stop.h"

namespace runner {

namespace {

namespace planner = host::planner;

constexpr double deg = std::numbers::pi / 180.0;
// Time thresholds below subtract half of this step, so a frame whose clock lands a hair short of
// the exact time through rounding still counts as reaching it.
constexpr double dt = 0.01;                 // s, the flight's step
constexpr double seconds_per_day = 86400.0;
constexpr double moon_radius = 1.7374e6;    // m, the host's Moon
// Seconds before the kick stage's ignition when its attitude hold lets go and its spin motors
// fire: the pointing error is put in between.
constexpr double kick_pointing_lead = 2.5;
// A fourth stage that turned farther than this from prograde in its burn lost its attitude (deg).
constexpr double tumbled = 10.0;

// Compares pointers, so `t` must point at an element of the vessel's own thruster list; a thruster
// found in no group's list gives false.
bool in_a_group(const host::Vessel& v, const host::Thruster* t) {
    for (const auto& g : v.groups)
        if (std::find(g.thrusters.begin(), g.thrusters.end(), t) != g.thrusters.end()) return true;
    return false;
}

// A solid motor as this run has it: its total impulse `impulse` and its burn time `burn` (both
// in % off the nominal) from the same propellant, its thrust turned by tilt_x and tilt_y (deg)
// about the vessel's x and y axes.
void disperse(host::Thruster& t, double impulse, double burn, double tilt_x, double tilt_y) {
    // With the propellant mass fixed, scaling isp by ki scales total impulse by ki, and scaling
    // thrust by ki/kt scales mass flow by 1/kt, so the burn lasts kt times as long. Example:
    // impulse +2 %, burn -1 % gives isp x1.02 and thrust x1.02/0.99 ≈ 1.0303.
    const double ki = 1.0 + impulse / 100.0;
    const double kt = 1.0 + burn / 100.0;
    // isp and isp_ref are scaled alike so the motor keeps the same ratio between them.
    if (ki != 1.0) {
        t.isp *= ki;
        t.isp_ref *= ki;
    }
    if (ki != kt) t.max_thrust *= ki / kt;
    // The tilt about x is applied first, then the tilt about y, both in the vessel's axes;
    // normalizing keeps the direction of unit length after the two rotations.
    if (tilt_x != 0.0 || tilt_y != 0.0)
        t.dir = (host::axis_rotation(host::Vec3::UnitY(), tilt_y * deg) *
                 (host::axis_rotation(host::Vec3::UnitX(), tilt_x * deg) * t.dir))
                    .normalized();
}

// A vessel let go: its velocity off by `dv` (m/s, global axes) and turning by `rate` (deg/s
// about its x and y axes).
void release(host::Vessel& v, const std::array<double, 3>& dv, const std::array<double, 3>& rate) {
    // Only the first two components of `rate` are read, as rates about x and y, turned from deg/s
    // to rad/s; each correction is added to what the vessel already has.
    if (dv[0] != 0.0 || dv[1] != 0.0 || dv[2] != 0.0) v.rvel += host::Vec3(dv[0], dv[1], dv[2]);
    if (rate[0] != 0.0 || rate[1] != 0.0) v.avel += host::Vec3(rate[0] * deg, rate[1] * deg, 0.0);
}

// Example: a share of 0.1234 gives "12.3 %".
std::string percent(double share) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f %%", 100.0 * share);
    return buf;
}

using summary_text::fixed;

}  // namespace

// atan2 of the cross and dot products of the two unit vectors gives the central angle, accurate
// even for nearly equal or nearly opposite places. Example: places 1 deg apart give 0.017453 rad x
// 1.7374e6 m ≈ 30.3 km.
double surface_distance(double lat1, double lng1, double lat2, double lng2) {
    const host::Vec3 a = host::CelestialBody::surface_point(lng1 * deg, lat1 * deg, 1.0);
    const host::Vec3 b = host::CelestialBody::surface_point(lng2 * deg, lat2 * deg, 1.0);
    return std::atan2(a.cross(b).norm(), a.dot(b)) * moon_radius;
}

// Places the point at its true surface distance from the target, in the direction it lies as seen
// from the target. At the target itself, and at its antipode, the direction is undefined and both
// outputs are 0.
void offset_from_target(const Site& target, double lat, double lng, double& east, double& north) {
    const double tlat = target.lat * deg, tlng = target.lng * deg;
    const host::Vec3 t = host::CelestialBody::surface_point(tlng, tlat, 1.0);
    const host::Vec3 p = host::CelestialBody::surface_point(lng * deg, lat * deg, 1.0);
    // The target's east and north in the Moon's frame, as surface_point lays out longitude
    // (about +y, from +x towards +z) and latitude (towards +y).
    const host::Vec3 e(-std::sin(tlng), 0.0, std::cos(tlng));
    const host::Vec3 n(-std::sin(tlat) * std::cos(tlng), std::cos(tlat), -std::sin(tlat) * std::sin(tlng));
    // The point's components along the target's east and north: their length is the sine of the
    // central angle, their direction the bearing.
    const Eigen::Vector2d across(p.dot(e), p.dot(n));
    const double sine = across.norm();
    // Example: a point 1 deg due east of a target on the equator gives along ≈ 30.3 km, east ≈
    // 30.3 and north 0.
    const double along = std::atan2(sine, p.dot(t)) * moon_radius / 1000.0;  // km
    east = sine > 0.0 ? across.x() / sine * along : 0.0;
    north = sine > 0.0 ? across.y() / sine * along : 0.0;
}

FlownPlan fly_planned(const host::HostPaths& paths, const TransferPlan& plan, const Draws* draws) {
    static const std::array<double, 3> none{0.0, 0.0, 0.0};
    // Without draws every error reads as zeros, and disperse and release then leave the vessel as
    // it was, so the nominal flight goes through the same steps unchanged.
    auto d = [&](const char* name) -> const std::array<double, 3>& { return draws != nullptr ? (*draws)[error_index(name)] : none; };

    // The flight as planned; with draws, its correction is left to be planned on the way.
    TransferPlan run = plan;
    // Zeroing the three correction settings makes the first script carry no correction burn;
    // aim_correction fills them in once the tracked state is known.
    if (draws != nullptr) run.bank_hold = run.pitch_hold = run.burn_time = 0.0;
    FlightOptions options;
    options.scenario = "transfer.scn";
    options.scenario_text = transfer_scenario(plan);
    options.script = parse_script(transfer_script(run), "transfer.txt");

    ArrivalWatch watch(plan);
    LiveFlight flight(paths, options, [&](const host::Event& e) { watch.event(e); });
    host::World& world = flight.world();

    FlownPlan out;
    // With draws, out.correction stays empty unless aim_correction succeeds, and fly_run reports
    // such a run as "no correction".
    if (draws == nullptr) out.correction = plan.correction_dv;
    std::optional<planner::Sky> sky;
    // Each flag makes its step happen once; until then world.find is tried again every frame until
    // the vessel exists.
    bool stage4 = false, kick = false, kick_free = false, pointed = false, spacecraft_free = false, corrected = false;
    for (;;) {
        throw_if_stopped();
        flight.frame();
        // The first frame in which Stage4 exists gets the cutoff errors on its position and
        // velocity, and its main motors get their impulse, burn-time and misalignment errors.
        if (!stage4) {
            if (host::Vessel* v = world.find("Stage4")) {
                // The launcher's cutoff: the stage's position and velocity off.
                const auto& p = d("cutoff_position");
                const auto& dv = d("cutoff_velocity");
                if (draws != nullptr) {
                    v->rpos += host::Vec3(p[0], p[1], p[2]);
                    v->rvel += host::Vec3(dv[0], dv[1], dv[2]);
                }
                const auto& tilt = d("stage4_misalignment");
                if (const host::ThrusterGroup* main = v->group(THGROUP_MAIN))
                    for (host::Thruster* t : main->thrusters)
                        disperse(*t, d("stage4_impulse")[0], d("stage4_burn_time")[0], tilt[0], tilt[1]);
                stage4 = true;
            }
        }
        if (!kick) {
            if (host::Vessel* v = world.find("Dravon")) {
                const auto& tilt = d("kick_misalignment");
                if (const host::ThrusterGroup* main = v->group(THGROUP_MAIN))
                    for (host::Thruster* t : main->thrusters)
                        disperse(*t, d("kick_impulse")[0], d("kick_burn_time")[0], tilt[0], tilt[1]);
                // The spin motors are the thrusters of no group.
                int spin = 0;
                // Only the first two ungrouped thrusters are dispersed, each with its own
                // component of the spin draws.
                for (auto& t : v->thrusters)
                    if (!in_a_group(*v, &t) && spin < 2) {
                        disperse(t, d("spin_impulse")[spin], d("spin_burn_time")[spin], 0.0, 0.0);
                        ++spin;
                    }
                kick = true;
            }
        }
        if (kick && !kick_free) {
            // The separation and tip-off errors go in on the first frame in which the kick stage
            // has no parent_point.
            if (host::Vessel* v = world.find("Dravon"); v != nullptr && v->parent_point == nullptr) {
                release(*v, d("kick_separation"), d("kick_tipoff"));
                kick_free = true;
            }
        }
        // The pointing error goes in 2.5 s before kick ignition, as a rotation in the vessel's own
        // axes (x first, then y). The flag is set even when the kick stage is not found, so this
        // runs at most once.
        if (kick && !pointed && world.time() >= plan.kick_ignition - kick_pointing_lead - 0.5 * dt) {
            if (host::Vessel* v = world.find("Dravon")) {
                const auto& e = d("kick_pointing");
                if (e[0] != 0.0 || e[1] != 0.0)
                    v->rot = v->rot * host::axis_rotation(host::Vec3::UnitY(), e[1] * deg) *
                             host::axis_rotation(host::Vec3::UnitX(), e[0] * deg);
            }
            pointed = true;
        }
        if (!spacecraft_free) {
            if (host::Vessel* v = world.find("TAVRI"); v != nullptr && v->parent_point == nullptr) {
                release(*v, d("spacecraft_separation"), d("spacecraft_tipoff"));
                spacecraft_free = true;
            }
        }
        // One second before the planned correction time; `corrected` is set first, so the check
        // never repeats, whether the spacecraft is found or the loop breaks.
        if (!corrected && world.time() >= plan.correction - 1.0 - 0.5 * dt) {
            corrected = true;
            host::Vessel* v = world.find("TAVRI");
            // A missing spacecraft, or one whose reference body is not Earth, ends the flight with
            // a reason and without an arrival.
            if (v == nullptr || v->ref == nullptr || v->ref->name != "Earth") {
                out.reason = "the spacecraft was not on its way from Earth at the course correction";
                break;
            }
            if (draws != nullptr) {
                // The correction, planned from the state as tracked and carried out as the
                // engine and the turns manage.
                const auto& p = d("tracking_position");
                const auto& dv = d("tracking_velocity");
                // Only the tracked state carries the tracking errors; the vessel's true state is
                // left as it is.
                const planner::Epoch tracked{world.mjd(), {v->rpos + host::Vec3(p[0], p[1], p[2]),
                                                           v->rvel + host::Vec3(dv[0], dv[1], dv[2])}};
                const auto& size = d("correction_size");
                const auto& tilt = d("correction_pointing");
                if (!sky) sky.emplace();
                try {
                    // The execution errors scale the burn by 1 + size/100 and tilt it by the
                    // pointing errors in radians.
                    aim_correction(run, *sky, tracked, v->rot, Execution{1.0 + size[0] / 100.0, tilt[0] * deg, tilt[1] * deg});
                    out.correction = run.correction_dv;
                } catch (const InputError& e) {
                    out.no_correction = e.what();
                    out.uncorrected_closest = planner::impact(*sky, tracked, 6.0).closest;
                    run.bank_hold = run.pitch_hold = run.burn_time = 0.0;
                }
                // The script is replaced in both cases, so the remaining flight follows either the
                // new correction or none.
                flight.replace_script(parse_script(transfer_script(run), "transfer.txt"));
            }
            // The spent stages fly on without a bearing on the spacecraft: they go.
            for (host::Vessel* other : world.vessels())
                if (other != v) world.request_delete(*other, v);
        }
        // ArrivalWatch returning false ends the loop; finish then completes `out` from the final
        // world.
        if (!watch.frame(world, out)) break;
    }
    watch.finish(world, out);
    flight.finish();
    return out;
}

nlohmann::ordered_json fly_run(const host::HostPaths& paths, const TransferPlan& plan, const Dispersions& dispersions,
                               std::uint64_t seed, std::uint64_t index) {
    // The draws depend only on the seed and the index, so any run can be flown again on its own
    // and give the same errors.
    const Draws draws = draw(dispersions, seed, index);
    const auto& kinds = error_kinds();
    nlohmann::ordered_json out;
    out["run"] = index;
    nlohmann::ordered_json drawn = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // An error of one component is written as a number, any other as an array of its
        // components.
        if (kinds[i].components == 1) {
            drawn[kinds[i].name] = draws[i][0];
        } else {
            nlohmann::ordered_json v = nlohmann::ordered_json::array();
            for (int c = 0; c < kinds[i].components; ++c) v.push_back(draws[i][c]);
            drawn[kinds[i].name] = v;
        }
    }
    out["draws"] = drawn;

    const FlownPlan f = fly_planned(paths, plan, &draws);
    const Arrival& a = f.arrival;
    // A run that did not land is "missed" if a correction was planned and "no correction" if none
    // was.
    out["result"] = a.landed ? "arrived" : (f.correction ? "missed" : "no correction");
    // What went wrong, in words the summary counts runs by, and the details.
    if (f.stage4_off_prograde > tumbled)
        out["cause"] = "the fourth stage's attitude thrusters could not hold it against its motor's misalignment: it "
                       "turned away from prograde in its burn";
    else if (!f.no_correction.empty())
        out["cause"] = "no course correction within the spacecraft's propellant reaches the target";
    else if (!a.landed)
        out["cause"] = f.reason;
    if (!f.no_correction.empty()) {
        out["reason"] = f.no_correction;
        // Metres to km.
        out["uncorrected_closest"] = f.uncorrected_closest / 1000.0;
    } else if (!a.landed) {
        out["reason"] = f.reason;
    }
    out["stage4_off_prograde"] = f.stage4_off_prograde;
    // null when no correction was planned; summarize_runs reads any non-number here as an infinite
    // correction.
    out["correction"] = f.correction ? nlohmann::ordered_json(*f.correction) : nlohmann::ordered_json(nullptr);
    out["propellant"] = f.correction ? correction_propellant(*f.correction) : 0.0;
    if (a.landed) {
        out["arrival_utc"] = host::ephemeris::utc_iso(a.mjd);
        out["time_of_flight"] = (a.mjd - plan.launch_mjd) * seconds_per_day;
        out["latitude"] = a.lat;
        out["longitude"] = a.lng;
        out["miss"] = surface_distance(a.lat, a.lng, plan.target.lat, plan.target.lng) / 1000.0;
        out["speed"] = a.speed;
        out["angle"] = a.angle;
        out["sun_elevation"] = a.sun_elevation;
    } else if (std::isfinite(a.closest)) {
        out["closest"] = a.closest / 1000.0;
    }
    return out;
}

// Runs that did not arrive are skipped. With no arrivals everything stays zero, and with one only
// the mean is set.
ArrivalEllipse arrival_ellipse(const std::vector<nlohmann::ordered_json>& runs, const TransferPlan& plan) {
    ArrivalEllipse e;
    std::vector<Eigen::Vector2d> points;
    for (const auto& r : runs) {
        if (r.value("result", std::string()) != "arrived") continue;
        Eigen::Vector2d p;
        offset_from_target(plan.target, r.at("latitude").get<double>(), r.at("longitude").get<double>(), p.x(), p.y());
        points.push_back(p);
    }
    e.count = points.size();
    if (points.empty()) return e;
    Eigen::Vector2d mean = Eigen::Vector2d::Zero();
    for (const auto& p : points) mean += p;
    mean /= static_cast<double>(points.size());
    e.mean_east = mean.x();
    e.mean_north = mean.y();
    if (points.size() < 2) return e;
    Eigen::Matrix2d cov = Eigen::Matrix2d::Zero();
    for (const auto& p : points) cov += (p - mean) * (p - mean).transpose();
    // Sample covariance, dividing by n - 1.
    cov /= static_cast<double>(points.size() - 1);
    const Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> solver(cov);
    // Clamping at zero keeps a slightly negative eigenvalue from rounding out of the square root;
    // the 3-sigma semi-axes are three times the square roots.
    const Eigen::Vector2d values = solver.eigenvalues().cwiseMax(0.0);  // ascending
    e.major = 3.0 * std::sqrt(values(1));
    e.minor = 3.0 * std::sqrt(values(0));
    const Eigen::Vector2d axis = solver.eigenvectors().col(1);
    // An eigenvector's sign is arbitrary, so the angle is folded into [0, 180). Example: an axis
    // of (-1, -1)/√2 gives atan2 = -135 deg, stored as 45.
    double angle = std::atan2(axis.y(), axis.x()) / deg;
    if (angle < 0.0) angle += 180.0;
    if (angle >= 180.0) angle -= 180.0;
    e.angle = angle;
    return e;
}

MonteCarloSummary summarize_runs(const std::vector<nlohmann::ordered_json>& runs, const TransferPlan& plan) {
    const std::size_t n = runs.size();
    std::size_t arrived = 0, within10 = 0, within50 = 0;
    std::vector<double> corrections;  // m/s; a run with none counts as beyond any
    std::vector<double> flight_times;
    std::map<std::string, std::size_t> failures;
    for (const auto& r : runs) {
        const std::string result = r.value("result", std::string());
        if (result == "arrived") {
            ++arrived;
            const double miss = r.at("miss").get<double>();
            within10 += miss <= 10.0 ? 1 : 0;
            within50 += miss <= 50.0 ? 1 : 0;
            flight_times.push_back(r.at("time_of_flight").get<double>());
        } else {
            // Failed runs are counted under their cause, or else their reason, or else their
            // result string.
            ++failures[r.value("cause", r.value("reason", result))];
        }
        // Runs without a correction count as infinite, so sorting puts them above every planned
        // one and the percentiles over all runs treat them as the worst.
        corrections.push_back(r.at("correction").is_number() ? r.at("correction").get<double>()
                                                               : std::numeric_limits<double>::infinity());
    }
    std::sort(corrections.begin(), corrections.end());
    const double tank = spacecraft_propellant();
    const ArrivalEllipse ellipse = arrival_ellipse(runs, plan);

    MonteCarloSummary s;
    auto& j = s.json;
    j["runs"] = n;
    j["arrived"] = arrived;
    j["within_10_km"] = within10;
    j["within_50_km"] = within50;
    std::string text;
    text += "Runs: " + std::to_string(n) + " of the flight planned for " + host::ephemeris::utc_text(plan.day).substr(0, 10) +
            " (lift-off " + host::ephemeris::utc_text(plan.launch_mjd) + "), aimed at " + fixed(plan.target.lat, 3) + ", " +
            fixed(plan.target.lng, 3) + "\n";
    auto share = [&](std::size_t k) { return n > 0 ? percent(static_cast<double>(k) / static_cast<double>(n)) : std::string("-"); };
    text += "Reached the Moon: " + std::to_string(arrived) + " (" + share(arrived) + ")\n";
    text += "Within 10 km of the target: " + std::to_string(within10) + " (" + share(within10) + "); within 50 km: " +
            std::to_string(within50) + " (" + share(within50) + ")\n";
    // The percentiles over every run, where a run whose correction could not be planned counts
    // above all others, and over the runs whose correction could be planned.
    std::vector<double> planned;
    for (double dv : corrections)
        if (std::isfinite(dv)) planned.push_back(dv);
    auto percentiles = [&](const std::vector<double>& values, std::string& out) {
        nlohmann::ordered_json rows = nlohmann::ordered_json::array();
        for (double q : {0.50, 0.95, 0.99}) {
            double dv = std::numeric_limits<double>::quiet_NaN();
            if (!values.empty()) {
                // Nearest-rank percentile: with 20 values, q = 0.95 gives rank ceil(19.0) = 19, so
                // values[18]; with 1 value, q = 0.5 gives rank 1. The clamp keeps the rank within
                // 1..n.
                const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
                dv = values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
            }
            nlohmann::ordered_json row;
            row["percentile"] = static_cast<int>(std::lround(q * 100.0));
            std::string line = "  " + std::to_string(static_cast<int>(std::lround(q * 100.0))) + "th percentile: ";
            // An infinite value at that rank means a run with no correction fell there, reported
            // as no correction reaching the target.
            if (std::isfinite(dv)) {
                const double kg = correction_propellant(dv);
                row["dv"] = dv;
                row["propellant"] = kg;
                line += fixed(dv, 2) + " m/s, " + fixed(kg, 2) + " kg (" + percent(kg / tank) + " of the tank)";
            } else {
                row["dv"] = nullptr;
                row["propellant"] = nullptr;
                line += values.empty() ? "no runs" : "no correction reaches the target";
            }
            rows.push_back(row);
            out += line + "\n";
        }
        return rows;
    };
    text += "Course correction against the spacecraft's " + fixed(tank, 1) + " kg of propellant, over all runs:\n";
    j["correction"] = percentiles(corrections, text);
    // The second table appears only when some runs had no planned correction, since otherwise it
    // would repeat the first.
    if (planned.size() < corrections.size()) {
        text += "  and over the " + std::to_string(planned.size()) + " runs whose correction could be planned:\n";
        j["correction_of_planned"] = percentiles(planned, text);
    }
    j["tank"] = tank;
    nlohmann::ordered_json el;
    el["count"] = ellipse.count;
    el["mean_east_km"] = ellipse.mean_east;
    el["mean_north_km"] = ellipse.mean_north;
    el["major_km"] = ellipse.major;
    el["minor_km"] = ellipse.minor;
    el["angle_deg"] = ellipse.angle;
    j["ellipse"] = el;
    // The ellipse line appears only with at least two arrivals, the fewest that arrival_ellipse
    // computes axes for; the JSON is written in every case.
    if (ellipse.count >= 2)
        text += "Arrivals' 3-sigma ellipse: " + fixed(ellipse.major, 1) + " x " + fixed(ellipse.minor, 1) +
                " km (semi-axes), the long axis " + fixed(ellipse.angle, 0) + " deg from east towards north, centred " +
                fixed(ellipse.mean_east, 1) + " km east and " + fixed(ellipse.mean_north, 1) + " km north of the target\n";
    if (!flight_times.empty()) {
        double mean = 0.0;
        for (double t : flight_times) mean += t;
        mean /= static_cast<double>(flight_times.size());
        double var = 0.0;
        for (double t : flight_times) var += (t - mean) * (t - mean);
        // Sample standard deviation; a single arrival gives 0.
        const double sigma = flight_times.size() > 1 ? std::sqrt(var / static_cast<double>(flight_times.size() - 1)) : 0.0;
        const auto [lo, hi] = std::minmax_element(flight_times.begin(), flight_times.end());
        nlohmann::ordered_json tf;
        tf["mean_s"] = mean;
        tf["sigma_s"] = sigma;
        tf["min_s"] = *lo;
        tf["max_s"] = *hi;
        j["time_of_flight"] = tf;
        text += "Time of flight: " + fixed(mean / 3600.0, 3) + " h, 1 sigma " + fixed(sigma, 1) + " s (" +
                fixed(*lo / 3600.0, 3) + " to " + fixed(*hi / 3600.0, 3) + " h)\n";
    }
    // The failure counts, keyed by cause, go to summary_text::not_arrived with the text built so
    // far.
    j["not_arrived"] = summary_text::not_arrived(failures, "run", text);
    s.text = text;
    return s;
}

}  // namespace runner
