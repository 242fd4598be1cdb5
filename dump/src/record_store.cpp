/*
 * Keeps a dump's records packed end to end in large blocks, each a tag byte followed by its
 * fields, and finds any line by number. Adding a record reserves room, writes the bytes, calls
 * placed() while size_ and nextK_ still describe the record's start, and then moves write_ on. A
 * sparse index holds one entry for every indexMask + 1 lines; find() starts from the nearest one
 * and walks forward with recordLines and recordBytes, which must therefore agree with the writers.
 * Land tiles that follow in sequence store no number: it is counted along in k.
 */
#include "dump/record_store.h"

#include "fileio/large_block_supply.h"

#include <new>

namespace dump {

namespace {

constexpr std::size_t blockBytes = RecordStore::blockBytes;
// nextBlock takes end_ to lie blockBytes after the start of whatever the supply gives.
static_assert(blockBytes == fileio::largeBlockBytes);

// Entries lie at any byte offset, so the number is copied out and not read through a cast pointer.
std::int64_t get64(const std::uint8_t* p) noexcept
{
    std::int64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

}  // namespace

RecordStore::RecordStore() : supply_(std::make_unique<fileio::LargeBlockSupply>()) {}

RecordStore::~RecordStore()
{
    for (std::uint8_t* block : blocks_)
        fileio::freeLargeBlock(block);
    for (IndexEntry* block : index_)
        fileio::freeLargeBlock(reinterpret_cast<std::uint8_t*>(block));
}

// Keeps the data and index blocks for the next filling and only rewinds. Old bytes and index
// entries remain until overwritten, so nothing at or past size_ may be looked up.
void RecordStore::clear() noexcept
{
    currentBlock_ = 0;
    write_ = blocks_.empty() ? nullptr : blocks_.front();
    end_ = write_ ? write_ + blockBytes : nullptr;
    size_ = 0;
    nextIndexed_ = 0;
    nextK_ = 0;
    headings_.clear();
}

// Counts blocks held, including those clear() left unused; usedBytes counts only the part filled.
std::size_t RecordStore::memoryBytes() const noexcept
{
    return (blocks_.size() + index_.size()) * blockBytes +
           (blocks_.capacity() + index_.capacity()) * sizeof(void*);
}

std::size_t RecordStore::usedBytes() const noexcept
{
    if (!write_)
        return 0;
    const std::uint64_t entries = (size_ + indexMask) >> indexBits;
    return currentBlock_ * blockBytes + static_cast<std::size_t>(write_ - blocks_[currentBlock_]) +
           static_cast<std::size_t>(entries) * sizeof(IndexEntry);
}

void RecordStore::nextBlock()
{
    if (write_) {
        // Blocks kept by clear() are used again before new ones are taken. Taking comes before the
        // NextBlock tag is written, so a tag always has a block to lead to, and a failure leaves
        // the current block as it was.
        if (currentBlock_ + 1 == blocks_.size()) {
            // Room first, so that a block once taken is never lost.
            if (blocks_.size() == blocks_.capacity())
                blocks_.reserve(2 * blocks_.size() + 8);
            blocks_.push_back(supply_->take());
        }
        *write_ = NextBlock;
        ++currentBlock_;
    } else if (blocks_.empty()) {
        blocks_.push_back(supply_->take());
    }
    write_ = blocks_[currentBlock_];
    end_ = write_ + blockBytes;
}

void RecordStore::reserve(std::size_t bytes)
{
    // The extra byte is kept for the NextBlock tag: a 4-byte record needs 5 free. With no block
    // yet both pointers are null, the difference is 0, and the first block is fetched.
    if (end_ - write_ < static_cast<std::ptrdiff_t>(bytes + 1))
        nextBlock();
}

// Records where the record at p starts, for each indexed line among its lines. p must lie in the
// current block, and nextK_ must still be the record's own number.
void RecordStore::addIndexEntries(const std::uint8_t* p, std::uint32_t lines)
{
    const auto offset = static_cast<std::uint32_t>(p - blocks_[currentBlock_]);
    const std::int64_t k = nextK_;
    for (std::uint64_t line = (size_ + indexMask) & ~indexMask; line < size_ + lines; line += indexMask + 1) {
        const auto n = static_cast<std::size_t>(line >> indexBits);
        // Entries are made in line order, so at most the next index block is lacking; after
        // clear() it may be there already.
        if (n / entriesPerBlock == index_.size()) {
            if (index_.size() == index_.capacity())
                index_.reserve(2 * index_.size() + 8);
            index_.push_back(reinterpret_cast<IndexEntry*>(supply_->take()));
        }
        const auto before = static_cast<std::uint32_t>(line - size_);
        index_[n / entriesPerBlock][n % entriesPerBlock] = {static_cast<std::uint32_t>(currentBlock_),
                                                            offset | (before << offsetBits), k};
    }
}

void RecordStore::add(const facet::HeaderRecord& r)
{
    reserve(4);
    std::uint8_t* p = write_;
    p[0] = r.complete ? Header : HeaderCut;
    p[1] = r.header.facet;
    p[2] = r.header.firstType;
    p[3] = r.header.secondType;
    placed(p, facet::lineCount(r));
    // A cut header keeps only the tag and facet; the two bytes written after them are overwritten
    // by the next record.
    write_ = p + (r.complete ? 4 : 2);
}

void RecordStore::addLandOther(facet::LandTileRecord r)
{
    // Reserved together, so that no block change falls between the number and its tile.
    reserve(landNumberBytes + landBytes);
    // A land tile out of the run's numbering: its number goes first, in an entry of its own.
    const std::int64_t k = r.block.x * 64 + r.block.y;
    // Block x 2, y 5 has number 133; if the tile before was 132, nothing is stored. An index entry
    // for the tile points past the number entry and carries k itself.
    if (k != nextK_) {
        *write_ = LandNumber;
        std::memcpy(write_ + 1, &k, 8);
        write_ += landNumberBytes;
        nextK_ = k;
    }
    std::uint8_t* p = write_;
    if (r.complete) {
        p[0] = Land;
        p[1] = static_cast<std::uint8_t>(r.tile.z);
        std::memcpy(p + 2, &r.tile.krGraphic, 2);
        std::memcpy(p + 4, &r.tile.uoGraphic, 2);
    } else {
        p[0] = LandCut;
    }
    placed(p, facet::lineCount(r));
    write_ = p + (r.complete ? landBytes : 1);
    // A cut tile counts too, and find() steps k for both tags likewise.
    ++nextK_;
}

// Layout: tag, declared count, for a cut group the number of entries present, then the entries
// without padding. A group declaring 10 but holding 3 stores 10 and 3, and its lines and bytes are
// computed from the 3.
template <class Group>
void RecordStore::addGroup(const Group& r, Tag whole, Tag cut)
{
    reserve(groupMaxBytes);
    std::uint8_t* p = write_;
    const bool complete = r.complete();
    p[0] = complete ? whole : cut;
    p[1] = r.count;
    std::uint8_t* q = p + 2;
    if (!complete)
        *q++ = static_cast<std::uint8_t>(r.entries.size());
    for (const auto& e : r.entries) {
        if constexpr (std::is_same_v<Group, facet::StaticGroupRecord>) {
            std::memcpy(q, &e.graphic, 2);
            q[2] = static_cast<std::uint8_t>(e.z);
            std::memcpy(q + 3, &e.color, 2);
            q += staticEntryBytes;
        } else {
            q[0] = e.direction;
            q[1] = static_cast<std::uint8_t>(e.z);
            std::memcpy(q + 2, &e.graphic, 2);
            q += delimiterEntryBytes;
        }
    }
    placed(p, facet::lineCount(r));
    write_ = q;
}

void RecordStore::addHeading(std::string name)
{
    // Before the name is stored, so that a failure to get a block adds no heading without a
    // record.
    reserve(headingBytes);
    std::uint8_t* p = write_;
    const auto number = static_cast<std::uint32_t>(headings_.size());
    // size_ is still the heading's own line number here. The record holds only the place in
    // headings_, which text() gets back as line.a.
    headings_.push_back({size_, std::move(name)});
    p[0] = MemberHeading;
    std::memcpy(p + 1, &number, 4);
    placed(p, 1);
    write_ = p + headingBytes;
}

std::string RecordStore::text(const facet::DumpLine& line) const
{
    if (line.form == facet::LineForm::Heading)
        return facet::headingLine(headings_[static_cast<std::size_t>(line.a)].name);
    return facet::formatLine(line);
}

std::string RecordStore::text(std::uint64_t index) const { return text(at(index)); }

void RecordStore::add(const facet::StaticGroupRecord& r) { addGroup(r, Statics, StaticsCut); }
void RecordStore::add(const facet::DelimiterGroupRecord& r) { addGroup(r, Delimiters, DelimitersCut); }

// Gives 0 for LandNumber and NextBlock, which show no lines; settle() passes them before a record
// is measured.
std::uint32_t RecordStore::recordLines(const std::uint8_t* p) noexcept
{
    switch (p[0]) {
    case Header: return facet::headerLines;
    case HeaderCut: return 1;
    case Land: return facet::landTileLines;
    case LandCut: return 2;
    case Statics:
    case Delimiters: return facet::groupHeadLines + facet::groupEntryLines * std::uint32_t{p[1]};
    case StaticsCut:
    case DelimitersCut: return facet::groupHeadLines + facet::groupEntryLines * std::uint32_t{p[2]};
    case MemberHeading: return 1;
    default: return 0;
    }
}

// Must equal what the writers move write_ by, or every later record in the walk is read from a
// wrong byte.
std::size_t RecordStore::recordBytes(const std::uint8_t* p) noexcept
{
    switch (p[0]) {
    case Header: return 4;
    case HeaderCut: return 2;
    case Land: return landBytes;
    case LandCut: return 1;
    case Statics: return 2 + staticEntryBytes * p[1];
    case StaticsCut: return 3 + staticEntryBytes * p[2];
    case Delimiters: return 2 + delimiterEntryBytes * p[1];
    case DelimitersCut: return 3 + delimiterEntryBytes * p[2];
    case LandNumber: return landNumberBytes;
    case MemberHeading: return headingBytes;
    default: return 0;
    }
}

// Brings the cursor to a real record. It loops because a number entry can be the first thing in a
// new block.
void RecordStore::settle(Cursor& c) const noexcept
{
    for (;;) {
        if (c.record[0] == NextBlock) {
            c.record = blocks_[++c.block];
        } else if (c.record[0] == LandNumber) {
            c.k = get64(c.record + 1);
            c.record += landNumberBytes;
        } else {
            return;
        }
    }
}

// line must be below size_: the walk has no other end, and would run into bytes that hold no
// record.
RecordStore::Cursor RecordStore::find(std::uint64_t line) const noexcept
{
    const auto n = static_cast<std::size_t>(line >> indexBits);
    const IndexEntry& e = index_[n / entriesPerBlock][n % entriesPerBlock];
    Cursor c{e.block, blocks_[e.block] + (e.place & ((1u << offsetBits) - 1)), (line & ~indexMask) - (e.place >> offsetBits),
             e.k};
    for (;;) {
        settle(c);
        const std::uint32_t lines = recordLines(c.record);
        if (line < c.line + lines)
            return c;
        c.line += lines;
        if (c.record[0] == Land || c.record[0] == LandCut)
            ++c.k;
        c.record += recordBytes(c.record);
    }
}

facet::DumpLine RecordStore::at(std::uint64_t index) const noexcept
{
    const Cursor c = find(index);
    facet::DumpLine line;
    visitRecord(c, static_cast<std::uint32_t>(index - c.line), [&](const facet::DumpLine& l) {
        line = l;
        return true;
    });
    return line;
}

char* RecordStore::format(std::uint64_t index, char* out) const noexcept
{
    return facet::formatLine(at(index), out);
}

// index must be below the store's size, as for find(). firstLine + lines is the first line of the
// next record.
void RecordStore::recordOf(std::uint64_t index, StoredRecord& out) const noexcept
{
    const Cursor c = find(index);
    out.firstLine = c.line;
    out.lines = recordLines(c.record);
    // A member's heading belongs to no record: only its line is given.
    decode(c, 0, out.statics.data(), out.delimiters.data(), [&](const auto& record) { out.record = record; });
}

}  // namespace dump
