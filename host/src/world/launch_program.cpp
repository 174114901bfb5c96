/*
 * Gives the program's attitude at a time or altitude by straight-line interpolation between the
 * two rows around it.
 */
#include "world/launch_program.h"

#include <algorithm>
#include <cmath>

namespace host {

LaunchProgram::Point LaunchProgram::attitude_at(double at) const {
    if (points.empty()) return Point{at, M_PI / 2, 0.0};
    if (at <= points.front().at) return points.front();
    if (at >= points.back().at) return points.back();
    // The ends are handled above, so next is neither begin nor end, and b.at > at >= a.at keeps
    // the divisor above zero.
    const auto next = std::upper_bound(points.begin(), points.end(), at,
                                       [](double a, const Point& p) { return a < p.at; });
    const Point& b = *next;
    const Point& a = *(next - 1);
    const double f = (at - a.at) / (b.at - a.at);
    return Point{at, a.pitch + f * (b.pitch - a.pitch), a.heading + f * (b.heading - a.heading)};
}

}  // namespace host
