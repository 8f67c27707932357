// Percent-encoding of bytes in URLs and header parameters (RFC 3986 and RFC 8187), both ways.
#pragma once

#include <string>
#include <string_view>

namespace torvessa {

// Every byte but the unreserved ones (letters, digits, "-", ".", "_", "~") as %XX with upper-case
// hexadecimal digits: the form a value takes inside a query, whatever it holds.
std::string PercentEncode(std::string_view bytes);

// Each %XX (either case) as its byte; a "%" not followed by two hexadecimal digits stays as it is,
// so a stray percent sign in a name survives. "+" stays "+": it means a blank only in forms.
std::string PercentDecode(std::string_view text);

}  // namespace torvessa
