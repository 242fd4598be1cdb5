/*
 * Turns failures into codes, and codes into the text a user sees. An errno value or
 * std::error_code is mapped to a code, and an IoError built from it fixes its what() at
 * construction. detail() composes its text afresh on each call, because it may add the system's
 * description, and failureText() chooses the wording for an exception of any type.
 */
#include "fileio/io_error.h"

#include "fileio/platform.h"

#include <cerrno>
#include <cstdlib>
#include <new>

namespace fileio {

std::string ioErrorText(int code)
{
    switch (code) {
    case io_code::FileNotFound: return "File not found";
    case io_code::InvalidFilename: return "Invalid filename";
    case io_code::TooManyOpenFiles: return "Too many open files";
    case io_code::AccessDenied: return "File access denied";
    case io_code::ReadBeyondEnd: return "Read beyond end of file";
    case io_code::DiskFull: return "Disk full";
    case io_code::InvalidNumericInput: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
    }
}

std::string ioErrorMessage(int code)
{
    std::string text = ioErrorText(code);
    // Letters and digits sort after '.', so "Disk full" and "I/O error 32" gain a period, while a
    // text already ending in one is left alone.
    if (!text.empty() && static_cast<unsigned char>(text.back()) > static_cast<unsigned char>('.'))
        text += '.';
    return text;
}

int ioCodeFromErrno(int err) noexcept
{
    switch (err) {
    // Zero names no error, but the caller still needs a failure code, so it gets 1000.
    case 0: return io_code::OtherBase;
    case ENOENT: return io_code::FileNotFound;
    case ENAMETOOLONG:
    case ENOTDIR:
#ifdef ELOOP
    case ELOOP:
#endif
        return io_code::InvalidFilename;
    case EMFILE:
    case ENFILE: return io_code::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return io_code::AccessDenied;
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return io_code::SharingViolation;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return io_code::NoSpace;
    // The offset keeps a raw errno from posing as a named code: an unmapped 5 becomes 1005, not
    // AccessDenied.
    default: return io_code::OtherBase + err;
    }
}

int ioCodeFromErrorCode(const std::error_code& ec) noexcept
{
    if (const std::optional<int> code = systemCodeOf(ec))
        return *code;
    // A system error with a portable equivalent is mapped through its errno value; one without
    // keeps its raw number.
    return ioCodeFromErrno(ec.default_error_condition().category() == std::generic_category()
                               ? ec.default_error_condition().value()
                               : ec.value());
}

IoError::IoError(int code, std::error_code osError)
    : std::runtime_error(ioErrorMessage(code)), code_(code), osError_(osError)
{
}

// The base class is initialised before the members, so subject and text are read for what() before
// they are moved from.
IoError::IoError(int code, std::string subject, std::string text)
    : std::runtime_error(subject.empty() ? text : subject + ": " + text), code_(code), subject_(std::move(subject)),
      text_(std::move(text))
{
}

std::string ioErrorDetail(const IoError& error) { return error.detail(); }

std::string failureText(const std::exception& error, FileNamed named)
{
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "Out of memory.";
    const auto* io = dynamic_cast<const IoError*>(&error);
    if (!io)
        return error.what();
    if (named == FileNamed::ByError && !io->subject().empty())
        return io->subject() + ": " + io->detail();
    return io->detail();
}

std::string IoError::detail() const
{
    if (!text_.empty())
        return text_;
    std::string text = ioErrorMessage(code_);
    // Only a code without a name of its own gets the system's description: 112 does, 5 does not.
    if (!osError_ || ioErrorText(code_) != "I/O error " + std::to_string(code_))
        return text;
    std::string os = osError_.message();
    // Windows' texts end in a period and a line break.
    while (!os.empty() && (os.back() == '\n' || os.back() == '\r' || os.back() == ' ' || os.back() == '.'))
        os.pop_back();
    if (!os.empty())
        text += " (" + os + ")";
    return text;
}

void throwErrno(int fallbackCode)
{
    // Copied first, since a later call may change errno.
    const int err = errno;
    // The C runtime may fold system errors into fewer errno values (on Windows a missing
    // folder into ENOENT, a sharing violation into EACCES); the system's own number is kept.
    const unsigned long system = runtimeSystemError();
    // Both must be set: with errno 0, a leftover system number is ignored and fallbackCode is
    // used.
    if (err != 0 && system != 0)
        throw IoError(static_cast<int>(system), std::error_code(static_cast<int>(system), std::system_category()));
    if (err == 0)
        throw IoError(fallbackCode);
    throw IoError(ioCodeFromErrno(err), std::error_code(err, std::generic_category()));
}

void throwErrnoValue(int err)
{
    throw IoError(ioCodeFromErrno(err), std::error_code(err, std::generic_category()));
}

}  // namespace fileio
