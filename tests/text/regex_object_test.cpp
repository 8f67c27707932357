// RegexObject: matching on decoded GBK characters, the numbering of matches and groups, the life
// of engine and matches across Create, FindMatches and copies, and the guards on bad input.
#include "text/regex_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unicode/ucnv.h>

#include "text/gbk_literal.h"
#include "text/icu_converter.h"

namespace torvessa {
namespace {

// The extreme 32-bit values, used below as match and group numbers that are out of range.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// A switch left unset lets Create choose; the tests below show that ignore case, multiline and
// global are then all on.
struct Switches {
    std::optional<bool> ignoreCase = std::nullopt;
    std::optional<bool> multiline = std::nullopt;
    std::optional<bool> global = std::nullopt;
};

// Builds a RegexObject and fails the test, without stopping it, when Create refuses the pattern.
RegexObject Made(const Text& pattern, Switches s = {}) {
    RegexObject regex;
    EXPECT_TRUE(regex.Create(pattern, s.ignoreCase, s.multiline, s.global));
    return regex;
}

// Each row runs FindMatches once, then checks the count, the group count and the text of every
// match and group. For x* on "axxb" the matches are empty at 0, "xx" from 1, empty before b and
// empty at the end, four in all. On "中文" empty matches fall before, between and after the two
// characters.
TEST(RegexObjectFind, MatchesAndGroupsTable) {
    // Each expected match lists its text, then the text of each group.
    using Found = std::vector<std::vector<Text>>;
    const struct {
        const char* what;
        Text pattern;
        Switches switches;
        Text subject;
        Found expected;
    } cases[] = {
        {"lazy groups, global by default", "<(.*?)>", {}, "<a><B>", {{"<a>", "a"}, {"<B>", "B"}}},
        {"global off finds the first only", "<(.*?)>", {.global = false}, "<a><B>", {{"<a>", "a"}}},
        {"case ignored by default", "x(a)", {}, "XA", {{"XA", "A"}}},
        {"case kept on request", "x(a)", {.ignoreCase = false}, "XA", {}},
        {"dot stops at a line feed", Gbk("【(.*?)】"), {}, Gbk("【值\n】"), {}},
        {"one match per line",
         Gbk("【(.*?)】"),
         {},
         Gbk("【甲】\n【乙】"),
         {{Gbk("【甲】"), Gbk("甲")}, {Gbk("【乙】"), Gbk("乙")}}},
        {"dot takes a carriage return", "a.b", {}, "a\rb", {{"a\rb"}}},
        {"a group that took no part is empty", "(a)(b)?", {}, "ac", {{"a", "a", ""}}},
        {"a two-byte character is one dot",
         Gbk("配3【(.)】"),
         {},
         Gbk("配3【中】"),
         {{Gbk("配3【中】"), Gbk("中")}}},
        {"case folding leaves GBK alone", Gbk("配(A)"), {}, Gbk("配a"), {{Gbk("配a"), "a"}}},
        {"groups numbered by opening parenthesis",
         "((a)(b(c)))",
         {},
         "abc",
         {{"abc", "abc", "a", "bc", "c"}}},
        {"empty matches step one character", "x*", {}, "axxb", {{""}, {"xx"}, {""}, {""}}},
        {"empty matches step whole GBK characters", "a*", {}, Gbk("中文"), {{""}, {""}, {""}}},
        {"^ at line starts with multiline", "^b", {}, "a\nb", {{"b"}}},
        {"^ at the start only without it", "^b", {.multiline = false}, "a\nb", {}},
        {"$ before a final line feed with multiline", "a$", {}, "a\n", {{"a"}}},
        {"$ at the very end only without it", "a$", {.multiline = false}, "a\n", {}},
        {"\\x and \\u escapes", "\\x41\\u4E2D", {}, Gbk("A中"), {{Gbk("A中")}}},
        {"\\d is ASCII", "\\d+", {}, Gbk("１２34"), {{"34"}}},
        {"a reference to an unset group is empty", "(x)?\\1y", {}, "y", {{"y", ""}}},
        {"no match", "z", {}, "abc", {}},
        {"empty subject", "a*", {}, "", {{""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegexObject regex = Made(c.pattern, c.switches);
        // Every match has the same number of groups, so the first expected row gives the group
        // count, less one for the whole match; with no match the count is zero.
        const auto count = static_cast<std::int32_t>(c.expected.size());
        ASSERT_EQ(regex.FindMatches(c.subject), count);
        EXPECT_EQ(regex.MatchCount(), count);
        EXPECT_EQ(regex.SubMatchCount(),
                  count == 0 ? 0 : static_cast<std::int32_t>(c.expected[0].size()) - 1);
        // Matches and groups are numbered from 1, and number 0 answers empty, as the next test
        // shows.
        for (std::int32_t i = 1; i <= count; ++i) {
            const auto& match = c.expected[static_cast<std::size_t>(i - 1)];
            EXPECT_EQ(regex.MatchText(i), match[0]) << "match " << i;
            for (std::size_t j = 1; j < match.size(); ++j) {
                EXPECT_EQ(regex.SubMatchText(i, static_cast<std::int32_t>(j)), match[j])
                    << "match " << i << " group " << j;
            }
        }
    }
}

// After two matches of one group, match 3 and group 2 are out of range. Like 0, negatives and the
// 32-bit limits, they return an empty text.
TEST(RegexObjectFind, BadNumbersAnswerEmpty) {
    RegexObject regex = Made("<(.*?)>");
    ASSERT_EQ(regex.FindMatches("<a><B>"), 2);
    for (const std::int32_t i : {0, -1, 3, kMin, kMax}) {
        EXPECT_EQ(regex.MatchText(i), "") << i;
        EXPECT_EQ(regex.SubMatchText(i, 1), "") << i;
    }
    for (const std::int32_t j : {0, -1, 2, kMin, kMax}) {
        EXPECT_EQ(regex.SubMatchText(1, j), "") << j;
    }
}

// Without a Create every query answers zero or empty, and ReplaceMatches gives an empty text
// rather than the input.
TEST(RegexObjectLifecycle, BeforeAnyCreate) {
    RegexObject regex;
    EXPECT_EQ(regex.FindMatches("abc"), 0);
    EXPECT_EQ(regex.GetPattern(), "");
    EXPECT_EQ(regex.MatchCount(), 0);
    EXPECT_EQ(regex.MatchText(1), "");
    EXPECT_EQ(regex.SubMatchText(1, 1), "");
    EXPECT_EQ(regex.SubMatchCount(), 0);
    EXPECT_EQ(regex.ReplaceMatches("abc", "x"), "");
}

// Create compiles a new engine and discards the previous matches, so old numbers answer empty
// until FindMatches runs again.
TEST(RegexObjectLifecycle, SecondCreateDropsMatches) {
    RegexObject regex = Made("<(.*?)>");
    ASSERT_EQ(regex.FindMatches("<a><B>"), 2);
    ASSERT_TRUE(regex.Create(Gbk("配3【(.*?)】")));
    EXPECT_EQ(regex.GetPattern(), Gbk("配3【(.*?)】"));
    EXPECT_EQ(regex.MatchCount(), 0);
    EXPECT_EQ(regex.SubMatchCount(), 0);
    EXPECT_EQ(regex.MatchText(1), "");
    EXPECT_EQ(regex.SubMatchText(1, 1), "");
    EXPECT_EQ(regex.FindMatches(Gbk("x配3【v】")), 1);
    EXPECT_EQ(regex.SubMatchText(1, 1), "v");
}

// Each FindMatches discards the previous run's matches, even when it finds none.
TEST(RegexObjectLifecycle, FindMatchesReplacesTheLastRun) {
    RegexObject regex = Made("<(.*?)>");
    ASSERT_EQ(regex.FindMatches("<a><B>"), 2);
    EXPECT_EQ(regex.FindMatches("none here"), 0);
    EXPECT_EQ(regex.MatchCount(), 0);
    EXPECT_EQ(regex.MatchText(1), "");
    EXPECT_EQ(regex.SubMatchCount(), 0);
}

// Copies and assignments carry the engine, the switches and the matches; global off still holds
// when the copy matches "<c><d>" and finds only one.
TEST(RegexObjectLifecycle, CopiesShareEngineAndMatches) {
    RegexObject original = Made("<(.*?)>", {.global = false});
    ASSERT_EQ(original.FindMatches("<a><B>"), 1);
    RegexObject copy(original);
    RegexObject assigned;
    assigned = original;
    for (const RegexObject* r : {&copy, &assigned}) {
        EXPECT_EQ(r->MatchCount(), 1);
        EXPECT_EQ(r->SubMatchText(1, 1), "a");
        EXPECT_EQ(r->GetPattern(), "<(.*?)>");
    }
    // A new engine or run on one side leaves what the other holds alone.
    ASSERT_TRUE(original.Create("z"));
    EXPECT_EQ(original.MatchCount(), 0);
    EXPECT_EQ(copy.SubMatchText(1, 1), "a");
    EXPECT_EQ(copy.FindMatches("<c><d>"), 1);
    EXPECT_EQ(copy.SubMatchText(1, 1), "c");
    EXPECT_EQ(assigned.SubMatchText(1, 1), "a");
}

// With all three switches false, case matters and ^ and $ match only at the ends of the whole
// text, which "x\nX\nX" is not. The second Create gives no switches and so brings back the
// defaults, under which each of the three lines matches regardless of case.
TEST(RegexObjectLifecycle, SwitchesGivenAsFalseStayFalse) {
    RegexObject regex = Made("^X$", {false, false, false});
    EXPECT_EQ(regex.FindMatches("x\nX\nX"), 0);
    ASSERT_TRUE(regex.Create("^X$"));
    EXPECT_EQ(regex.FindMatches("x\nX\nX"), 3);
}

TEST(RegexObjectBadPattern, CreatesButNeverMatches) {
    // A folder name is spliced into a pattern unescaped, so any of these can arrive.
    for (const Text& pattern :
         {Text("("), Text("a)"), Text("["), Text("*a"), Text("a{2,1}"), Text("\\"), Text("(?<"),
          Text("'>soft(</a><label>(.*?)"), Gbk("配3【(.*?】")}) {
        SCOPED_TRACE(pattern);
        RegexObject regex;
        // Create still answers true and keeps the pattern text, but the object then acts as if it
        // had no engine: no matches and an empty replacement.
        ASSERT_TRUE(regex.Create(pattern));
        EXPECT_EQ(regex.GetPattern(), pattern);
        EXPECT_EQ(regex.FindMatches("'>soft(</a><label>x</label>(a)["), 0);
        EXPECT_EQ(regex.MatchCount(), 0);
        EXPECT_EQ(regex.SubMatchCount(), 0);
        EXPECT_EQ(regex.SubMatchText(1, 1), "");
        EXPECT_EQ(regex.ReplaceMatches("abc", "x"), "");
    }
}

TEST(RegexObjectBadPattern, GbkTrailByteIsNotABackslash) {
    // 0x5C is the second byte of this character; read as bytes it would escape the "(" after it.
    const Text slashTrail = "\x95\x5C";
    // The pattern is read as GBK characters, so the parenthesis after the two-byte character still
    // opens group 1.
    RegexObject regex = Made(slashTrail + "(a)");
    ASSERT_EQ(regex.FindMatches("x" + slashTrail + "a"), 1);
    EXPECT_EQ(regex.SubMatchText(1, 1), "a");
}

// Thirty a's followed by a b make (a+)+$ backtrack exponentially; the run is cut off and answers
// as if nothing matched, with an empty replacement.
TEST(RegexObjectLimits, RunawayBacktrackingEnds) {
    const Text subject = std::string(30, 'a') + "b";
    RegexObject regex = Made("(a+)+$");
    EXPECT_EQ(regex.FindMatches(subject), 0);
    EXPECT_EQ(regex.ReplaceMatches(subject, "x"), "");
    // A run broken off after earlier matches answers none rather than a shortened list.
    ASSERT_TRUE(regex.Create("x|(a+)+$"));
    // x matches at position 0 before the cut-off, yet the count is 0 and match 1 is empty.
    EXPECT_EQ(regex.FindMatches("x" + subject), 0);
    EXPECT_EQ(regex.MatchText(1), "");
    // The object goes on working.
    ASSERT_TRUE(regex.Create("(a+)b"));
    EXPECT_EQ(regex.FindMatches(subject), 1);
    EXPECT_EQ(regex.SubMatchText(1, 1), std::string(30, 'a'));
}

TEST(RegexObjectLimits, DeepButHonestMatchFinishes) {
    // Every repetition of the group leaves a backtracking point; far more than JIT's stack holds.
    const Text subject = std::string(200000, 'a');
    // With global off only one match is sought, and it must cover all 200000 bytes.
    RegexObject regex = Made("(?:a|b)*", {.global = false});
    ASSERT_EQ(regex.FindMatches(subject), 1);
    EXPECT_EQ(regex.MatchText(1), subject);
}

// Bytes that form no GBK character still count as characters of their own, and each group gives
// back exactly the original bytes, with no replacement character. The pair \xA1\xA1 is the
// full-width blank, which one dot takes whole.
TEST(RegexObjectBytes, MalformedGbkIsCutExactly) {
    const struct {
        const char* what;
        Text pattern, subject;
        std::vector<Text> groups;
    } cases[] = {
        {"a byte that is no character", "<(.)>", "<\xFF>", {"\xFF"}},
        {"lead bytes without a partner", "<(.*?)>", "<\x81><\xFE", {"\x81"}},
        {"lead byte before an ASCII byte", "<(.*?)>", "<\x81\x30\xFF\x80>", {"\x81\x30\xFF\x80"}},
        {"a lone lead byte at the end", "b(.*)", "ab\x81", {"\x81"}},
        {"text around malformed bytes",
         "\\d(.)(\\d)",
         "\xFF"
         "1\xA1\xA1"
         "2\xFF",
         {Gbk("　"), "2"}},
        {"a zero byte", "a(.)b", std::string("a\0b", 3), {std::string(1, '\0')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RegexObject regex = Made(c.pattern);
        ASSERT_GE(regex.FindMatches(c.subject), 1);
        for (std::size_t j = 0; j < c.groups.size(); ++j) {
            EXPECT_EQ(regex.SubMatchText(1, static_cast<std::int32_t>(j + 1)), c.groups[j]);
        }
    }
}

// The characters of a text as the GBK converter reads the whole of it in one call.
std::vector<Text> ConverterCharacters(const Text& text) {
    UConverter* converter = ThreadConverter(Charset::Gbk);
    std::vector<UChar> units(text.size() + 1);
    std::vector<std::int32_t> offsets(text.size() + 1);
    UChar* target = units.data();
    const char* source = text.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, units.data() + units.size(), &source,
                   text.data() + text.size(), offsets.data(), true, &status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::vector<Text> characters;
    const auto count = static_cast<std::size_t>(target - units.data());
    for (std::size_t i = 0; i < count; ++i) {
        const auto end = i + 1 < count ? static_cast<std::size_t>(offsets[i + 1]) : text.size();
        characters.push_back(text.substr(static_cast<std::size_t>(offsets[i]),
                                         end - static_cast<std::size_t>(offsets[i])));
    }
    return characters;
}

// Splits random bytes both with the converter and with a pattern that matches any single
// character, and requires the two splits to agree piece by piece.
TEST(RegexObjectBytes, RandomBytesSplitIntoTheConvertersCharacters) {
    std::mt19937 random(20240611);
    const auto below = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    Text binary(1 << 16, '\0');
    for (char& c : binary) c = static_cast<char>(below(256));
    // Runs of ASCII of every length between runs of high bytes: the mix of a real page, with
    // malformed sequences at every kind of seam.
    Text mixed;
    while (mixed.size() < (1 << 16)) {
        // 'a' and '@' both lie in GBK's trail-byte range, so a high byte placed before a run of
        // them may pair with its first byte.
        for (int n = below(40); n > 0; --n) mixed += static_cast<char>(below(2) ? 'a' : 0x40);
        for (int n = 1 + below(5); n > 0; --n) mixed += static_cast<char>(0x80 + below(128));
    }
    for (const Text& subject : {binary, mixed}) {
        const std::vector<Text> expected = ConverterCharacters(subject);
        // Two-byte characters are taken whole, so there are fewer characters than bytes.
        ASSERT_LT(expected.size(), subject.size());
        RegexObject regex = Made("[\\s\\S]");
        ASSERT_EQ(regex.FindMatches(subject), static_cast<std::int32_t>(expected.size()));
        std::int32_t differ = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (regex.MatchText(static_cast<std::int32_t>(i + 1)) != expected[i]) ++differ;
        }
        EXPECT_EQ(differ, 0);
        // Replacing every character by itself gives the same bytes back.
        EXPECT_EQ(regex.ReplaceMatches(subject, "$&"), subject);
    }
}

// $n and $& insert a group or the whole match, $$ inserts a dollar, and $` and $' insert the text
// before and after the match. $0, a lone $, $x and numbers above the group count stay literal. Two
// digits are read only when they name a group: with one group "$10" is group 1 then "0", and with
// eleven groups "$11" is group 11. Empty matches put the replacement between whole characters, and
// malformed bytes outside matches are copied unchanged.
TEST(RegexObjectReplace, Table) {
    const struct {
        Text pattern;
        Switches switches;
        Text text, replacement, expected;
    } cases[] = {
        {"<(.*?)>", {}, "<a><B>", "[$1]", "[a][B]"},
        {"<(.*?)>", {.global = false}, "<a><B>", "[$1]", "[a]<B>"},
        {"<(.*?)>", {}, "<a><B>", "$&$&", "<a><a><B><B>"},
        {"<(.*?)>", {}, "<a>", "$$1", "$1"},
        {"<(.*?)>", {}, "<a>", "$2|$0|$|$x", "$2|$0|$|$x"},
        {"<(.*?)>", {}, "<a>", "$01|$10", "a|a0"},
        {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", {}, "abcdefghijk", "$11$10$1", "kja"},
        {"b", {}, "abc", "[$`|$']", "a[a|c]c"},
        {"(a)(b)?", {}, "ac", "[$2]", "[]c"},
        {"z", {}, "abc", "x", "abc"},
        {"x*", {}, "abc", "-", "-a-b-c-"},
        {"x*", {}, Gbk("中文"), "-", Gbk("-中-文-")},
        {Gbk("【(.*?)】"), {}, Gbk("a【值】b【二】"), Gbk("《$1》"), Gbk("a《值》b《二》")},
        {"b",
         {},
         "\xFF"
         "b\x81\x30",
         "x",
         "\xFF"
         "x\x81\x30"},
        {"B", {.ignoreCase = false}, "abB", "x", "abx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " / " + c.replacement);
        RegexObject regex = Made(c.pattern, c.switches);
        EXPECT_EQ(regex.ReplaceMatches(c.text, c.replacement), c.expected);
    }
}

// ReplaceMatches runs on its own and leaves the stored matches of the last FindMatches as they
// were.
TEST(RegexObjectReplace, LeavesTheMatchesAlone) {
    RegexObject regex = Made("<(.*?)>");
    ASSERT_EQ(regex.FindMatches("<a><B>"), 2);
    EXPECT_EQ(regex.ReplaceMatches("<c>", "$1"), "c");
    EXPECT_EQ(regex.MatchCount(), 2);
    EXPECT_EQ(regex.SubMatchText(2, 1), "B");
}

// The patterns of the update check over pages shaped like the file-hosting service's.
TEST(RegexObjectUpdatePages, ConfigurationLine) {
    // A page laid out like the one the update check reads: the configuration line sits inside a
    // div, and the folder list's address sits in a hidden iframe.
    const Text page =
        Gbk("<html><head><title>我的网盘</title></head><body>\n"
            "<div class=\"note\">配3【2.1|软件|tool.exe|说明 第一行 第二行 第三行】</div>\n"
            "<iframe src=\"http://list.example/folders?u=7\" style=\"display:none;\"></iframe>\n"
            "</body></html>");
    RegexObject regex;
    ASSERT_TRUE(regex.Create(Gbk("配3【(.*?)】")));
    ASSERT_EQ(regex.FindMatches(page), 1);
    // The lazy group stops at the first closing bracket, keeping the |-separated fields and the
    // blanks inside them.
    EXPECT_EQ(regex.SubMatchText(1, 1), Gbk("2.1|软件|tool.exe|说明 第一行 第二行 第三行"));

    ASSERT_TRUE(regex.Create("src=\"(.*?)\" style=\"display:none;\""));
    ASSERT_EQ(regex.FindMatches(page), 1);
    EXPECT_EQ(regex.SubMatchText(1, 1), "http://list.example/folders?u=7");

    // Broken across two lines, the configuration line is not found.
    ASSERT_TRUE(regex.Create(Gbk("配3【(.*?)】")));
    // The dot does not take the line feed, so the lazy group cannot reach the closing bracket, and
    // the failed run leaves no group behind.
    EXPECT_EQ(regex.FindMatches(Gbk("<p>配3【2.1|软件|\ntool.exe|说明 a b c】</p>")), 0);
    EXPECT_EQ(regex.SubMatchText(1, 1), "");
}

TEST(RegexObjectUpdatePages, FolderAndLinks) {
    // Two folder entries, of which only the second has the name the pattern spells out, so there
    // is one match whose second group is the id.
    const Text folders =
        Gbk("<li><a href='#'>旧版</a><label>2</label><ul style='display:none;' id='ZMm_17' >"
            "<li><a href='#'>软件</a><label>5</label><ul style='display:none;' id='ZMm_8812' >");
    RegexObject regex;
    ASSERT_TRUE(
        regex.Create(Gbk("'>软件</a><label>(.*?)</label><ul style='display:none;' "
                         "id='ZMm_(.*?)' ")));
    ASSERT_EQ(regex.FindMatches(folders), 1);
    EXPECT_EQ(regex.SubMatchText(1, 2), "8812");

    // A "." in a folder name matches any character, a two-byte one included.
    ASSERT_TRUE(
        regex.Create(Gbk("'>.件</a><label>(.*?)</label><ul style='display:none;' "
                         "id='ZMm_(.*?)' ")));
    ASSERT_EQ(regex.FindMatches(folders), 1);
    EXPECT_EQ(regex.SubMatchText(1, 2), "8812");

    // Case is ignored by default, so the upper-case HREF link matches too and all three links are
    // found, each group keeping the case of the page.
    const Text links =
        "<a href='http://files.example/d/old.zip' title='old.zip'>"
        "<A HREF='HTTP://FILES.EXAMPLE/d/Tool.exe' title='Tool.exe'>"
        "<a href='http://files.example/d/tool.exe' title='tool.exe'>";
    ASSERT_TRUE(regex.Create("http://files(.*?)' title='"));
    ASSERT_EQ(regex.FindMatches(links), 3);
    EXPECT_EQ(regex.MatchCount(), 3);
    EXPECT_EQ(regex.SubMatchText(1, 1), ".example/d/old.zip");
    EXPECT_EQ(regex.SubMatchText(2, 1), ".EXAMPLE/d/Tool.exe");
    EXPECT_EQ(regex.SubMatchText(3, 1), ".example/d/tool.exe");
}

// Each thread repeatedly builds its own object and also matches with its own copy of the shared
// one, all four threads at once. Any wrong count or group is added to an atomic tally.
TEST(RegexObjectThreads, SeparateInstancesAndCopiesRunTogether) {
    RegexObject shared = Made(Gbk("配3【(.*?)】"));
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The copy is captured by value, one per thread, and mutable lets the thread run
        // FindMatches on it.
        threads.emplace_back([t, copy = shared, &wrong]() mutable {
            const Text value = std::to_string(t);
            RegexObject own;
            for (int round = 0; round < 200; ++round) {
                if (!own.Create("<(" + value + ".*?)>") ||
                    own.FindMatches("<x><" + value + "y><" + value + ">") != 2 ||
                    own.SubMatchText(1, 1) != value + "y" ||
                    copy.FindMatches(Gbk("a配3【") + value + Gbk("】b")) != 1 ||
                    copy.SubMatchText(1, 1) != value) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace torvessa
