// Which resolver the lookup asks, from the [resolver] section of the settings file: the service
// the program was built for, or a self-hosted share-link resolver with a JSON API.
#pragma once

#include <string>

#include "app/settings.h"

namespace torvessa {

enum class ResolverKind {
    kBuiltin,  // the service named at build time
    kNfd,      // a self-hosted resolver answering GET /json/parser with JSON
};

inline constexpr const char* kDefaultNfdUrl = "http://127.0.0.1:6400";

struct ResolverSettings {
    ResolverKind kind = ResolverKind::kBuiltin;
    // The self-hosted resolver's base address, http or https, without a trailing "/".
    std::string url = kDefaultNfdUrl;
};

// The [resolver] section: `kind` (builtin or nfd, any case) and `url`. A value that cannot be used
// and a key the section does not know are added to the settings' ignored lines, and the default
// stands in for the value.
ResolverSettings ReadResolverSettings(Settings& settings);

}  // namespace torvessa
