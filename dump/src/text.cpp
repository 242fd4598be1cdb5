#include "dump/text.h"

#include <algorithm>
#include <memory>

namespace dump {

void writeText(const RecordStore& store, const std::function<void(std::string_view)>& sink,
               const std::function<void(std::uint64_t)>& afterPiece, std::size_t pieceBytes)
{
    const std::size_t capacity = std::max(pieceBytes, facet::maxLineText);
    const std::unique_ptr<char[]> buffer(new char[capacity]);
    char* const limit = buffer.get() + capacity - facet::maxLineText;
    std::uint64_t line = 0;
    while (line < store.size()) {
        // The store's visits must not throw: a full piece stops the scan, and the piece goes
        // out between two scans.
        char* out = buffer.get();
        line = store.scan(line, store.size(), [&](std::uint64_t, const facet::DumpLine& l) {
            if (out > limit)
                return true;
            out = facet::formatLine(l, out);
            *out++ = '\n';
            return false;
        });
        sink(std::string_view(buffer.get(), static_cast<std::size_t>(out - buffer.get())));
        if (afterPiece)
            afterPiece(line);
    }
}

}  // namespace dump
