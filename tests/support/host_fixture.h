// A simulation for tests: a fresh World on the project's class files and
// modules, with every event recorded and any host warning failing the test.
// Its vessels feel only their reference body's gravity, as a point mass, and
// no air, unless a test switches the other force models on.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "world/world.h"

namespace test {

host::HostPaths project_paths();
host::HostPaths probe_paths();

class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the simulation (called by SetUp with the project's paths).
    void start(host::HostPaths paths);
    host::World& world() { return *world_; }

    // A vessel created as oapiCreateVessel does, at rest 7000 km from Earth's centre on +x.
    host::Vessel& spawn(const std::string& name, const std::string& class_name);
    // Loads a scenario from text.
    void load(const std::string& scenario_text);
    // Runs n frames of dt seconds.
    void run(int n, double dt = 0.01);
    // Events of a kind, in order.
    std::vector<host::Event> events(const std::string& kind) const;
    // Set by a test that expects host warnings.
    bool allow_warnings = false;

    std::unique_ptr<host::World> world_;
    std::vector<host::Event> log_;
};

// The interface of a vessel, as a module would see it.
VESSEL& iface(host::Vessel& v);

}  // namespace test
