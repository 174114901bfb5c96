// A simulation holding one fourth stage, with the views its tests share: the
// HUD it draws, its saved "STTS" line, and its callbacks as the host calls them.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "host_fixture.h"

namespace test {

class StageTest : public HostTest {
protected:
    // A new stage at rest 7000 km from Earth's centre, with the input focus.
    host::Vessel& new_stage(const std::string& name = "Stage") {
        host::Vessel& v = spawn(name, "tavri/corvel_stg4");
        world().set_focus(&v);
        return v;
    }

    // The texts of the focus vessel's HUD on a 1024x768 display, in drawing order.
    std::vector<std::string> hud_texts() {
        std::vector<std::string> texts;
        if (auto pic = world().draw_hud(1024, 768))
            for (const auto& row : pic->rows) texts.push_back(row.text);
        return texts;
    }

    // The value text of the first "STTS" line of the scenario as saved now, or "(none)".
    std::string saved_stts() const {
        std::istringstream in(world_->save_scenario_text());
        std::string line;
        while (std::getline(in, line)) {
            const auto start = line.find_first_not_of(' ');
            if (start != std::string::npos && line.compare(start, 5, "STTS ") == 0) return line.substr(start + 5);
        }
        return "(none)";
    }

    // Presses key with the modifiers held, runs one frame and tells whether the vessel consumed it.
    bool press(DWORD key, std::vector<DWORD> modifiers = {}) {
        const std::size_t before = events("key").size();
        world().press_key(key, modifiers, "key " + std::to_string(key));
        run(1);
        const auto keys = events("key");
        return keys.size() > before && keys.back().data.value("consumed", false);
    }

    static VESSEL& iface(host::Vessel& v) { return test::iface(v); }
    static VESSEL2& callbacks(host::Vessel& v) { return static_cast<VESSEL2&>(test::iface(v)); }

    static double main_level(const host::Vessel& v) { return v.thrusters.at(0).level(); }
};

}  // namespace test
