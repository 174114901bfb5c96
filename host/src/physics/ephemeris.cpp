#include "physics/ephemeris.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include <erfa.h>
#include <erfam.h>

namespace host {

namespace ephemeris {

namespace {

constexpr double au = ERFA_DAU;                // m
constexpr double day = ERFA_DAYSEC;            // s
constexpr double deg = std::numbers::pi / 180.0;

Vec3 to_vec(const double v[3]) { return Vec3(v[0], v[1], v[2]); }

Mat3 to_mat(const double m[3][3]) {
    Mat3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r(i, j) = m[i][j];
    return r;
}

// The host's frames list their axes as x, north, y of a right-handed frame: swapping the
// second and third axes turns one into the other, both ways.
Mat3 swap_yz() {
    Mat3 s;
    s << 1, 0, 0, 0, 0, 1, 0, 1, 0;
    return s;
}

StateVector from_au(const double pv[2][3]) {
    const Mat3& m = icrs_to_global();
    return StateVector{m * to_vec(pv[0]) * au, m * to_vec(pv[1]) * (au / day)};
}

}  // namespace

double tt_minus_utc(double mjd_utc) {
    int y = 0, m = 0, d = 0;
    double fd = 0.0;
    double dat = 0.0;
    if (eraJd2cal(ERFA_DJM0, mjd_utc, &y, &m, &d, &fd) != 0) return 32.184;
    // Before 1960 the library knows no UTC; after its table it repeats the last value (and
    // says the year is doubtful, which is the best there is).
    if (eraDat(y, m, d, fd, &dat) < 0) dat = 0.0;
    return dat + 32.184;
}

SunAndEarth sun_and_earth(double mjd_tt) {
    double pvh[2][3], pvb[2][3];
    eraEpv00(ERFA_DJM0, mjd_tt, pvh, pvb);
    // The Sun about the barycentre is Earth about the barycentre less Earth about the Sun.
    double sun[2][3];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 3; ++j) sun[i][j] = pvb[i][j] - pvh[i][j];
    return SunAndEarth{from_au(sun), from_au(pvb)};
}

StateVector moon_geocentric(double mjd_tt) {
    // The library's series gives the position in the ecliptic of date and turns it into the
    // ICRS with the precession at that date; its velocity is turned the same way and so leaves
    // out the turn of the precession itself (about 3 mm/s at the Moon's distance). The velocity
    // is taken instead as the derivative of the positions, by the five-point central
    // difference over +-5 and +-10 minutes: its error is some 1e-10 m/s, far below that.
    constexpr double h = 300.0 / day;  // d
    double pv[2][3];
    double around[4][2][3];
    const double offsets[4] = {-2.0 * h, -h, h, 2.0 * h};
    for (int k = 0; k < 4; ++k) eraMoon98(ERFA_DJM0, mjd_tt + offsets[k], around[k]);
    eraMoon98(ERFA_DJM0, mjd_tt, pv);
    for (int j = 0; j < 3; ++j)
        pv[1][j] = (around[0][0][j] - 8.0 * around[1][0][j] + 8.0 * around[2][0][j] - around[3][0][j]) / (12.0 * h);
    return from_au(pv);
}

const Mat3& icrs_to_global() {
    static const Mat3 m = [] {
        double rm[3][3];
        eraEcm06(ERFA_DJ00, 0.0, rm);  // ICRS to the mean ecliptic and equinox of J2000
        return Mat3(swap_yz() * to_mat(rm));
    }();
    return m;
}

Mat3 earth_celestial_to_intermediate(double mjd_tt) {
    double rc2i[3][3];
    eraC2i06a(ERFA_DJM0, mjd_tt, rc2i);
    return to_mat(rc2i);
}

double earth_rotation_angle(double mjd_ut1) { return eraEra00(ERFA_DJM0, mjd_ut1); }

MoonAngles moon_angles(double mjd_tdb) {
    // Days and Julian centuries from J2000 TDB; the series in degrees.
    const double d = mjd_tdb - ERFA_DJM00;
    const double t = d / 36525.0;
    const double e1 = (125.045 - 0.0529921 * d) * deg;
    const double e2 = (250.089 - 0.1059842 * d) * deg;
    const double e3 = (260.008 + 13.0120009 * d) * deg;
    const double e4 = (176.625 + 13.3407154 * d) * deg;
    const double e5 = (357.529 + 0.9856003 * d) * deg;
    const double e6 = (311.589 + 26.4057084 * d) * deg;
    const double e7 = (134.963 + 13.0649930 * d) * deg;
    const double e8 = (276.617 + 0.3287146 * d) * deg;
    const double e9 = (34.226 + 1.7484877 * d) * deg;
    const double e10 = (15.134 - 0.1589763 * d) * deg;
    const double e11 = (119.743 + 0.0036096 * d) * deg;
    const double e12 = (239.961 + 0.1643573 * d) * deg;
    const double e13 = (25.053 + 12.9590088 * d) * deg;
    using std::cos;
    using std::sin;
    const double alpha = 269.9949 + 0.0031 * t - 3.8787 * sin(e1) - 0.1204 * sin(e2) + 0.0700 * sin(e3) -
                         0.0172 * sin(e4) + 0.0072 * sin(e6) - 0.0052 * sin(e10) + 0.0043 * sin(e13);
    const double delta = 66.5392 + 0.0130 * t + 1.5419 * cos(e1) + 0.0239 * cos(e2) - 0.0278 * cos(e3) +
                         0.0068 * cos(e4) - 0.0029 * cos(e6) + 0.0009 * cos(e7) + 0.0008 * cos(e10) -
                         0.0009 * cos(e13);
    const double w = 38.3213 + 13.17635815 * d - 1.4e-12 * d * d + 3.5610 * sin(e1) + 0.1208 * sin(e2) -
                     0.0642 * sin(e3) + 0.0158 * sin(e4) + 0.0252 * sin(e5) - 0.0066 * sin(e6) -
                     0.0047 * sin(e7) - 0.0046 * sin(e8) + 0.0028 * sin(e9) + 0.0052 * sin(e10) +
                     0.0040 * sin(e11) + 0.0019 * sin(e12) - 0.0044 * sin(e13);
    return MoonAngles{alpha * deg, delta * deg, w * deg};
}

Mat3 icrs_to_body_fixed(double alpha, double delta, double w) {
    double r[3][3];
    eraIr(r);
    eraRz(std::numbers::pi / 2.0 + alpha, r);
    eraRx(std::numbers::pi / 2.0 - delta, r);
    eraRz(w, r);
    return to_mat(r);
}

Mat3 body_to_global(const Mat3& icrs_to_fixed) {
    static const Mat3 s = swap_yz();
    return icrs_to_global() * icrs_to_fixed.transpose() * s;
}

std::string utc_text(double mjd_utc) {
    int ymdf[4] = {0, 0, 0, 0};
    int hmsf[4] = {0, 0, 0, 0};
    if (eraD2dtf("UTC", 0, ERFA_DJM0, mjd_utc, &ymdf[0], &ymdf[1], &ymdf[2], hmsf) < 0) return "(no date)";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d UTC", ymdf[0], ymdf[1], ymdf[2], hmsf[0], hmsf[1], hmsf[2]);
    return buf;
}

std::string utc_iso(double mjd_utc) {
    int ymd[4] = {0, 0, 0, 0};
    int hmsf[4] = {0, 0, 0, 0};
    if (eraD2dtf("UTC", 3, ERFA_DJM0, mjd_utc, &ymd[0], &ymd[1], &ymd[2], hmsf) < 0) return "";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", ymd[0], ymd[1], ymd[2], hmsf[0], hmsf[1],
                  hmsf[2], hmsf[3]);
    return buf;
}

}  // namespace ephemeris

