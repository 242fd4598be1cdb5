/*
 * Manages the blocks and the less common paths of appending; take() in the header handles lines
 * that follow the expected shape. A line it refuses reaches takeOther, which breaks up a
 * half-built record and starts a new one. Every 256th line gets an index entry, from which a
 * Reader walks forward through the records to the line asked for. A land record does not hold its
 * number, so writer and reader must count tiles alike, in nextK_ and k_.
 */
#include "line_store.h"

#include <new>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

namespace app {

namespace {

constexpr std::size_t blockBytes = LineStore::blockBytes;

#if defined(MAP_ANONYMOUS)
// A block aligned to its size, taken from the system directly so that it can be a huge page.
std::uint8_t* allocateBlock()
{
    // Twice the size is sure to contain an aligned block. A mapping that starts 1 MiB past a 2 MiB
    // boundary gives back 1 MiB in front and 1 MiB behind; an aligned one gives back its second
    // half.
    void* p = ::mmap(nullptr, 2 * blockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + blockBytes - 1) & ~std::uintptr_t{blockBytes - 1};
    if (aligned > start)
        ::munmap(p, aligned - start);
    if (const std::uintptr_t tail = start + 2 * blockBytes - (aligned + blockBytes); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + blockBytes), tail);
    auto* block = reinterpret_cast<std::uint8_t*>(aligned);
#if defined(MADV_HUGEPAGE)
    // Where huge pages are given on request only: a few faults for the whole block
    // instead of one for each small page.
    ::madvise(block, blockBytes, MADV_HUGEPAGE);
#endif
    return block;
}

void freeBlock(std::uint8_t* block) noexcept { ::munmap(block, blockBytes); }
#else
std::uint8_t* allocateBlock()
{
    return static_cast<std::uint8_t*>(::operator new(blockBytes, std::align_val_t{blockBytes}));
}

void freeBlock(std::uint8_t* block) noexcept { ::operator delete(block, std::align_val_t{blockBytes}); }
#endif

}  // namespace

LineStore::~LineStore()
{
    for (std::uint8_t* block : blocks_)
        freeBlock(block);
    for (IndexEntry* block : index_)
        freeBlock(reinterpret_cast<std::uint8_t*>(block));
}

void LineStore::clear() noexcept
{
    // index_ needs no reset: its entries are overwritten from 0 as size_ grows again.
    currentBlock_ = 0;
    write_ = blocks_.empty() ? nullptr : blocks_.front();
    end_ = write_ ? write_ + blockBytes : nullptr;
    size_ = 0;
    nextK_ = 0;
    state_ = State::Start;
    record_ = nullptr;
}

std::size_t LineStore::memoryBytes() const noexcept
{
    return (blocks_.size() + index_.size()) * blockBytes +
           (blocks_.capacity() + index_.capacity()) * sizeof(void*);
}

std::size_t LineStore::usedBytes() const noexcept
{
    if (!write_)
        return 0;
    // Rounded up: 257 lines have 2 entries. A record still open is not counted, as write_ passes
    // it only once it is complete.
    const std::uint64_t entries = (size_ + indexMask) >> indexBits;
    return currentBlock_ * blockBytes + static_cast<std::size_t>(write_ - blocks_[currentBlock_]) +
           static_cast<std::size_t>(entries) * sizeof(IndexEntry);
}

void LineStore::nextBlock()
{
    if (write_) {
        // Blocks kept by clear are used before a new one is taken. The tag is written after the
        // allocation, so a failed one leaves the records as they were.
        if (currentBlock_ + 1 == blocks_.size()) {
            // Room first, so that a block once taken is never lost.
            if (blocks_.size() == blocks_.capacity())
                blocks_.reserve(2 * blocks_.size() + 8);
            blocks_.push_back(allocateBlock());
        }
        *write_ = NextBlock;
        ++currentBlock_;
    } else if (blocks_.empty()) {
        blocks_.push_back(allocateBlock());
    }
    write_ = blocks_[currentBlock_];
    end_ = write_ + blockBytes;
}

void LineStore::reserve(std::size_t bytes)
{
    // The extra byte is for the NextBlock tag. Before the first block both pointers are null, so
    // the difference is 0 and a block is taken.
    if (end_ - write_ < static_cast<std::ptrdiff_t>(bytes + 1))
        nextBlock();
}

void LineStore::addIndexEntry()
{
    const auto n = static_cast<std::size_t>(size_ >> indexBits);
    if (n / entriesPerBlock == index_.size()) {
        if (index_.size() == index_.capacity())
            index_.reserve(2 * index_.size() + 8);
        index_.push_back(reinterpret_cast<IndexEntry*>(allocateBlock()));
    }
    const auto offset = static_cast<std::uint32_t>(record_ - blocks_[recordBlock_]);
    const auto before = static_cast<std::uint32_t>(size_ - recordLine_);
    index_[n / entriesPerBlock][n % entriesPerBlock] = {static_cast<std::uint32_t>(recordBlock_),
                                                        offset | (before << offsetBits), recordK_};
}

