// A simulation holding one spacecraft, with the views its tests share: its HUD,
// its saved "KROT" line, its key callbacks as the host calls them, and the
// reaction-wheel step of one frame.
#pragma once

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host_fixture.h"
#include "units.h"

namespace test {

// Frame length used by the spacecraft's tests (s).
inline constexpr double craft_dt = 0.01;
// The change of a rate in one frame, by a rate command or the damping (rad/s).
inline const double wheel_step = 2.0 * frame::degree * craft_dt;
// The largest commanded rate (rad/s).
inline constexpr double rate_limit = 10.0 * frame::degree;
// Index of the surface-plume thruster, the sixth created.
inline constexpr int plume = 5;

class CraftTest : public HostTest {
protected:
    // A new spacecraft at rest 7000 km from Earth's centre, with the input focus.
    host::Vessel& new_craft() {
        host::Vessel& v = spawn("TAVRI", "tavri/tavri");
        world().set_focus(&v);
        return v;
    }

    // Loads a scenario of one spacecraft whose block holds the given lines after its status.
    host::Vessel& load_craft(const std::string& lines) {
        load("BEGIN_SHIPS\n"
             "TAVRI:tavri/tavri\n"
             "  STATUS Orbiting Earth\n" +
             lines +
             "END\n"
             "END_SHIPS\n");
        host::Vessel* v = world().find("TAVRI");
        if (v == nullptr) throw std::runtime_error("no spacecraft loaded");
        return *v;
    }

    // The rows of the focus vessel's HUD on a 1024x768 display, in drawing order.
    std::vector<host::RecordedText> hud_rows() {
        if (auto pic = world().draw_hud(1024, 768)) return pic->rows;
        return {};
    }

    // The value text of the first "KROT" line of the scenario as saved now, or "(none)".
    std::string saved_krot() const {
        std::istringstream in(world_->save_scenario_text());
        std::string line;
        while (std::getline(in, line)) {
            const auto start = line.find_first_not_of(' ');
            if (start != std::string::npos && line.compare(start, 5, "KROT ") == 0) return line.substr(start + 5);
        }
        return "(none)";
    }

    // Presses key with the modifiers held, runs one frame and tells whether the vessel consumed it.
    bool press(DWORD key, std::vector<DWORD> modifiers = {}) {
        const std::size_t before = events("key").size();
        world().press_key(key, modifiers, "key");
        run(1, craft_dt);
        const auto keys = events("key");
        return keys.size() > before && keys.back().data.value("consumed", false);
    }

    // Shift with keypad 5, the kill-rotation switch.
    bool press_kill_rotation() { return press(OAPI_KEY_NUMPAD5, {OAPI_KEY_LSHIFT}); }

    static VESSEL2& callbacks(host::Vessel& v) { return static_cast<VESSEL2&>(iface(v)); }
};

}  // namespace test
