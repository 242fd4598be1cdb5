// A name as a message shows it: a file's name may hold any byte but '/' (and NUL), so a
// line break, a tab or an escape sequence in it would make a line of its own, move the
// text or drive the terminal. Such bytes are written as escapes instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fileio {

// name with its control characters (below 0x20, and 0x7F) written as \n, \r, \t or \xHH,
// and each byte that is not part of valid UTF-8 as \xHH; a backslash stays as it is (it
// separates a path's parts on Windows). Valid UTF-8 text of any script stays as it is.
std::string shownName(std::string_view name);

// The length of the valid UTF-8 sequence that starts at text[at] (1 for ASCII), or 0 when
// the byte there starts none (a stray byte, an overlong form, a surrogate, a sequence cut
// short).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) noexcept;

}  // namespace fileio
