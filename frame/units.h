// Constants shared by all vessel modules.
#pragma once

namespace frame {

inline constexpr double degree = 0.017453292519943295;  // rad per degree (pi / 180)

// Reference pressure and the exhaust velocity at it passed to every thruster.
inline constexpr double thruster_isp_ref = 0.0;     // m/s
inline constexpr double thruster_p_ref = 101400.0;  // Pa

}  // namespace frame
