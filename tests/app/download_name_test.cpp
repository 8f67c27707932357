// Names of downloads: from Content-Disposition, from the address, and made harmless.
#include "app/download_name.h"

#include <gtest/gtest.h>

#include "text/gbk_literal.h"

namespace torvessa {
namespace {

// The expected UTF-8 name in most cases below. The filename* form, percent-encoded UTF-8, raw
// UTF-8 and raw GBK (code page 936) bytes all have to come out as these same bytes.
constexpr const char* kChinese = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文 in UTF-8

// Each case pairs a header value with the name expected, or nullopt when no filename parameter has
// a value. The cases cover quoted values with backslash escapes and a semicolon inside the quotes,
// unquoted values with spaces, parameter names in any case, and filename* with a charset and an
// optional language part. When filename* names a charset that is not read or holds bytes that are
// not valid in its charset, filename is used instead. A quote that is never closed runs to the end
// of the value.
TEST(ContentDispositionFileName, ReadsTheFormsServersSend) {
    const struct {
        std::string value;
        std::optional<std::string> name;
    } cases[] = {
        {"attachment; filename=report.zip", "report.zip"},
        {"attachment; filename=\"my report.zip\"", "my report.zip"},
        {"attachment; filename=\"a \\\"quoted\\\" name;.zip\"", "a \"quoted\" name;.zip"},
        {"attachment;filename=my file.zip", "my file.zip"},
        {"inline; FILENAME=\"x.pdf\"; size=3", "x.pdf"},
        // filename* wins wherever it stands.
        {"attachment; filename*=UTF-8''%E4%B8%AD%E6%96%87.zip; filename=\"fallback.zip\"",
         std::string(kChinese) + ".zip"},
        {"attachment; filename=\"fallback.zip\"; filename*=utf-8'zh-CN'%E4%B8%AD%E6%96%87.zip",
         std::string(kChinese) + ".zip"},
        {"attachment; filename*=\"UTF-8''quoted%20star.zip\"", "quoted star.zip"},
        {"attachment; filename*=ISO-8859-1''caf%E9.txt", "caf\xC3\xA9.txt"},
        {"attachment; filename*=GBK''%D6%D0%CE%C4.zip", std::string(kChinese) + ".zip"},
        // A filename* that cannot be read gives way to filename.
        {"attachment; filename*=UTF-8''%D6%D0.zip; filename=plain.zip", "plain.zip"},
        {"attachment; filename*=KOI8-R''%C1.txt; filename=plain.txt", "plain.txt"},
        {"attachment; filename*=no-quotes.zip; filename=plain.zip", "plain.zip"},
        // filename as servers really send it: raw UTF-8, %XX-encoded UTF-8, raw GBK.
        {std::string("attachment; filename=\"") + kChinese + ".zip\"",
         std::string(kChinese) + ".zip"},
        {"attachment; filename=\"%E4%B8%AD%E6%96%87.zip\"", std::string(kChinese) + ".zip"},
        {"attachment; filename=\"\xD6\xD0\xCE\xC4.zip\"", std::string(kChinese) + ".zip"},
        {"attachment", std::nullopt},
        {"attachment; size=12", std::nullopt},
        {"attachment; filename", std::nullopt},
        {"", std::nullopt},
        {"attachment; filename=\"unterminated", "unterminated"},
    };
    // The header value is streamed after a failure so the failing case can be told apart.
    for (const auto& c : cases) {
        EXPECT_EQ(ContentDispositionFileName(c.value), c.name) << c.value;
    }
}

// Two lines match here. The first one, written in lower case, is the one returned, without the
// blanks around its value and without its line ending.
TEST(HeaderValue, FindsTheFirstLineOfTheNameInAnyCase) {
    const std::string headers =
        "HTTP/1.1 200 OK\r\nServer: x\r\ncontent-disposition:  attachment; filename=a  \r\n"
        "Content-Disposition: attachment; filename=b\r\n\r\n";
    EXPECT_EQ(HeaderValue(headers, "Content-Disposition"), "attachment; filename=a");
    EXPECT_EQ(HeaderValue(headers, "Content-Length"), std::nullopt);
}

// Only the path is looked at, so the slashes in "?sign=1/2#frag/x" do not change the segment. A
// path ending in a slash, no path at all, or only a query gives "". Percent-encoded GBK decodes to
// the same UTF-8 as percent-encoded UTF-8.
TEST(NameFromAddress, TakesTheLastPathSegmentDecoded) {
    const struct {
        std::string address, name;
    } cases[] = {
        {"http://files.example/a/b/report.zip", "report.zip"},
        {"http://files.example/a/%E4%B8%AD%E6%96%87.zip?sign=1/2#frag/x",
         std::string(kChinese) + ".zip"},
        {"https://files.example/dl/%D6%D0%CE%C4.zip", std::string(kChinese) + ".zip"},
        {"ftp://files.example/dir/", ""},
        {"http://files.example", ""},
        {"http://files.example?name=x.zip", ""},
        {"http://files.example/a%2Fb.zip", "a/b.zip"},  // made harmless by the caller
    };
    for (const auto& c : cases) EXPECT_EQ(NameFromAddress(c.address), c.name) << c.address;
}

// Slashes and backslashes become underscores. A name that is only one or two dots, even with
// blanks around it, becomes "", while "..." and a leading dot are kept. The string with a zero
// byte is built with its length of 16, so the zero byte and what follows it reach HarmlessName.
// Control bytes, DEL, NEL, the right-to-left override and bytes that are not valid UTF-8 are
// dropped, while the printable "[31m" after the escape byte stays. Blanks at the ends are trimmed,
// and a four-byte emoji is kept.
TEST(HarmlessName, KeepsTheNameInsideItsFolder) {
    const struct {
        std::string name, harmless;
    } cases[] = {
        {"report.zip", "report.zip"},
        {std::string(kChinese) + " \xF0\x9F\x98\x80.zip",
         std::string(kChinese) + " \xF0\x9F\x98\x80.zip"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"..\\..\\boot.ini", ".._.._boot.ini"},
        {"/absolute", "_absolute"},
        {".", ""},
        {"..", ""},
        {" .. ", ""},
        {"...", "..."},
        {".hidden", ".hidden"},
        {std::string("a\0b\r\n\x1b[31mc\x7f.zip", 16), "ab[31mc.zip"},
        {"evil\xE2\x80\xAEgpj.exe", "evilgpj.exe"},  // a right-to-left override
        {"c1\xC2\x85"
         "control",
         "c1control"},  // NEL, a C1 control
        {"bad\xFF\xFEutf8", "badutf8"},
        {"  padded name.zip\t", "padded name.zip"},
    };
    for (const auto& c : cases) EXPECT_EQ(HarmlessName(c.name), c.harmless) << c.name;
}

// The header's name is used when HarmlessName leaves something of it. With no header, no filename,
// or a name of only dots, the last path segment of the address is used instead: %20 becomes a
// space and the query is dropped. "../x/.." is not all dots, so its harmless form wins over the
// address.
TEST(DownloadNameFor, PrefersTheHeaderAndFallsBackToTheAddress) {
    const std::string address = "http://files.example/dl/from%20path.zip?x=1";
    const struct {
        std::string headers;
        std::string utf8;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename*=UTF-8''"
         "%E4%B8%AD%E6%96%87.zip\r\n",
         std::string(kChinese) + ".zip"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n", "from path.zip"},
        {"", "from path.zip"},
        {"HTTP/1.1 200 OK\r\nContent-Disposition: attachment\r\n", "from path.zip"},
        // A header name that makes nothing harmless falls back too.
        {"HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"..\"\r\n",
         "from path.zip"},
        {"HTTP/1.1 200 OK\r\nContent-Disposition: attachment; filename=\"../x/..\"\r\n", ".._x_.."},
    };
    for (const auto& c : cases) {
        const DownloadName name = DownloadNameFor(c.headers, address);
        EXPECT_EQ(name.utf8, c.utf8) << c.headers;
        // These names have only characters GBK has, so the gbk form is exactly Gbk of the utf8
        // form.
        EXPECT_EQ(name.gbk, Gbk(c.utf8)) << c.headers;
    }
}

// The Korean letters and the emoji have no GBK form. utf8 keeps them, while gbk still ends in the
// extension and holds at least one '?' where they stood.
TEST(DownloadNameFor, TheCaptionMarksCharactersGbkLacks) {
    const DownloadName name = DownloadNameFor(
        "Content-Disposition: attachment; filename*=UTF-8''%ED%95%9C%EA%B8%80%F0%9F%98%80.txt\r\n",
        "http://files.example/x");
    EXPECT_EQ(name.utf8, "\xED\x95\x9C\xEA\xB8\x80\xF0\x9F\x98\x80.txt");  // 한글😀 kept
    EXPECT_EQ(name.gbk.substr(name.gbk.size() - 4), ".txt");
    EXPECT_NE(name.gbk.find('?'), std::string::npos);
}

}  // namespace
}  // namespace torvessa
