// The pad with the stand-in launcher on its point "MT", as the launch tests fly it.
#pragma once

namespace test {

inline const char* const launch_scenario = R"(BEGIN_SHIPS
Pad:tavri/corvel_pad
  STATUS Landed Earth
  POS 12.5 36.0
  HEADING 0.000
END
Launcher:tavri/corvel_launcher
  STATUS Orbiting Earth
  ATTACHED 0:0,Pad
END
END_SHIPS
)";

}  // namespace test
