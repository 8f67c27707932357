// The [resolver] section: which resolver is asked, and what happens to values it cannot use.
#include "app/resolver_settings.h"

#include <gtest/gtest.h>

namespace torvessa {
namespace {

TEST(ResolverSettings, ReadsKindAndUrlOrKeepsTheDefaults) {
    const struct {
        std::string file;
        ResolverKind kind;
        std::string url;
        std::vector<int> ignoredLines;
    } cases[] = {
        {"", ResolverKind::kBuiltin, kDefaultNfdUrl, {}},
        {"[resolver]\nkind = nfd\n", ResolverKind::kNfd, kDefaultNfdUrl, {}},
        {"[resolver]\nkind = NFD\nurl = https://resolver.lan:8443/base//\n",
         ResolverKind::kNfd,
         "https://resolver.lan:8443/base",
         {}},
        {"[resolver]\nkind = builtin\nurl = http://10.0.0.2:6400\n",
         ResolverKind::kBuiltin,
         "http://10.0.0.2:6400",
         {}},
        // A url alone does not switch resolvers.
        {"[resolver]\nurl = http://10.0.0.2:6400\n",
         ResolverKind::kBuiltin,
         "http://10.0.0.2:6400",
         {}},
        {"[resolver]\nkind = alist\n", ResolverKind::kBuiltin, kDefaultNfdUrl, {2}},
        {"[resolver]\nkind = 1\n", ResolverKind::kBuiltin, kDefaultNfdUrl, {2}},
        {"[resolver]\nkind = nfd\nurl = ftp://host\n", ResolverKind::kNfd, kDefaultNfdUrl, {3}},
        {"[resolver]\nkind = nfd\nurl = 127.0.0.1:6400\n", ResolverKind::kNfd, kDefaultNfdUrl, {3}},
        {"[resolver]\nurl = http://\n", ResolverKind::kBuiltin, kDefaultNfdUrl, {2}},
        {"[resolver]\nurl = http://host/a b\n", ResolverKind::kBuiltin, kDefaultNfdUrl, {2}},
        {"[resolver]\nurl = http://host/?x=1\n", ResolverKind::kBuiltin, kDefaultNfdUrl, {2}},
        {"[resolver]\nurl = \"http://host\x7f\"\n", ResolverKind::kBuiltin, kDefaultNfdUrl, {2}},
        {"[resolver]\nkidn = nfd\nkind = nfd\n", ResolverKind::kNfd, kDefaultNfdUrl, {2}},
        // Other sections are for other readers.
        {"[aria2]\nkind = nfd\n[resolver]\n", ResolverKind::kBuiltin, kDefaultNfdUrl, {}},
    };
    for (const auto& c : cases) {
        Settings settings = Settings::Parse(c.file);
        const ResolverSettings resolver = ReadResolverSettings(settings);
        EXPECT_EQ(resolver.kind, c.kind) << c.file;
        EXPECT_EQ(resolver.url, c.url) << c.file;
        std::vector<int> lines;
        // Every ignored line must carry a reason, not just a number.
        for (const IgnoredLine& ignored : settings.Ignored()) {
            lines.push_back(ignored.line);
            EXPECT_FALSE(ignored.reason.empty());
        }
        EXPECT_EQ(lines, c.ignoredLines) << c.file;
    }
}

}  // namespace
}  // namespace torvessa
