#include "plan.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "error.h"
#include "planner.h"
#include "scenario.h"
#include "script.h"
#include "text.h"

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

// The pad and the launcher at the start of a day.
std::string ascent_scenario(double day) {
    return "BEGIN_ENVIRONMENT\n  Date MJD " + host::exact(day) + "\nEND_ENVIRONMENT\n" + R"(BEGIN_SHIPS
Pad:tavri/corvel_pad
  STATUS Landed Earth
  POS 12.5 36.0
  HEADING 0.000
END
Launcher:tavri/corvel_launcher
  STATUS Orbiting Earth
  ATTACHED 0:0,Pad
END
END_SHIPS
)";
}

double round_to_step(double t) { return std::round(t / dt) * dt; }

std::string seconds(double t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", t);
    return buf;
}

}  // namespace

double parse_day(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) == 3 && text.size() == 10) {
        static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
        if (y < 1900 || y > 2100 || m < 1 || m > 12 || d < 1 || d > month_days[m - 1] + (m == 2 && leap ? 1 : 0))
            throw InputError("--date \"" + text + "\" is not a day from 1900-01-01 to 2100-12-31");
        // Days from 1858-11-17 (MJD 0), by the civil-from-days count of the proleptic calendar.
        const int yy = m <= 2 ? y - 1 : y;
        const int era = yy / 400;
        const int yoe = yy - era * 400;
        const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return static_cast<double>(era * 146097 + doe - 678881);
    }
    double mjd = 0.0;
    if (!host::parse_double(text, mjd) || !(mjd >= 15020.0 && mjd < 88069.0))
        throw InputError("--date \"" + text + "\" is neither a day YYYY-MM-DD nor a Modified Julian Date from 1900 to 2100");
    return std::floor(mjd);
}

TransferPlan plan_transfer(const host::HostPaths& paths, double day) {
    // The ascent, flown once at the day's start: where the launcher leaves the fourth stage.
    host::World world(paths);
    world.set_sink([](const host::Event&) {});
    world.load_scenario_text(ascent_scenario(day), "ascent.scn");
    host::Vessel* launcher = world.find("Launcher");
    if (launcher == nullptr) throw InputError("the ascent has no launcher");
    launcher->set_group_level(THGROUP_MAIN, 1.0);
    planner::Ascent ascent;
    ascent.launch_mjd = world.mjd();
    constexpr double ascent_limit = 1000.0;  // s: the launcher lets the stage go after about 380
    while (world.find("Stage4") == nullptr && world.time() < ascent_limit) world.frame(dt);
    const host::Vessel* stage4 = world.find("Stage4");
    if (stage4 == nullptr) throw InputError("the launcher let no fourth stage go in its ascent");
    ascent.insertion = {world.mjd(), {stage4->rpos, stage4->rvel}};

    const planner::Sky sky;
    const std::vector<planner::Burn> burns{{0.0, fourth_stage, 0.0},
                                           {kick_delay - spin_lead, spin_motors, kick_pointed - spin_lead},
                                           {kick_delay, kick_stage, kick_pointed}};
    TransferPlan p;
    p.day = day;
    const planner::Plan plan = planner::plan(sky, ascent, burns, day, min_coast, &p.trials);
    if (!(plan.burn_mjd > plan.launch_mjd)) throw InputError("no launch found on MJD " + host::exact(day));
    p.launch_mjd = plan.launch_mjd;
    p.stage4_ignition = round_to_step(ignition_time + (plan.burn_mjd - plan.launch_mjd) * seconds_per_day);
    p.kick_ignition = p.stage4_ignition + kick_delay;
    p.arrival = ignition_time + (plan.arrival.closest_mjd - plan.launch_mjd) * seconds_per_day;
    p.closest = plan.arrival.closest;
    return p;
}

