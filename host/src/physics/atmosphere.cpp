#include "physics/atmosphere.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace host::atmosphere {

namespace {

// The standard's constants.
constexpr double g0 = 9.80665;            // m/s^2
constexpr double molar_mass = 0.0289644;  // kg/mol, of air below 86 km
constexpr double gas_constant = 8.31432;  // J/(mol K), as the standard takes it
constexpr double r0 = 6356766.0;          // m, the radius of geopotential altitude
constexpr double gmr = g0 * molar_mass / gas_constant;  // K/m

// The layers below 86 km: base geopotential altitude (m) and temperature gradient (K/m).
struct Layer {
    double base;
    double gradient;
};
constexpr std::array<Layer, 7> layers{{{0.0, -0.0065},
                                       {11000.0, 0.0},
                                       {20000.0, 0.001},
                                       {32000.0, 0.0028},
                                       {47000.0, 0.0},
                                       {51000.0, -0.0028},
                                       {71000.0, -0.002}}};

// Temperature (K) and pressure (Pa) at each layer's base, from sea level's 288.15 K and
// 101325 Pa through the layers below.
struct Base {
    double temperature;
    double pressure;
};
std::array<Base, layers.size()> make_bases() {
    std::array<Base, layers.size()> b{};
    b[0] = {288.15, 101325.0};
    for (std::size_t i = 1; i < layers.size(); ++i) {
        const double dh = layers[i].base - layers[i - 1].base;
        const double t0 = b[i - 1].temperature;
        const double lapse = layers[i - 1].gradient;
        const double t1 = t0 + lapse * dh;
        const double p1 = lapse == 0.0 ? b[i - 1].pressure * std::exp(-gmr * dh / t0)
                                       : b[i - 1].pressure * std::pow(t0 / t1, gmr / lapse);
        b[i] = {t1, p1};
    }
    return b;
}

Air layered(double geometric) {
    static const auto bases = make_bases();
    const double h = r0 * geometric / (r0 + geometric);  // geopotential altitude
    std::size_t i = layers.size() - 1;
    while (i > 0 && h < layers[i].base) --i;
    const double dh = h - layers[i].base;
    const double t0 = bases[i].temperature;
    const double lapse = layers[i].gradient;
    const double t = t0 + lapse * dh;
    const double p = lapse == 0.0 ? bases[i].pressure * std::exp(-gmr * dh / t0)
                                  : bases[i].pressure * std::pow(t0 / t, gmr / lapse);
    return Air{p * molar_mass / (gas_constant * t), p};
}

// The standard's table above 86 km: geometric altitude (km), pressure (Pa), density (kg/m^3).
struct Row {
    double km;
    double pressure;
    double density;
};
constexpr std::array<Row, 31> table{{
    {86, 3.7338e-1, 6.958e-6},   {90, 1.8359e-1, 3.416e-6},   {95, 7.5966e-2, 1.393e-6},
    {100, 3.2011e-2, 5.604e-7},  {110, 7.1042e-3, 9.708e-8},  {115, 4.0079e-3, 4.289e-8},
    {120, 2.5382e-3, 2.222e-8},  {130, 1.2505e-3, 8.152e-9},  {140, 7.2028e-4, 3.831e-9},
    {150, 4.5422e-4, 2.076e-9},  {160, 3.0395e-4, 1.233e-9},  {170, 2.1210e-4, 7.815e-10},
    {180, 1.5271e-4, 5.194e-10}, {190, 1.1266e-4, 3.581e-10}, {200, 8.4736e-5, 2.541e-10},
    {250, 2.4767e-5, 6.073e-11}, {300, 8.7704e-6, 1.916e-11}, {350, 3.4507e-6, 7.014e-12},
    {400, 1.4518e-6, 2.803e-12}, {450, 6.4468e-7, 1.184e-12}, {500, 3.0236e-7, 5.215e-13},
    {550, 1.5137e-7, 2.384e-13}, {600, 8.2130e-8, 1.137e-13}, {650, 4.8865e-8, 5.712e-14},
    {700, 3.1908e-8, 3.070e-14}, {750, 2.2599e-8, 1.788e-14}, {800, 1.7036e-8, 1.136e-14},
    {850, 1.3415e-8, 7.824e-15}, {900, 1.0873e-8, 5.759e-15}, {950, 8.9816e-9, 4.453e-15},
    {1000, 7.5138e-9, 3.561e-15},
}};

// The table's logarithms, for interpolating with one exponential.
struct LogRow {
    double km, log_pressure, log_density;
};
const std::array<LogRow, table.size()>& log_table() {
    static const auto logs = [] {
        std::array<LogRow, table.size()> l{};
        for (std::size_t i = 0; i < table.size(); ++i)
            l[i] = {table[i].km, std::log(table[i].pressure), std::log(table[i].density)};
        return l;
    }();
    return logs;
}

// The first row above each whole multiple of bucket_km: where the search for an altitude
// starts, a row or two below the one it is after, in place of a binary search over the table.
constexpr double bucket_km = 5.0;
constexpr std::size_t bucket_count = 201;  // 0 to 1000 km
constexpr std::array<unsigned char, bucket_count> make_buckets() {
    std::array<unsigned char, bucket_count> b{};
    std::size_t row = 0;
    for (std::size_t k = 0; k < bucket_count; ++k) {
        while (row < table.size() && !(bucket_km * static_cast<double>(k) < table[row].km)) ++row;
        b[k] = static_cast<unsigned char>(row);
    }
    return b;
}
constexpr auto buckets = make_buckets();

// The span of the table that holds km and how far along it km is.
struct Span {
    const LogRow* a;
    const LogRow* b;
    double s;
};
Span span_of(double km) {
    const auto& t = log_table();
    // The first row above the altitude, kept within the table: the row below it and it bound the span.
    std::size_t i = 0;
    if (km > 0.0) i = buckets[std::min(static_cast<std::size_t>(km / bucket_km), bucket_count - 1)];
    while (i < t.size() && !(km < t[i].km)) ++i;
    i = std::clamp<std::size_t>(i, 1, t.size() - 1);
    const LogRow& b = t[i];
    const LogRow& a = t[i - 1];
    return Span{&a, &b, (km - a.km) / (b.km - a.km)};
}

Air tabled(double geometric) {
    const Span sp = span_of(geometric / 1000.0);
    return Air{std::exp(sp.a->log_density + sp.s * (sp.b->log_density - sp.a->log_density)),
               std::exp(sp.a->log_pressure + sp.s * (sp.b->log_pressure - sp.a->log_pressure))};
}

}  // namespace

double density(double altitude) {
    if (!(altitude < top)) return 0.0;
    if (altitude < table.front().km * 1000.0) return layered(std::max(altitude, 0.0)).density;
    const Span sp = span_of(altitude / 1000.0);
    return std::exp(sp.a->log_density + sp.s * (sp.b->log_density - sp.a->log_density));
}

Air standard(double altitude) {
    if (!(altitude < top)) return Air{};
    if (altitude <= 0.0) return layered(0.0);
    if (altitude < table.front().km * 1000.0) return layered(altitude);
    return tabled(altitude);
}

}  // namespace host::atmosphere
