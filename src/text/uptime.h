// Milliseconds since an arbitrary fixed point, as a wrapping 32-bit count.
#pragma once

#include <cstdint>

namespace torvessa {

// Wraps after about 49.7 days; differences of two readings stay right across the wrap.
std::uint32_t UptimeMs();

}  // namespace torvessa
