// Cutting an address into host, object path and port, by the rules of the two request routines.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace torvessa {

// An address is secure when it begins with "https://", in any case. Where else "https://" stands
// (in the query, say, carrying another address) says nothing about this one.
bool IsSecureAddress(const Text& url);

// Host of the threaded request: after a leading "http://" or "https://" (any case), the part
// before the first "/" and then before the first ":", in lower case.
Text UrlHost(const Text& url);
// Everything from the first "/" at or after the host, query included; "/" when there is none.
Text UrlObjectPath(const Text& url);
// The number after the first ":" of the authority; when there is none, 443 for a secure address
// and 80 for any other.
std::int32_t UrlPort(const Text& url);

// Host of the direct request: only a leading "http://" (any case) is recognised.
Text HttpUrlHost(const Text& url);
Text HttpUrlObjectPath(const Text& url);

}  // namespace torvessa
