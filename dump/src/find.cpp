/*
 * Searches a dump's lines for a query without making the text of lines that cannot match.
 * LineMatcher is built once from the query: either the query is one form's exact numbers, or each
 * line form is classed as never matching, always matching, or depending on its numbers.
 * findInRange and findForward then hand the store's scan a line test, lineMatches, and a
 * SkipUnmatchable built from the same matcher, which names the record kinds to pass over whole.
 * Both searches take half-open line ranges, cut to the store's size.
 */
#include "dump/find.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace dump {

namespace {

// Folds ASCII letters only and leaves other bytes alone, whatever the locale. One character gives
// one character, so a text keeps its length.
char fold(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The decimal text of a number exactly as a line shows it: no sign but a minus, no
// leading zeros, no minus zero.
bool parseCanonical(std::string_view s, std::int64_t& out)
{
    if (s.empty())
        return false;
    char buf[24];
    std::int64_t v = 0;
    bool negative = s[0] == '-';
    const std::string_view digits = negative ? s.substr(1) : s;
    // No 64-bit number has more than 19 digits.
    if (digits.empty() || digits.size() > 19)
        return false;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        const int d = c - '0';
        // Tests that v * 10 plus or minus d fits before computing it. Negative numbers are built
        // downwards because INT64_MIN has no positive counterpart: with v at -922337203685477580 a
        // final 8 is accepted, while the same digits without the minus stop at the limit
        // 922337203685477579.
        if (negative ? v < (INT64_MIN + d) / 10 : v > (INT64_MAX - d) / 10)
            return false;
        v = v * 10 + (negative ? -d : d);
    }
    // Round trip through the lines' own formatting rejects leading zeros and "-0".
    if (std::string_view(buf, static_cast<std::size_t>(facet::formatDecimal(v, buf) - buf)) != s)
        return false;
    // Written only on success.
    out = v;
    return true;
}

}  // namespace

LineMatcher::LineMatcher(const FindQuery& query)
    : query_(query.text), matchCase_(query.matchCase), wholeLine_(query.wholeLine)
{
    // The query is folded once here; textMatches folds the line's side, so both must use fold.
    if (!matchCase_)
        std::transform(query_.begin(), query_.end(), query_.begin(), fold);
    // A value query needs no classes: valueForm_ and the parsed numbers say everything, and kinds_
    // and cache_ are not filled.
    if (parseValueQuery()) {
        byValue_ = true;
        return;
    }
    // formatLine writes nothing for a form outside its table, so such a line is answered as an
    // empty text.
    unknownForm_ = textMatches("", 0);
    for (std::size_t f = 0; f < facet::lineFormCount; ++f) {
        const auto& form = facet::detail::formTexts[f];
        // A form whose lines cannot hold one of the query's characters never matches.
        std::string chars(form.text, form.length);
        if (form.numbers > 0)
            chars += "0123456789-";
        if (form.numbers > 1)
            chars += facet::detail::blockInfix;
        if (!matchCase_)
            std::transform(chars.begin(), chars.end(), chars.begin(), fold);
        // A necessary test, not a sufficient one: "Color" is ruled out for "Z = " since no such
        // line holds a C, while "3 = " passes although no line reads so.
        const bool possible = std::all_of(query_.begin(), query_.end(),
                                          [&](char c) { return chars.find(c) != std::string::npos; });
        if (!possible)
            kinds_[f] = Kind::Never;
        else if (form.numbers == 0)
            kinds_[f] = textMatches({static_cast<facet::LineForm>(f)}) ? Kind::Always : Kind::Never;
        else if (form.numbers == 1) {
            // One slot for each value from cacheLow to cacheHigh, both included, hence the + 1.
            kinds_[f] = Kind::ByValue;
            cache_[f].assign(static_cast<std::size_t>(cacheHigh - cacheLow + 1), -1);
        } else {
            kinds_[f] = Kind::ByText;
        }
    }
}

bool LineMatcher::parseValueQuery()
{
    // `Name = number` (and `Block X = a, Y = b`) as a whole line: the line must be of that
    // form, and its text shows exactly its numbers.
    if (!wholeLine_)
        return false;
    for (std::size_t f = 0; f < facet::lineFormCount; ++f) {
        const auto& form = facet::detail::formTexts[f];
        // Something must be left after the prefix to be the number.
        if (form.numbers == 0 || query_.size() <= form.length)
            continue;
        std::string prefix(form.text, form.length);
        if (!matchCase_)
            std::transform(prefix.begin(), prefix.end(), prefix.begin(), fold);
        if (query_.compare(0, prefix.size(), prefix) != 0)
            continue;
        const std::string_view rest = std::string_view(query_).substr(prefix.size());
        valueForm_ = static_cast<facet::LineForm>(f);
        // The first form whose prefix fits decides, even when the number does not parse. "Z = 07"
        // returns false here, and the constructor goes on to class the forms by text, where a
        // whole-line comparison with "Z = 7" fails as it should.
        if (form.numbers == 1)
            return parseCanonical(rest, valueA_);
        std::string infix = facet::detail::blockInfix;
        if (!matchCase_)
            std::transform(infix.begin(), infix.end(), infix.begin(), fold);
        // For "Block X = 12, Y = -3" rest is "12, Y = -3", the infix is found at 2, and the two
        // parts give 12 and -3.
        const std::size_t at = rest.find(infix);
        return at != std::string_view::npos && parseCanonical(rest.substr(0, at), valueA_) &&
               parseCanonical(rest.substr(at + infix.size()), valueB_);
    }
    return false;
}

