// Scenario files: the readers and writers behind FILEHANDLE, and the host's
// own vessel lines (STATUS, RPOS, RVEL, AROT, VROT, POS, HEADING, PRPLEVEL,
// THLEVEL, ATTACHED).
#pragma once

#include <string>
#include <vector>

#include "files/text.h"
#include "files/output_file.h"  // write_whole_file, which the scenario writers use
#include "orbiter_api.h"
#include "world/world.h"

namespace host {

// What a FILEHANDLE points to.
struct HostFile {
    enum class Kind { class_file, scenario_reader, scenario_writer };
    explicit HostFile(Kind k);
    virtual ~HostFile();
    HostFile(const HostFile&) = delete;
    HostFile& operator=(const HostFile&) = delete;
    Kind kind;
    // The file behind a handle, or nullptr for null, stale or foreign handles.
    static HostFile* from(FILEHANDLE h);
    FILEHANDLE handle() { return reinterpret_cast<FILEHANDLE>(this); }
};

struct ClassFileHandle final : HostFile {
    explicit ClassFileHandle(const ClassFile& c) : HostFile(Kind::class_file), cfg(&c) {}
    const ClassFile* cfg;
};

// One vessel's block of a scenario being read.
struct ScenarioReader final : HostFile {
    // The block's lines, in the scenario's text, which outlives the reader.
    explicit ScenarioReader(TextLines block) : HostFile(Kind::scenario_reader), lines(block) {}
    TextLines lines;
    std::string current;  // the line handed out last, trimmed; the vessel may modify it
    int current_line = 0;
    LoadState* load_state = nullptr;  // told the number of each line handed out
};

// One vessel's block of a scenario being written.
struct ScenarioWriter final : HostFile {
    ScenarioWriter() : HostFile(Kind::scenario_writer) {}
    std::string text;
    void line(const std::string& item, const std::string& value);
};

// Parses one host line into ls; false if the line is not a host line (to be kept).
// A host line with a bad value sets ls.error.
bool parse_host_line(const std::string& line, LoadState& ls, std::string& error);

// A launcher's GUIDANCE row and CUTOFF speed as their scenario lines give them (the text after
// the tag): the row's time or altitude as the shortest exact text, so that rows however close
// stay apart and in order, and its angles in degrees.
std::string guidance_text(const LaunchProgram::Point& row);
std::string cutoff_text(double speed);

// The most GUIDANCE rows a scenario holds, all its launchers together. guidance_text writes a
// row in at most 59 bytes with its tag, so their save stays under 6 MB, far within what the
// reader takes (max_input_bytes), however short the rows were as read.
inline constexpr std::size_t max_guidance_rows = 100000;

// The blank-separated words of a line.
std::vector<std::string> words(const std::string& s);
// The attachment of v with the given index among those of one side (to_parent: the child-side
// points), or nullptr.
Attachment* attachment_by_index(Vessel& v, bool to_parent, int index);

// Writes the host's lines of v (VESSEL2::clbkSaveState's base).
void write_host_lines(const World& world, const Vessel& v, ScenarioWriter& out);

}  // namespace host
