// The dynamics step: thrust and propellant flow, the gravity of every body, drag, rotation by
// Euler's equations, vessels at rest on the surface, and attached children riding with their
// parents. The force models themselves live in physics/: gravity.h, atmosphere.h,
// aerodynamics.h, and the integrator that sums them.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "physics/aerodynamics.h"
#include "physics/atmosphere.h"
#include "physics/gravity.h"
#include "physics/integrator.h"
#include "world/world.h"

namespace host {

namespace {

struct Push {
    Vec3 force = Vec3::Zero();   // vessel frame (N)
    Vec3 torque = Vec3::Zero();  // vessel frame (N m)
    int emptied = -1;            // a tank the step emptied, by its index
};

// Burns propellant for dt and returns the thrust it gave at the ambient pressure p (Pa). A
// tank that cannot feed its thrusters for the whole step feeds them for the part it can and
// ends at 0. The flow is the vacuum thrust over the vacuum exhaust velocity; the air lowers
// the thrust, not the flow.
Push burn(Vessel& v, double dt, double p_ambient) {
    Push p;
    // Only the firing thrusters take part, in definition order, so the sums are the same
    // as over all of them.
    const std::vector<Thruster*>& firing = v.firing();
    if (firing.empty()) return p;
    for (auto& tank : v.tanks) {
        double demand = 0.0;  // kg over dt
        for (const Thruster* t : firing)
            if (t->tank == &tank && t->max_thrust > 0.0 && t->isp > 0.0)
                demand += t->level() * t->max_thrust / t->isp * dt;
        double fraction = 1.0;
        if (demand > 0.0) {
            if (demand >= tank.mass) {
                fraction = tank.mass / demand;
                if (tank.mass > 0.0) p.emptied = v.index_of(&tank);
                tank.mass = 0.0;
            } else {
                tank.mass -= demand;
            }
        }
        for (const Thruster* t : firing) {
            if (t->tank != &tank || t->isp <= 0.0) continue;
            double thrust = t->level() * t->max_thrust * fraction;
            if (p_ambient > 0.0) thrust *= aerodynamics::exhaust_velocity(t->isp, t->isp_ref, t->p_ref, p_ambient) / t->isp;
            const Vec3 f = thrust * t->dir;
            p.force += f;
            p.torque += t->pos.cross(f);
        }
    }
    return p;
}

// Does any firing thruster's exhaust velocity depend on the ambient pressure?
bool feels_pressure(const Vessel& v) {
    for (const Thruster* t : v.firing())
        if (t->isp_ref > 0.0) return true;
    return false;
}

}  // namespace

AirData World::air_data(const Vessel& v) const {
    AirData d;
    if (!force_models_.air || v.ref == nullptr || !v.ref->has_atmosphere) return d;
    const atmosphere::Air air = atmosphere::standard(v.rpos.norm() - v.ref->radius);
    d.density = air.density;
    d.pressure = air.pressure;
    if (air.density > 0.0) {
        d.flow = v.rvel - v.ref->spin(mjd()).cross(v.rpos);
        d.dynamic_pressure = 0.5 * air.density * d.flow.squaredNorm();
    }
    return d;
}

void World::integrate(double dt) {
    if (!(dt > 0.0)) return;
    const double mjd0 = mjd();
    // The date the next frame will have, to the last bit, so that what is worked out for the
    // end of this step is what the next frame's callbacks ask for.
    const double mjd_end = start_mjd_ + time_after_frame(dt) / 86400.0;

    // Where the bodies are at the step's start, middle and end, worked out once for all vessels;
    // the middle from the two ends' positions and velocities (the cubic through them).
    const std::size_t nb = std::min(bodies_.size(), max_bodies);
    std::array<std::array<Vec3, 3>, max_bodies> at{};
    std::array<StateVector, max_bodies> end_state{};
    std::array<Vec3, max_bodies> pole{};
    std::array<Vec3, max_bodies> spin{};  // at the step's start, for the air that turns with its body
    for (std::size_t i = 0; i < nb; ++i) {
        const Body& b = *bodies_[i];
        const StateVector s0 = b.state(mjd0);
        const StateVector& s1 = b.state(mjd_end);
        end_state[i] = s1;
        at[i][0] = s0.pos;
        at[i][2] = s1.pos;
        at[i][1] = 0.5 * (s0.pos + s1.pos) + (dt / 8.0) * (s0.vel - s1.vel);
        pole[i] = b.j2 != 0.0 ? b.pole(mjd0) : Vec3(Vec3::UnitY());
        spin[i] = b.has_atmosphere ? b.spin(mjd0) : Vec3(Vec3::Zero());
    }
    auto index_of = [&](const Body* b) {
        for (std::size_t i = 0; i < nb; ++i)
            if (bodies_[i].get() == b) return i;
        return nb;
    };
    // The gravity fields about each reference body at the three moments, made when a vessel
    // needs them (in the world's own storage: they are too large to clear every frame).
    auto& fields = gravity_fields_;
    std::array<bool, max_bodies> made{};
    auto source = [&](std::size_t i, const Vec3& pos) {
        const Body& b = *bodies_[i];
        const bool oblate = force_models_.oblateness && b.j2 != 0.0;
        return gravity::Source{pos, b.mu, oblate ? b.j2 : 0.0, b.j2_radius, pole[i]};
    };
    // The gravity a vessel feels is the same whichever body it is reckoned from. About Earth the
    // field is the bodies' pulls less Earth's fall towards the others. Earth's motion in the
    // ephemeris holds a little more than those pulls (the planets' and what the series know
    // beyond point masses): that remainder, the same all over the Earth-Moon system to a good
    // approximation, is felt by every vessel. About another body the frame then falls with that
    // body's acceleration in the ephemeris, which moves it, so that a path is the same in
    // either frame.
    const std::size_t earth = [&] {
        for (std::size_t i = 0; i < nb; ++i)
            if (bodies_[i]->id == BodyId::earth) return i;
        return nb;
    }();
    // A body's acceleration in the ephemeris at the step's start, middle and end (within an
    // hour's span the cubic's acceleration is a straight line, so the middle is the mean).
    auto ephemeris_fall = [&](std::size_t i) {
        const Body& b = *bodies_[i];
        const Vec3 a0 = b.acceleration(mjd0), a1 = b.acceleration(mjd_end);
        return std::array<Vec3, 3>{a0, Vec3(0.5 * (a0 + a1)), a1};
    };
    std::array<Vec3, 3> earth_extra{};  // Earth's acceleration in the ephemeris less the pulls on it
    bool have_extra = false;
    auto fields_about = [&](std::size_t r) -> const std::array<gravity::Field, 3>& {
        if (!made[r]) {
            // A short step needs only the middle one.
            const std::size_t first = dt <= integrator::short_step ? 1 : 0, last = dt <= integrator::short_step ? 2 : 3;
            auto make = [&](std::size_t about) {
                for (std::size_t k = first; k < last; ++k) {
                    gravity::Field& f = fields[about][k];
                    f.reset(source(about, Vec3::Zero()));
                    if (force_models_.third_bodies)
                        for (std::size_t j = 0; j < nb; ++j)
                            if (j != about) f.add(source(j, at[j][k] - at[about][k]));
                }
                made[about] = true;
            };
            make(r);
            if (force_models_.third_bodies && r != earth && earth < nb) {
                if (!have_extra) {
                    if (!made[earth]) make(earth);
                    const std::array<Vec3, 3> a = ephemeris_fall(earth);
                    for (std::size_t k = first; k < last; ++k) earth_extra[k] = a[k] - fields[earth][k].fall;
                    have_extra = true;
                }
                const std::array<Vec3, 3> a = ephemeris_fall(r);
                for (std::size_t k = first; k < last; ++k) fields[r][k].fall = a[k] - earth_extra[k];
            }
        }
        return fields[r];
    };

    for (auto& owned : vessels_) {
        Vessel& v = *owned;
        if (v.ref == nullptr) continue;
        const std::size_t ref = index_of(v.ref);
        if (ref >= nb) continue;
        const bool free_flying = v.parent_point == nullptr && !v.landed;
        // The air about the vessel, where it matters: for the thrust of engines that lose
        // exhaust velocity in it, and for drag on a vessel in free flight.
        atmosphere::Air air;
        Vec3 flow = Vec3::Zero();  // velocity relative to the air, global frame (m/s)
        if (force_models_.air && v.ref->has_atmosphere) {
            const double altitude = v.rpos.norm() - v.ref->radius;
            if (feels_pressure(v))
                air = atmosphere::standard(altitude);
            else if (free_flying)
                air.density = atmosphere::density(altitude);
            if (air.density > 0.0) flow = v.rvel - spin[ref].cross(v.rpos);
        }
        const double mass_before = v.mass();
        const Push p = burn(v, dt, air.pressure);
        if (p.emptied >= 0) [[unlikely]]
            report_depleted(v, p.emptied);
        // The mass over the step, so that a burn follows the rocket equation closely.
        const double mass = 0.5 * (mass_before + v.mass());
        if (v.parent_point != nullptr) continue;  // placed with its parent below
        if (v.landed) {
            const Vec3 up = surface_pose(v).up;
            const double weight = mass * v.ref->mu / v.rpos.squaredNorm();
            if (p.force.dot(up) > weight) {
                // Thrust beyond its weight lifts the vessel off.
                v.landed = false;
            } else {
                place_landed(v, mjd_end);
                continue;
            }
        }
        Vec3 accel = mass > 0.0 ? Vec3(v.rot * p.force / mass) : Vec3(Vec3::Zero());
        double q = 0.0;  // dynamic pressure (Pa)
        if (air.density > 0.0 && mass > 0.0) {
            q = 0.5 * air.density * flow.squaredNorm();
            Vec3 drag = v.rot * aerodynamics::drag(v.rot.transpose() * flow, q, v.cross_sections, v.cw) / mass;
            // Held over the step, drag may at most bring the vessel to rest in the air.
            const double dv2 = drag.squaredNorm() * dt * dt, airspeed2 = flow.squaredNorm();
            if (dv2 > airspeed2) drag *= std::sqrt(airspeed2 / dv2);
            accel += drag;
        }
        const Vec3 rpos0 = v.rpos, rvel0 = v.rvel;
        const Mat3 rot0 = v.rot;
        const auto& f = fields_about(ref);
        integrator::translate(v.rpos, v.rvel, accel, f[0], f[1], f[2], dt);
        const Vec3 inertia = v.pmi * mass;
        integrator::rotate(v.rot, v.avel, p.torque, inertia, dt);
        if (q > 0.0) v.avel = v.avel.cwiseProduct(aerodynamics::rotation_damping(v.rot_drag, q, inertia, dt));
        if (!(v.rpos.allFinite() && v.rvel.allFinite() && v.rot.allFinite() && v.avel.allFinite())) {
            // A module may set any finite rate, 1e300 rad/s as well, and a step cannot
            // integrate that: the vessel keeps its last finite state and stops turning,
            // so that nothing not finite reaches the other vessels or a saved scenario.
            v.rpos = rpos0;
            v.rvel = rvel0;
            v.rot = rot0;
            v.avel = Vec3::Zero();
            warn("vessel \"" + v.name + "\": its motion over the step is not finite; it keeps its last state and stops turning");
            continue;
        }

        // Reaching the ground: the touchdown plane meets the surface, on the way down (the
        // plane's height is looked at only then).
        double h = 0.0;
        const bool descending = v.rpos.dot(v.rvel) < 0.0;
        if (descending) ground_normal(v, &h);
        const double contact = v.ref->radius + h;
        if (descending && v.rpos.norm() < contact) {
            // The surface was met within the step: the moment, place and speed are the
            // crossing's, found on the step's own path, and the place is read over the body as
            // turned at that moment. From there the vessel rests and turns with the ground.
            const integrator::Crossing c = integrator::sphere_crossing(rpos0, rvel0, v.rpos, v.rvel, dt, contact);
            const double contact_time = time_ + c.after;
            const double at_mjd = mjd0 + c.after / 86400.0;
            v.rpos = c.pos;
            v.rvel = c.vel;
            nlohmann::ordered_json report = contact_report(v, *v.ref, c.pos, c.vel, at_mjd, contact);
            double lng = 0, lat = 0, r = 0;
            equatorial(v, lng, lat, r, at_mjd);
            const double hdg = heading(v, at_mjd);
            report["latitude"] = lat * (180.0 / std::numbers::pi);  // degrees, north positive
            report["longitude"] = lng * (180.0 / std::numbers::pi);  // degrees, east positive
            v.landed = true;
            v.lng = lng;
            v.lat = lat;
            v.hdg = hdg;
            place_landed(v, mjd_end);
            emit_at(contact_time, "landed", std::move(report));
            continue;
        }

        // The reference body is the smallest body whose sphere of influence holds the vessel.
        const Vec3 global = end_state[ref].pos + v.rpos;
        std::size_t best = nb;
        for (std::size_t i = 0; i < nb; ++i) {
            const Body& b = *bodies_[i];
            if ((global - end_state[i].pos).squaredNorm() < b.sphere_of_influence * b.sphere_of_influence &&
                (best == nb || b.sphere_of_influence < bodies_[best]->sphere_of_influence))
                best = i;
        }
        if (best != nb && best != ref) {
            v.rpos += end_state[ref].pos - end_state[best].pos;
            v.rvel += end_state[ref].vel - end_state[best].vel;
            const std::string from = v.ref->name;
            v.ref = bodies_[best].get();
            emit("reference", {{"name", v.name}, {"from", from}, {"to", v.ref->name}});
        }
    }
    // Children ride with their parents: each attached vessel is placed after every vessel above
    // it in its chain, however deep the chain, and each once a frame.
    ++placing_round_;
    for (auto& owned : vessels_) {
        Vessel* v = owned.get();
        if (v->parent_point == nullptr || v->placed_round == placing_round_) continue;
        chain_.clear();
        for (Vessel* c = v; c != nullptr && c->parent_point != nullptr && c->placed_round != placing_round_ &&
                            chain_.size() <= vessels_.size();
             c = c->parent())
            chain_.push_back(c);
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) {
            place_child(**it);
            (*it)->placed_round = placing_round_;
        }
    }
}

}  // namespace host
