// The command line's view of a run: the dump goes to a file descriptor through a large
// buffer, the pairs to a PairList.
#pragma once

#include "facet/run.h"
#include "idpairs/pair_list.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace cli {

class OutputBuffer {
public:
    explicit OutputBuffer(std::FILE* out, std::size_t capacity = std::size_t{1} << 17);
    ~OutputBuffer();
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    // Always inlined: the run passes a known form, and the form's text then folds into a
    // few constant stores.
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    void line(const facet::DumpLine& line)
    {
        if (end_ - next_ < static_cast<std::ptrdiff_t>(facet::maxLineLength + 1)) [[unlikely]]
            flush();
        next_ = facet::formatLine(line, next_);
        *next_++ = '\n';
    }
    // Writes what is buffered; returns false when the output refused it.
    bool flush();
    bool failed() const noexcept { return failed_; }

private:
    std::FILE* out_;
    std::unique_ptr<char[]> buf_;  // left uninitialised: only the pages written are touched
    char* next_;
    char* end_;
    bool failed_ = false;
};

class StdoutView final : public facet::RunView {
public:
    // out may be null: the dump is then discarded without being formatted.
    explicit StdoutView(OutputBuffer* out) : out_(out) {}

    void clearDump() override {}
#if defined(__GNUC__)
    [[gnu::always_inline]]
#endif
    void appendLine(const facet::DumpLine& line) override
    {
        if (out_)
            out_->line(line);
    }
    void beginDumpUpdate() override {}
    void endDumpUpdate() override {}

    void clearList() override
    {
        list_.clear();
        lastTwoDId_ = -1;
    }
    void beginListUpdate() override {}
    void endListUpdate() override {}
    void sortList() override { list_.sort(); }
    // Neighbouring land tiles often carry the same 2D ID; the list keeps the first pair of
    // each, so a repeat of the last one offered adds nothing and is not looked up.
    void AddIdPair(std::uint16_t uokrId, std::uint16_t twoDId) override
    {
        if (twoDId == lastTwoDId_)
            return;
        lastTwoDId_ = twoDId;
        list_.AddIdPair(uokrId, twoDId);
    }

    void setProgressMax(std::uint64_t) override {}
    void setProgressPosition(std::uint64_t) override {}
    void setCaption(facet::Caption, std::string_view) override {}
    void yield() override {}

    const idpairs::PairList& list() const noexcept { return list_; }

private:
    OutputBuffer* out_;
    idpairs::PairList list_;
    std::int32_t lastTwoDId_ = -1;  // the 2D ID offered last, -1 before the first
};

}  // namespace cli
