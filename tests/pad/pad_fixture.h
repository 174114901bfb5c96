// A pad on Earth with the launch vehicle on its point "MT", and ways to read
// what the pad shows the host: its own scenario lines, smoke levels and
// animation states.
#pragma once

#include <string>

#include "host_fixture.h"
#include "world/scenario.h"

namespace pad_test {

// Indices fixed by the order in which the pad defines its parts.
inline constexpr std::size_t tower = 0;  // animation
inline constexpr std::size_t mss = 1;    // animation

// A scenario with the pad standing on Earth and, unless with_vehicle is false,
// the vehicle hanging on "MT". pad_lines go into the pad's block after its
// host lines ("ANMT 1 0.5 0 0", ...).
inline std::string pad_scenario(const std::string& pad_lines = "", bool with_vehicle = true,
                                double mjd = 60000.5) {
    std::string s = "BEGIN_ENVIRONMENT\n  System Sol\n  Date MJD " + std::to_string(mjd) +
                    "\nEND_ENVIRONMENT\n"
                    "BEGIN_FOCUS\n  Ship Pad\nEND_FOCUS\n"
                    "BEGIN_SHIPS\n"
                    "Pad:tavri/corvel_pad\n  STATUS Landed Earth\n  POS 12.5 36.0\n  HEADING 0\n" +
                    pad_lines + "\nEND\n";
    if (with_vehicle) s += "Vehicle:tavri/corvel_lv\n  STATUS Orbiting Earth\n  ATTACHED 0:0,Pad\nEND\n";
    return s + "END_SHIPS\n";
}

// The value text of one of the vessel's own lines as clbkSaveState writes it
// now ("1 0.10" for "LTEM 1 0.10"), or "(none)".
inline std::string own_line(host::Vessel& v, const std::string& tag) {
    host::ScenarioWriter w;
    static_cast<VESSEL2*>(v.iface)->clbkSaveState(w.handle());
    const std::string key = "  " + tag + " ";
    const auto at = w.text.find(key);
    if (at == std::string::npos) return "(none)";
    const auto start = at + key.size();
    return w.text.substr(start, w.text.find('\n', start) - start);
}

inline double smoke_level(const host::Vessel& pad, std::size_t i) { return pad.thrusters[i].level(); }
inline double animation(const host::Vessel& pad, std::size_t i) { return pad.animations[i].state; }

// Sets the main thruster group level of a vessel, as the pilot's throttle does.
inline void throttle(host::Vessel& v, double level) {
    static_cast<VESSEL&>(*v.iface).SetThrusterGroupLevel(THGROUP_MAIN, level);
}

class PadTest : public test::HostTest {
protected:
    host::Vessel& pad() { return *world().find("Pad"); }
    host::Vessel& vehicle() { return *world().find("Vehicle"); }
};

}  // namespace pad_test
