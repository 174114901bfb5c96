// The world's events as they go to the event log: each once, warnings once per message.
#include "world/world.h"

namespace host {

void World::emit(const std::string& kind, nlohmann::ordered_json data) { emit_at(time_, kind, std::move(data)); }

void World::emit_at(double t, const std::string& kind, nlohmann::ordered_json data) {
    if (!sink_) return;
    Event e{t, kind, std::move(data)};
    sink_(e);
}

void World::warn(const std::string& message) {
    if (!warned_.insert(message).second) return;
    emit("warning", {{"message", message}});
}

// Out of the step's loop, so that the rare event's making costs the loop nothing.
void World::report_depleted(const Vessel& v, int tank) { emit("depleted", {{"name", v.name}, {"tank", tank}}); }

}  // namespace host