// --------------------------------------------------------------------------- interpolation

namespace {

constexpr double day = 86400.0;  // s

// The cubic through two states h seconds apart, as a polynomial in the fraction s of the way:
// p(s) = c0 + c1 s + c2 s^2 + c3 s^3 (the Hermite form gathered by powers, so that a date costs
// a few multiplications).
Ephemeris::Cubic cubic_through(const StateVector& a, const StateVector& b, double h) {
    const Vec3 va = h * a.vel, vb = h * b.vel;
    return Ephemeris::Cubic{a.pos, va, 3.0 * (b.pos - a.pos) - 2.0 * va - vb, 2.0 * (a.pos - b.pos) + va + vb};
}

StateVector evaluate(const Ephemeris::Cubic& c, double h, double s) {
    StateVector r;
    r.pos = c.c0 + s * (c.c1 + s * (c.c2 + s * c.c3));
    r.vel = (c.c1 + s * (2.0 * c.c2 + s * (3.0 * c.c3))) / h;
    return r;
}

double wrap_pi(double a) { return std::remainder(a, 2.0 * std::numbers::pi); }

}  // namespace

Ephemeris::Node Ephemeris::make_node(std::int64_t index) const {
    const double mjd = static_cast<double>(index) * node_days;
    const double tt = mjd + ephemeris::tt_minus_utc(mjd) / day;
    Node n;
    const ephemeris::SunAndEarth se = ephemeris::sun_and_earth(tt);
    n.sun = se.sun;
    n.earth = se.earth;
    n.moon_geo = ephemeris::moon_geocentric(tt);
    const ephemeris::MoonAngles ma = ephemeris::moon_angles(tt);
    n.moon_alpha = ma.alpha;
    n.moon_delta = ma.delta;
    n.moon_w = ma.w;
    return n;
}