void LineStore::takeOther(const facet::DumpLine& line)
{
    if (state_ != State::Start)
        breakRecord();
    startRecord(line);
}

void LineStore::breakRecord()
{
    // The lines so far go whole, each a record of its own, from where the record began.
    const std::uint64_t first = recordLine_;
    const auto count = static_cast<std::size_t>(size_ - first);
    std::vector<facet::DumpLine> lines;
    lines.reserve(count);
    // All lines are decoded first, since the whole records overwrite the bytes they come from.
    for (std::size_t j = 0; j < count; ++j)
        lines.push_back(decode(record_, j, recordK_));
    // Index entries already made for these lines stay valid: the first whole record, or a
    // NextBlock tag leading to it, lands where the old record began.
    write_ = record_;
    state_ = State::Start;
    for (std::size_t j = 0; j < count; ++j) {
        recordLine_ = first + j;
        appendWhole(lines[j]);
    }
}

void LineStore::startRecord(const facet::DumpLine& line)
{
    using F = facet::LineForm;
    recordLine_ = size_;
    if (line.form == F::BlockPosition && line.a >= 0 && line.a < (std::int64_t{1} << 56) && line.b >= 0 &&
        line.b < 64) {
        // A land tile out of the run's numbering: the number goes first, in a record of its own.
        reserve(landNumberBytes + landBytes);
        // decode reverses this with k >> 6 and k & 63: a = 3, b = 5 gives 197, which gives 3 and 5
        // again. The bound on a keeps the product from overflowing.
        const std::int64_t k = line.a * 64 + line.b;
        if (k != nextK_) {
            *write_ = LandNumber;
            std::memcpy(write_ + 1, &k, 8);
            write_ += landNumberBytes;
            nextK_ = k;
        }
        record_ = write_;
        *record_ = Land;
        recordBlock_ = currentBlock_;
        recordK_ = nextK_;
        state_ = State::LandTile;
        return;
    }
    if (isZero(line, F::StaticTile) || isZero(line, F::Delimiter)) {
        // Room for 255 entries, because the count comes only with the next line and an open record
        // stays in its block.
        reserve(groupMaxBytes);
        record_ = write_;
        record_[0] = line.form == F::StaticTile ? Statics : Delimiters;
        record_[1] = 0;
        recordBlock_ = currentBlock_;
        recordK_ = nextK_;
        state_ = State::GroupCount;
        return;
    }
    appendWhole(line);
}

void LineStore::appendWhole(const facet::DumpLine& line)
{
    reserve(wholeBytes);
    record_ = write_;
    record_[0] = Whole;
    record_[1] = static_cast<std::uint8_t>(line.form);
    std::memcpy(record_ + 2, &line.a, 8);
    std::memcpy(record_ + 10, &line.b, 8);
    write_ += wholeBytes;
    recordBlock_ = currentBlock_;
    recordK_ = nextK_;
    state_ = State::Start;
}




LineStore::Reader::Reader(const LineStore& store, std::uint64_t line) noexcept : store_(&store), line_(line)
{
    // record_ stays null here, so next() must not be called.
    if (line >= store.size_)
        return;
    const auto n = static_cast<std::size_t>(line >> indexBits);
    const IndexEntry& e = store.index_[n / entriesPerBlock][n % entriesPerBlock];
    block_ = e.block;
    record_ = store.blocks_[block_] + (e.place & ((1u << offsetBits) - 1));
    recordLine_ = (line & ~indexMask) - (e.place >> offsetBits);
    k_ = e.k;
}

void LineStore::Reader::settle() noexcept
{
    for (;;) {
        const std::uint8_t tag = *record_;
        // Tested first, because recordBytes would take this tag for a LandNumber.
        if (tag == NextBlock) {
            record_ = store_->blocks_[++block_];
            continue;
        }
        // The open record is the last one and its count may not be set yet, so the line must be in
        // it.
        if (store_->isOpenRecord(record_))
            return;
        const std::uint64_t lines = recordLines(record_);
        if (line_ < recordLine_ + lines)
            return;
        recordLine_ += lines;
        if (tag == Land)
            ++k_;
        else if (tag == LandNumber)
            k_ = get64(record_ + 1);
        record_ += recordBytes(record_);
    }
}

facet::DumpLine LineStore::Reader::next() noexcept
{
    // Moving on before the read, not after it, keeps the reader from stepping past the last
    // record.
    settle();
    const facet::DumpLine line = decode(record_, line_ - recordLine_, k_);
    ++line_;
    return line;
}

facet::DumpLine LineStore::at(std::uint64_t index) const noexcept { return Reader(*this, index).next(); }

char* LineStore::format(std::uint64_t index, char* out) const noexcept
{
    return facet::formatLine(at(index), out);
}

}  // namespace app
