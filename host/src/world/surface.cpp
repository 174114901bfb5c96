// Vessels on a body's surface: where a landed vessel stands and how it is turned, its
// longitude, latitude and heading, the ground under its touchdown points, and what a contact
// with the surface reports.
#include <cmath>
#include <numbers>

#include "world/world.h"

namespace host {

namespace {

struct Horizon {
    Vec3 up, north, east;  // body frame
};

Horizon horizon(double lng, double lat) {
    return Horizon{Body::surface_point(lng, lat, 1.0),
                   Vec3(-std::sin(lat) * std::cos(lng), std::cos(lat), -std::sin(lat) * std::sin(lng)),
                   Vec3(-std::sin(lng), 0.0, std::cos(lng))};
}

// The vessel's forward direction along the ground: +z, or +y when +z is the ground normal.
Vec3 ground_forward(const Vec3& up) {
    Vec3 f = Vec3::UnitZ() - Vec3::UnitZ().dot(up) * up;
    if (f.norm() < 1e-6) f = Vec3::UnitY() - Vec3::UnitY().dot(up) * up;
    return f.normalized();
}

Mat3 basis(const Vec3& forward, const Vec3& up) {
    Mat3 m;
    m.col(0) = forward;
    m.col(1) = up;
    m.col(2) = forward.cross(up);
    return m;
}

}  // namespace

Vec3 World::ground_normal(const Vessel& v, double* origin_height) {
    const Vec3& p1 = v.touchdown[0];
    const Vec3& p2 = v.touchdown[1];
    const Vec3& p3 = v.touchdown[2];
    Vec3 n = (p2 - p1).cross(p3 - p1);
    if (n.norm() < 1e-12) n = Vec3::UnitY();
    n.normalize();
    // The normal points from the ground towards the vessel's origin.
    double h = -n.dot(p1);
    if (h < 0.0) {
        n = -n;
        h = -h;
    }
    if (origin_height != nullptr) *origin_height = h;
    return n;
}

Body* World::surface_ref(const Vessel& v) const { return v.ref; }

const Vessel::SurfacePose& World::surface_pose(Vessel& v) {
    auto& sp = v.surface_pose;
    if (sp && sp->body == v.ref && sp->lng == v.lng && sp->lat == v.lat && sp->hdg == v.hdg &&
        sp->touchdown == v.touchdown)
        return *sp;
    Vessel::SurfacePose p{v.ref, v.lng, v.lat, v.hdg, v.touchdown};
    p.up = ground_normal(v, &p.height);
    const Horizon hz = horizon(v.lng, v.lat);
    const Vec3 forward = std::cos(v.hdg) * hz.north + std::sin(v.hdg) * hz.east;
    p.rot = basis(forward, hz.up) * basis(ground_forward(p.up), p.up).transpose();
    p.pos = hz.up * (v.ref->radius + p.height);
    sp = p;
    return *sp;
}

void World::place_landed(Vessel& v, double at_mjd) const {
    if (v.ref == nullptr) return;
    const Vessel::SurfacePose& p = surface_pose(v);
    const Mat3 rb = v.ref->rotation(at_mjd);
    v.rot = rb * p.rot;
    v.rpos = rb * p.pos;
    v.rvel = v.ref->spin(at_mjd).cross(v.rpos);
    v.avel = Vec3::Zero();
}

double World::heading(const Vessel& v, double at_mjd) const {
    if (v.landed) return v.hdg;
    double lng = 0, lat = 0, r = 0;
    equatorial(v, lng, lat, r, at_mjd);
    const Horizon hz = horizon(lng, lat);
    const Vec3 fwd = v.ref->rotation(at_mjd).transpose() * (v.rot * ground_forward(ground_normal(v)));
    double h = std::atan2(fwd.dot(hz.east), fwd.dot(hz.north));
    if (h < 0.0) h += 2.0 * std::numbers::pi;
    return h;
}

void World::equatorial(const Vessel& v, double& lng, double& lat, double& radius, double at_mjd) const {
    if (v.landed) {
        lng = v.lng;
        lat = v.lat;
        radius = v.rpos.norm();
        return;
    }
    const Vec3 p = v.ref->rotation(at_mjd).transpose() * v.rpos;
    radius = p.norm();
    lng = std::atan2(p.z(), p.x());
    lat = radius > 0.0 ? std::asin(std::clamp(p.y() / radius, -1.0, 1.0)) : 0.0;
}

nlohmann::ordered_json World::contact_report(const Vessel& v, const Body& body, const Vec3& rpos, const Vec3& rvel,
                                             double at_mjd, double contact_radius) const {
    const Vec3 spin = body.spin(at_mjd);
    const Vec3 ground = rvel - spin.cross(rpos);
    const double r = rpos.norm();
    double vertical = r > 0.0 ? ground.dot(rpos) / r : 0.0;
    double speed = ground.norm();
    if (contact_radius > r && r > 0.0) {
        // The state is from below the surface, where the step ended: the speed at the
        // surface is less by what the fall from there gained, in the turning body's frame
        // (gravity's and the centrifugal potential).
        const Vec3 at_contact = rpos * (contact_radius / r);
        const double gained = 2.0 * body.mu * (1.0 / r - 1.0 / contact_radius) + spin.cross(rpos).squaredNorm() -
                              spin.cross(at_contact).squaredNorm();
        const double horizontal2 = speed * speed - vertical * vertical;
        vertical = -std::sqrt(std::max(0.0, vertical * vertical - gained));
        speed = std::sqrt(std::max(0.0, horizontal2) + vertical * vertical);
    }
    return {{"name", v.name},
            {"body", body.name},
            {"speed", speed},
            {"vertical_speed", vertical},
            {"impact", speed > landing_speed_limit}};
}

}  // namespace host
