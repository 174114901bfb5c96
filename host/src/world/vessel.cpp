// A vessel's own bookkeeping: its thrusters' levels and the list of those firing, its mass,
// its thruster groups.
#include "world/vessel.h"

#include <algorithm>

namespace host {

void Thruster::set_level(double level) {
    // The owner hears only when the level crosses zero (from 0 to above, or back), so its firing
    // list changes just when a thruster starts or stops; a level at or below 0 counts as idle.
    const bool was_firing = level_ > 0.0;
    level_ = level;
    if (owner != nullptr && was_firing != (level_ > 0.0)) owner->note_firing(this, level_ > 0.0);
}

void Vessel::note_firing(Thruster* t, bool firing) {
    if (!firing) {
        firing_.erase(std::remove(firing_.begin(), firing_.end(), t), firing_.end());
        return;
    }
    const int i = index_of(t);
    if (i < 0) return;  // not one of this vessel's thrusters
    // Inserting before the first firing thruster with a higher definition index keeps the list in
    // definition order: firing 1 and 4, thruster 3 starts, and the list becomes 1, 3, 4.
    auto at = std::find_if(firing_.begin(), firing_.end(), [&](const Thruster* f) { return index_of(f) > i; });
    firing_.insert(at, t);
}

void Vessel::refresh_firing() {
    firing_.clear();
    for (auto& t : thrusters)
        if (t.level() > 0.0) firing_.push_back(&t);
}

Vessel* Vessel::parent() const {
    // A vessel whose point has no partner counts as having no parent.
    return (parent_point != nullptr && parent_point->partner != nullptr) ? parent_point->partner->owner : nullptr;
}

ThrusterGroup* Vessel::group(THGROUP_TYPE type) {
    for (auto& g : groups)
        if (g.type == type) return &g;
    return nullptr;
}

const ThrusterGroup* Vessel::group(THGROUP_TYPE type) const {
    for (const auto& g : groups)
        if (g.type == type) return &g;
    return nullptr;
}

// The mean of the group's levels: levels 1 and 0 give 0.5; a missing or empty group gives 0.
double Vessel::group_level(THGROUP_TYPE type) const {
    const ThrusterGroup* g = group(type);
    if (g == nullptr || g->thrusters.empty()) return 0.0;
    double sum = 0.0;
    for (const Thruster* t : g->thrusters) sum += t->level();
    return sum / static_cast<double>(g->thrusters.size());
}

void Vessel::set_group_level(THGROUP_TYPE type, double level) {
    if (ThrusterGroup* g = group(type))
        for (Thruster* t : g->thrusters) t->set_level(level);
}

}  // namespace host
