#include "line_store.h"

#include <algorithm>

namespace app {

namespace {

std::int64_t signExtend24(std::uint32_t entry) noexcept
{
    const auto low = static_cast<std::int64_t>(entry & 0xFFFFFFu);
    return low >= (std::int64_t{1} << 23) ? low - (std::int64_t{1} << 24) : low;
}

}  // namespace

void LineStore::addChunk()
{
    chunks_.push_back({std::make_unique_for_overwrite<std::uint32_t[]>(chunkSize), -1});
    current_ = chunks_.back().entries.get();
    fill_ = 0;
}

std::uint32_t LineStore::encodeBlock(const facet::DumpLine& line)
{
    // The run numbers land tiles X = k div 64, Y = k mod 64, so the line is its k; within
    // one chunk k grows by one per land tile, which keeps it close to the chunk's base.
    constexpr std::int64_t maxX = std::int64_t{1} << 50;
    if (line.form == facet::LineForm::BlockPosition && line.a >= 0 && line.a < maxX && line.b >= 0 &&
        line.b < 64) {
        const std::int64_t k = line.a * 64 + line.b;
        Chunk& chunk = chunks_.back();
        if (chunk.blockBase < 0)
            chunk.blockBase = k;
        const std::int64_t offset = k - chunk.blockBase;
        if (offset >= 0 && offset <= payloadMax)
            return pack(line.form, offset);
    }
    return encodeOverflow(line);
}

std::uint32_t LineStore::encodeOverflow(const facet::DumpLine& line)
{
    overflow_.emplace_back(size_, line);
    return overflowForm << 24;
}

facet::DumpLine LineStore::at(std::uint64_t index) const
{
    const Chunk& chunk = chunks_[static_cast<std::size_t>(index >> chunkBits)];
    const std::uint32_t entry = chunk.entries[static_cast<std::size_t>(index & (chunkSize - 1))];
    const std::uint32_t form = entry >> 24;
    if (form == overflowForm) {
        const auto it = std::lower_bound(overflow_.begin(), overflow_.end(), index,
                                         [](const auto& item, std::uint64_t i) { return item.first < i; });
        return it->second;
    }
    const auto lineForm = static_cast<facet::LineForm>(form);
    const std::int64_t payload = signExtend24(entry);
    switch (numbersOf(lineForm)) {
    case 1: return {lineForm, payload, 0};
    case 2: {
        const std::int64_t k = chunk.blockBase + payload;
        return {lineForm, k / 64, k % 64};
    }
    default: return {lineForm, 0, 0};
    }
}

char* LineStore::format(std::uint64_t index, char* out) const noexcept
{
    return facet::formatLine(at(index), out);
}

void LineStore::clear() noexcept
{
    std::vector<Chunk>().swap(chunks_);
    std::vector<std::pair<std::uint64_t, facet::DumpLine>>().swap(overflow_);
    current_ = nullptr;
    fill_ = chunkSize;
    size_ = 0;
}

std::size_t LineStore::memoryBytes() const noexcept
{
    return chunks_.capacity() * sizeof(Chunk) + chunks_.size() * chunkSize * sizeof(std::uint32_t) +
           overflow_.capacity() * sizeof(overflow_[0]);
}

}  // namespace app
