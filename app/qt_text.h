// Text between Qt and the core: file names and messages cross as UTF-8 on every platform
// (the core turns a name into the system's own path form at the file call), and an error
// reads as the command line words it.
#pragma once

#include "fileio/io_error.h"

#include <QString>

#include <exception>
#include <string>
#include <string_view>

namespace app {

inline std::string toUtf8(const QString& text) { return text.toStdString(); }

inline QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The error dialog's text for a failure: the message alone ("Read beyond end of file."),
// with the system's description after a code that is only a number, and the package's
// name before a damaged package's detail.
inline QString errorText(const std::exception& error)
{
    return fromUtf8(fileio::failureText(error, fileio::FileNamed::ByError));
}

}  // namespace app
