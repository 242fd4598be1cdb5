// The list of unique 2D client / UOKR ID pairs: one row per distinct 2D client ID, the
// first UOKR ID seen for it kept. Rows hold decimal text, exactly as the run made it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace idpairs {

struct IdPair {
    std::string twoDId;  // the row caption, column "2D Client ID"
    std::string uokrId;  // the first sub-item, column "UOKR ID"

    friend bool operator==(const IdPair&, const IdPair&) = default;
};

// The ID list's order of two captions: descending by their numeric value (100, 10, 9).
// Captions that are not decimal numbers (only an edit can make one) come after all
// numeric ones, in text order. Returns -1 when caption1 goes first, +1 when caption2
// does, 0 when neither.
int compareCaptions(std::string_view caption1, std::string_view caption2) noexcept;

// The value of a caption read as a signed 32-bit decimal number, if it is one.
std::optional<std::int32_t> captionValue(std::string_view caption) noexcept;

class PairList {
public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    std::size_t size() const noexcept { return rows_.size(); }
    bool empty() const noexcept { return rows_.empty(); }
    const IdPair& row(std::size_t index) const { return rows_[index]; }
    const std::vector<IdPair>& rows() const noexcept { return rows_; }

    // Adds a row (twoDId, uokrId) unless a row with caption twoDId exists; constant time.
    // Returns true when a row was added.
    bool add(std::string_view twoDId, std::string_view uokrId);
    // The same for the numbers a land tile carries, without making text for known IDs:
    // a known ID, nearly every land tile's, costs one look-up here.
    bool add(std::uint16_t twoDId, std::uint16_t uokrId)
    {
        if (byNumber_[twoDId] != noRow)
            return false;
        return addNew(twoDId, uokrId);
    }

    // The first row whose caption is exactly caption, or npos.
    std::size_t find(std::string_view caption) const;

    // Changes a row's caption (an edit in the list control); the index follows.
    void setCaption(std::size_t index, std::string caption);

    void clear();

    // Sorts the rows by compareCaptions; rows that compare equal keep their order.
    void sort();

private:
    // A caption that is the plain decimal text of a 16-bit number is indexed by that
    // number; every other caption by its text.
    static std::optional<std::uint16_t> canonicalId(std::string_view caption) noexcept;
    void indexRow(std::size_t index);
    bool addNew(std::uint16_t twoDId, std::uint16_t uokrId);
    void rebuildIndex();

    std::vector<IdPair> rows_;
    std::vector<std::uint32_t> byNumber_ = std::vector<std::uint32_t>(65536, noRow);
    std::unordered_map<std::string, std::size_t> byText_;
    static constexpr std::uint32_t noRow = 0xFFFFFFFFu;
};

}  // namespace idpairs