const Ephemeris::Span& Ephemeris::span(double mjd) {
    const auto index = static_cast<std::int64_t>(std::floor(mjd / node_days));
    const auto slot = [](std::int64_t i) { return static_cast<std::size_t>(i) % kept_spans; };
    Span& sp = spans_[slot(index)];
    if (sp.made && index == sp.index) return sp;
    // A span starts where the one before it ended, when that one is at hand.
    const Span& before = spans_[slot(index - 1)];
    if (before.made && before.index == index - 1)
        sp.a = before.b;
    else
        sp.a = node(index);
    sp.b = node(index + 1);
    sp.index = index;
    sp.made = true;
    const double h = node_days * day;
    sp.sun = cubic_through(sp.a.sun, sp.b.sun, h);
    sp.earth = cubic_through(sp.a.earth, sp.b.earth, h);
    sp.moon_geo = cubic_through(sp.a.moon_geo, sp.b.moon_geo, h);
    return sp;
}

const Ephemeris::Node& Ephemeris::node(std::int64_t index) {
    const auto it = nodes_.find(index);
    if (it != nodes_.end()) return it->second;
    if (nodes_.size() > 4096) nodes_.clear();  // half a year of hourly nodes: keep the memory bounded
    return nodes_.emplace(index, make_node(index)).first->second;
}

double Ephemeris::tilt_day(double mjd) {
    const auto index = static_cast<std::int64_t>(std::floor(mjd));
    if (index != day_.index) {
        auto at = [&](std::int64_t i) -> const Mat3& {
            auto it = c2i_.find(i);
            if (it != c2i_.end()) return it->second;
            if (c2i_.size() > 4096) c2i_.clear();  // a flight of years: keep the memory bounded
            const double d = static_cast<double>(i);
            return c2i_.emplace(i, ephemeris::earth_celestial_to_intermediate(d + ephemeris::tt_minus_utc(d) / day))
                .first->second;
        };
        // From the intermediate frame to the global one: the transposed matrix, then the ICRS's turn.
        day_.a = ephemeris::icrs_to_global() * at(index).transpose();
        day_.b = ephemeris::icrs_to_global() * at(index + 1).transpose();
        day_.era = ephemeris::earth_rotation_angle(static_cast<double>(index));
        day_.index = index;
    }
    return mjd - static_cast<double>(index);
}

Mat3 Ephemeris::earth_tilt(double mjd) {
    const double s = tilt_day(mjd);
    return day_.a + s * (day_.b - day_.a);
}

