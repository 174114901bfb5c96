#include "scenario_line.h"

#include <strings.h>

#include <cstdarg>
#include <cstdio>

namespace frame {

bool is_tag(const char* line, const char* tag) { return strncasecmp(line, tag, 4) == 0; }

void write_line(FILEHANDLE scn, const char* tag, const char* format, ...) {
    char buffer[text_buffer_size];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    oapiWriteScenario_string(scn, tag, buffer);
}

bool shift_held(const char* kstate) { return KEYDOWN(kstate, OAPI_KEY_LSHIFT) || KEYDOWN(kstate, OAPI_KEY_RSHIFT); }

bool plain_key_press(bool down, const char* kstate) {
    if (!down) return false;
    if (shift_held(kstate)) return false;
    if (KEYDOWN(kstate, OAPI_KEY_LCONTROL) || KEYDOWN(kstate, OAPI_KEY_RCONTROL)) return false;
    return true;
}

}  // namespace frame
