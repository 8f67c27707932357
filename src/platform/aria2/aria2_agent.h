// The download manager on Linux: aria2, driven over its JSON-RPC interface on loopback.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "host/download_manager.h"
#include "text/text.h"

namespace torvessa {

// aria2's usual RPC port first, then the one Motrix keeps it on.
inline constexpr std::uint16_t kAria2Ports[] = {6800, 16800};

// Connects to aria2's JSON-RPC on 127.0.0.1 at the first port whose aria2.getVersion answers
// (connect within 1 s, whole answer within 3 s, per port); null when none answers. secret is
// aria2's --rpc-secret, GBK like every text; empty when aria2 runs without one.
std::unique_ptr<DownloadManagerAgent> CreateAria2Agent(
    std::span<const std::uint16_t> ports = kAria2Ports, const Text& secret = {});

}  // namespace torvessa