bool LineMatcher::textMatches(const char* text, std::size_t length) const
{
    // Folding keeps the length, so unequal lengths settle a whole-line query before any copying.
    if (wholeLine_ && length != query_.size())
        return false;
    char folded[facet::maxLineLength];
    std::string longer;  // a heading's text can be longer than any record's line
    if (!matchCase_) {
        char* to = folded;
        if (length > sizeof folded) {
            longer.resize(length);
            to = longer.data();
        }
        for (std::size_t i = 0; i < length; ++i)
            to[i] = fold(text[i]);
        text = to;
    }
    const std::string_view line(text, length);
    return wholeLine_ ? line == query_ : line.find(query_) != std::string_view::npos;
}

bool LineMatcher::textMatches(const facet::DumpLine& line) const
{
    char buf[facet::maxLineLength];
    const char* end = facet::formatLine(line, buf);
    return textMatches(buf, static_cast<std::size_t>(end - buf));
}

namespace {

// Passes over the records none of whose lines the query can match.
struct SkipUnmatchable {
    bool header, land, statics, delimiters;

    // Each list must name every form its record kind can show: a form left out would make scan
    // pass over matching lines silently. A query for "-----" can match Separator, which is in all
    // four lists, so nothing is skipped.
    explicit SkipUnmatchable(const LineMatcher& m)
    {
        using F = facet::LineForm;
        const auto none = [&](std::initializer_list<F> forms) {
            return std::none_of(forms.begin(), forms.end(), [&](F f) { return m.canMatch(f); });
        };
        header = none({F::Facet, F::FirstType, F::SecondType, F::HeaderBlock, F::Separator});
        land = none({F::BlockPosition, F::LandTile, F::Z, F::KRGraphic, F::UOGraphic, F::Separator});
        statics = none({F::StaticTile, F::Type2, F::Empty, F::Graphics, F::Z, F::Color, F::Separator});
        delimiters = none({F::Delimiter, F::Type1, F::Empty, F::RelativeDirection, F::Z, F::Graphics, F::Separator});
    }
    bool operator()(const facet::HeaderRecord&) const noexcept { return header; }
    bool operator()(const facet::LandTileRecord&) const noexcept { return land; }
    bool operator()(const facet::StaticGroupRecord&) const noexcept { return statics; }
    bool operator()(const facet::DelimiterGroupRecord&) const noexcept { return delimiters; }
};

// A heading's text lies in the store, not in the line's numbers, so it is fetched here. A query by
// value rejects headings without fetching it.
[[gnu::always_inline]] inline bool lineMatches(const FileDump& store, LineMatcher& matcher, const facet::DumpLine& line)
{
    if (line.form == facet::LineForm::Heading) [[unlikely]]
        return !matcher.byValue() && matcher.textMatches(store.text(line));
    return matcher.matches(line);
}

}  // namespace

std::optional<std::uint64_t> findInRange(const FileDump& store, LineMatcher& matcher, std::uint64_t first,
                                         std::uint64_t end, bool backward)
{
    end = std::min(end, store.size());
    // An empty or reversed range ends here, which also keeps the unsigned subtraction below from
    // wrapping.
    if (first >= end)
        return std::nullopt;
    if (!backward) {
        // The scan's result is the matching line, or end when there was none.
        const std::uint64_t at = store.scan(
            first, end, [&](std::uint64_t, const facet::DumpLine& line) { return lineMatches(store, matcher, line); },
            SkipUnmatchable(matcher));
        return at < end ? std::optional<std::uint64_t>(at) : std::nullopt;
    }
    // Backward in steps, each read forward for its last match.
    constexpr std::uint64_t step = std::uint64_t{1} << 20;
    std::uint64_t stepEnd = end;
    while (stepEnd > first) {
        // From 0 to 3,000,000 the steps start at 1,951,424, then 902,848, then 0. Comparing the
        // distance, not stepEnd - step, avoids going below zero near the start of the store.
        const std::uint64_t stepFirst = stepEnd - first > step ? stepEnd - step : first;
        std::optional<std::uint64_t> last;
        store.scan(
            stepFirst, stepEnd,
            [&](std::uint64_t n, const facet::DumpLine& line) {
                if (lineMatches(store, matcher, line))
                    last = n;
                // Never stops the scan, so that last ends as the highest match of the step.
                return false;
            },
            SkipUnmatchable(matcher));
        // Steps run from the end down, so the first one with a match holds the answer.
        if (last)
            return last;
        stepEnd = stepFirst;
    }
    return std::nullopt;
}

// A search that can be taken up again from reached. Without a match, reached below the clipped end
// means that time ran out, otherwise the range is exhausted. At least one piece is read before the
// clock is asked, so repeated calls get on; timeUp must hold a function, as it is called
// unchecked.
FindStep findForward(const FileDump& store, LineMatcher& matcher, std::uint64_t first, std::uint64_t end,
                     const std::function<bool()>& timeUp)
{
    end = std::min(end, store.size());
    // Pieces of a few milliseconds, the clock asked after each.
    constexpr std::uint64_t piece = std::uint64_t{1} << 22;
    FindStep step{std::nullopt, first};
    while (step.reached < end) {
        const std::uint64_t pieceEnd = end - step.reached > piece ? step.reached + piece : end;
        const std::uint64_t at = store.scan(
            step.reached, pieceEnd,
            [&](std::uint64_t, const facet::DumpLine& line) { return lineMatches(store, matcher, line); },
            SkipUnmatchable(matcher));
        if (at < pieceEnd) {
            step.found = at;
            // One past the match, so that searching on from reached finds the next match and not
            // this one again.
            step.reached = at + 1;
            return step;
        }
        step.reached = pieceEnd;
        if (timeUp())
            break;
    }
    return step;
}

}  // namespace dump
