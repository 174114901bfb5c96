// The state dump and the event log's two forms.
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "runner/state_dump.h"

namespace {

using nlohmann::ordered_json;

// Checks the JSON state dump of a vessel and the event log's JSON and text forms. StateDump builds
// on test::HostTest's world and flies a kick stage so its figures are not round numbers. The
// vessel_state tests check keys and array sizes, names across attachments, and that doubles
// survive a dump-and-parse round trip exactly. own_lines must keep only the vessel's own lines.
// The EventLog tests need no world: they format host::Event values and HUD pictures directly.
class StateDump : public test::HostTest {
protected:
    // A kick stage that has spun up and burnt for a while, so that its figures
    // are no round numbers.
    host::Vessel& flown_kick_stage() {
        host::Vessel& v = spawn("Dravon", "tavri/dravon");
        // Focus comes first, since a key press is sent to the focus vessel; the event text shows
        // "no focus vessel" when there is none.
        world().set_focus(&v);
        world().press_key(OAPI_KEY_N, {}, "N");
        v.set_group_level(THGROUP_MAIN, 1.0);
        // Running the world with the main group at full burns fuel, so mass and tank figures leave
        // round values.
        run(150, 0.01);
        return v;
    }
};

TEST_F(StateDump, HasEveryKeyOfTheVesselObject) {
    const ordered_json s = runner::vessel_state(world(), flown_kick_stage());
    const char* keys[] = {"name",      "class",        "status",     "ref",        "rpos",        "rvel",
                          "avel",      "altitude",     "empty_mass", "mass",       "size",        "pmi",
                          "cross_sections", "cw",      "rot_drag",   "touchdown",  "camera_offset", "meshes",
                          "tanks",     "thrusters",    "groups",     "exhausts",   "streams",     "attachments",
                          "lights",    "animations",   "axes",       "navmodes",   "air_density", "air_pressure",
                          "airspeed",  "dynamic_pressure", "lines"};
    // Every listed key must be present; only some values are checked below.
    for (const char* k : keys) EXPECT_TRUE(s.contains(k)) << k;
    EXPECT_EQ(s["name"], "Dravon");
    EXPECT_EQ(s["class"], "tavri/dravon");
    EXPECT_EQ(s["status"], "free");
    EXPECT_EQ(s["ref"], "Earth");

    const auto has = [](const ordered_json& item, std::initializer_list<const char*> names) {
        for (const char* n : names) EXPECT_TRUE(item.contains(n)) << n << " in " << item.dump();
    };
    ASSERT_EQ(s["meshes"].size(), 3u);
    has(s["meshes"][2], {"name", "offset", "visibility", "deleted"});
    // An offset may be JSON null rather than a vector.
    EXPECT_TRUE(s["meshes"][0]["offset"].is_null());
    ASSERT_EQ(s["tanks"].size(), 4u);
    has(s["tanks"][0], {"max", "mass", "efficiency"});
    ASSERT_EQ(s["thrusters"].size(), 15u);
    has(s["thrusters"][0], {"pos", "dir", "max_thrust", "tank", "isp", "isp_ref", "p_ref", "level"});
    // A thruster's tank is an index into the tanks array: thruster 0 draws from tank 0, thruster
    // 13 from tank 1.
    EXPECT_EQ(s["thrusters"][0]["tank"], 0);
    EXPECT_EQ(s["thrusters"][13]["tank"], 1);
    ASSERT_EQ(s["groups"].size(), 7u);
    has(s["groups"][0], {"type", "thrusters"});
    // A group gives its type as the THGROUP number and its thrusters as indices; entry 6 is the
    // main group, holding thruster 0 only.
    EXPECT_EQ(s["groups"][6]["type"], THGROUP_MAIN);
    EXPECT_EQ(s["groups"][6]["thrusters"], ordered_json::array({0}));
    ASSERT_EQ(s["exhausts"].size(), 3u);
    has(s["exhausts"][0], {"thruster", "length", "width", "texture"});
    EXPECT_EQ(s["exhausts"][0]["texture"], "Exhaust2");
    ASSERT_EQ(s["animations"].size(), 1u);
    has(s["animations"][0], {"state", "components"});
    EXPECT_EQ(s["animations"][0]["components"].size(), 4u);
    EXPECT_EQ(s["touchdown"].size(), 3u);
    EXPECT_EQ(s["pmi"].size(), 3u);
}

TEST_F(StateDump, AttachmentsLightsAndStreamsNameTheirParts) {
    // The kick stage has none of these; a pair of vessels made through the API has.
    host::Vessel& parent = spawn("Parent", "tavri/yoyo1");
    host::Vessel& child = spawn("Child", "tavri/yoyo2");
    VESSEL& p = test::iface(parent);
    VESSEL& c = test::iface(child);
    // The parent's point is not to-parent and the child's hook is; AttachChild joins them, and
    // both carry the id "MT".
    ATTACHMENTHANDLE point = p.CreateAttachment(false, _V(0, 0, 1), _V(0, 0, 1), _V(0, 1, 0), "MT");
    ATTACHMENTHANDLE hook = c.CreateAttachment(true, _V(0, 0, -1), _V(0, 0, -1), _V(0, 1, 0), "MT");
    ASSERT_TRUE(p.AttachChild(child.iface->GetHandle(), point, hook));
    const ordered_json s = runner::vessel_state(world(), parent);
    ASSERT_EQ(s["attachments"].size(), 1u);
    const auto& a = s["attachments"][0];
    for (const char* k : {"id", "to_parent", "pos", "dir", "rot", "loose", "child"}) EXPECT_TRUE(a.contains(k)) << k;
    EXPECT_EQ(a["id"], "MT");
    EXPECT_EQ(a["to_parent"], false);
    EXPECT_EQ(a["child"], "Child");
    // The child's own attachment is the to-parent hook, which names no child, so "child" is null.
    EXPECT_TRUE(runner::vessel_state(world(), child)["attachments"][0]["child"].is_null());
}

TEST_F(StateDump, DoublesReadBackToTheSameValues) {
    host::Vessel& v = flown_kick_stage();
    // Dumping to text and parsing again tests the printed form; EXPECT_EQ on doubles is exact, so
    // every digit must survive.
    const ordered_json back = ordered_json::parse(runner::vessel_state(world(), v).dump());
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back["rpos"][i].get<double>(), v.rpos[i]);
        EXPECT_EQ(back["rvel"][i].get<double>(), v.rvel[i]);
        EXPECT_EQ(back["avel"][i].get<double>(), v.avel[i]);
    }
    EXPECT_EQ(back["mass"].get<double>(), v.mass());
    // Altitude is the distance from the reference body's centre less its radius.
    EXPECT_EQ(back["altitude"].get<double>(), v.rpos.norm() - v.ref->radius);
    for (std::size_t i = 0; i < v.tanks.size(); ++i)
        EXPECT_EQ(back["tanks"][i]["mass"].get<double>(), v.tanks[i].mass) << "tank " << i;
    // The figures are not round, so a short format would have lost digits.
    EXPECT_NE(v.tanks[0].mass, std::round(v.tanks[0].mass));
}

