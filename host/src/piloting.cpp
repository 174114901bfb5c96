// The host's own handling of the keys the focus vessel leaves to it, the navigation
// modes and the time acceleration: what a pilot of such simulators expects.
//
//   keypad 2 8 / 1 3 / 4 6   pitch up, down / yaw left, right / bank left, right, held
//   keypad /                 the keypad fires the translation groups instead (and back):
//                            2 8 up, down; 1 3 left, right; 6 9 forward, back
//   Ctrl with the keypad     the same at a tenth of full level
//   keypad + - *             main engine up, down (into retro below 0), both cut
//   keypad 0 .               hover engine up, down
//   keypad 5                 kill rotation
//   [ ] ; ' , . L            prograde, retrograde, orbit normal, antinormal, radial out,
//                            radial in, level with the horizon
//   T R                      time acceleration up, down by a factor of 10 (1 to 10^4)
//
// Shift with the keypad is the vessel's own (the spacecraft's reaction wheels): the host
// leaves those keys alone, as it does every key the vessel consumes.
#include <algorithm>
#include <array>
#include <cmath>

#include "attitude.h"
#include "world.h"

namespace host {

namespace {

constexpr double throttle_step = 0.1;      // of full level, per key press
constexpr double fine_keypad_level = 0.1;  // with Ctrl held
constexpr double time_acceleration_step = 10.0;

// The keypad's bits of the rotation groups.
constexpr std::uint32_t rotation_groups = (1u << THGROUP_ATT_PITCHUP) | (1u << THGROUP_ATT_PITCHDOWN) |
                                          (1u << THGROUP_ATT_YAWLEFT) | (1u << THGROUP_ATT_YAWRIGHT) |
                                          (1u << THGROUP_ATT_BANKLEFT) | (1u << THGROUP_ATT_BANKRIGHT);

struct KeypadBinding {
    DWORD key;
    THGROUP_TYPE rotation;
    THGROUP_TYPE translation;  // THGROUP_USER: none
};
constexpr std::array<KeypadBinding, 7> keypad{{
    {OAPI_KEY_NUMPAD2, THGROUP_ATT_PITCHUP, THGROUP_ATT_UP},
    {OAPI_KEY_NUMPAD8, THGROUP_ATT_PITCHDOWN, THGROUP_ATT_DOWN},
    {OAPI_KEY_NUMPAD1, THGROUP_ATT_YAWLEFT, THGROUP_ATT_LEFT},
    {OAPI_KEY_NUMPAD3, THGROUP_ATT_YAWRIGHT, THGROUP_ATT_RIGHT},
    {OAPI_KEY_NUMPAD4, THGROUP_ATT_BANKLEFT, THGROUP_USER},
    {OAPI_KEY_NUMPAD6, THGROUP_ATT_BANKRIGHT, THGROUP_ATT_FORWARD},
    {OAPI_KEY_NUMPAD9, THGROUP_USER, THGROUP_ATT_BACK},
}};

struct ModeKey {
    DWORD key;
    NavMode mode;
};
constexpr std::array<ModeKey, 8> mode_keys{{
    {OAPI_KEY_NUMPAD5, NavMode::killrot},
    {OAPI_KEY_LBRACKET, NavMode::prograde},
    {OAPI_KEY_RBRACKET, NavMode::retrograde},
    {OAPI_KEY_SEMICOLON, NavMode::normal},
    {OAPI_KEY_APOSTROPHE, NavMode::antinormal},
    {OAPI_KEY_COMMA, NavMode::radial},
    {OAPI_KEY_PERIOD, NavMode::antiradial},
    {OAPI_KEY_L, NavMode::level},
}};

bool held(const std::array<char, 256>& s, DWORD key) { return KEYDOWN(s.data(), key); }
bool shift(const std::array<char, 256>& s) { return held(s, OAPI_KEY_LSHIFT) || held(s, OAPI_KEY_RSHIFT); }
bool ctrl(const std::array<char, 256>& s) { return held(s, OAPI_KEY_LCONTROL) || held(s, OAPI_KEY_RCONTROL); }
bool alt(const std::array<char, 256>& s) { return held(s, OAPI_KEY_LALT) || held(s, OAPI_KEY_RALT); }

bool is_keypad(DWORD key) {
    switch (key) {
    case OAPI_KEY_NUMPAD0: case OAPI_KEY_NUMPAD1: case OAPI_KEY_NUMPAD2: case OAPI_KEY_NUMPAD3:
    case OAPI_KEY_NUMPAD4: case OAPI_KEY_NUMPAD5: case OAPI_KEY_NUMPAD6: case OAPI_KEY_NUMPAD7:
    case OAPI_KEY_NUMPAD8: case OAPI_KEY_NUMPAD9: case OAPI_KEY_ADD: case OAPI_KEY_SUBTRACT:
    case OAPI_KEY_MULTIPLY: case OAPI_KEY_DIVIDE: case OAPI_KEY_DECIMAL: case OAPI_KEY_NUMPADENTER:
        return true;
    default:
        return false;
    }
}

// A level moved by a throttle step, kept on the tenths so that ten presses give exactly 1.
double stepped(double level, double by) { return std::clamp(std::round((level + by) / throttle_step) * throttle_step, 0.0, 1.0); }

}  // namespace

bool World::set_navmode(Vessel& v, NavMode mode) {
    if (mode != NavMode::none) {
        const std::string missing = missing_groups(v, mode);
        if (!missing.empty()) {
            warn("vessel \"" + v.name + "\" has no " + missing + " attitude thrusters for navigation mode " +
                 navmode_name(mode));
            mode = NavMode::none;
        }
    }
    const NavMode before = v.pilot.navmode;
    if (before == mode) return mode != NavMode::none;
    if (before != NavMode::none) release_attitude_groups(v);
    v.pilot.navmode = mode;
    v.pilot.last_target_dt = 0.0;
    if (mode != NavMode::none) note_steered(v);
    emit("navmode", {{"vessel", v.name}, {"mode", navmode_name(mode)}});
    return mode != NavMode::none;
}

void World::set_time_acceleration(double factor) {
    if (!(factor > 0.0) || !std::isfinite(factor)) return;
    factor = std::min(factor, max_time_acceleration);
    if (factor == time_acceleration_) return;
    time_acceleration_ = factor;
    emit("warp", {{"factor", factor}});
}

void World::note_steered(Vessel& v) {
    if (std::find(steered_.begin(), steered_.end(), &v) == steered_.end()) steered_.push_back(&v);
}

bool World::pilot_key(DWORD key, const KeyState& state) {
    Vessel* v = focus_;
    if (v == nullptr) return false;
    if (is_keypad(key) && shift(state)) return false;  // the vessel's own
    if (key == OAPI_KEY_T || key == OAPI_KEY_R) {
        if (shift(state) || ctrl(state) || alt(state)) return false;
        if (key == OAPI_KEY_T)
            set_time_acceleration(std::min(max_time_acceleration, time_acceleration_ * time_acceleration_step));
        else if (time_acceleration_ > 1.0)
            set_time_acceleration(std::max(1.0, time_acceleration_ / time_acceleration_step));
        return true;
    }
    for (const auto& m : mode_keys)
        if (key == m.key) {
            if (!is_keypad(key) && (shift(state) || ctrl(state) || alt(state))) return false;
            set_navmode(*v, v->pilot.navmode == m.mode ? NavMode::none : m.mode);
            return true;
        }
    switch (key) {
    case OAPI_KEY_DIVIDE:
        v->pilot.keypad_linear = !v->pilot.keypad_linear;
        emit("keypad", {{"vessel", v->name}, {"mode", v->pilot.keypad_linear ? "translation" : "rotation"}});
        return true;
    case OAPI_KEY_ADD:
        if (v->group_level(THGROUP_RETRO) > 0.0)
            v->set_group_level(THGROUP_RETRO, stepped(v->group_level(THGROUP_RETRO), -throttle_step));
        else
            v->set_group_level(THGROUP_MAIN, stepped(v->group_level(THGROUP_MAIN), throttle_step));
        return true;
    case OAPI_KEY_SUBTRACT:
        if (v->group_level(THGROUP_MAIN) > 0.0 || v->group(THGROUP_RETRO) == nullptr)
            v->set_group_level(THGROUP_MAIN, stepped(v->group_level(THGROUP_MAIN), -throttle_step));
        else
            v->set_group_level(THGROUP_RETRO, stepped(v->group_level(THGROUP_RETRO), throttle_step));
        return true;
    case OAPI_KEY_MULTIPLY:
        v->set_group_level(THGROUP_MAIN, 0.0);
        v->set_group_level(THGROUP_RETRO, 0.0);
        return true;
    case OAPI_KEY_NUMPAD0:
        v->set_group_level(THGROUP_HOVER, stepped(v->group_level(THGROUP_HOVER), throttle_step));
        return true;
    case OAPI_KEY_DECIMAL:
        v->set_group_level(THGROUP_HOVER, stepped(v->group_level(THGROUP_HOVER), -throttle_step));
        return true;
    default:
        return false;
    }
}

void World::pilot_held_keys(const KeyState* state) {
    Vessel* v = focus_;
    std::uint32_t groups = 0;
    if (state != nullptr && v != nullptr && !shift(*state))
        for (const auto& b : keypad) {
            const THGROUP_TYPE type = v->pilot.keypad_linear ? b.translation : b.rotation;
            if (type != THGROUP_USER && held(*state, b.key)) groups |= 1u << type;
        }
    // The groups let go of stop; a vessel that lost the focus lets go of all of them.
    auto let_go = [](Vessel& from, std::uint32_t still_held) {
        for (int type = 0; type < 32; ++type)
            if ((from.pilot.keypad_groups & ~still_held) & (1u << type))
                from.set_group_level(static_cast<THGROUP_TYPE>(type), 0.0);
        from.pilot.keypad_groups = still_held;
    };
    if (keyed_ != nullptr && keyed_ != v) let_go(*keyed_, 0);
    keyed_ = nullptr;
    if (v == nullptr) return;
    let_go(*v, groups);
    if (groups == 0) return;
    v->pilot.keypad_level = ctrl(*state) ? fine_keypad_level : 1.0;
    keyed_ = v;
}

void World::steer(double dt) {
    if (steered_.empty() && keyed_ == nullptr) return;
    for (std::size_t i = 0; i < steered_.size();) {
        Vessel& v = *steered_[i];
        if (v.pilot.program) guide(v, dt);
        const NavMode mode = v.pilot.navmode;
        if (mode != NavMode::none && v.parent_point == nullptr && !v.landed) {
            // A pilot turning by hand overrides the mode while the keys are held.
            if ((v.pilot.keypad_groups & rotation_groups) == 0) {
                const auto target = navmode_target(v, mode);
                if (!hold_attitude(v, mode, target, dt)) set_navmode(v, NavMode::none);
                if (target) {
                    v.pilot.last_target = *target;
                    v.pilot.last_target_dt = dt;
                } else {
                    v.pilot.last_target_dt = 0.0;
                }
            }
        }
        if (v.pilot.navmode == NavMode::none && !v.pilot.program)
            steered_.erase(steered_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    if (keyed_ != nullptr)
        for (int type = 0; type < 32; ++type)
            if (keyed_->pilot.keypad_groups & (1u << type))
                keyed_->set_group_level(static_cast<THGROUP_TYPE>(type), keyed_->pilot.keypad_level);
}

}  // namespace host
