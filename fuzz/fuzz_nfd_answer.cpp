// Fuzzes what comes from a self-hosted resolver, its file server and the settings file: the JSON
// answer, the name from headers or address, and the settings read, changed and read again.
#include <string>

#include "app/download_name.h"
#include "app/nfd_resolver.h"
#include "app/settings.h"
#include "fuzz_support.h"
#include "host/address_policy.h"
#include "text/utf8.h"

namespace {

using std::string;

bool HasControlByte(const string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

// An address is given only as one the program may fetch, and a message never carries a byte
// that would move a terminal's cursor.
void CheckAnswer(const string& body, long status) {
    const torvessa::NfdAnswer answer = torvessa::ParseNfdAnswer(body, status);
    FUZZ_CHECK(answer.ok() == !answer.address.empty());
    FUZZ_CHECK(answer.ok() == answer.problem.empty());
    if (answer.ok()) {
        FUZZ_CHECK(torvessa::HasOpenableScheme(answer.address));
        FUZZ_CHECK(!HasControlByte(answer.address));
        FUZZ_CHECK(status == 0 || status == 200);
    }
    FUZZ_CHECK(!HasControlByte(answer.message));
    FUZZ_CHECK(!HasControlByte(answer.expires));
}

// Whatever the server sends, the name stays inside its folder and is UTF-8.
void CheckName(const string& headers, const string& address) {
    const torvessa::DownloadName name = torvessa::DownloadNameFor(headers, address);
    FUZZ_CHECK(torvessa::IsValidUtf8(name.utf8));
    FUZZ_CHECK(name.utf8.find_first_of("/\\") == string::npos);
    FUZZ_CHECK(!HasControlByte(name.utf8));
    FUZZ_CHECK(name.utf8 != "." && name.utf8 != "..");
    FUZZ_CHECK(name.utf8.empty() == name.gbk.empty());
}

// A value set reads back as it was, but for control bytes that have no escape.
void CheckSettings(const string& file, const string& key, const string& value) {
    torvessa::Settings settings = torvessa::Settings::Parse(file);
    for (const torvessa::IgnoredLine& line : settings.Ignored()) FUZZ_CHECK(!line.reason.empty());
    if (key.empty() || key.find_first_of("=[]#;\r\n\"") != string::npos || HasControlByte(key) ||
        key.front() == ' ' || key.back() == ' ' || !torvessa::IsValidUtf8(key) ||
        !torvessa::IsValidUtf8(value)) {
        return;
    }
    settings.Set("fuzz", key, value);
    const torvessa::Settings again = torvessa::Settings::Parse(settings.Content());
    if (settings.Content().size() > torvessa::Settings::kMaxBytes) return;
    string expected;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 0x20 && byte != 0x7F) || c == '\n' || c == '\r' || c == '\t') expected += c;
    }
    const auto found = again.Find("fuzz", key);
    FUZZ_CHECK(found.has_value());
    FUZZ_CHECK(found->value == expected);
}

}  // namespace

void fuzz::TestOneInput(Input& in) {
    const long status = in.Flag() ? 0 : static_cast<long>(in.Byte()) + 100;
    const string body = in.Text();
    CheckAnswer(body, status);
    const string headers = in.Text();
    const string address = in.Text();
    CheckName(headers, address);
    const string file = in.Text();
    const string key = in.Text();
    CheckSettings(file, key, in.Text());
}
