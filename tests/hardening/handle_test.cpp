// Module misuse the host can detect: null, foreign, stale and freed handles
// passed to host operations are ignored, reported once in the event log, and
// never dereferenced (the freed ones sit in freed memory, which the sanitizer
// build stops on).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "host_fixture.h"

namespace {

// An address of heap memory that has been freed.
template <class Handle>
Handle freed() {
    // The lambda runs once for each Handle type, since each instantiation has its own static. It
    // allocates four longs, keeps the address, and frees them, so the address points into freed
    // heap. The test never reads through it; it only passes it to the host, which the sanitizer
    // build stops if it does read through it.
    static const std::uintptr_t address = [] {
        auto* p = new long[4];
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        delete[] p;
        return a;
    }();
    return reinterpret_cast<Handle>(address);
}

class BadHandle : public test::HostTest {};

TEST_F(BadHandle, IsIgnoredAndReportedOnce) {
    allow_warnings = true;
    host::Vessel& own = spawn("Dravon", "tavri/dravon");
    host::Vessel& other = spawn("Pad", "tavri/corvel_pad");
    host::Vessel& gone = spawn("Gone", "tavri/yoyo1");
    // The handle is taken before the deletion, so later cases can pass a stale one;
    // process_deletions finishes the deletion now rather than at the next frame.
    const OBJHANDLE gone_handle = host::handle_of(&gone);
    world().request_delete(gone);
    world().process_deletions();
    // Focus starts on own, so the freed-handle focus case can show that it stays there.
    world().set_focus(&own);

    VESSEL& v = test::iface(own);
    VESSEL& o = test::iface(other);
    // The other vessel's tank, thruster, attachment, and Dravon's exhaust count are recorded
    // first, so the checks at the end can show that the bad calls changed nothing.
    const auto other_tank = o.GetPropellantHandleByIndex(0);
    const auto other_tank_mass = other.tanks.at(0).mass;
    // These handles are formed from the addresses of the host's entries, so the other vessel's
    // entries make handles that are real yet foreign to Dravon.
    const auto own_thruster = reinterpret_cast<THRUSTER_HANDLE>(&own.thrusters.at(0));
    const auto other_thruster = reinterpret_cast<THRUSTER_HANDLE>(&other.thrusters.at(0));
    const auto other_attachment = reinterpret_cast<ATTACHMENTHANDLE>(&other.attachments.at(0));
    const auto exhausts = own.exhausts.size();
    PARTICLESTREAMSPEC stream{};
    // The stream case needs a valid thruster paired with a freed texture.
    stream.tex = freed<SURFHANDLE>();
    VECTOR3 out{1, 2, 3};
    double number = 0.0;
    // line must still be null at the end, which shows that reading a freed file wrote nothing.
    char* line = nullptr;
    char text[] = "RPOS 1 2 3";
    THRUSTER_HANDLE foreign_thrusters[] = {other_thruster};
    // With status 1 and rbody set to another vessel, the record refers to a vessel rather than a
    // body, which the DefSetStateEx case relies on.
    VESSELSTATUS2 landing{};  // at rest, referred to a vessel instead of a body
    landing.version = 2;
    landing.status = 1;
    landing.rbody = host::handle_of(&other);

    struct Case {
        const char* what;
        std::function<void()> call;
        std::string warning;
    };
    const Case cases[] = {
        {"a null tank", [&] { v.GetPropellantMass(nullptr); }, "GetPropellantMass: vessel \"Dravon\" was given no tank"},
        {"another vessel's tank", [&] { v.SetPropellantMass(other_tank, 0.0); },
         "SetPropellantMass: vessel \"Dravon\" was given a foreign or stale tank"},
        {"a freed tank", [&] { v.GetPropellantMaxMass(freed<PROPELLANT_HANDLE>()); },
         "GetPropellantMaxMass: vessel \"Dravon\" was given a foreign or stale tank"},
        {"a thruster on a foreign tank", [&] { v.CreateThruster({0, 0, 0}, {0, 0, 1}, 1.0, other_tank, 1.0); },
         "CreateThruster: vessel \"Dravon\" was given a foreign or stale tank"},
        {"another vessel's thruster", [&] { v.SetThrusterLevel(other_thruster, 1.0); },
         "SetThrusterLevel: vessel \"Dravon\" was given a foreign or stale thruster"},
        {"a freed thruster", [&] { v.GetThrusterLevel(freed<THRUSTER_HANDLE>()); },
         "GetThrusterLevel: vessel \"Dravon\" was given a foreign or stale thruster"},
        {"a group of foreign thrusters", [&] { v.CreateThrusterGroup(foreign_thrusters, 1, THGROUP_USER); },
         "CreateThrusterGroup: vessel \"Dravon\" was given a foreign or stale thruster"},
        {"an exhaust of a freed thruster", [&] { v.AddExhaust(freed<THRUSTER_HANDLE>(), 1.0, 1.0); },
         "AddExhaust: vessel \"Dravon\" was given a foreign or stale thruster"},
        {"an exhaust with a freed texture", [&] { v.AddExhaust(own_thruster, 1.0, 1.0, freed<SURFHANDLE>()); },
         "AddExhaust: vessel \"Dravon\" was given a foreign texture"},
        {"a stream with a freed texture", [&] { v.AddExhaustStream(own_thruster, &stream); },
         "AddExhaustStream: vessel \"Dravon\" was given a foreign texture"},
        {"another vessel's attachment", [&] { v.GetAttachmentStatus(other_attachment); },
         "GetAttachmentStatus: vessel \"Dravon\" was given a foreign or stale attachment"},
        {"a freed attachment", [&] { v.DetachChild(freed<ATTACHMENTHANDLE>(), 1.0); },
         "DetachChild: vessel \"Dravon\" was given a foreign or stale attachment"},
        {"attaching a deleted vessel", [&] { v.AttachChild(gone_handle, nullptr, nullptr); },
         "AttachChild: vessel \"Dravon\" was given no vessel to attach"},
        {"a freed parent component",
         [&] { v.AddAnimationComponent(0, 0.0, 1.0, nullptr, freed<ANIMATIONCOMPONENT_HANDLE>()); },
         "AddAnimationComponent: vessel \"Dravon\" was given a foreign parent component"},
        {"no state record", [&] { v.DefSetStateEx(nullptr); }, "DefSetStateEx: vessel \"Dravon\" passed no state record"},
        {"a state record referred to a vessel", [&] { v.DefSetStateEx(&landing); },
         "DefSetStateEx: vessel \"Dravon\" passed a state record whose reference is not a celestial body; its own is "
         "kept"},
        {"a status it was not given", [&] { v.ParseScenarioLineEx(text, freed<void*>()); },
         "ParseScenarioLineEx: vessel \"Dravon\" passed a status it was not given"},
        {"saving to a freed file", [&] { static_cast<VESSEL2&>(v).VESSEL2::clbkSaveState(freed<FILEHANDLE>()); },
         "clbkSaveState: vessel \"Dravon\" passed a file that is not a scenario being written"},
        {"an interface on a freed vessel handle", [&] { VESSEL3(freed<OBJHANDLE>()).GetMass(); },
         "GetMass: called on a vessel the host does not know"},
        {"deleting a deleted vessel", [&] { oapiDeleteVessel(gone_handle); }, "oapiDeleteVessel: not a vessel"},
        {"focus on a freed handle", [&] { oapiSetFocusObject(freed<OBJHANDLE>()); }, "oapiSetFocusObject: not a vessel"},
        {"the interface of a deleted vessel", [&] { oapiGetVesselInterface(gone_handle); },
         "oapiGetVesselInterface: not a vessel"},
        {"the position of a freed handle", [&] { oapiGetGlobalPos(freed<OBJHANDLE>(), &out); },
         "oapiGetGlobalPos: not a vessel or body"},
        {"the velocity of a null handle", [&] { oapiGetGlobalVel(nullptr, &out); },
         "oapiGetGlobalVel: not a vessel or body"},
        {"the surface position of a deleted vessel", [&] { oapiGetEquPos(gone_handle, &number, &number, &number); },
         "oapiGetEquPos: not a vessel"},
        {"the heading of a null handle", [&] { oapiGetHeading(nullptr, &number); }, "oapiGetHeading: not a vessel"},
        {"reading a freed file", [&] { oapiReadScenario_nextline(freed<FILEHANDLE>(), line); },
         "oapiReadScenario_nextline: not a scenario being read"},
        {"writing to a null file", [&] { oapiWriteScenario_string(nullptr, "ITEM", "value"); },
         "oapiWriteScenario_string: not a scenario being written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The count is taken per case, and each call runs twice: a rise of exactly one shows that
        // the first call is reported and the repeat is not.
        const auto before = events("warning").size();
        c.call();
        c.call();
        const auto warnings = events("warning");
        ASSERT_EQ(warnings.size(), before + 1) << "reported once";
        // value() gives an empty string when the warning has no message field, which fails the
        // comparison instead of throwing.
        EXPECT_EQ(warnings.back().data.value("message", std::string()), c.warning);
    }
    // Nothing was done with the bad handles.
    EXPECT_EQ(other.tanks.at(0).mass, other_tank_mass);
    EXPECT_EQ(other.thrusters.at(0).level(), 0.0);
    // The two cases with own_thruster and a freed texture still add an exhaust, with the default
    // texture; the exhaust on a freed thruster adds none, hence +2.
    EXPECT_EQ(own.exhausts.size(), exhausts + 2) << "the exhausts with a bad texture have the default one";
    EXPECT_EQ(own.exhausts.back().texture, "");
    EXPECT_EQ(world().focus(), &own);
    // Two vessels remain, own and other, so deleting Gone again removed nothing.
    EXPECT_EQ(world().vessels().size(), 2u);
    EXPECT_EQ(line, nullptr);
}

}  // namespace
