// The process-wide cookie store: what is kept and what a later request sends.
#include "http/cookie_store.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace torvessa
