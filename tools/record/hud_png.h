// A recorded HUD drawn as a PNG picture of the HUD's size: each text at its
// pixel position in its colour, on a dark background.
#pragma once

#include <filesystem>

#include "world/world.h"

namespace runner {

// Writes the picture to path (replacing it only once it is complete); throws
// InputError when it cannot.
void write_hud_png(const host::HudPicture& hud, const std::filesystem::path& path);

}  // namespace runner
