#include "idpairs/pair_list.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace idpairs {

std::optional<std::int32_t> captionValue(std::string_view caption) noexcept
{
    // Decimal text with an optional sign, as a signed 32-bit number.
    const char* first = caption.data();
    const char* last = first + caption.size();
    // One sign at most: a '+' is passed over here, so a '-' may not follow it.
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-')
            return std::nullopt;
    }
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc{} || end != last || first == last)
        return std::nullopt;
    return value;
}

namespace {

// The list's order over captions already read as numbers: numbers descending, then the
// captions that are not numbers, in text order.
int compareKeys(const std::optional<std::int32_t>& a, std::string_view textA,
                    const std::optional<std::int32_t>& b, std::string_view textB) noexcept
{
    if (a && b)
        return *a > *b ? -1 : (*a < *b ? 1 : 0);
    if (a)
        return -1;
    if (b)
        return 1;
    const int c = textA.compare(textB);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int compareCaptions(std::string_view caption1, std::string_view caption2) noexcept
{
    return compareKeys(captionValue(caption1), caption1, captionValue(caption2), caption2);
}

std::optional<std::uint16_t> PairList::canonicalId(std::string_view caption) noexcept
{
    if (caption.empty() || caption.size() > 5 || (caption.size() > 1 && caption[0] == '0'))
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : caption) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > std::numeric_limits<std::uint16_t>::max())
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

std::size_t PairList::find(std::string_view caption) const
{
    if (const auto id = canonicalId(caption)) {
        const std::uint32_t row = byNumber_[*id];
        return row == noRow ? npos : row;
    }
    const auto it = byText_.find(std::string(caption));
    return it == byText_.end() ? npos : it->second;
}

void PairList::indexRow(std::size_t index)
{
    const std::string& caption = rows_[index].twoDId;
    if (const auto id = canonicalId(caption)) {
        if (byNumber_[*id] == noRow)
            byNumber_[*id] = static_cast<std::uint32_t>(index);
    } else {
        byText_.try_emplace(caption, index);
    }
}

void PairList::rebuildIndex()
{
    std::fill(byNumber_.begin(), byNumber_.end(), noRow);
    byText_.clear();
    for (std::size_t i = 0; i < rows_.size(); ++i)
        indexRow(i);
}

bool PairList::add(std::string_view twoDId, std::string_view uokrId)
{
    if (find(twoDId) != npos)
        return false;
    rows_.push_back({std::string(twoDId), std::string(uokrId)});
    indexRow(rows_.size() - 1);
    return true;
}

bool PairList::addNew(std::uint16_t twoDId, std::uint16_t uokrId)
{
    byNumber_[twoDId] = static_cast<std::uint32_t>(rows_.size());
    rows_.push_back({std::to_string(twoDId), std::to_string(uokrId)});
    return true;
}

void PairList::setCaption(std::size_t index, std::string caption)
{
    rows_.at(index).twoDId = std::move(caption);
    // Edits are rare and may make or remove duplicates: index anew, first row wins.
    rebuildIndex();
}

void PairList::clear()
{
    rows_.clear();
    rebuildIndex();
}

void PairList::sort()
{
    // compareCaptions' order, with each caption read as a number once, not at every comparison.
    struct Key {
        std::optional<std::int32_t> value;
        std::size_t row;
    };
    std::vector<Key> keys(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i)
        keys[i] = {captionValue(rows_[i].twoDId), i};
    std::stable_sort(keys.begin(), keys.end(), [this](const Key& x, const Key& y) {
        return compareKeys(x.value, rows_[x.row].twoDId, y.value, rows_[y.row].twoDId) < 0;
    });
    std::vector<IdPair> sorted;
    sorted.reserve(rows_.size());
    for (const Key& k : keys)
        sorted.push_back(std::move(rows_[k.row]));
    rows_ = std::move(sorted);
    rebuildIndex();
}

}  // namespace idpairs
