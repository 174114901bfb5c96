// The state dump: a vessel as the host holds it, as one JSON object, and the
// event log's two forms (a line for a person, or a JSON object a line).
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "world/world.h"

namespace runner {

// The vessel object of a "state" event: its configuration, its flight state and
// its own scenario lines. Vectors are arrays of three numbers; indices count
// from 0 in creation order; doubles are written so that reading them back gives
// the same value.
nlohmann::ordered_json vessel_state(const host::World& world, const host::Vessel& v);
// A celestial body's state: name, global position and velocity (m, m/s), gravitational
// parameter (m^3/s^2), mean radius (m), spin (rad/s, global frame), rotation (the body frame's
// x, y (north) and z axes in the global frame), J2 with its radius, sphere of influence (m).
nlohmann::ordered_json body_state(const host::World& world, const host::Body& b);

// The vessel's own scenario lines, as its clbkSaveState writes them now, after
// the host's lines: tag to value text, in the order written.
nlohmann::ordered_json own_lines(const host::World& world, const host::Vessel& v);

// A HUD picture's fields for a "hud" event: vessel, width, height and rows.
nlohmann::ordered_json hud_fields(const host::HudPicture& hud);

// "0x66FF66" for a text colour.
std::string colour_text(DWORD colour);

// A vessel object in one line for a person: status, reference body, altitude,
// speed, spin rate, mass and the vessel's own lines.
std::string state_text(const nlohmann::ordered_json& state);

// One event as a JSON object with "t", "event" and the event's fields.
nlohmann::ordered_json event_json(const host::Event& e);
// One event as a line for a person: the simulation time, the kind, the details.
std::string event_text(const host::Event& e);

}  // namespace runner
