#include "host_fixture.h"

#include "files/error.h"

namespace test {

host::HostPaths project_paths() { return {TAVRI_CONFIG_DIR, TAVRI_MODULE_DIR}; }
host::HostPaths probe_paths() { return {TAVRI_TEST_CONFIG_DIR, TAVRI_TEST_MODULE_DIR}; }

void HostTest::SetUp() { start(project_paths()); }

void HostTest::start(host::HostPaths paths) {
    world_.reset();
    log_.clear();
    world_ = std::make_unique<host::World>(std::move(paths));
    // The bench: vessels feel their reference body as a point mass, in vacuum, so that what a
    // test measures is the vessel's own doing. Tests of the sky and the air let them in.
    world_->set_force_models({.third_bodies = false, .oblateness = false, .air = false});
    world_->set_sink([this](const host::Event& e) { log_.push_back(e); });
}

void HostTest::TearDown() {
    if (!allow_warnings)
        for (const auto& e : log_)
            if (e.kind == "warning") ADD_FAILURE() << "host warning at t=" << e.t << ": " << e.data.dump();
    world_.reset();
}

host::Vessel& HostTest::spawn(const std::string& name, const std::string& class_name) {
    VESSELSTATUS vs{};
    vs.rbody = host::handle_of(world_->body("Earth"));
    vs.rpos = {7.0e6, 0, 0};
    vs.fuel = 1.0;
    return world_->create_vessel(name, class_name, vs);
}

void HostTest::load(const std::string& scenario_text) { world_->load_scenario_text(scenario_text, "test.scn"); }

void HostTest::run(int n, double dt) {
    for (int i = 0; i < n; ++i) world_->frame(dt);
}

std::vector<host::Event> HostTest::events(const std::string& kind) const {
    std::vector<host::Event> out;
    for (const auto& e : log_)
        if (e.kind == kind) out.push_back(e);
    return out;
}

VESSEL& iface(host::Vessel& v) { return *v.iface; }

}  // namespace test