Vec3 Ephemeris::earth_pole(double mjd) {
    const double s = tilt_day(mjd);
    return day_.a.col(2) + s * (day_.b.col(2) - day_.a.col(2));
}

StateVector Ephemeris::state(BodyId body, double mjd) {
    const Span& sp = span(mjd);
    const double h = node_days * day;
    const double s = (mjd - static_cast<double>(sp.index) * node_days) / node_days;
    switch (body) {
        case BodyId::sun:
            return evaluate(sp.sun, h, s);
        case BodyId::earth:
            return evaluate(sp.earth, h, s);
        case BodyId::moon: {
            const StateVector e = evaluate(sp.earth, h, s);
            const StateVector m = evaluate(sp.moon_geo, h, s);
            return StateVector{e.pos + m.pos, e.vel + m.vel};
        }
    }
    return {};
}

Ephemeris::Positions Ephemeris::positions(double mjd) {
    const Span& sp = span(mjd);
    const double s = (mjd - static_cast<double>(sp.index) * node_days) / node_days;
    auto at = [s](const Cubic& c) -> Vec3 { return c.c0 + s * (c.c1 + s * (c.c2 + s * c.c3)); };
    Positions p;
    p.sun = at(sp.sun);
    p.earth = at(sp.earth);
    p.moon = p.earth + at(sp.moon_geo);
    return p;
}

Vec3 Ephemeris::acceleration(BodyId body, double mjd) {
    const Span& sp = span(mjd);
    const double h = node_days * day;
    const double s = (mjd - static_cast<double>(sp.index) * node_days) / node_days;
    auto second = [&](const Cubic& c) -> Vec3 { return (2.0 * c.c2 + (6.0 * s) * c.c3) / (h * h); };
    switch (body) {
        case BodyId::sun:
            return second(sp.sun);
        case BodyId::earth:
            return second(sp.earth);
        case BodyId::moon:
            return second(sp.earth) + second(sp.moon_geo);
    }
    return Vec3::Zero();
}

Mat3 Ephemeris::rotation(BodyId body, double mjd) {
    switch (body) {
        case BodyId::earth: {
            const Mat3 tilt = earth_tilt(mjd);
            // The rotation angle from the day's start, where the library gave it: it grows
            // uniformly with UT1 (taken as UTC).
            const double era =
                day_.era + ephemeris::earth_rotation_rate * day * (mjd - static_cast<double>(day_.index));
            const double c = std::cos(era), sn = std::sin(era);
            // The body's own frame (y north) into the intermediate frame: the turn by era about
            // the pole, with the second and third axes swapped.
            Mat3 turn;
            turn << c, 0, -sn, sn, 0, c, 0, 1, 0;
            return tilt * turn;
        }
        case BodyId::moon: {
            const Span& sp = span(mjd);
            const double s = (mjd - static_cast<double>(sp.index) * node_days) / node_days;
            const double alpha = sp.a.moon_alpha + s * (sp.b.moon_alpha - sp.a.moon_alpha);
            const double delta = sp.a.moon_delta + s * (sp.b.moon_delta - sp.a.moon_delta);
            const double w = sp.a.moon_w + s * wrap_pi(sp.b.moon_w - sp.a.moon_w);
            return ephemeris::body_to_global(ephemeris::icrs_to_body_fixed(alpha, delta, w));
        }
        case BodyId::sun:
            break;
    }
    // The Sun's turn matters to nothing here: its frame is the ecliptic's.
    return Mat3::Identity();
}

Vec3 Ephemeris::pole(BodyId body, double mjd) {
    // The turn's second column is (0, 0, 1): the product's is the tilt's third, exactly.
    if (body == BodyId::earth) return earth_pole(mjd);
    return rotation(body, mjd).col(1);
}

double Ephemeris::spin_rate(BodyId body, double mjd) {
    if (body == BodyId::earth) return ephemeris::earth_rotation_rate;
    if (body == BodyId::moon) {
        const Span& sp = span(mjd);
        return wrap_pi(sp.b.moon_w - sp.a.moon_w) / (node_days * day);
    }
    return 0.0;
}

}  // namespace host
