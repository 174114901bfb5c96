// The stand-in launch vehicle: a passive class whose class file describes its
// tank, main engine, child-side attachment point and touchdown points.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "files/error.h"
#include "pad_fixture.h"

namespace {

using host::Vec3;

class PassiveParts : public test::HostTest {
protected:
    // A world whose config folder holds the one class "t/x" with these lines.
    void start_with_class(const std::string& lines) {
        const auto dir = std::filesystem::path(::testing::TempDir()) / "pad_passive_parts";
        std::filesystem::create_directories(dir / "t");
        std::ofstream(dir / "t" / "x.cfg") << "ClassName = t/x\n" << lines << "\n";
        start(host::HostPaths{dir, test::project_paths().module_dir});
    }
};

TEST_F(PassiveParts, TheVehicleHasAFullTankAMainEngineAndAChildSidePointMt) {
    host::Vessel& v = spawn("Vehicle", "tavri/corvel_lv");
    ASSERT_EQ(v.tanks.size(), 1u);
    ASSERT_EQ(v.thrusters.size(), 1u);
    ASSERT_EQ(v.groups.size(), 1u);
    ASSERT_EQ(v.attachments.size(), 1u);
    EXPECT_EQ(v.thrusters[0].tank, &v.tanks[0]);
    EXPECT_EQ(v.thrusters[0].dir, Vec3(0, 0, 1));
    EXPECT_EQ(v.groups[0].type, THGROUP_MAIN);
    EXPECT_TRUE(v.attachments[0].to_parent);
    EXPECT_EQ(v.attachments[0].id, "MT");

    // Its parts answer through the interface a module would use.
    VESSEL& vi = test::iface(v);
    EXPECT_EQ(vi.GetPropellantMass(vi.GetPropellantHandleByIndex(0)), 80000.0);
    vi.SetThrusterGroupLevel(THGROUP_MAIN, 0.7);
    EXPECT_EQ(vi.GetThrusterGroupLevel(THGROUP_MAIN), 0.7);
    run(1, 1.0);
    EXPECT_LT(vi.GetPropellantMass(vi.GetPropellantHandleByIndex(0)), 80000.0);
}

TEST_F(PassiveParts, EachMainThrusterDrawsOnTheTankAboveItAndAllFormTheMainGroup) {
    start_with_class(
        "Tank = 10\n"
        "MainThruster = 1 0 0  0 0 1  100 300\n"
        "Tank = 20\n"
        "MainThruster = -1 0 0  0 0 2  100 300\n"
        "TouchdownPoints = 0 -1 -2  -1 1 -2  1 1 -2");
    host::Vessel& v = spawn("X", "t/x");
    ASSERT_EQ(v.thrusters.size(), 2u);
    EXPECT_EQ(v.thrusters[0].tank, &v.tanks[0]);
    EXPECT_EQ(v.thrusters[1].tank, &v.tanks[1]);
    EXPECT_EQ(v.thrusters[1].dir, Vec3(0, 0, 1));  // made a unit vector
    ASSERT_EQ(v.groups.size(), 1u);
    EXPECT_EQ(v.groups[0].thrusters, (std::vector<host::Thruster*>{&v.thrusters[0], &v.thrusters[1]}));
    EXPECT_EQ(v.touchdown[2], Vec3(1, 1, -2));
}

// A class file as an editor may save it, with a byte-order mark, keeps its first key; a key
// the host does not read is a warning naming its line, and the rest of the file still counts.
TEST_F(PassiveParts, AByteOrderMarkIsSkippedAndAnUnknownKeyIsAWarning) {
    allow_warnings = true;
    const auto dir = std::filesystem::path(::testing::TempDir()) / "pad_passive_bom";
    std::filesystem::create_directories(dir / "t");
    std::ofstream(dir / "t" / "x.cfg") << "\xEF\xBB\xBF" "EmptyMass = 50\nMaxFuel = 3\nSize = 2\n";
    start(host::HostPaths{dir, test::project_paths().module_dir});
    host::Vessel& v = spawn("X", "t/x");
    EXPECT_EQ(v.empty_mass, 50.0);
    EXPECT_EQ(v.size, 2.0);
    const auto warnings = events("warning");
    ASSERT_EQ(warnings.size(), 1u);
    const std::string message = warnings[0].data["message"];
    EXPECT_NE(message.find("x.cfg:2: the key \"MaxFuel\" is not one this host reads"), std::string::npos) << message;
}

TEST_F(PassiveParts, ABadPartLineIsRefusedNamingItsLine) {
    struct Case {
        const char* lines;
        int line;
        const char* says;
    };
    const Case cases[] = {
        {"Tank = 0", 2, "Tank must be"},
        {"Tank = 10 20", 2, "Tank must be"},
        {"MainThruster = 0 0 0  0 0 1  100 300", 2, "needs a Tank line above it"},
        {"Tank = 5\nMainThruster = 0 0 0  0 0 0  100 300", 3, "MainThruster must be"},
        {"Tank = 5\nMainThruster = 0 0 0  0 0 1  100 0", 3, "MainThruster must be"},
        {"Tank = 5\nMainThruster = 0 0 0  0 0 1  100", 3, "MainThruster must be"},
        {"ChildAttachment = 0 0 0  0 0 -1  1 0 0", 2, "ChildAttachment must be"},
        {"ChildAttachment = 0 0 0  0 0 -1  1 0 0  NINECHARS", 2, "ChildAttachment must be"},
        {"ChildAttachment = 0 0 0  0 0 -1  0 0 0  MT", 2, "ChildAttachment must be"},
        {"TouchdownPoints = 1 2 3", 2, "TouchdownPoints must be"},
        // Masses whose products in a step would overflow, and moments a rotation cannot use.
        {"EmptyMass = 9e307", 2, "EmptyMass must be a positive number of at most 1e30 kg"},
        {"Tank = 9e307", 2, "Tank must be a positive capacity of at most 1e30 kg"},
        {"Inertia = 1 0 1", 2, "Inertia must be three numbers above 0"},
        {"Inertia = 1 -2 1", 2, "Inertia must be three numbers above 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        start_with_class(c.lines);
        try {
            spawn("X", "t/x");
            ADD_FAILURE() << "the class was accepted";
        } catch (const host::HostError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("x.cfg:" + std::to_string(c.line) + ": "), std::string::npos) << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << what;
        }
        EXPECT_TRUE(world().vessels().empty());
    }
}

}  // namespace
