// The dump as text: every line by the core's record function, each ended by LF, the bytes
// the command line prints for the same file.
#pragma once

#include "dump/file_dump.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace dump {

// Hands the text of every line of store to sink, in order, in pieces of whole records of
// pieceBytes or a little more (less for the last). After each piece, afterPiece (when given)
// learns how many lines went out so far; an exception from it or from sink stops the writing
// and is passed on.
void writeText(const FileDump& store, const std::function<void(std::string_view)>& sink,
               const std::function<void(std::uint64_t linesDone)>& afterPiece = {},
               std::size_t pieceBytes = std::size_t{1} << 20);

}  // namespace dump
