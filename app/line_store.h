// The dump's lines, kept compact: one 32-bit entry per line (the form in the top byte,
// its number in the low 24 bits), in chunks so that growing never copies what is held.
// Text is made only for the lines somebody paints or copies.
#pragma once

#include "facet/dump_line.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace app {

class LineStore {
public:
    static constexpr unsigned chunkBits = 16;
    static constexpr std::size_t chunkSize = std::size_t{1} << chunkBits;

    LineStore() = default;
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    std::uint64_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    void append(const facet::DumpLine& line)
    {
        if (fill_ == chunkSize) [[unlikely]]
            addChunk();
        const std::uint32_t entry = encode(line);
        current_[fill_++] = entry;
        ++size_;
    }

    // The line at index (below size()), exactly as it was appended.
    facet::DumpLine at(std::uint64_t index) const;

    // Writes the text of the line at index to out (facet::maxLineLength bytes); returns the end.
    char* format(std::uint64_t index, char* out) const noexcept;

    // Drops every line and gives the memory back.
    void clear() noexcept;

    // Bytes held for the lines, for the memory budget.
    std::size_t memoryBytes() const noexcept;

private:
    static constexpr std::uint32_t overflowForm = 0xFF;
    static constexpr std::int64_t payloadMin = -(std::int64_t{1} << 23);
    static constexpr std::int64_t payloadMax = (std::int64_t{1} << 23) - 1;

    struct Chunk {
        std::unique_ptr<std::uint32_t[]> entries;
        // The land tile number k (X * 64 + Y) that the chunk's block lines count from.
        std::int64_t blockBase = -1;
    };

    static std::uint32_t pack(facet::LineForm form, std::int64_t payload) noexcept
    {
        return (static_cast<std::uint32_t>(form) << 24) | (static_cast<std::uint32_t>(payload) & 0xFFFFFFu);
    }

    // How many of a, b each form shows; -1 for a form this store does not know.
    static int numbersOf(facet::LineForm form) noexcept
    {
        constexpr signed char table[] = {0, 0, 1, 1, 1, 1, 2, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1};
        const auto i = static_cast<std::size_t>(form);
        return i < sizeof table ? table[i] : -1;
    }

    std::uint32_t encode(const facet::DumpLine& line)
    {
        switch (numbersOf(line.form)) {
        case 0:
            if (line.a == 0 && line.b == 0)
                return pack(line.form, 0);
            break;
        case 1:
            if (line.b == 0 && line.a >= payloadMin && line.a <= payloadMax)
                return pack(line.form, line.a);
            break;
        case 2: return encodeBlock(line);
        default: break;
        }
        return encodeOverflow(line);
    }

    std::uint32_t encodeBlock(const facet::DumpLine& line);
    std::uint32_t encodeOverflow(const facet::DumpLine& line);
    void addChunk();

    std::vector<Chunk> chunks_;
    std::uint32_t* current_ = nullptr;
    std::size_t fill_ = chunkSize;  // entries used in the last chunk
    std::uint64_t size_ = 0;
    // Lines that do not fit an entry, by index, in index order.
    std::vector<std::pair<std::uint64_t, facet::DumpLine>> overflow_;
};

}  // namespace app
