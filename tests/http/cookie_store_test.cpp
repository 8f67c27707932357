// The process-wide cookie store: what is kept and what a later request sends.
#include "http/cookie_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace torvessa {
namespace {

TEST(CookieStore, KeepsValuesPerHostAndRefusesLineBreaks) {
    CookieStore store;
    store.Set("Host.invalid", "sid", "42; path=/; HttpOnly");
    store.Set("host.invalid", "", "bare");
    store.Set("other.invalid", "x", "1");
    store.Set("host.invalid", "sid", "43");  // replaces
    // A header block with bare line feeds arrives as one "line": nothing of it may reach a
    // later request's Cookie header.
    store.Set("host.invalid", "1.1 200 OK\nSet-Cookie: a", "b\nX-Injected: 1");
    store.Set("host.invalid", "ok", "v\r\nX-Injected: 1");
    EXPECT_EQ(store.HeaderFor("HOST.invalid"), "bare; sid=43");
    EXPECT_EQ(store.HeaderFor("other.invalid"), "x=1");
    EXPECT_EQ(store.HeaderFor("none.invalid"), "");
}

// Max-Age and Expires end a cookie; one that has already passed deletes it. Max-Age wins over
// Expires, and an attribute that cannot be read is ignored.
TEST(CookieStore, ExpiredCookiesAreDeletedAndNoLongerSent) {
    const struct {
        const char* data;
        bool kept;
    } cases[] = {
        {"1; Max-Age=0", false},
        {"1; max-age=-5", false},
        {"1; Max-Age=3600", true},
        {"1; Max-Age=99999999999999999999", true},
        {"1; Max-Age=abc", true},
        {"1; Expires=Thu, 01 Jan 1970 00:00:00 GMT", false},
        {"1; Expires=Fri, 01 Jan 2100 00:00:00 GMT", true},
        {"1; Expires=someday", true},
        {"1; Max-Age=3600; Expires=Thu, 01 Jan 1970 00:00:00 GMT", true},
        {"1; Expires=Fri, 01 Jan 2100 00:00:00 GMT; Max-Age=0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        CookieStore store;
        store.Set("host.invalid", "sid", "old");
        store.Set("host.invalid", "sid", c.data);
        EXPECT_EQ(store.HeaderFor("host.invalid"), c.kept ? "sid=1" : "");
    }

    // A cookie whose time runs out while the process runs stops being sent.
    CookieStore store;
    store.Set("host.invalid", "short", "1; Max-Age=1");
    store.Set("host.invalid", "long", "2; Max-Age=3600");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(store.HeaderFor("host.invalid"), "long=2");
}

}  // namespace
}  // namespace torvessa
