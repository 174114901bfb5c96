// The view's thinned tracks: the path joined again from the kept states stays on the path flown.
#include <gtest/gtest.h>

#include <cmath>

#include "record/view_record.h"

namespace {

// The cubic through two kept states, as the view's library joins them.
host::Vec3 joined(const runner::TrackState& a, const runner::TrackState& b, double t) {
    const double h = b.t - a.t, s = (t - a.t) / h, s2 = s * s, s3 = s2 * s;
    return (2 * s3 - 3 * s2 + 1) * a.pos + (s3 - 2 * s2 + s) * h * a.vel + (-2 * s3 + 3 * s2) * b.pos +
           (s3 - s2) * h * b.vel;
}

host::Vec3 joined_at(const std::vector<runner::TrackState>& kept, double t) {
    for (std::size_t i = 0; i + 1 < kept.size(); ++i)
        if (t <= kept[i + 1].t) return joined(kept[i], kept[i + 1], t);
    return kept.back().pos;
}

struct Motion {
    const char* name;
    // The state at t: a closed form the thinning knows nothing of.
    runner::TrackState (*at)(double t);
    double until;           // s
    std::size_t most_kept;  // a bound that shows the track was thinned at all
};

// A circular orbit 200 km above a sphere of Earth's mass and mean radius.
runner::TrackState circle(double t) {
    constexpr double mu = 3.986004418e14, r = 6.571e6;
    const double w = std::sqrt(mu / (r * r * r));
    return {t, host::Vec3(r * std::cos(w * t), r * std::sin(w * t), 0.0),
            host::Vec3(-r * w * std::sin(w * t), r * w * std::cos(w * t), 0.0)};
}

// A straight coast, then from t = 100 s a burn of 30 m/s^2 along y: the velocity is continuous
// but the acceleration jumps, where the track must keep states close together.
runner::TrackState burn(double t) {
    const double v0 = 7000.0, a = 30.0, tb = std::max(0.0, t - 100.0);
    return {t, host::Vec3(v0 * t, 0.5 * a * tb * tb, 0.0), host::Vec3(v0, a * tb, 0.0)};
}

TEST(ViewTrack, TheJoinedPathStaysWithinTheToleranceOfTheFlownOne) {
    const Motion motions[] = {{"a circular orbit", circle, 6 * 5300.0, 2000}, {"a coast and a burn", burn, 400.0, 300}};
    for (const auto& m : motions) {
        SCOPED_TRACE(m.name);
        runner::ThinnedTrack track;
        for (double t = 0.0; t <= m.until; t += 1.0) track.add(m.at(t));
        const auto kept = track.states();
        ASSERT_GE(kept.size(), 2u);
        EXPECT_LT(kept.size(), m.most_kept);
        EXPECT_EQ(kept.front().t, 0.0);
        EXPECT_EQ(kept.back().t, m.until);
        double worst = 0.0, worst_at = 0.0;
        for (double t = 0.0; t <= m.until; t += 0.25) {
            const auto exact = m.at(t);
            const double miss = (joined_at(kept, t) - exact.pos).norm() / runner::track_tolerance(exact.pos);
            if (miss > worst) worst = miss, worst_at = t;
        }
        // Between the looks (every second) the cubic may stray a little further than at them.
        EXPECT_LT(worst, 1.5) << "at t = " << worst_at << " s";
    }
}

TEST(ViewTrack, NoTwoKeptStatesAreMoreThanTheLongestGapApart) {
    runner::ThinnedTrack track;
    for (double t = 0.0; t <= 20000.0; t += 10.0) track.add({t, host::Vec3(t, 0, 0), host::Vec3(1, 0, 0)});
    const auto kept = track.states();
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) EXPECT_LE(kept[i + 1].t - kept[i].t, runner::ThinnedTrack::max_gap);
    EXPECT_LE(kept.size(), 8u);
}

}  // namespace
