// Text between Qt and the core: file names and messages cross as UTF-8 on every platform
// (the core turns a name into the system's own path form at the file call), and an error
// reads as the command line words it.
//
// A name on POSIX is bytes, not always UTF-8 (`velmirak $'\xff.dat'`). Each byte that is not
// part of valid UTF-8 crosses as one lone low surrogate, U+DC80 to U+DCFF, and back as the
// byte, so such a name goes from the command line through the file-name box to the file
// call as it was.
#pragma once

#include "fileio/io_error.h"

#include <QString>

#include <exception>
#include <string>
#include <string_view>

namespace app {

std::string toUtf8(const QString& text);

QString fromUtf8(std::string_view text);

// A name as messages show it: control characters and bytes that are not UTF-8 escaped
// (fileio::shownName).
QString shownName(std::string_view name);
inline QString shownName(const QString& name) { return shownName(toUtf8(name)); }

// The error dialog's text for a failure: the message alone ("Read beyond end of file."),
// with the system's description after a code that is only a number, and the package's
// name (shown as shownName() shows it) before a damaged package's detail.
QString errorText(const std::exception& error);

}  // namespace app
