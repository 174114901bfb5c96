// The entry points every vessel module exports, and the macro that defines
// them for the module's one vessel class.
//
// The host loads a module library for one vessel class and finds exactly four
// exports by their plain names: ovcInit creates a vessel object, ovcExit
// destroys it, ModuleDate gives the build date ("Oct 14 2013") and
// GetModuleVersion the interface version. Everything else in the module is
// hidden from the host.
#pragma once

#include "orbiter_api.h"

#define MODULE_EXPORT extern "C" __attribute__((visibility("default")))

MODULE_EXPORT VESSEL* ovcInit(OBJHANDLE vessel, int flight_model);
MODULE_EXPORT void ovcExit(VESSEL* vessel);
MODULE_EXPORT const char* ModuleDate();
MODULE_EXPORT int GetModuleVersion();

namespace frame {

// The date of the host interface this frame was written for, in Date2Int's form.
inline constexpr const char* interface_date = "Aug 30 2010";

// The module's own library handle, known once the attach notification has run.
HINSTANCE module_handle();

}  // namespace frame

// Defines ovcInit, ovcExit and ModuleDate for the module's vessel class cls.
// Put it in exactly one source file of the module; __DATE__ there is the
// module's build date in the "Mmm dd yyyy" form the host expects.
#define VESSEL_MODULE(cls)                                                   \
    VESSEL* ovcInit(OBJHANDLE vessel, int flight_model) {                    \
        return new cls(vessel, flight_model);                                \
    }                                                                        \
    void ovcExit(VESSEL* vessel) {                                           \
        if (vessel != nullptr) delete static_cast<cls*>(vessel);             \
    }                                                                        \
    const char* ModuleDate() { return __DATE__; }
