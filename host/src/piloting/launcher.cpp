// A passive launcher's flight: it follows its program's attitude, drops each stage
// when its tank is empty and lights the next, cuts its engines at the speed the
// program aims at and releases its payload with its own state.
#include <algorithm>
#include <cmath>

#include "files/error.h"
#include "physics/horizon.h"
#include "world/world.h"

namespace host {

void World::guide(Vessel& v, double dt) {
    const LaunchProgram& p = *v.pilot.program;
    PilotState& s = v.pilot;
    if (s.ignition < 0.0 && v.group_level(THGROUP_MAIN) > 0.0) s.ignition = time_;
    if (s.ignition < 0.0) return;

    // Staging: an empty stage falls away and the next one takes over the main engine's level.
    while (s.stage < p.stages.size() && v.tanks[p.stages[s.stage].tank].mass == 0.0) {
        const LaunchProgram::Stage& spent = p.stages[s.stage];
        ThrusterGroup* main = v.group(THGROUP_MAIN);
        const double level = v.group_level(THGROUP_MAIN);
        v.thrusters[spent.thruster].set_level(0.0);
        v.empty_mass -= spent.dry_mass;
        ++s.stage;
        emit("staged", {{"name", v.name}, {"stage", s.stage}});
        if (s.stage == p.stages.size()) {
            if (s.cutoff < 0.0) {
                s.cutoff = time_;
                report_loads(v);
            }
            break;
        }
        Thruster& next = v.thrusters[p.stages[s.stage].thruster];
        if (main != nullptr) main->thrusters.assign(1, &next);
        next.set_level(s.cutoff < 0.0 ? level : 0.0);
    }

    if (v.parent_point != nullptr || v.landed || v.ref == nullptr) return;

    // The path through the air, which turns with the body (the path over the ground where there
    // is no air), and the loads it puts on the vehicle while its engines burn.
    const Vec3 flow = v.rvel - v.ref->spin(mjd()).cross(v.rpos);
    if (s.cutoff < 0.0) {
        const double q = air_data(v).dynamic_pressure;
        const double speed = flow.norm();
        const double alpha =
            speed > 0.0 ? std::acos(std::clamp(v.rot.col(2).dot(flow) / speed, -1.0, 1.0)) : 0.0;
        const PilotState::Peak now{0.0, time_, q, alpha, v.rpos.norm() - v.ref->radius, speed};
        if (q > s.max_q.value) {
            s.max_q = now;
            s.max_q.value = q;
        }
        if (q * alpha > s.max_q_alpha.value) {
            s.max_q_alpha = now;
            s.max_q_alpha.value = q * alpha;
        }
    }

    if (s.cutoff < 0.0 && p.cutoff_speed > 0.0 && (s.cutting || v.rvel.norm() >= p.cutoff_speed)) {
        s.cutoff = time_;
        v.set_group_level(THGROUP_MAIN, 0.0);
        emit("cutoff", {{"name", v.name}, {"speed", v.rvel.norm()}, {"altitude", v.rpos.norm() - v.ref->radius}});
        report_loads(v);
    }

    if (s.cutoff >= 0.0) {
        if (s.cutoff == time_) v.avel = Vec3::Zero();
        if (p.payload && !s.released && time_ >= s.cutoff + p.release_delay - 1e-9) {
            s.released = true;
            const LaunchProgram::Payload& load = *p.payload;
            try {
                Vessel& released = create_released(v, load.name, load.class_name, load.pos, load.vel);
                v.empty_mass -= load.mass;
                if (focus_ == &v) set_focus(&released);
            } catch (const HostError& e) {
                warn("vessel \"" + v.name + "\" could not release its payload: " + e.what());
            }
        }
        return;
    }

    // Steering, as gimballed engines would turn the vehicle: towards the program's
    // attitude at no more than the turn rate, without rolling.
    const double at = p.by == LaunchProgram::By::time ? time_ - s.ignition : v.rpos.norm() - v.ref->radius;
    const LaunchProgram::Point aim = p.attitude_at(at);
    const Vec3 up = v.rpos.normalized();
    const Vec3 pole = v.ref->rotation(mjd()) * Vec3::UnitY();
    Vec3 east, north;
    local_east_north(up, pole, east, north);
    Vec3 dir = std::cos(aim.pitch) * (std::cos(aim.heading) * north + std::sin(aim.heading) * east) +
               std::sin(aim.pitch) * up;
    // The gravity turn: once the path has come down to the program's pitch, pitched as the path
    // is, on the program's heading. The path through the air leans out of the plane the program
    // holds by the ground's turn under it, some tenths of a degree: followed, it would tip the
    // orbit by as much; held to the plane, the air meets the vehicle that little from the side.
    const double since = time_ - s.ignition;
    const double path_speed = flow.norm();
    if (p.turns() && since >= p.turn_from && since < p.turn_to && path_speed > 1.0) {
        const double path_pitch = std::asin(std::clamp(flow.dot(up) / path_speed, -1.0, 1.0));
        if (!s.following && path_pitch <= aim.pitch) s.following = true;
        if (s.following)
            dir = std::cos(path_pitch) * (std::cos(aim.heading) * north + std::sin(aim.heading) * east) +
                  std::sin(path_pitch) * up;
    }
    const Vec3 forward = v.rot.col(2);
    const Vec3 c = forward.cross(dir);
    const double angle = std::atan2(c.norm(), forward.dot(dir));
    v.avel = Vec3::Zero();
    if (angle > 0.0 && c.norm() > 0.0 && dt > 0.0)
        v.avel = v.rot.transpose() * (c.normalized() * std::min(angle / dt, p.turn_rate));

    // The engines stop within the step that reaches the cutoff speed, as a guidance computer
    // times the shutdown, rather than at the next step's start: this step's level is cut to the
    // share of it that the thrust needs (over one step the thrust, along +z, and a point mass's
    // gravity suffice), and the cutoff is made at the next step's start.
    const double level = v.group_level(THGROUP_MAIN);
    if (p.cutoff_speed > 0.0 && dt > 0.0 && level > 0.0 && s.stage < p.stages.size()) {
        const Thruster& t = v.thrusters[p.stages[s.stage].thruster];
        const double gain = t.max_thrust * level / v.mass() * dt;  // m/s the full step would add
        const double r = v.rpos.norm();
        const Vec3 coast = v.rvel - v.ref->mu / (r * r * r) * v.rpos * dt;
        const Vec3 along = v.rot * t.dir;
        const double b = coast.dot(along);
        const double c2 = coast.squaredNorm() - p.cutoff_speed * p.cutoff_speed;
        const double disc = b * b - c2;
        if (gain > 0.0 && c2 < 0.0 && disc >= 0.0) {
            const double share = (-b + std::sqrt(disc)) / gain;  // of the step's thrust
            if (share < 1.0) {
                v.set_group_level(THGROUP_MAIN, level * std::max(share, 0.0));
                s.cutting = true;
            }
        }
    }
}

void World::report_loads(const Vessel& v) {
    // The largest loads of the burn, each as a moment of the flight at the time it was reached.
    auto report = [&](const char* kind, const PilotState::Peak& peak) {
        if (!(peak.value > 0.0)) return;
        emit_at(peak.t, kind,
                {{"name", v.name},
                 {"dynamic_pressure", peak.q},
                 {"angle_of_attack", peak.alpha * (180.0 / M_PI)},
                 {"q_alpha", peak.q * peak.alpha * (180.0 / M_PI)},
                 {"altitude", peak.altitude},
                 {"airspeed", peak.airspeed}});
    };
    report("max_q", v.pilot.max_q);
    report("max_q_alpha", v.pilot.max_q_alpha);
}

}  // namespace host
