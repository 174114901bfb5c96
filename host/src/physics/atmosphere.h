// Earth's air by the U.S. Standard Atmosphere, 1976.
#pragma once

namespace host::atmosphere {

struct Air {
    double density = 0.0;   // kg/m^3
    double pressure = 0.0;  // Pa
};

// The highest altitude with air (m); above it, none.
constexpr double top = 1000e3;

// The standard atmosphere at a geometric altitude (m) above the surface: below 86 km from the
// standard's layers of constant temperature gradient, above from its table, interpolated
// logarithmically. Below the surface the values at the surface.
Air standard(double altitude);
// Its density alone (kg/m^3), the same as standard(altitude).density.
double density(double altitude);

}  // namespace host::atmosphere
