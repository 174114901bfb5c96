// The scenario lines a module reads and writes through the host, one vessel's block at a time.
#include "orbiter_api.h"
#include "files/text.h"
#include "world/scenario.h"
#include "world/world.h"

using namespace host;

bool oapiReadScenario_nextline(FILEHANDLE scn, char*& line) {
    HostFile* f = HostFile::from(scn);
    if (f == nullptr || f->kind != HostFile::Kind::scenario_reader) {
        if (World* w = World::current()) w->warn("oapiReadScenario_nextline: not a scenario being read");
        return false;
    }
    auto& r = static_cast<ScenarioReader&>(*f);
    // Blank lines are passed over, and each line is handed out without its indent.
    std::string_view raw;
    do {
        if (!r.lines.next(raw)) return false;
        r.current = trim(raw);
    } while (r.current.empty());
    r.current_line = r.lines.number();
    if (r.load_state != nullptr) r.load_state->line = r.current_line;
    line = r.current.data();
    return true;
}

void oapiWriteScenario_string(FILEHANDLE scn, const char* item, const char* string) {
    HostFile* f = HostFile::from(scn);
    if (f == nullptr || f->kind != HostFile::Kind::scenario_writer) {
        if (World* w = World::current()) w->warn("oapiWriteScenario_string: not a scenario being written");
        return;
    }
    if (item == nullptr) {
        if (World* w = World::current()) w->warn("oapiWriteScenario_string: no item name");
        return;
    }
    static_cast<ScenarioWriter&>(*f).line(item, string != nullptr ? string : "");
}
