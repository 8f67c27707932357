// The size of the file behind a download address, from one HEAD request.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace torvessa {

inline constexpr std::int64_t kProbeNoAnswer = -1;   // no status-200 answer (or a bad address)
inline constexpr std::int64_t kProbeNoRequest = -2;  // no request could be made at all

// The Content-Length of a status-200 answer to HEAD (0 when it names none), redirects followed.
// 64 bits wide, so files of 2 GiB and more are measured right.
std::int64_t ProbeRemoteSize(const Text& url);

// The same probe, with the answer's raw headers (status line first, CR LF form; empty when no
// answer came) for what else the file server says about the file, such as its name.
struct ProbeAnswer {
    std::int64_t size = kProbeNoAnswer;
    Text rawHeaders;
};
ProbeAnswer ProbeRemoteSizeWithHeaders(const Text& url);

}  // namespace torvessa
