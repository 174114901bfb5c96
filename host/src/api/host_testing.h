// Hooks for the host's own tests: counters and forced results that let a test
// see how a module uses the host.
#pragma once

#include <optional>

namespace host::testing {

// Number of Date2Int calls in this process.
int date2int_call_count();
// Makes Date2Int return result (nullopt: compute it again).
void force_date2int(std::optional<int> result);

}  // namespace host::testing
