// Fuzzes RegexObject with random patterns, subjects and switches, and with literal patterns whose
// matches can be counted by hand.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text/gbk_literal.h"
#include "text/regex_object.h"
#include "text/text_ops.h"

namespace {

using std::string;
using torvessa::RegexObject;

std::optional<bool> Switch(fuzz::Input& in) {
    const std::uint8_t b = in.Byte() % 3;
    if (b == 2) return std::nullopt;
    return b == 1;
}

// Matches are cut from the caller's own bytes through a map from decoded units back to bytes; a
// wrong map shows as pieces that are not in the subject or that do not add up to it.
void CheckMatches(RegexObject& re, const string& pattern, const string& subject) {
    const std::int32_t count = re.FindMatches(subject);
    FUZZ_CHECK(count >= 0);
    FUZZ_CHECK(re.MatchCount() == count);
    FUZZ_CHECK(re.GetPattern() == pattern);
    FUZZ_CHECK(re.MatchText(0).empty() && re.MatchText(count + 1).empty());
    FUZZ_CHECK(re.SubMatchText(count + 1, 1).empty() && re.SubMatchText(1, 0).empty());
    const std::int32_t groups = re.SubMatchCount();
    FUZZ_CHECK(groups >= 0);
    if (count == 0) FUZZ_CHECK(groups == 0);
    FUZZ_CHECK(re.SubMatchText(1, groups + 1).empty());

    std::size_t matched = 0;
    for (std::int32_t i = 1; i <= count; ++i) {
        const string match = re.MatchText(i);
        FUZZ_CHECK(subject.find(match) != string::npos);
        matched += match.size();
        for (std::int32_t j = 1; j <= groups && j <= 8 && i <= 16; ++j) {
            FUZZ_CHECK(subject.find(re.SubMatchText(i, j)) != string::npos);
        }
    }
    // The same search again, cutting and joining the caller's bytes: putting each match back
    // must give the subject, and deleting them must take exactly their bytes away.
    const string same = re.ReplaceMatches(subject, "$&");
    const string deleted = re.ReplaceMatches(subject, "");
    if (count > 0) {
        FUZZ_CHECK(same == subject);
        FUZZ_CHECK(deleted.size() + matched == subject.size());
    } else {
        FUZZ_CHECK(same == subject || same.empty());
    }

    // A copy keeps the matches it was made with when the original moves on.
    const RegexObject copy = re;
    const string first = re.MatchText(1);
    re.Create("x");
    FUZZ_CHECK(copy.MatchCount() == count && copy.MatchText(1) == first);
    FUZZ_CHECK(re.MatchCount() == 0 && re.MatchText(1).empty());
}

// Characters for literal patterns: ASCII letters in both cases, pattern syntax that must be
// escaped, line breaks, and GBK characters (none of which has a case).
const std::vector<string>& Alphabet() {
    static const std::vector<string> alphabet = {"a",
                                                 "b",
                                                 "A",
                                                 "B",
                                                 "0",
                                                 ".",
                                                 "*",
                                                 "(",
                                                 "?",
                                                 "\\",
                                                 "|",
                                                 " ",
                                                 "\n",
                                                 "\r",
                                                 torvessa::Gbk("中"),
                                                 torvessa::Gbk("【"),
                                                 torvessa::Gbk("】"),
                                                 torvessa::Gbk("配")};
    return alphabet;
}

bool SameCharacter(std::size_t a, std::size_t b, bool ignoreCase) {
    if (a == b) return true;
    const string& x = Alphabet()[a];
    const string& y = Alphabet()[b];
    return ignoreCase && x.size() == 1 && y.size() == 1 &&
           fuzz::FoldAscii(x[0]) == fuzz::FoldAscii(y[0]);
}

void CheckLiteral(fuzz::Input& in) {
    const std::size_t n = Alphabet().size();
    std::vector<std::size_t> needle(in.Byte() % 5);
    for (auto& c : needle) c = in.Byte() % n;
    std::vector<std::size_t> subject(in.Byte() % 48);
    for (auto& c : subject) c = in.Byte() % n;
    const bool ignoreCase = in.Flag();
    const bool global = in.Flag();

    string pattern, needleText, subjectText;
    for (const std::size_t c : needle) {
        const string& s = Alphabet()[c];
        const bool syntax = s.size() == 1 && string(".*(?\\|").find(s[0]) != string::npos;
        pattern += (syntax ? "\\" : "") + s;
        needleText += s;
    }
    for (const std::size_t c : subject) subjectText += Alphabet()[c];

    // Left to right without overlap; an empty needle matches before every character and at the end.
    std::int32_t expected = 0;
    for (std::size_t at = 0; at <= subject.size();) {
        bool match = subject.size() - at >= needle.size();
        for (std::size_t k = 0; match && k < needle.size(); ++k) {
            match = SameCharacter(subject[at + k], needle[k], ignoreCase);
        }
        if (!match) {
            ++at;
            continue;
        }
        ++expected;
        at += needle.empty() ? 1 : needle.size();
    }
    if (!global) expected = expected > 0 ? 1 : 0;

    RegexObject re;
    FUZZ_CHECK(re.Create(pattern, ignoreCase, in.Flag(), global));
    FUZZ_CHECK(re.FindMatches(subjectText) == expected);
    for (std::int32_t i = 1; i <= expected; ++i) {
        const string match = re.MatchText(i);
        FUZZ_CHECK(ignoreCase ? torvessa::CompareText(match, needleText, false) == 0
                              : match == needleText);
    }
    CheckMatches(re, pattern, subjectText);
}

}  // namespace

void fuzz::TestOneInput(Input& in) {
    if (in.Flag()) {
        CheckLiteral(in);
        return;
    }
    const string pattern = in.Text();
    const string subject = in.Text();
    RegexObject re;
    FUZZ_CHECK(re.FindMatches(subject) == 0);
    if (in.Flag()) {
        FUZZ_CHECK(re.Create(pattern));
    } else {
        const std::optional<bool> ignoreCase = Switch(in);
        const std::optional<bool> multiline = Switch(in);
        FUZZ_CHECK(re.Create(pattern, ignoreCase, multiline, Switch(in)));
    }
    CheckMatches(re, pattern, subject);
}
