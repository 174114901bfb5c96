// The conditions a flight script's commands may wait for, checked against the
// simulation at the start of a frame.
#pragma once

#include <optional>
#include <utility>

#include "runner/script.h"
#include "world/world.h"

namespace runner {

// Watches one condition from the frame its command becomes the next to run. The
// passage of an apsis is seen between two frames, so the watch remembers the last one.
class ConditionWatch {
public:
    explicit ConditionWatch(Condition c) : condition_(std::move(c)) {}
    // True once the condition holds in this frame.
    bool holds(const host::World& world);

private:
    Condition condition_;
    std::optional<double> last_climb_;  // the vessel's rate of change of distance from its body (m/s)
    const host::Body* last_ref_ = nullptr;  // the body that climb was measured from
};

}  // namespace runner
