// Finding lines of the dump by their text as shown: a line contains the query (or, for a
// whole-line query, equals it), with or without regard to case. The text of a line with one
// number depends only on its form and that number, so each (form, number) is matched once
// and remembered; a whole-line query of the form `Name = number` compares the stored values
// and makes no text at all.
#pragma once

#include "dump/file_dump.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dump {

struct FindQuery {
    std::string text;  // Latin-1, as the dump's lines
    bool matchCase = false;
    bool wholeLine = false;
};

class LineMatcher {
public:
    explicit LineMatcher(const FindQuery& query);

    bool matches(const facet::DumpLine& line)
    {
        if (byValue_)
            return line.form == valueForm_ && line.a == valueA_ &&
                   (valueForm_ != facet::LineForm::BlockPosition || line.b == valueB_);
        const auto f = static_cast<std::size_t>(line.form);
        if (f >= facet::lineFormCount)
            return unknownForm_;
        switch (kinds_[f]) {
        case Kind::Never: return false;
        case Kind::Always: return true;
        case Kind::ByValue:
            if (line.a >= cacheLow && line.a <= cacheHigh) {
                std::int8_t& known = cache_[f][static_cast<std::size_t>(line.a - cacheLow)];
                if (known < 0)
                    known = static_cast<std::int8_t>(textMatches(line));
                return known != 0;
            }
            return textMatches(line);
        case Kind::ByText: return textMatches(line);
        }
        return false;
    }

    // True when the query is answered from the stored values, without making text.
    bool byValue() const noexcept { return byValue_; }
    // False when no line of that form can match.
    bool canMatch(facet::LineForm form) const noexcept
    {
        const auto f = static_cast<std::size_t>(form);
        return byValue_ ? form == valueForm_ : f < facet::lineFormCount && kinds_[f] != Kind::Never;
    }

    // The query against one line's text (no shortcuts).
    bool textMatches(const facet::DumpLine& line) const;
    // The query against any text (a member's heading).
    bool textMatches(std::string_view text) const { return textMatches(text.data(), text.size()); }

private:
    enum class Kind : std::uint8_t { Never, Always, ByValue, ByText };
    static constexpr std::int64_t cacheLow = -32768;
    static constexpr std::int64_t cacheHigh = 65535;

    bool textMatches(const char* text, std::size_t length) const;
    bool parseValueQuery();

    std::string query_;  // folded to lower case unless case matters
    bool matchCase_;
    bool wholeLine_;
    bool unknownForm_ = false;
    std::array<Kind, facet::lineFormCount> kinds_{};
    std::array<std::vector<std::int8_t>, facet::lineFormCount> cache_;
    bool byValue_ = false;
    facet::LineForm valueForm_{};
    std::int64_t valueA_ = 0;
    std::int64_t valueB_ = 0;
};

// The first line in [first, end) that matches, or with backward the last one. A heading
// line is matched by its text.
std::optional<std::uint64_t> findInRange(const FileDump& store, LineMatcher& matcher, std::uint64_t first,
                                         std::uint64_t end, bool backward);

// Forward from first through the lines before end, in pieces of a few million lines: stops at the
// first line that matches, at end, or once timeUp() says so (asked every few million lines).
struct FindStep {
    std::optional<std::uint64_t> found;
    std::uint64_t reached = 0;  // the first line not looked at
};
FindStep findForward(const FileDump& store, LineMatcher& matcher, std::uint64_t first, std::uint64_t end,
                     const std::function<bool()>& timeUp);

}  // namespace dump