TEST_F(StateDump, LinesAreTheVesselsOwnLinesOnly) {
    host::Vessel& v = flown_kick_stage();
    // own_lines gives an object keyed by line name.
    const ordered_json lines = runner::own_lines(world(), v);
    ASSERT_EQ(lines.size(), 2u) << lines.dump();
    EXPECT_EQ(lines["YOYO"], "0 0 0.0000");
    EXPECT_EQ(lines["SPIN"].get<std::string>().substr(0, 4), "1 2 ");  // main motor burning, spin motors spent
    // A passive vessel writes only the host's lines.
    EXPECT_TRUE(runner::own_lines(world(), spawn("Yoyo1", "tavri/yoyo1")).empty());
}

TEST(EventLog, JsonObjectsCarryTimeKindAndFields) {
    // ordered_json keeps insertion order, so "t" and "event" come first and the fields follow in
    // the order given.
    const host::Event e{12.5, "key", {{"key", "J"}, {"vessel", "Dravon"}, {"consumed", true}}};
    const ordered_json j = runner::event_json(e);
    EXPECT_EQ(j.dump(), R"({"t":12.5,"event":"key","key":"J","vessel":"Dravon","consumed":true})");
}

TEST(EventLog, TextLinesGiveTimeKindAndDetails) {
    struct Case {
        host::Event event;
        const char* text;
    };
    // The time is right-aligned in 10 columns with three decimals, then two spaces and the kind in
    // a 10-wide column. Known kinds get their own wording. A null vessel reads "no focus vessel",
    // the "down" field is not shown, and an unknown kind falls back to name=value pairs.
    const Case cases[] = {
        {{0.0, "created", {{"name", "TAVRI"}, {"class", "tavri/tavri"}}}, "     0.000  created   TAVRI (tavri/tavri)"},
        {{1.25, "key", {{"key", "J"}, {"vessel", "Dravon"}, {"consumed", false}}},
         "     1.250  key       J -> Dravon, not consumed"},
        {{2.0, "key", {{"key", "N"}, {"down", true}, {"vessel", nullptr}, {"consumed", false}}},
         "     2.000  key       N -> no focus vessel, not consumed"},
        {{3.0, "detached", {{"child", "C"}, {"parent", "P"}, {"attachment", "MT"}}},
         "     3.000  detached  C from P at \"MT\""},
        {{4.0, "deleted", {{"name", "Yoyo1"}}}, "     4.000  deleted   Yoyo1"},
        {{5.0, "hud", runner::hud_fields(host::HudPicture{"D", 640, 480, {{10, 20, 0x66FF66, "a"}, {10, 36, 0x66FFFF, "b"}}})},
         "     5.000  hud       D 640x480: a | b"},
        {{6.0, "surprise", {{"n", 3}}}, "     6.000  surprise  n=3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(runner::event_text(c.event), c.text);
    }
}

TEST(EventLog, HudRowsCarryPositionColourAndText) {
    // Colours are written as "0x" and six upper-case hex digits; leading zeros are kept, as
    // "0x0000FF" below shows.
    const host::HudPicture pic{"Dravon", 1024, 768, {{10, 168, 0x66FF66, "Remaining dV = 1.00 m/s"}, {10, 200, 0x66FFFF, "x"}}};
    const ordered_json j = runner::hud_fields(pic);
    EXPECT_EQ(j["vessel"], "Dravon");
    EXPECT_EQ(j["width"], 1024);
    EXPECT_EQ(j["height"], 768);
    ASSERT_EQ(j["rows"].size(), 2u);
    // Each row object holds x, y, colour and text, in that order.
    EXPECT_EQ(j["rows"][0].dump(), R"({"x":10,"y":168,"colour":"0x66FF66","text":"Remaining dV = 1.00 m/s"})");
    EXPECT_EQ(j["rows"][1]["colour"], "0x66FFFF");
    EXPECT_EQ(runner::colour_text(0x0000FF), "0x0000FF");
}

}  // namespace
