// Chains of attached vessels: any depth rides where its points say, and a circle is refused.
#include <gtest/gtest.h>

#include <string>

#include "files/error.h"
#include "rig.h"

namespace {

using host::Vec3;

// The name of the i-th rig, "R" and the number, appended (GCC 12 at -O3 misreads a literal
// put in front of a temporary string as an overlapping copy).
std::string rig_name(int i) {
    std::string s = "R";
    s += std::to_string(i);
    return s;
}

class Attachments : public test::RigTest {
protected:
    // A scenario of rigs R0 .. R(n-1), each after the first on the one before it; the last
    // line may make R0 ride on the last.
    static std::string chain(int n, bool closed) {
        std::string s = "BEGIN_SHIPS\n";
        for (int i = 0; i < n; ++i) {
            s += rig_name(i);
            s += ":test/rig\n  STATUS Orbiting Earth\n  RPOS 7000000 0 0\n  RVEL 0 7546 0\n";
            const int parent = i > 0 ? i - 1 : (closed ? n - 1 : -1);
            if (parent >= 0) {
                s += "  ATTACHED 0:0,";
                s += rig_name(parent);
                s += "\n";
            }
            s += "END\n";
        }
        return s + "END_SHIPS\n";
    }
};

// A child's point ("C", at z = -1) sits on its parent's point ("P", at z = +2), so each rig of
// a straight chain stands 3 m further along the first one's z axis, at any depth, after any
// frame. The first rig turns, so that a placement a frame late would show.
TEST_F(Attachments, ChainsOfAnyDepthRideWhereTheirPointsSay) {
    const int n = 40;
    load(chain(n, false));
    host::Vessel& first = *world().find("R0");
    first.avel = Vec3(0.3, 0.2, 0.1);
    run(10, 0.1);
    for (int i = 1; i < n; ++i) {
        SCOPED_TRACE(rig_name(i));
        const host::Vessel& v = *world().find(rig_name(i));
        const Vec3 expected = first.rpos + first.rot * Vec3(0, 0, 3.0 * i);
        EXPECT_LT((v.rpos - expected).norm(), 1e-6);
    }
}

// A vessel cannot ride on a vessel that rides on it: a scenario that says so is refused at the
// vessel whose line closes the circle, and a module's AttachChild is refused with a warning.
TEST_F(Attachments, ACircleIsRefused) {
    try {
        load(chain(3, true));
        ADD_FAILURE() << "a circle of attachments loaded";
    } catch (const host::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("test.scn:14: ATTACHED makes a circle: \"R1\" already rides on \"R2\""),
                  std::string::npos)
            << e.what();
    }

    start(test::probe_paths());
    allow_warnings = true;
    load(chain(2, false));
    host::Vessel& r0 = *world().find("R0");
    host::Vessel& r1 = *world().find("R1");
    // R1 rides on R0; R1 may not carry R0 on its free parent-side point.
    VESSEL& carrier = test::iface(r1);
    EXPECT_FALSE(carrier.AttachChild(host::handle_of(&r0), carrier.GetAttachmentHandle(false, 0),
                                     test::iface(r0).GetAttachmentHandle(true, 0)));
    ASSERT_EQ(events("warning").size(), 1u);
    EXPECT_EQ(events("warning")[0].data["message"], "AttachChild: vessel \"R1\" rides on \"R0\" and cannot carry it");
}

}  // namespace
