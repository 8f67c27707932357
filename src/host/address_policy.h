// Which addresses may leave the program for the default browser, the download manager or the
// browser box. Header-only, so that the browser module, which links only Qt, shares the one list.
#pragma once

#include <array>
#include <string_view>

namespace torvessa {

// The schemes a download can come from. An address arrives in an untrusted web answer, so anything
// else (a local file, a script, a custom handler) is never opened or handed on.
inline constexpr std::array<std::string_view, 3> kOpenableSchemes{"http", "https", "ftp"};

// True for http, https or ftp, letters in either ASCII case.
constexpr bool IsOpenableScheme(std::string_view scheme) {
    for (const std::string_view openable : kOpenableSchemes) {
        if (scheme.size() != openable.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < scheme.size() && same; ++i) {
            char c = scheme[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == openable[i];
        }
        if (same) return true;
    }
    return false;
}

// True when the address begins with an openable scheme and "://", such as "HTTP://host/a".
constexpr bool HasOpenableScheme(std::string_view address) {
    const std::size_t end = address.find("://");
    return end != std::string_view::npos && IsOpenableScheme(address.substr(0, end));
}

}  // namespace torvessa
