// A live flight: a scenario flown in real time (times the time acceleration) while the browser
// view shows it and its keyboard reaches the focus vessel.
//
// The page's socket carries JSON messages. From the page:
//
//   {"type": "key", "key": "NUM8", "shift": true, "ctrl": false, "alt": false, "down": true}
//        a key pressed (held until the same key comes with "down": false), by the names the
//        flight scripts use; the host's key rules apply as to a scripted key
//   {"type": "pause", "paused": true}      the flight stops (or goes on)
//   {"type": "save"}                       the scenario now, saved as pilot-N.scn in the folder
//   {"type": "focus", "vessel": "Dravon"}  the focus to another vessel
//   {"type": "takeover"}                   the script's commands not yet run are dropped
//
// To the page: {"type": "hello", ...} once (the epoch, the bodies' radii, the scenario),
// {"type": "state", ...} twenty times a second (the time, time acceleration, pause, focus,
// every vessel's and the Moon's state in the ICRF about Earth, the focus vessel's HUD rows,
// the events since the last state), {"type": "saved", "file": ...} and {"type": "error",
// "message": ...} for a message refused.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runner/flight.h"

namespace view {

struct PilotOptions {
    runner::FlightOptions flight;            // the scenario, a script to fly alongside, --dt
    std::string listen = "127.0.0.1";
    int port = 0;
    std::filesystem::path web_dir;
    std::filesystem::path save_dir = ".";  // where saves go
};

// How often the page is told the state (s of wall time).
inline constexpr double state_every = 0.05;

// The page's state message of the flight now, with the events since the last (which it
// takes); a HUD drawn and every vessel's state: what a live flight sends twenty times a second.
std::string state_message(runner::LiveFlight& flight, bool paused, bool behind, std::vector<std::string>& events);

// Flies the scenario in real time until stop() returns true (asked between frames); each event
// goes to log as a line of text, and the page's address to ready() once the server listens.
// Throws runner::InputError for a scenario that does not load or a script fault.
void fly_live(const host::HostPaths& paths, const PilotOptions& options, const std::function<void(const std::string&)>& log,
              const std::function<void(const std::string& url)>& ready, const std::function<bool()>& stop);

}  // namespace view
