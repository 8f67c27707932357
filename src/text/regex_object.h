// RegexObject: one compiled pattern with three switches and the matches of its last run; matches
// and groups are numbered from 1. Texts are GBK; matching runs on the decoded characters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "text/text.h"

namespace torvessa {

class RegexObject {
  public:
    RegexObject();
    ~RegexObject();
    // A copy shares the same engine and the same matches.
    RegexObject(const RegexObject& other);
    RegexObject& operator=(const RegexObject& other);

    // Makes a fresh engine; omitted switches are true. False only when no engine could be made.
    bool Create(const Text& pattern, std::optional<bool> ignoreCase = std::nullopt,
                std::optional<bool> multiline = std::nullopt,
                std::optional<bool> global = std::nullopt);
    Text GetPattern() const;
    Text ReplaceMatches(const Text& text, const Text& replacement) const;
    std::int32_t FindMatches(const Text& text);
    std::int32_t MatchCount() const;
    Text MatchText(std::int32_t match) const;
    Text SubMatchText(std::int32_t match, std::int32_t group) const;
    std::int32_t SubMatchCount() const;

    struct Engine;
    struct Matches;

  private:
    std::shared_ptr<const Engine> engine_;
    std::shared_ptr<const Matches> matches_;
    std::int32_t matchCount_ = 0;
};

}  // namespace torvessa
