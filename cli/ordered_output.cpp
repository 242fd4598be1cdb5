#include "ordered_output.h"

#include <new>

namespace cli {

OrderedOutput::OrderedOutput(std::size_t files, std::FILE* out, std::FILE* err, std::size_t keepBound)
    : slots_(files), out_(out), err_(err), keepBound_(keepBound)
{
}

void OrderedOutput::put(const char* data, std::size_t size)
{
    // After one short write nothing more is sent, so no later bytes can follow a gap; outOk()
    // tells the caller.
    if (size == 0 || outFailed_)
        return;
    eraseProgress();
    if (std::fwrite(data, 1, size, out_) != size)
        outFailed_ = true;
}

void OrderedOutput::eraseProgress()
{
    if (!progressShown_)
        return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
    progressShown_ = false;
}

void OrderedOutput::write(std::size_t file, const char* data, std::size_t size)
{
    std::unique_lock lock(mutex_);
    // With a bound of 8 MiB and 6 MiB kept, a write of 3 MiB waits here. Once woken, the file is
    // the head and its kept bytes are already out, so writing directly keeps the order.
    if (file != head_ && slots_[file].keptBytes + size > keepBound_)
        turn_.wait(lock, [&] { return head_ == file; });
    if (file == head_) {
        put(data, size);
        return;
    }
    Slot& slot = slots_[file];
    std::string chunk;
    if (!spare_.empty()) {
        chunk = std::move(spare_.back());
        spare_.pop_back();
        // Taken off before assign, which may grow the buffer and change its capacity.
        spareBytes_ -= chunk.capacity();
    }
    chunk.assign(data, size);
    slot.kept.push_back(std::move(chunk));
    slot.keptBytes += size;
}

void OrderedOutput::putKept(Slot& slot)
{
    for (std::string& chunk : slot.kept) {
        put(chunk.data(), chunk.size());
        if (spareBytes_ + chunk.capacity() <= 2 * keepBound_) {
            chunk.clear();
            try {
                spare_.push_back(std::move(chunk));
                spareBytes_ += spare_.back().capacity();
            } catch (const std::bad_alloc&) {
                // Memory is short: the buffer is let go of instead of kept.
            }
        }
    }
    slot.kept.clear();
    slot.keptBytes = 0;
}

void OrderedOutput::finish(std::size_t file, const std::string& errText)
{
    std::lock_guard lock(mutex_);
    Slot& slot = slots_[file];
    // The file ends whatever memory is left: the files after it wait for that.
    try {
        slot.errText = errText;
    } catch (const std::bad_alloc&) {
        slot.errText.clear();
        slot.textLost = true;
    }
    slot.done = true;
    if (file == head_)
        advance();
}

// Emits the finished files at the head, then the kept bytes of the next unfinished one,
// which from now on writes straight through.
void OrderedOutput::advance()
{
    while (head_ < slots_.size() && slots_[head_].done) {
        Slot& slot = slots_[head_];
        putKept(slot);
        if (!slot.errText.empty() || slot.textLost) {
            // What stands on standard output belongs before the error that ended it.
            if (!outFailed_ && std::fflush(out_) != 0)
                outFailed_ = true;
            eraseProgress();
            std::fprintf(err_, "%s\n", slot.textLost ? "facetdump: out of memory" : slot.errText.c_str());
        }
        ++head_;
    }
    if (head_ < slots_.size())
        putKept(slots_[head_]);
    turn_.notify_all();
}

void OrderedOutput::writeNow(const std::string& text)
{
    std::lock_guard lock(mutex_);
    put(text.data(), text.size());
}

void OrderedOutput::errorNow(const std::string& line)
{
    std::lock_guard lock(mutex_);
    if (!outFailed_ && std::fflush(out_) != 0)
        outFailed_ = true;
    eraseProgress();
    std::fprintf(err_, "%s\n", line.c_str());
}

void OrderedOutput::progress(const std::string& line)
{
    std::lock_guard lock(mutex_);
    // Standard output may share the terminal: what it holds is shown first.
    if (!outFailed_ && std::fflush(out_) != 0)
        outFailed_ = true;
    std::fprintf(err_, "\r%s\033[K", line.c_str());
    std::fflush(err_);
    progressShown_ = true;
    lastProgress_ = line;
}

void OrderedOutput::endProgress()
{
    std::lock_guard lock(mutex_);
    if (lastProgress_.empty())
        return;
    // If other output erased the line, it is drawn again before the line break.
    if (progressShown_)
        std::fputs("\n", err_);
    else
        std::fprintf(err_, "\r%s\033[K\n", lastProgress_.c_str());
    std::fflush(err_);
    progressShown_ = false;
}

bool OrderedOutput::outOk() const
{
    std::lock_guard lock(mutex_);
    return !outFailed_;
}

}  // namespace cli
