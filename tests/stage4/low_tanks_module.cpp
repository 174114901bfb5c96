// A stand-in kick stage for the fourth stage's tests: a vessel that does not
// start full by itself. Its post-creation leaves each tank at a quarter of its
// capacity, whatever fuel level its creator passed, as a host that applies the
// creation record's fuel level to one tank only would. Built with
// LOW_TANKS tanks; tank i holds 10 * (i + 1) kg.
#include "module.h"

namespace {

constexpr DWORD tank_count = LOW_TANKS;
constexpr double starting_share = 0.25;

class low_tanks : public VESSEL3 {
public:
    low_tanks(OBJHANDLE h, int flight_model) : VESSEL3(h, flight_model) {}

    void clbkSetClassCaps(FILEHANDLE) override {
        SetEmptyMass(100.0);
        for (DWORD i = 0; i < tank_count; ++i) CreatePropellantResource(10.0 * (i + 1));
    }

    void clbkPostCreation() override {
        for (DWORD i = 0; i < tank_count; ++i) {
            PROPELLANT_HANDLE tank = GetPropellantHandleByIndex(i);
            SetPropellantMass(tank, starting_share * GetPropellantMaxMass(tank));
        }
    }
};

}  // namespace

VESSEL_MODULE(low_tanks)
