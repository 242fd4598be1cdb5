// Standard output and standard error for files read in parallel, in file order: the
// bytes of file i reach the output only after every byte of the files before it, so
// any number of jobs writes exactly what one job writes. The file that is next in
// order writes straight through; the others keep their bytes until their turn, and a
// file that has kept more than a bound waits for its turn instead of keeping more.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace cli {

class OrderedOutput {
public:
    OrderedOutput(std::size_t files, std::FILE* out, std::FILE* err,
                  std::size_t keepBound = std::size_t{8} << 20);

    // Bytes of file's standard output.
    void write(std::size_t file, const char* data, std::size_t size);
    // Ends file; errText (one line, without its line break) goes to standard error
    // after the file's output, unless it is empty.
    void finish(std::size_t file, const std::string& errText);

    // Writes the bytes now, after everything that is in order before them.
    void writeNow(const std::string& text);
    void errorNow(const std::string& line);

    // Draws a progress line on standard error (ended by a carriage return, so that the
    // next line overwrites it); it is erased before anything else is written.
    void progress(const std::string& line);
    // Leaves the last progress line standing, ended by a line break.
    void endProgress();

    // False when standard output refused bytes.
    bool outOk() const;

private:
    struct Slot {
        std::vector<std::string> kept;
        std::size_t keptBytes = 0;
        bool done = false;
        std::string errText;
        bool textLost = false;  // memory ran out for the error's text
    };
    void put(const char* data, std::size_t size);  // lock held
    void eraseProgress();                           // lock held
    void advance();                                 // lock held
    // Writes a slot's kept bytes and keeps their buffers for the next kept bytes.
    void putKept(Slot& slot);  // lock held

    mutable std::mutex mutex_;
    std::condition_variable turn_;
    std::vector<Slot> slots_;
    // Buffers of kept bytes already written, for the next: a chunk as large as the writers'
    // blocks would otherwise be fresh memory from the system each time, faulted in anew.
    std::vector<std::string> spare_;
    std::size_t spareBytes_ = 0;  // their capacity, at most twice keepBound_
    std::size_t head_ = 0;
    std::FILE* out_;
    std::FILE* err_;
    std::size_t keepBound_;
    bool outFailed_ = false;
    bool progressShown_ = false;
    std::string lastProgress_;
};

}  // namespace cli