std::string transfer_scenario(const TransferPlan& p) {
    return "BEGIN_DESC\n"
           "From the pad on Earth onto a path to the Moon, in one flight, planned for the\n"
           "launch day by \"tavri-sim plan\": the pad turns its service structure away and\n"
           "lets the launcher go at the time when the parking orbit's plane holds the Moon\n"
           "as it will be at arrival; the launcher climbs to a 160 x 230 km parking orbit\n"
           "and lets the fourth stage go, which holds prograde and burns at the planned\n"
           "time into an ellipse reaching 10,300 km. Near its top the kick stage points\n"
           "prograde, spins up, burns onto a path to the Moon, despins with its yo-yos and\n"
           "frees the spacecraft, which coasts into the Moon's sphere of influence.\n"
           "END_DESC\n\n"
           "BEGIN_ENVIRONMENT\n"
           "  System Sol\n"
           "  Date MJD " + host::exact(p.launch_mjd - ignition_time / seconds_per_day) + "\n"
           "END_ENVIRONMENT\n\n"
           "BEGIN_FOCUS\n"
           "  Ship Pad\n"
           "END_FOCUS\n\n"
           "BEGIN_SHIPS\n"
           "Pad:tavri/corvel_pad\n"
           "  STATUS Landed Earth\n"
           "  POS 12.5000000 36.0000000\n"
           "  HEADING 0.000\n"
           "  ANMT 0 0.0000 0 0.0000\n"
           "  LTEM 0 0.00\n"
           "END\n"
           "Launcher:tavri/corvel_launcher\n"
           "  STATUS Orbiting Earth\n"
           "  ATTACHED 0:0,Pad\n"
           "END\n"
           "END_SHIPS\n";
}

std::string transfer_script(const TransferPlan& p) {
    const double s4 = p.stage4_ignition;
    const double kick = p.kick_ignition;
    // The end: an hour past the trial's closest approach, which the flight meets within some
    // minutes; the spacecraft enters the Moon's sphere of influence about ten hours before it.
    const double end = std::ceil(p.arrival) + 3600.0;
    return "# From the pad onto the path to the Moon, as \"tavri-sim plan\" planned it.\n"
           "0     state all\n"
           "0     key M                               # the service structure turns away\n"
           "0.5   focus Launcher                      # the fourth stage takes the focus from it\n"
           "1     throttle Launcher main 1            # lit: the pad lets go above 80 %\n"
           "when Stage4 exists                state all          # in the parking orbit\n"
           "after 2                           navmode Stage4 prograde\n"
           "after 0                           warp 10\n" +
           seconds(s4 - 8.0) + "  warp 1\n" +
           seconds(s4) + "  throttle Stage4 main 1              # planned: burns to depletion, prograde\n"
           "after 80                          state Stage4       # burnt out, on the ellipse\n"
           "after 0                           navmode Stage4 off\n"
           "after 1                           key J              # the kick stage goes free\n"
           "after 0                           warp 10            # up the ellipse\n" +
           seconds(kick - 168.0) + "  warp 1\n" +
           seconds(kick - 128.0) + "  navmode Dravon prograde\n" +
           seconds(kick - kick_pointed) + "  navmode Dravon off\n" +
           seconds(kick - spin_lead) + "  key N                               # spin-up\n" +
           seconds(kick) + "  throttle Dravon main 1              # planned: burns to depletion\n" +
           seconds(kick + 62.0) + "  state Dravon                        # burnt out, on the path to the Moon\n" +
           seconds(kick + 63.0) + "  key M                               # despin; the yo-yos go\n" +
           seconds(kick + 72.0) + "  key J                               # the spacecraft goes free\n"
           "after 2                           state TAVRI\n"
           "after 0                           warp 1000          # the coast\n"
           "when TAVRI ref Moon               state TAVRI        # in the Moon's sphere of influence\n"
           "after 0                           warp 10\n" +
           seconds(end) + "  state all\n";
}

void write_transfer(const TransferPlan& plan, const std::filesystem::path& dir) {
    try {
        host::write_whole_file(dir / "transfer.scn", transfer_scenario(plan), "scenario");
        host::write_whole_file(dir / "transfer.txt", transfer_script(plan), "flight script");
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
}

}  // namespace runner
