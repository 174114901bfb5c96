// Handles of one kind of part passed where another kind is expected: the host
// checks the kind as well as the owner, so it never treats a thruster's record
// as a tank's (or the other way round).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "rig.h"

namespace {

class HandleKind : public test::RigTest {};

TEST_F(HandleKind, APartOfAnotherKindIsRefusedAndLeftUntouched) {
    // Every case below is meant to warn, and the checks read those warnings from the log.
    allow_warnings = true;
    host::Vessel& v = rig("R");
    VESSEL& vi = test::iface(v);
    // Each handle points at a real record of vessel R but is cast to another kind's handle type,
    // so a check of the owner alone would let it through.
    const auto tank_as_thruster = reinterpret_cast<THRUSTER_HANDLE>(vi.GetPropellantHandleByIndex(0));
    const auto thruster_as_tank = reinterpret_cast<PROPELLANT_HANDLE>(&v.thrusters.at(0));
    const auto attachment_as_tank = reinterpret_cast<PROPELLANT_HANDLE>(&v.attachments.at(0));
    const auto tank_as_attachment = reinterpret_cast<ATTACHMENTHANDLE>(vi.GetPropellantHandleByIndex(0));
    // Each call yields a double so all cases compare alike: the setters give 0.0, and
    // DetachChild's false becomes 0.0.
    struct Case {
        const char* what;
        std::function<double()> call;  // the neutral value the operation gives
        std::string warning;
    };
    const Case cases[] = {
        {"a thruster read as a tank", [&] { return vi.GetPropellantMass(thruster_as_tank); },
         "GetPropellantMass: vessel \"R\" was given a foreign or stale tank"},
        {"a thruster written as a tank", [&] { vi.SetPropellantMass(thruster_as_tank, 0.0); return 0.0; },
         "SetPropellantMass: vessel \"R\" was given a foreign or stale tank"},
        {"an attachment read as a tank", [&] { return vi.GetPropellantMaxMass(attachment_as_tank); },
         "GetPropellantMaxMass: vessel \"R\" was given a foreign or stale tank"},
        {"a tank written as a thruster", [&] { vi.SetThrusterLevel(tank_as_thruster, 1.0); return 0.0; },
         "SetThrusterLevel: vessel \"R\" was given a foreign or stale thruster"},
        {"a tank detached as an attachment", [&] { return vi.DetachChild(tank_as_attachment, 1.0) ? 1.0 : 0.0; },
         "DetachChild: vessel \"R\" was given a foreign or stale attachment"},
    };
    // Snapshots taken before every case and compared at the end, showing that no refused call
    // wrote through a handle of the wrong kind.
    const host::Vec3 thruster_pos = v.thrusters.at(0).pos;
    const double tank_mass = v.tanks.at(0).mass;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so the count below holds only this case's warnings and not those
        // of the cases before it.
        log_.clear();
        EXPECT_EQ(c.call(), 0.0);
        const auto warnings = events("warning");
        // ASSERT rather than EXPECT, so warnings[0] is never read from an empty list.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].data["message"], c.warning);
    }
    EXPECT_EQ(v.thrusters.at(0).pos, thruster_pos) << "the thruster's record was not written as a tank's";
    EXPECT_EQ(v.tanks.at(0).mass, tank_mass) << "the tank's record was not written as a thruster's";
}

}  // namespace
