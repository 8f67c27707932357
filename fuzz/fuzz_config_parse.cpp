// Fuzzes the update check's reading of the three pages it fetches, as its steps read them: the
// configuration line, its fields, the folder-list address, the folder pattern and the file links.
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "text/gbk_literal.h"
#include "text/regex_object.h"
#include "text/text_ops.h"

namespace {

using std::string;
using torvessa::FindText;
using torvessa::RegexObject;

// The patterns ignore case, so where a piece came from is looked for with ASCII folded.
bool ContainsFolded(const string& text, const string& piece) {
    string a = text, b = piece;
    for (char& c : a) c = fuzz::FoldAscii(c);
    for (char& c : b) c = fuzz::FoldAscii(c);
    return a.find(b) != string::npos;
}

}  // namespace

void fuzz::TestOneInput(Input& in) {
    const string configPage = in.Text();
    const string folderPage = in.Text();
    const string filePage = in.Text();

    static const string open = torvessa::Gbk("配3【");
    static const string close = torvessa::Gbk("】");
    RegexObject re;
    re.Create(open + "(.*?)" + close);
    const std::int32_t lines = re.FindMatches(configPage);
    const string line = re.SubMatchText(1, 1);
    if (lines > 0) {
        FUZZ_CHECK(configPage.find(open + line + close) != string::npos);
        // The shortest line: alone between its markers it is cut out the same again.
        RegexObject again;
        again.Create(open + "(.*?)" + close);
        FUZZ_CHECK(again.FindMatches(open + line + close) == 1);
        FUZZ_CHECK(again.SubMatchText(1, 1) == line);
    } else {
        FUZZ_CHECK(line.empty());
    }

    const torvessa::TextList fields = torvessa::SplitText(line, string("|"));
    if (fields.size() < 4) return;
    const string& folderName = fields[1];
    const string& fileName = fields[2];
    // The note words have no property of their own, but they are cut under the sanitizers.
    static_cast<void>(torvessa::SplitText(fields[3], string(" ")));

    re.Create("src=\"(.*?)\" style=\"display:none;\"");
    re.FindMatches(configPage);
    const string folderListUrl = re.SubMatchText(1, 1);
    if (re.MatchCount() > 0) {
        FUZZ_CHECK(
            ContainsFolded(configPage, "src=\"" + folderListUrl + "\" style=\"display:none;\""));
    }

    // The folder name is a fragment of the pattern, whatever it holds.
    const string folderPattern =
        "'>" + folderName + "</a><label>(.*?)</label><ul style='display:none;' id='ZMm_(.*?)' ";
    re.Create(folderPattern);
    FUZZ_CHECK(re.GetPattern() == folderPattern);
    const std::int32_t folders = re.FindMatches(folderPage);
    const string folderId = re.SubMatchText(1, 2);
    if (folders > 0) FUZZ_CHECK(folderPage.find(folderId) != string::npos);

    const string prefix = "http://files";
    re.Create(prefix + "(.*?)' title='");
    const std::int32_t links = re.FindMatches(filePage);
    for (std::int32_t i = 1; i <= links; ++i) {
        const string rest = re.SubMatchText(i, 1);
        if (FindText(rest, fileName, 1, false) == -1) continue;
        FUZZ_CHECK(ContainsFolded(filePage, prefix + rest + "' title='"));
        break;  // only the first link that holds the file name counts
    }
}
