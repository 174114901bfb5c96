// Attachments: a child held at its parent's point, riding with it, and let go.
#include <algorithm>
#include <cmath>

#include "world/world.h"

namespace host {

void World::attach(Vessel& parent, Attachment& parent_point, Vessel& child, Attachment& child_point) {
    parent_point.child = &child;
    parent_point.partner = &child_point;
    child_point.partner = &parent_point;
    child.parent_point = &child_point;
    child.landed = false;
    place_child(child);
    (void)parent;
}

bool World::rides_on(const Vessel& v, const Vessel& carrier) const {
    std::size_t steps = 0;  // no chain is longer than the vessels there are
    for (const Vessel* c = &v; c != nullptr && steps <= vessels_.size(); c = c->parent(), ++steps)
        if (c == &carrier) return true;
    return false;
}

void World::place_child(Vessel& child) const {
    Attachment* cp = child.parent_point;
    if (cp == nullptr || cp->partner == nullptr) return;
    const Attachment& pp = *cp->partner;
    const Vessel& parent = *pp.owner;
    // The child's point sits on the parent's point, its direction opposite to the
    // parent's and its rotation reference along the parent's.
    auto& held = child.held_pose;
    if (!held || held->parent_dir != pp.dir || held->parent_rot != pp.rot || held->child_dir != cp->dir ||
        held->child_rot != cp->rot) {
        auto frame = [](const Vec3& dir, const Vec3& rot) {
            Mat3 m;
            const Vec3 d = dir.normalized();
            const Vec3 r = (rot - rot.dot(d) * d).normalized();
            m.col(0) = d;
            m.col(1) = r;
            m.col(2) = d.cross(r);
            return m;
        };
        held = Vessel::HeldPose{pp.dir, pp.rot, cp->dir, cp->rot,
                                frame(pp.dir, pp.rot) * frame(-cp->dir, cp->rot).transpose()};
    }
    child.ref = parent.ref;
    child.rot = parent.rot * held->rot;
    child.rpos = parent.rpos + parent.rot * pp.pos - child.rot * cp->pos;
    // The child moves with the parent's point, including the parent's rotation.
    const Vec3 w_global = parent.rot * parent.avel;
    child.rvel = parent.rvel + w_global.cross(parent.rot * pp.pos);
    child.avel = child.rot.transpose() * w_global;
}

void World::detach(Attachment& parent_point, double vel) {
    Vessel* child = parent_point.child;
    if (child == nullptr) return;
    Vessel& parent = *parent_point.owner;
    place_child(*child);
    if (std::isfinite(vel)) child->rvel += vel * (parent.rot * parent_point.dir.normalized());
    const std::string attachment_id = parent_point.id;
    if (child->parent_point) child->parent_point->partner = nullptr;
    child->parent_point = nullptr;
    parent_point.child = nullptr;
    parent_point.partner = nullptr;
    emit("detached", {{"child", child->name}, {"parent", parent.name}, {"attachment", attachment_id}});
}

}  // namespace host
