// I/O errors of a run or an export: one exception type carrying a numeric code,
// the texts a user sees for the codes, and the mapping from operating-system errors.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fileio {

// The codes a user can see. On Windows an operating-system failure shows the system's own
// error number (the numbers below are taken from there); elsewhere errno values are mapped
// onto the same numbers. A failure with no name of its own is shown as "I/O error N".
namespace io_code {
inline constexpr int FileNotFound = 2;
inline constexpr int InvalidFilename = 3;
inline constexpr int TooManyOpenFiles = 4;
inline constexpr int AccessDenied = 5;
inline constexpr int SharingViolation = 32;
inline constexpr int ReadBeyondEnd = 100;
inline constexpr int DiskFull = 101;
inline constexpr int InvalidNumericInput = 106;
inline constexpr int NoSpace = 112;
// Unnamed operating-system errors are shown as OtherBase + errno, clear of every code above.
inline constexpr int OtherBase = 1000;
}  // namespace io_code

// The text for a code, as stored: "Read beyond end of file", "I/O error 32".
std::string ioErrorText(int code);

// The text as the error dialog and the command line show it: the stored text with a
// period appended when its last character sorts after '.' ("Read beyond end of file.").
std::string ioErrorMessage(int code);

// Maps an errno value to a code.
int ioCodeFromErrno(int err) noexcept;

// Maps a std::error_code (from std::filesystem or the OS) to a code.
int ioCodeFromErrorCode(const std::error_code& ec) noexcept;

class IoError : public std::runtime_error {
public:
    // osError is the operating system's own error behind the code (an errno value in the
    // generic category, a Windows error in the system category), empty when there is none.
    explicit IoError(int code, std::error_code osError = {});
    int code() const noexcept { return code_; }
    const std::error_code& osError() const noexcept { return osError_; }
    // The file the error names itself (a damaged package names the package); empty when
    // the front end names the file.
    const std::string& subject() const noexcept { return subject_; }
    // What went wrong, without the subject: the message, and where the code's text is only
    // a number, the operating system's own description after it in parentheses:
    // "I/O error 112. (No space left on device)". An error with a text of its own gives it.
    std::string detail() const;

protected:
    // An error with a text of its own about subject; what() is "SUBJECT: TEXT".
    IoError(int code, std::string subject, std::string text);

private:
    int code_;
    std::error_code osError_;
    std::string subject_;
    std::string text_;  // empty: the code's text
};

// The same as error.detail().
std::string ioErrorDetail(const IoError& error);

// Who names the file that failed in a message about it.
enum class FileNamed {
    ByCaller,  // the front end writes the name before the text: "cannot read NAME: TEXT"
    ByError,   // the text stands alone (the window's dialogs), naming the file only where
               // the error names it itself: "facet0.uop: damaged package: ..."
};

// The text of a failure, the same in both front ends: an I/O error's detail() (for
// ByError preceded by its subject when it has one), "Out of memory." when memory ran out,
// what() of any other exception. The message codes with a text of their own keep it
// exactly: "Read beyond end of file.".
std::string failureText(const std::exception& error, FileNamed named);

// Throws IoError with the code for the current errno (or fallback when errno is 0); on
// Windows with the system's own error number where the C runtime kept one.
[[noreturn]] void throwErrno(int fallbackCode = io_code::AccessDenied);

// Throws IoError with the code for err, which is kept as the error's OS number.
[[noreturn]] void throwErrnoValue(int err);

// A stop the user asked for (a save cancelled, a run stopped): nothing to report as a
// failure, and whatever was being written is left as it was before.
class Cancelled : public std::exception {
public:
    const char* what() const noexcept override { return "cancelled"; }
};

// The reading side of a copy failed (the source refused, or ended early), not the writing
// side: the reading's own exception is kept, to be told as a failure to read.
class ReadFailed : public std::exception {
public:
    explicit ReadFailed(std::exception_ptr cause) noexcept : cause_(std::move(cause)) {}
    const char* what() const noexcept override { return "read failed"; }
    const std::exception_ptr& cause() const noexcept { return cause_; }

private:
    std::exception_ptr cause_;
};

}  // namespace fileio
