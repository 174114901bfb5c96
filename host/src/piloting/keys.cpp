// What happens when a key is pressed: the press waits for the next frame, goes to the focus
// vessel's module (clbkConsumeBufferedKey, and clbkConsumeDirectKey every frame while a key is
// held), and a key the vessel leaves comes to the host's own handling, as a pilot of such
// simulators expects.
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
#include <limits>

#include "world/world.h"

namespace host {

namespace {

constexpr double throttle_step = 0.1;      // of full level, per key press
constexpr double fine_keypad_level = 0.1;  // with Ctrl held
constexpr double time_acceleration_step = 10.0;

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

void World::press_key(DWORD key, const std::vector<DWORD>& modifiers, std::string label) {
    key_requests_.push_back(KeyRequest{key, modifiers, std::move(label), std::nullopt});
}

void World::hold_key(DWORD key, const std::vector<DWORD>& modifiers, double seconds, std::string label) {
    key_requests_.push_back(KeyRequest{key, modifiers, std::move(label), seconds});
}

void World::key_down(DWORD key, const std::vector<DWORD>& modifiers, std::string label) {
    key_requests_.push_back(KeyRequest{key, modifiers, std::move(label), std::numeric_limits<double>::infinity()});
}

void World::release_key(DWORD key) {
    for (auto& h : holds_)
        if (h.key == key) h.release_at = std::min(h.release_at, time_);
    // A press not yet delivered is let go right after it.
    for (auto& r : key_requests_)
        if (r.key == key && r.hold_seconds && std::isinf(*r.hold_seconds)) r.hold_seconds = 0.0;
}

int World::send_buffered_key(DWORD key, bool down, const KeyState& state, const std::string& label,
                             std::optional<double> hold_seconds) {
    // The press is logged, with how long it is held for; a held key's release has its own event.
    auto log_press = [&](nlohmann::ordered_json vessel, bool consumed) {
        nlohmann::ordered_json fields{{"key", label}, {"vessel", std::move(vessel)}, {"consumed", consumed}};
        // A key held until it is let go says so when it is released.
        if (hold_seconds && std::isfinite(*hold_seconds)) fields["hold"] = *hold_seconds;
        emit("key", std::move(fields));
    };
    if (focus_ == nullptr || focus_->iface == nullptr) {
        if (down) log_press(nullptr, false);
        return 0;
    }
    KeyState copy = state;
    // The vessel that got the key: the callback may hand the focus on (a separation).
    const std::string receiver = focus_->name;
    const int consumed = static_cast<VESSEL2*>(focus_->iface)->clbkConsumeBufferedKey(key, down, copy.data());
    if (down) log_press(receiver, consumed != 0);
    // A key the vessel leaves goes to the host's own handling.
    if (down && consumed == 0) pilot_key(key, state);
    return consumed;
}

World::KeyState World::held_keys(const std::vector<DWORD>& also, std::optional<DWORD> key) const {
    KeyState s{};
    auto press = [&](DWORD k) { s[k & 0xFF] = static_cast<char>(0x80); };
    for (const auto& h : holds_) {
        for (DWORD m : h.modifiers) press(m);
        press(h.key);
    }
    for (DWORD m : also) press(m);
    if (key) press(*key);
    return s;
}

void World::deliver_keys() {
    // Buffered events first, in the order they were asked for. Each carries the whole
    // keyboard: the keys being held as well as its own modifiers (and its key, when down).
    auto requests = std::move(key_requests_);
    key_requests_.clear();
    for (auto& r : requests) {
        send_buffered_key(r.key, true, held_keys(r.modifiers, r.key), r.label, r.hold_seconds);
        if (r.hold_seconds)
            holds_.push_back(KeyHold{r.key, std::move(r.modifiers), std::move(r.label), time_ + *r.hold_seconds});
        else
            send_buffered_key(r.key, false, held_keys(r.modifiers, std::nullopt), r.label);
    }
    // Releases that are due: the key goes up while its modifiers are still shown held, as
    // when a press and release comes in one frame.
    for (std::size_t i = 0; i < holds_.size();) {
        if (time_ >= holds_[i].release_at - 1e-9) {
            const KeyHold released = std::move(holds_[i]);
            holds_.erase(holds_.begin() + static_cast<std::ptrdiff_t>(i));
            send_buffered_key(released.key, false, held_keys(released.modifiers, std::nullopt), released.label);
            emit("released", {{"key", released.label},
                              {"vessel", focus_ != nullptr ? nlohmann::ordered_json(focus_->name) : nullptr}});
        } else {
            ++i;
        }
    }
    // The held-key state, every frame while a key is held.
    if (!holds_.empty() && focus_ != nullptr && focus_->iface != nullptr) {
        KeyState s = held_keys({}, std::nullopt);
        const KeyState seen = s;
        // A vessel that returns non-zero has taken the keyboard for this frame.
        const int taken = static_cast<VESSEL2*>(focus_->iface)->clbkConsumeDirectKey(s.data());
        pilot_held_keys(taken == 0 ? &seen : nullptr);
    } else if (keyed_ != nullptr || (focus_ != nullptr && focus_->pilot.keypad_groups != 0)) {
        pilot_held_keys(nullptr);
    }
}

void World::set_time_acceleration(double factor) {
    if (!(factor > 0.0) || !std::isfinite(factor)) return;
    factor = std::min(factor, max_time_acceleration);
    if (factor == time_acceleration_) return;
    time_acceleration_ = factor;
    emit("warp", {{"factor", factor}});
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

}  // namespace host
