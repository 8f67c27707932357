// A steady clock read as a wrapping millisecond tick count.
#include "text/uptime.h"

#include <chrono>

namespace torvessa {

std::uint32_t UptimeMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
}

}  // namespace torvessa
