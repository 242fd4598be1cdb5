#include "dump/text.h"

#include <algorithm>
#include <memory>
#include <string>
#include <type_traits>

namespace dump {

void writeText(const FileDump& store, const std::function<void(std::string_view)>& sink,
               const std::function<void(std::uint64_t)>& afterPiece, std::size_t pieceBytes)
{
    // Room for a piece and the longest record's text after it.
    constexpr std::size_t longestRecord = (facet::groupHeadLines + 255 * facet::groupEntryLines) * facet::maxLineText;
    pieceBytes = std::max<std::size_t>(pieceBytes, 1);
    const std::unique_ptr<char[]> buffer(new char[pieceBytes + longestRecord]);
    char* const full = buffer.get() + pieceBytes;
    char* out = buffer.get();
    std::uint64_t lines = 0;
    const auto flush = [&] {
        sink(std::string_view(buffer.get(), static_cast<std::size_t>(out - buffer.get())));
        out = buffer.get();
        if (afterPiece)
            afterPiece(lines);
    };
    // Whole records at a time, by the record function the command line's output uses.
    store.records([&](const auto& record) {
        if constexpr (std::is_same_v<std::decay_t<decltype(record)>, HeadingRecord>) {
            // A member's name may be longer than a piece holds: it goes out on its own.
            if (out != buffer.get())
                flush();
            const std::string line = facet::headingLine(record.name) + '\n';
            ++lines;
            sink(line);
            if (afterPiece)
                afterPiece(lines);
        } else {
            out = facet::formatRecord(record, out);
            lines += facet::lineCount(record);
            if (out >= full)
                flush();
        }
    });
    if (out != buffer.get())
        flush();
}

}  // namespace dump
