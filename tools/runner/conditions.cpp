#include "runner/conditions.h"

#include "physics/orbit.h"

namespace runner {

bool ConditionWatch::holds(const host::World& world) {
    const Condition& c = condition_;
    const host::Vessel* v = world.find(c.vessel);
    if (v == nullptr || v->delete_requested) return false;
    if (c.kind == Condition::Kind::exists) return true;
    if (v->ref == nullptr) return false;
    if (c.kind == Condition::Kind::ref) return v->ref->name == c.body;
    const double r = v->rpos.norm();
    if (c.kind == Condition::Kind::passes) {
        // The apoapsis is passed when the vessel stops climbing and starts falling, the
        // periapsis the other way round. The climb is measured from the reference body, so at
        // a change of body it jumps (still climbing away from Earth, falling towards the Moon):
        // that is no apsis, and the watch starts over from the new body.
        const double climb = r > 0.0 ? v->rpos.dot(v->rvel) / r : 0.0;
        const auto before = last_climb_;
        const bool same_body = v->ref == last_ref_;
        last_climb_ = climb;
        last_ref_ = v->ref;
        if (!before || !same_body) return false;
        return c.quantity == Condition::Quantity::apoapsis ? (*before > 0.0 && climb <= 0.0)
                                                           : (*before < 0.0 && climb >= 0.0);
    }
    double value = 0.0;
    switch (c.quantity) {
    case Condition::Quantity::altitude: value = r - v->ref->radius; break;
    case Condition::Quantity::speed: value = v->rvel.norm(); break;
    case Condition::Quantity::apoapsis: value = host::apsides(v->ref->mu, v->rpos, v->rvel).apoapsis - v->ref->radius; break;
    case Condition::Quantity::periapsis: value = host::apsides(v->ref->mu, v->rpos, v->rvel).periapsis - v->ref->radius; break;
    }
    return c.kind == Condition::Kind::above ? value > c.value : value < c.value;
}

}  // namespace runner
