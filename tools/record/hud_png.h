// A recorded HUD drawn as a PNG picture: each text in its colour on a dark background, cropped
// to what the HUD drew (its texts keep their places to one another), under a caption.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "record/milestones.h"
#include "world/world.h"

namespace runner {

// Writes the picture to path (replacing it only once it is complete), captioned with the
// vessel's name; throws InputError when it cannot.
void write_hud_png(const host::HudPicture& hud, const std::filesystem::path& path);
// The same under a caption of its own.
void write_hud_picture(const host::HudPicture& hud, const std::string& caption, const std::filesystem::path& path);

// What a HUD picture of vessel at t shows, told by the phase's moments: a short name for its
// file ("burning", "after-burn") and a phrase for its caption ("Stage4 burning").
struct Moment {
    std::string name, text;
};
// first and last: the phase's first and last pictures; the first is the start while nothing
// has happened yet.
Moment moment_of(const std::vector<Mark>& marks, const std::string& vessel, double t, bool first, bool last);

// The HUD pictures of a flown phase from its "hud" events, into dir: each named with its number,
// vessel, time and moment, captioned with the vessel, the time and date and the moment; a
// picture showing what the vessel's picture before it showed is left out. start_mjd: the
// phase's start (UTC). Returns the pictures written, in order; throws InputError.
std::vector<std::filesystem::path> write_phase_huds(const std::vector<host::Event>& huds, const std::vector<Mark>& marks,
                                                    double start_mjd, const std::filesystem::path& dir);

}  // namespace runner
