/*
 * Three flight observers gather samples as a flight is flown, each appending only to its own
 * vector, which samples() hands back. TrajectoryRecorder, on each sample call, keeps every
 * vessel's and the Moon's position and velocity relative to Earth's centre, then writes them all
 * as CSV text in one piece. AscentRecorder, on frames, keeps the climb of vessels whose engine
 * program is burning, at most once per `every` seconds. SpinRecorder, on frames, keeps a vessel's
 * spin rate only around the frames where it has moved by spin_step from the last kept rate.
 */
#include "record/trajectory.h"

#include <algorithm>
#include <cmath>

#include "files/error.h"
#include "files/output_file.h"
#include "files/text.h"
#include "runner/script.h"

namespace runner {

void TrajectoryRecorder::sample(const host::World& world) {
    const host::Body* earth = world.body("Earth");
    const host::Body* moon = world.body("Moon");
    // Without either body nothing is kept, not even the radii, so such a world yields no rows.
    if (earth == nullptr || moon == nullptr) return;
    earth_radius_ = earth->radius;
    moon_radius_ = moon->radius;
    const host::Vec3 earth_pos = world.global_pos(*earth);
    const host::Vec3 earth_vel = world.global_vel(*earth);
    // The Moon's state is taken once per sample, relative to Earth, and copied onto each vessel's
    // row.
    const host::Vec3 moon_pos = world.global_pos(*moon) - earth_pos;
    const host::Vec3 moon_vel = world.global_vel(*moon) - earth_vel;
    const double t = host::clean_time(world.time());
    for (const host::Vessel* v : world.vessels())
        samples_.push_back(TrajectorySample{t, v->name, world.global_pos(*v) - earth_pos,
                                            world.global_vel(*v) - earth_vel, moon_pos, moon_vel});
}

void TrajectoryRecorder::write(const std::filesystem::path& path) const {
    std::string text = "t,vessel,x,y,z,vx,vy,vz,moon_x,moon_y,moon_z,moon_vx,moon_vy,moon_vz\n";
    auto vec = [&](const host::Vec3& v) {
        text += ',' + host::exact(v.x()) + ',' + host::exact(v.y()) + ',' + host::exact(v.z());
    };
    for (const auto& s : samples_) {
        // Vessel names are single words without commas, as scenarios require.
        text += host::exact(s.t) + ',' + s.vessel;
        vec(s.pos);
        vec(s.vel);
        vec(s.moon_pos);
        vec(s.moon_vel);
        text += '\n';
    }
    try {
        host::write_whole_file(path, text, "trajectory file");
    } catch (const host::HostError& e) {
        throw InputError(e.what());
    }
}

std::optional<std::string> AscentRecorder::frame(const host::World& world) {
    const double t = world.time();
    // next_ is empty before the first frame, so that frame always samples; the 1e-9 slack lets a
    // frame a hair early still count, e.g. with a sample at 10.0, a frame at 10.4999999999 is
    // taken.
    if (next_ && t < *next_ - 1e-9) return std::nullopt;
    for (const host::Vessel* v : world.vessels()) {
        const host::PilotState& p = v->pilot;
        // Only vessels whose program has ignited, that fly free (no parent point, not landed) with
        // a reference body, and only up to their cutoff.
        if (!p.program || p.ignition < 0.0 || v->parent_point != nullptr || v->landed || v->ref == nullptr) continue;
        if (p.cutoff >= 0.0 && t > p.cutoff) continue;
        const host::Vec3 up = v->rpos.normalized();
        // Velocity relative to the air: the body's surface velocity at the vessel (spin cross
        // position) is taken off.
        const host::Vec3 flow = v->rvel - v->ref->spin(world.mjd()).cross(v->rpos);
        const double speed = flow.norm();
        // Pitch is the asin of +z (column 2 of rot) along local up; clamping keeps a dot product
        // rounded just past ±1 from giving NaN, and at zero airspeed the path counts as straight
        // up.
        constexpr double deg = 180.0 / M_PI;
        samples_.push_back(AscentSample{t, v->name, v->rpos.norm() - v->ref->radius, speed,
                                        world.air_data(*v).dynamic_pressure,
                                        std::asin(std::clamp(v->rot.col(2).dot(up), -1.0, 1.0)) * deg,
                                        speed > 0.0 ? std::asin(std::clamp(flow.dot(up) / speed, -1.0, 1.0)) * deg : 90.0});
    }
    // Set even when no vessel qualified, so the half-second steps run from the last frame looked
    // at.
    next_ = t + every;
    return std::nullopt;
}

std::optional<std::string> SpinRecorder::frame(const host::World& world) {
    for (const host::Vessel* v : world.vessels()) {
        const SpinSample now{world.time(), v->name, v->avel.z()};
        auto it = std::find_if(last_.begin(), last_.end(), [&](const Last& l) { return l.vessel == v->name; });
        if (it == last_.end()) {
            samples_.push_back(now);
            last_.push_back(Last{v->name, now, now});
            continue;
        }
        // E.g. with 2.00 kept and frames at 2.00, 2.005, 1.98: the 1.98 frame pushes the 2.005
        // sample, then 1.98, which becomes the kept rate.
        if (std::abs(now.rate - it->kept.rate) >= spin_step) {
            // The steady rate up to the frame before the change, then the change.
            if (it->previous.t > it->kept.t) samples_.push_back(it->previous);
            samples_.push_back(now);
            it->kept = now;
        }
        it->previous = now;
    }
    return std::nullopt;
}

}  // namespace runner
