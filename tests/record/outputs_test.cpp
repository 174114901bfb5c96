// The runner's files: HUD pictures, telemetry, plots and the mission record.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <regex>
#include <fstream>
#include <sstream>

#include "files/text.h"
#include "host_fixture.h"
#include "record/hud_png.h"
#include "record/mission.h"
#include "record/plot.h"
#include "record/record_folder.h"
#include "runner/telemetry.h"
#include "scratch_dir.h"

namespace {

// Zero in both fields is what png_size returns for a file that is not a PNG, so a test checking a
// width above 0 also checks that the file is a PNG.
struct PngSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Width and height from a PNG file's header chunk; zero when it is no PNG.
PngSize png_size(const std::filesystem::path& path) {
    // The signature takes eight bytes, the first chunk's length four and its type four, then width
    // and height four bytes each, so 24 bytes reach the end of the height.
    std::ifstream in(path, std::ios::binary);
    unsigned char b[24] = {};
    in.read(reinterpret_cast<char*>(b), sizeof b);
    const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // A short or missing file leaves the stream failed, so it gives zero sizes instead of reading
    // the zeroed buffer as a picture.
    if (!in || std::memcmp(b, signature, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0) return {};
    // PNG stores its integers big-endian, so the first byte is the most significant: bytes 00 00
    // 04 00 read as 1024.
    auto be32 = [&](int at) {
        return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
               static_cast<std::uint32_t>(b[at + 2]) << 8 | static_cast<std::uint32_t>(b[at + 3]);
    };
    return {be32(16), be32(20)};
}

// The share of a PNG picture's pixels that differ from its top left one (its background).
double drawn_share(const std::filesystem::path& path) {
    // Cairo returns a surface even when loading fails, so it is put into the unique_ptr before the
    // status check and is released on every return.
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(s, &cairo_surface_destroy);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) return 0.0;
    // Flushing finishes any pending drawing on the surface before its pixel memory is read
    // directly.
    cairo_surface_flush(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    auto pixel = [&](int x, int y) {
        std::uint32_t p;
        // Image surfaces keep four bytes a pixel in native byte order, with alpha or padding in
        // the top byte, so masking to the low 24 bits compares colour only.
        std::memcpy(&p, data + y * stride + x * 4, 4);
        return p & 0xFFFFFFu;
    };
    const std::uint32_t background = pixel(0, 0);
    long drawn = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) drawn += pixel(x, y) != background;
    // For example, 300 differing pixels of a 100 by 50 picture give 0.06, so a blank picture
    // scores 0.
    return static_cast<double>(drawn) / (static_cast<double>(w) * h);
}


// A HUD picture is cropped to the texts the HUD drew, which keep their places to one another:
// a second row 100 pixels below the first makes it exactly 100 pixels higher, whatever the HUD's
// frame; the caption over them widens it when it is the longer.
TEST(HudPicture, IsCroppedToWhatTheHudDrew) {
    // The rows are placed inside a 1024 by 768 frame, but only their relative placement should
    // decide the size of the written picture.
    test::ScratchDir dir;
    const auto path = dir.path() / "hud.png";
    const host::HudPicture one{"Dravon", 1024, 768, {{10, 168, 0x66FF66, "Remaining dV = 1.00 m/s"}}};
    host::HudPicture two = one;
    // This row starts 100 pixels below the first and has fewer letters, so it adds height but no
    // width.
    two.rows.push_back({10, 268, 0x66FFFF, "Despin Yoyos = M"});
    runner::write_hud_picture(one, "Dravon", path);
    const auto first = png_size(path);
    runner::write_hud_picture(two, "Dravon", path);
    const auto second = png_size(path);
    EXPECT_LT(first.width, 400u) << "a row of 23 letters of 14 pixels, not the HUD's 1024";
    EXPECT_LT(first.height, 100u);
    EXPECT_EQ(second.height, first.height + 100);
    EXPECT_EQ(second.width, first.width);
    // The caption is the same for the first two writes, so only this longer caption can widen the
    // picture; the rows are unchanged, so the height stays.
    runner::write_hud_picture(one, "Dravon, T+1:45:52 (6351.88 s), 2023-02-25 16:49:47 UTC: Dravon burning", path);
    EXPECT_GT(png_size(path).width, first.width);
    EXPECT_EQ(png_size(path).height, first.height);
    EXPECT_GT(drawn_share(path), 0.02);
    // The picture is written under a ".partial" name first; after a finished write none of it may
    // be left beside hud.png.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "hud.png.partial"));
}

TEST(HudPicture, AFolderThatDoesNotExistIsAnError) {
    test::ScratchDir dir;
    const host::HudPicture pic{"Dravon", 64, 64, {}};
    // The writer does not create the missing folder; it reports it as an input error.
    EXPECT_THROW(runner::write_hud_png(pic, dir.path() / "missing" / "hud.png"), runner::InputError);
}

TEST(TelemetryFile, BadRowsNameTheirLine) {
    test::ScratchDir dir;
    // This ten-column header is one layout the reader accepts; the 14-column one with ref,
    // latitude, longitude and ground_speed is read by the tests below too.
    const std::string header = "t,vessel,altitude,speed,avel_x,avel_y,avel_z,spin_rate,mass,thruster_levels\n";
    struct Case {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        {"time,altitude\n", "t.csv:1: not a telemetry file"},
        {header + "0,D,1,2,0,0,0,0,3,\n0,D,1,2\n", "t.csv:3: expected 10 fields, found 4"},
        {header + "0,D,high,2,0,0,0,0,3,\n", "t.csv:2: \"high\" is not a number"},
        {header + "0," + std::string(std::size_t{2} << 20, 'D') + ",1,2,0,0,0,0,3,\n", "t.csv:2: a line longer than 1 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case rewrites the same file; binary mode keeps each "\n" a single byte, so line
        // counts and lengths are what the case states.
        std::ofstream(dir.path() / "t.csv", std::ios::binary) << c.text;
        try {
            runner::read_telemetry(dir.path() / "t.csv");
            ADD_FAILURE() << "no error";
        } catch (const runner::InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// A figure that is not finite is written as the number's shortest text gives it, and read back.
TEST(TelemetryFile, FiguresThatAreNotFiniteReadBackAsTheyWereWritten) {
    test::ScratchDir dir;
    // Both signs of infinity and of NaN are written through host::exact, the same text the runner
    // writes.
    for (const double v : {HUGE_VAL, -HUGE_VAL, std::nan(""), -std::nan("")}) {
        const std::string text = host::exact(v);
        SCOPED_TRACE(text);
        std::ofstream(dir.path() / "t.csv", std::ios::binary)
            << "t,vessel,ref,latitude,longitude,altitude,speed,ground_speed,avel_x,avel_y,avel_z,spin_rate,mass,"
               "thruster_levels\n0,D,Earth,0,0,"
            << text << ',' << text << ",0,0,0,0,0,1,\n";
        const auto rows = runner::read_telemetry(dir.path() / "t.csv");
        ASSERT_EQ(rows.size(), 1u);
        for (const double read : {rows[0].altitude, rows[0].speed}) {
            // A NaN never compares equal, not even to itself, so a NaN read back is only checked
            // for being NaN.
            if (std::isnan(v)) {
                EXPECT_TRUE(std::isnan(read)) << read;
            } else {
                EXPECT_EQ(read, v);
            }
        }
    }
}

// A vessel given a velocity whose length overflows a double flies its phase to the end: the
// runner writes its speed "inf", reads it back for the phase's pictures, and plot draws it as
// a gap.
TEST(Mission, ASpeedThatIsNotFiniteIsRecordedReadBackAndPlotted) {
    test::ScratchDir dir;
    const runner::Layout layout{test::project_paths(), dir.path()};
    // The probe starts 30 m from Dravon on the same orbit, so it is a second vessel whose speed
    // must stay finite.
    std::ofstream(dir.path() / "s.scn") << "BEGIN_SHIPS\nDravon:tavri/dravon\n  RPOS 6778000 0 0\n  RVEL 0 7668.6 0\nEND\n"
                                           "Probe:tavri/yoyo1\n  RPOS 6778000 0 30\n  RVEL 0 7668.6 0\nEND\nEND_SHIPS\n";
    // At t = 1 each component is 1e200; squaring one gives 1e400, past the largest double (about
    // 1.8e308), so the velocity's length becomes infinite.
    std::ofstream(dir.path() / "s.txt") << "1 set Dravon rvel 1e200 1e200 0\n3 state all\n";
    std::ofstream(dir.path() / "m.txt") << "s.scn s.txt\n";
    std::ostringstream summary;
    const auto records = runner::fly_mission(layout, dir.path() / "m.txt", dir.path() / "record", summary);
    ASSERT_EQ(records.size(), 1u);
    const auto rows = runner::read_telemetry(records[0].telemetry);
    bool overflowed = false;
    for (const auto& r : rows) {
        SCOPED_TRACE(r.vessel + " at " + host::exact(r.t));
        // Rows up to t = 1 come before the set command and are still finite; only Dravon's later
        // rows carry the overflowed speed.
        if (r.vessel == "Dravon" && r.t > 1.0) {
            EXPECT_EQ(r.speed, HUGE_VAL);
            overflowed = true;
        } else {
            EXPECT_TRUE(std::isfinite(r.speed));
        }
    }
    EXPECT_TRUE(overflowed);
    EXPECT_TRUE(std::filesystem::exists(records[0].plot_dir / "speed.png"));
    // Plotting the same file again into a separate folder shows the read-back telemetry still
    // gives all four pictures.
    const auto pictures = runner::plot_telemetry(records[0].telemetry, dir.path() / "plots");
    ASSERT_EQ(pictures.size(), 4u);
    for (const auto& p : pictures) EXPECT_GT(png_size(p).width, 0u) << p;
}

// A vessel may have any number of thrusters, and a row of theirs is longer than a line of
// the file is read: the levels, which nothing reads, are passed over, the row's figures kept.
TEST(TelemetryFile, ARowOfAnyNumberOfThrusterLevelsReadsBack) {
    test::ScratchDir dir;
    std::string levels;
    // 200,000 levels of more than a dozen characters each make a row several megabytes long, well
    // past the 1 MiB limit another test enforces.
    for (int i = 0; i < 200000; ++i) {
        if (i > 0) levels += ' ';
        levels += host::exact(0.12345678901234567);
    }
    std::ofstream(dir.path() / "t.csv", std::ios::binary)
        << "t,vessel,ref,latitude,longitude,altitude,speed,ground_speed,avel_x,avel_y,avel_z,spin_rate,mass,"
           "thruster_levels\n0,Many,Earth,1,2,400000,7668,7200,0,0,0.5,0.5,1536,"
        << levels << "\n1,Many,Earth,1,2,400010,7670,7200,0,0,0.5,0.5,1535," << levels << "\n";
    const auto rows = runner::read_telemetry(dir.path() / "t.csv");
    ASSERT_EQ(rows.size(), 2u);
    // Checking the second row shows the reader found the start of the next line after skipping the
    // first row's levels.
    EXPECT_EQ(rows[1].t, 1.0);
    EXPECT_EQ(rows[1].altitude, 400010.0);
    EXPECT_EQ(rows[1].mass, 1535.0);
}

TEST(TelemetryFile, QuotedNamesSurviveTheRoundTrip) {
    // Inside quotes a comma stays in the field and a doubled quote becomes one quote.
    EXPECT_EQ(runner::csv_fields("1,\"a,\"\"b\"\"\",3"), (std::vector<std::string>{"1", "a,\"b\"", "3"}));
    // An empty field between two commas is kept as an empty string, so later fields keep their
    // positions.
    EXPECT_EQ(runner::csv_fields("1,,x"), (std::vector<std::string>{"1", "", "x"}));
}

TEST(Plots, GnuplotDrawsFourPicturesOfEveryVessel) {
    test::ScratchDir dir;
    const auto csv = dir.path() / "t.csv";
    std::ofstream(csv, std::ios::binary)
        << "t,vessel,altitude,speed,avel_x,avel_y,avel_z,spin_rate,mass,thruster_levels\n"
           "0,Dravon,400000,7668,0,0,0,0,1536,0 0\n"
           "0,Yoyo1,400000,7668,0,0,0,0,1.2,\n"
           "1,Dravon,400010,7670,0,0,5,5,1500,1 0\n";
    const auto pictures = runner::plot_telemetry(csv, dir.path() / "plots");
    ASSERT_EQ(pictures.size(), 4u);
    const char* names[] = {"altitude.png", "speed.png", "spin.png", "mass.png"};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        // The pictures come back in this fixed order, so callers may index them.
        EXPECT_EQ(pictures[i].filename(), names[i]);
        EXPECT_GT(png_size(pictures[i]).width, 0u);
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "plots" / (std::string(names[i]) + ".partial")));
    }
    // Each vessel is its own line of every plot.
    const std::string script = runner::plot_script(runner::read_telemetry(csv), dir.path());
    EXPECT_NE(script.find("title 'Dravon'"), std::string::npos) << script;
    EXPECT_NE(script.find("title 'Yoyo1'"), std::string::npos) << script;
}

TEST(Plots, AnEmptyTelemetryFileIsAnError) {
    test::ScratchDir dir;
    std::ofstream(dir.path() / "t.csv") << "t,vessel,altitude,speed,avel_x,avel_y,avel_z,spin_rate,mass,thruster_levels\n";
    // A header with no rows leaves nothing to plot, which is reported as an input error.
    EXPECT_THROW(runner::plot_telemetry(dir.path() / "t.csv", dir.path()), runner::InputError);
}

TEST(Mission, BadListsNameTheirLine) {
    test::ScratchDir dir;
    struct Case {
        const char* text;
        const char* message;
    };
    const Case cases[] = {
        {"# only a comment\n", "the mission has no phases"},
        {"a.scn\n", "m.txt:1: a phase is \"SCENARIO SCRIPT\""},
        {"a.scn a.txt\nb.scn b.txt extra\n", "m.txt:2: a phase is"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(dir.path() / "m.txt") << c.text;
        try {
            runner::read_mission(dir.path() / "m.txt");
            ADD_FAILURE() << "no error";
        } catch (const runner::InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Mission, PhasesAreRelativeToTheListsFolder) {
    test::ScratchDir dir;
    // The trailing "# first" is dropped as a comment, and the blank second line is skipped but
    // still counted.
    std::ofstream(dir.path() / "m.txt") << "one.scn one.txt  # first\n\ntwo.scn two.txt\n";
    const auto phases = runner::read_mission(dir.path() / "m.txt");
    ASSERT_EQ(phases.size(), 2u);
    EXPECT_EQ(phases[0].scenario, dir.path() / "one.scn");
    EXPECT_EQ(phases[1].script, dir.path() / "two.txt");
    EXPECT_EQ(phases[1].line, 3);
}

// A folder held by one flight is never another's, and one given back is gone.
TEST(Mission, TheRecordFolderIsTheFirstFreeNameAndHeldByOneFlight) {
    test::ScratchDir dir;
    // The second candidate name is already taken before either flight asks for a folder.
    std::filesystem::create_directory(dir.path() / "tavri-flight-2");
    {
        const auto first = runner::RecordFolder::next_free(dir.path());
        EXPECT_EQ(first.path(), dir.path() / "tavri-flight");
        // A fresh folder holds the incomplete marker until its flight finishes.
        EXPECT_TRUE(std::filesystem::exists(first.path() / runner::incomplete_file));
        const auto second = runner::RecordFolder::next_free(dir.path());
        // Because the first folder is held, and the name ending in -2 already exists, the next
        // free name is the one ending in -3.
        EXPECT_EQ(second.path(), dir.path() / "tavri-flight-3");
        // A folder already held by one RecordFolder cannot be taken by another.
        EXPECT_THROW(runner::RecordFolder::take(first.path(), false), runner::InputError);
    }
    // Leaving the block destroys both holders, which removes the folders they made but leaves the
    // folder made before them alone.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tavri-flight"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "tavri-flight-3"));
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "tavri-flight-2"));
}

// Whatever is planted at a phase's output is found before the first phase flies.
TEST(Mission, AnOutputPathThatCannotBeWrittenStopsTheMissionBeforeAnythingIsFlown) {
    const runner::Layout layout{test::project_paths(), TAVRI_SCENARIO_DIR};
    const struct {
        const char* planted;
        bool folder;
        const char* message;
    } cases[] = {
        {"02-s-trajectory.csv", true, "02-s-trajectory.csv: cannot write the trajectory file"},
        {"02-s-plots", false, "02-s-plots: cannot write the plots: it is not a folder"},
        {"01-s.log", true, "01-s.log: cannot write the event log"},
        {"summary.txt", true, "summary.txt: cannot write the summary"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        // Each case gets a fresh scratch folder, so one case's planted entry cannot affect the
        // next.
        test::ScratchDir dir;
        std::ofstream(dir.path() / "s.scn")
            << "BEGIN_SHIPS\nDravon:tavri/dravon\n  STATUS Orbiting Earth\n  RPOS 6778000 0 0\n  RVEL 0 0 7668.633\n"
               "END\nEND_SHIPS\n";
        std::ofstream(dir.path() / "t.txt") << "1 state all\n";
        std::ofstream(dir.path() / "m.txt") << "s.scn t.txt\ns.scn t.txt\n";
        const auto record = dir.path() / "record";
        std::filesystem::create_directory(record);
        if (c.folder) std::filesystem::create_directory(record / c.planted);
        else std::ofstream(record / c.planted) << "x";
        std::ostringstream summary;
        try {
            runner::fly_mission(layout, dir.path() / "m.txt", record, summary);
            ADD_FAILURE() << "no error";
        } catch (const runner::InputError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        // Phase 1's telemetry file would exist had anything flown, so its absence shows every
        // output was checked before the first phase.
        EXPECT_FALSE(std::filesystem::exists(record / "01-s.csv")) << "phase 1 flew";
        EXPECT_TRUE(summary.str().empty());
    }
}

TEST(Mission, ABadLaterPhaseStopsTheMissionBeforeAnythingIsFlown) {
    test::ScratchDir dir;
    const runner::Layout layout{test::project_paths(), dir.path()};
    std::ofstream(dir.path() / "good.scn") << "BEGIN_SHIPS\nDravon:tavri/dravon\n  RPOS 6778000 0 0\nEND\nEND_SHIPS\n";
    std::ofstream(dir.path() / "bad.scn") << "BEGIN_SHIPS\nDravon:tavri/nothing\nEND\nEND_SHIPS\n";
    std::ofstream(dir.path() / "s.txt") << "1 state all\n";
    std::ofstream(dir.path() / "m.txt") << "good.scn s.txt\nbad.scn s.txt\n";
    std::ostringstream summary;
    try {
        runner::fly_mission(layout, dir.path() / "m.txt", dir.path() / "record", summary);
        ADD_FAILURE() << "no error";
    } catch (const runner::InputError& e) {
        EXPECT_NE(std::string(e.what()).find("bad.scn:2: "), std::string::npos) << e.what();
    }
    // Because the bad phase is found before flying, not even the record folder is made.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "record"));
    EXPECT_TRUE(summary.str().empty());
}

TEST(Mission, TheDefaultMissionFliesEndToEnd) {
    test::ScratchDir dir;
    const runner::Layout layout{test::project_paths(), TAVRI_SCENARIO_DIR};
    std::ostringstream summary;
    const auto records = runner::fly_mission(layout, std::filesystem::path(TAVRI_SCENARIO_DIR) / "tavri" / "mission.txt",
                                             dir.path() / "record", summary);
    ASSERT_FALSE(records.empty());
    for (const auto& r : records) {
        SCOPED_TRACE(r.log);
        EXPECT_FALSE(test::read_file(r.log).empty());
        EXPECT_FALSE(runner::read_telemetry(r.telemetry).empty());
        EXPECT_FALSE(r.result.hud_pictures.empty());
        EXPECT_TRUE(std::filesystem::exists(r.plot_dir / "altitude.png"));
        EXPECT_TRUE(std::filesystem::exists(r.final_scenario));
    }
    // The flight to the Moon's pictures: each of its size, none blank (the shortest HUD, the
    // pad's one line of a dozen letters, covers some four hundred pixels of a picture cropped to
    // it and its caption).
    const auto& transfer = records.front();
    const struct {
        std::filesystem::path file;
        // A height of 0 in this table means the height is not fixed; only its being above 0 is
        // checked.
        std::uint32_t width, height;
    } pictures[] = {
        {transfer.plot_dir / "altitude.png", 1400, 600},
        {transfer.plot_dir / "speed.png", 1400, 600},
        {transfer.plot_dir / "spin.png", 1800, 600},  // and the spin-up to despin zoomed
        {transfer.plot_dir / "mass.png", 1400, 600},
        {transfer.plot_dir / "ground-track.png", 1100, 640},
        {transfer.plot_dir / "trajectory-earth-centred.png", 1000, 0},
        {transfer.plot_dir / "trajectory-moon-rotating.png", 1000, 0},
        {transfer.plot_dir / "trajectory-near-earth.png", 1000, 0},
    };
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.file);
        const PngSize size = png_size(p.file);
        EXPECT_EQ(size.width, p.width);
        if (p.height != 0) {
            EXPECT_EQ(size.height, p.height);
        }
        EXPECT_GT(size.height, 0u);
        EXPECT_GT(drawn_share(p.file), 0.01);
    }
    std::vector<std::string> moments;
    for (const auto& hud : transfer.result.hud_pictures) {
        SCOPED_TRACE(hud);
        // Each HUD picture is cropped, so it must be smaller than the 1024 by 768 HUD frame in
        // both sides.
        EXPECT_LT(png_size(hud).width, 1024u);
        EXPECT_LT(png_size(hud).height, 768u);
        EXPECT_GT(drawn_share(hud), 0.02);
        moments.push_back(hud.stem().string());
    }
    // Each names its vessel and moment; the HUD seen after the course correction and again on
    // the approach, unchanged, is pictured once.
    const std::pair<const char*, const char*> named[] = {{"-Pad-", "s-start"},        {"-Stage4-", "s-burning"},
                                                         {"-Dravon-", "s-burning"},   {"-TAVRI-", "s-separated"},
                                                         {"-TAVRI-", "s-after-burn"}, {"-TAVRI-", "s-end"}};
    for (const auto& n : named)
        EXPECT_TRUE(std::any_of(moments.begin(), moments.end(),
                                [&](const std::string& m) {
                                    return m.find(n.first) != std::string::npos && m.ends_with(n.second);
                                }))
            << n.first << n.second;
    // Exactly six pictures, both in the record and in the folder, shows that the repeated
    // unchanged HUD was written only once.
    EXPECT_EQ(moments.size(), 6u);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(transfer.hud_dir), std::filesystem::directory_iterator()),
              6);
    // The trajectory file starts with a header whose first columns are time, vessel and then the x
    // coordinate.
    EXPECT_EQ(test::read_file(transfer.trajectory).substr(0, 10), "t,vessel,x");

    const std::string text = summary.str();
    EXPECT_NE(text.find("Phase 1: "), std::string::npos) << text;
    EXPECT_NE(text.find("  created: "), std::string::npos) << text;
    EXPECT_NE(text.find("Final state at "), std::string::npos) << text;
    EXPECT_NE(text.find("Flight record: " + (dir.path() / "record").string()), std::string::npos) << text;

    // The manual's figures of the default flight (its chapter on the flight to the Moon) are this
    // flight's: the parking orbit, the kick stage's apogee (to 10,000 km), and the arrival's
    // place, speed and time. A change that moves the flight shows here until the manual says what
    // it now does.
    const auto manual_page = std::filesystem::path(TAVRI_SCENARIO_DIR).parent_path() / "docs" / "planning.md";
    // An unreadable page reads as empty here, which the assertion below reports with its path.
    const std::string manual = test::read_file(manual_page);
    ASSERT_FALSE(manual.empty()) << manual_page;
    // A whole number as the manual writes it, in groups of three: 225,715.
    const auto grouped = [](long n) {
        const std::string digits = std::to_string(n);
        std::string out;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
            out += digits[i];
        }
        return out;
    };
    std::smatch m;
    // The parking orbit is quoted exactly as the summary gives it, for example "185 x 190 km
    // parking orbit".
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Stage4 about Earth: periapsis (\d+) km, apoapsis (\d+) km)")));
    std::string parking = m[1].str();
    parking += " x ";
    parking += m[2].str();
    parking += " km parking orbit";
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Dravon about Earth: periapsis \d+ km, apoapsis (\d+) km)")));
    std::string kick = "its apogee is about ";
    // The apoapsis is rounded to the nearest 10,000 km, as the manual writes it: 10,123 gives
    // "10,000".
    kick += grouped(std::lround(std::stod(m[1].str()) / 10000.0) * 10000);
    kick += " km";
    ASSERT_TRUE(std::regex_search(
        text, m, std::regex(R"(Arrived: TAVRI on the Moon at [^(]*\(([0-9.]+) s after the start\), latitude ([-0-9.]+), longitude ([-0-9.]+), ([0-9.]+) m/s)")));
    std::string place = "meets the surface at ";
    place += m[2].str();
    place += ", ";
    place += m[3].str();
    std::string when = "at ";
    when += m[4].str();
    when += " m/s, ";
    // The arrival time is rounded to whole seconds and written with the manual's digit grouping.
    when += grouped(std::lround(std::stod(m[1].str())));
    when += " s after the start";
    // Each of the four sentences is looked up as a whole, so a figure that moves by one digit
    // fails and names the missing text.
    for (const std::string& figure : {parking, kick, place, when})
        EXPECT_NE(manual.find(figure), std::string::npos) << manual_page << " does not say \"" << figure << "\"";
}

}  // namespace
