// The world is the hub of the host: it owns the bodies and the vessels, and a frame's order is
// kept here. Each thing a frame does is done in the file named for it: the keys in
// piloting/keys.cpp, the navigation modes and launchers' programs in piloting/navmodes.cpp
// and piloting/launcher.cpp, the dynamics step in dynamics.cpp, deletions in creation.cpp.
#include "world/world.h"


namespace host {

World::World(HostPaths paths) : paths_(std::move(paths)) {
    for (const CelestialBody& b : make_solar_system(ephemeris_)) {
        bodies_.push_back(std::make_unique<Body>(b));
        live_.insert(bodies_.back().get());
    }
    current_ = this;
}

World::~World() {
    // Delete every vessel as the host does at the end of a run: ovcExit in creation order.
    while (!vessels_.empty()) destroy(*vessels_.front());
    if (current_ == this) current_ = nullptr;
}

void World::frame(double dt) {
    if (dt != step_) {
        run_time_ = time_;
        run_frame_ = frames_;
        step_ = dt;
    }
    // Vessels created during this frame get their first pre-step in the next one.
    stepping_.clear();
    for (const auto& v : vessels_) stepping_.push_back(v.get());
    deliver_keys();
    // No vessel goes while the pre-steps run (deletions wait for the frame's end); should
    // one go all the same, each vessel on the list is looked up before it is called.
    const std::uint64_t destroyed_before = destroyed_;
    for (Vessel* v : stepping_) {
        if (destroyed_ != destroyed_before && live_.count(v) == 0) continue;
        if (v->iface == nullptr) continue;
        // The module's calls in its pre-step name its own vessel, known to be live here.
        last_checked_ = v;
        static_cast<VESSEL2*>(v->iface)->clbkPreStep(time_, dt, mjd());
    }
    steer(dt);
    integrate(dt);
    process_deletions();
    time_ = time_after_frame(dt);
    ++frames_;
}

}  // namespace host
