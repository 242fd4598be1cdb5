/*
 * Reads a package's chain of tables into a list of members and opens a member as a block source of
 * its own. The Package constructor checks the tables, while open() checks a member's own ranges,
 * so one damaged member leaves the others readable. A stored member is a window onto the package's
 * source; a zlib member is inflated as it is read. AccessPoints keeps places to resume inflating
 * from, under a mutex, so that several readers can share them. The sources refer to the package's
 * source, which must outlive them.
 */
#include "facet/package.h"

#include "facet/layout.h"
#include "fileio/platform.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <limits>
#include <filesystem>
#include <map>

namespace facet {

namespace {

constexpr std::uint8_t signature[4] = {'M', 'Y', 'P', 0};
constexpr std::uint64_t headerSize = 28;      // signature, version, signature word, first table, capacity, count
constexpr std::uint64_t tableHeaderSize = 12;  // entries in use, next table
// Offset 8, header length 4, stored size 4, size 4, hash 8, four bytes that are not read here,
// method 2.
constexpr std::uint64_t entrySize = 34;

// Put together byte by byte, so neither alignment nor the machine's byte order matters: 34 12 00
// 00 gives 0x1234. The casts come before the shifts because p[3] << 24 could overflow an int.
std::uint32_t u32At(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t u64At(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint64_t>(u32At(p)) | static_cast<std::uint64_t>(u32At(p + 4)) << 32;
}

char lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 letters, must
// match exactly.
bool equalNoCase(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return lower(x) == lower(y);
           });
}

std::string offsetText(std::uint64_t offset) { return std::to_string(offset); }

// Reads exactly out.size() bytes at offset; the caller has checked the range against the size.
void readExactly(BlockSource& source, std::uint64_t offset, std::span<std::uint8_t> out)
{
    std::size_t done = 0;
    while (done < out.size()) {
        const std::size_t got = source.readAt(offset + done, out.subspan(done));
        if (got == 0)  // the file shrank under us
            throw fileio::IoError(fileio::io_code::ReadBeyondEnd);
        done += got;
    }
}

// A stored member: a window onto the package's file.
class StoredSource final : public BlockSource {
public:
    StoredSource(BlockSource& package, std::uint64_t start, std::uint64_t size)
        : package_(package), start_(start), size_(size)
    {
    }
    std::uint64_t size() override { return size_; }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (offset >= size_)
            return 0;
        // Cut at the member's end, or the read would run on into whatever follows it: at offset 90
        // of 100, a request for 64 bytes gets 10.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), size_ - offset));
        return package_.readAt(start_ + offset, out.first(n));
    }

private:
    BlockSource& package_;
    std::uint64_t start_;
    std::uint64_t size_;
};

// A zlib member, inflated as it is read: the memory used does not depend on the size it
// claims. Reads go forward; the last bytes produced are kept, so the byte stream's step
// back across a block's start costs nothing, and a read elsewhere starts from the access
// point before it (or from the stream's start). The stream must end exactly at the
// member's size; with endAtFault, the bytes end at a fault instead.
class InflateSource final : public BlockSource {
public:
    InflateSource(BlockSource& file, std::uint64_t start, std::uint64_t storedSize, std::uint64_t size,
                  std::string package, std::string detailPrefix, MemberReading reading)
        : file_(file), start_(start), storedSize_(storedSize), size_(size), package_(std::move(package)),
          detailPrefix_(std::move(detailPrefix)), points_(std::move(reading.points)), endAtFault_(reading.endAtFault)
    {
        if (inflateInit(&zs_) != Z_OK)
            throw std::bad_alloc();
    }
    ~InflateSource() override { inflateEnd(&zs_); }
    // zlib's state belongs to one z_stream; a copy would end it a second time.
    InflateSource(const InflateSource&) = delete;
    InflateSource& operator=(const InflateSource&) = delete;

    std::uint64_t size() override { return size_; }

    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        // fault_ starts at the largest value, so the end is size_ until a fault is met with
        // endAtFault_ set.
        const std::uint64_t end = std::min(size_, fault_);
        if (offset >= end)
            return 0;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), end - offset));
        std::size_t done = 0;
        if (offset < produced_) {
            // With produced_ 1000 and tailFrom_ 980, 20 bytes are kept. A read at 985 takes 15
            // from the tail and inflates the rest; a read at 970 has to seek.
            const std::uint64_t kept = std::min<std::uint64_t>(produced_ - tailFrom_, tail_.size());
            if (produced_ - offset > kept) {
                seek(offset);
            } else {
                const std::size_t fromTail =
                    static_cast<std::size_t>(std::min<std::uint64_t>(n, produced_ - offset));
                for (std::size_t i = 0; i < fromTail; ++i)
                    out[i] = tail_[(offset + i) % tail_.size()];
                done = fromTail;
            }
        } else if (points_ && offset - produced_ > points_->spacing()) {
            // Far ahead: from a point past the bytes produced, when there is one.
            const std::optional<AccessPoints::Point> point = points_->before(offset);
            // A point at or before produced_ would only mean inflating the same bytes again, so
            // reading simply goes on from here.
            if (point && point->out > produced_)
                resume(*point);
        }
        try {
            // Deflate data cannot be entered at just any place, so the bytes up to offset are
            // inflated into scratch_ and dropped.
            while (produced_ < offset) {
                const std::size_t step =
                    static_cast<std::size_t>(std::min<std::uint64_t>(scratch_.size(), offset - produced_));
                produce(std::span<std::uint8_t>(scratch_.data(), step));
            }
            // When the tail gave the first done bytes, produced_ is exactly offset + done, so the
            // new bytes join on without a gap.
            if (done < n)
                produce(out.subspan(done, n - done));
        } catch (const PackageError&) {
            if (!endAtFault_)
                throw;
            // produce() has already counted the bytes before the fault. A read of 100 at 500 that
            // meets a fault at 540 returns 40, and later reads end at 540 without inflating again.
            fault_ = produced_;
            return produced_ > offset ? static_cast<std::size_t>(produced_ - offset) : 0;
        }
        return n;
    }

private:
    [[noreturn]] void fail(const std::string& what) const { throw PackageError(package_, detailPrefix_ + what); }

    // From the stream's start, or from the access point before offset.
    void seek(std::uint64_t offset)
    {
        if (points_) {
            if (const std::optional<AccessPoints::Point> point = points_->before(offset)) {
                resume(*point);
                return;
            }
        }
        // resume() may have left zlib in raw mode, so the window bits are set again to expect the
        // zlib header at the stream's start.
        inflateReset2(&zs_, MAX_WBITS);
        // Drops input left over from the old position, so that step() refills from the new fed_.
        zs_.avail_in = 0;
        fed_ = 0;
        produced_ = 0;
        tailFrom_ = 0;
        ended_ = false;
    }

    // From an access point: raw deflate data from its bit on, with its history.
    void resume(const AccessPoints::Point& point)
    {
        std::vector<std::uint8_t> history(point.windowLength);
        uLongf length = point.windowLength;
        if (uncompress(history.data(), &length, point.window.data(), static_cast<uLong>(point.window.size())) != Z_OK ||
            length != point.windowLength)
            throw std::bad_alloc();  // its own deflated bytes: only memory can fail
        // The point lies inside the stream, past its header; negative window bits tell zlib to
        // expect neither header nor checksum.
        inflateReset2(&zs_, -MAX_WBITS);
        zs_.avail_in = 0;
        fed_ = point.in;
        // A deflate block can start in the middle of a byte. The unused bits are the high ones of
        // the byte before point.in: with 3 bits and byte 0xB4, the shift by 5 gives 5, which is
        // fed in first.
        if (point.bits != 0) {
            std::uint8_t byte = 0;
            if (file_.readAt(start_ + point.in - 1, std::span<std::uint8_t>(&byte, 1)) != 1)
                throw fileio::IoError(fileio::io_code::ReadBeyondEnd);
            inflatePrime(&zs_, point.bits, byte >> (8 - point.bits));
        }
        // Blocks after the point may copy from up to 32 KiB back, so the history must be in place
        // before the next inflate().
        inflateSetDictionary(&zs_, history.data(), static_cast<uInt>(history.size()));
        produced_ = point.out;
        // tail_ still holds bytes from the old position; this marks them as not to be used.
        tailFrom_ = point.out;
        ended_ = false;
    }

    void refill()
    {
        // Never asks past the member's stored bytes, so zlib does not see those of the next
        // member. Called only when avail_in is 0, since it overwrites the input buffer.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(input_.size(), storedSize_ - fed_));
        const std::size_t got = file_.readAt(start_ + fed_, std::span<std::uint8_t>(input_.data(), want));
        if (got == 0)  // the file shrank under us
            throw fileio::IoError(fileio::io_code::ReadBeyondEnd);
        fed_ += got;
        zs_.next_in = input_.data();
        zs_.avail_in = static_cast<uInt>(got);
    }

    // One inflate step into out; returns the bytes it gave. A fault is noted in fault
    // (what is wrong) for the caller to raise once the bytes before it are counted.
    std::size_t step(std::span<std::uint8_t> out, std::string& fault)
    {
        if (zs_.avail_in == 0 && fed_ < storedSize_)
            refill();
        zs_.next_out = out.data();
        zs_.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
        // With points to keep, each deflate block's end is a place to keep one.
        const int ret = inflate(&zs_, points_ ? Z_BLOCK : Z_NO_FLUSH);
        // This can be 0 without a fault: under Z_BLOCK zlib also stops at block ends. Callers must
        // loop and not take 0 for the end.
        const std::size_t got = static_cast<std::size_t>(zs_.next_out - out.data());
        switch (ret) {
        case Z_OK: break;
        case Z_STREAM_END: ended_ = true; break;
        case Z_BUF_ERROR:
            // No progress: the input has run out.
            fault = "its zlib data ends before its stream does";
            return got;
        default: fault = std::string("its zlib data is damaged (") + (zs_.msg ? zs_.msg : "error") + ")"; return got;
        }
        // In data_type, 128 says that zlib stopped at a block boundary and 64 that it is in the
        // last block, after which a point would be of no use.
        if (points_ && !ended_ && (zs_.data_type & 128) != 0 && (zs_.data_type & 64) == 0 &&
            points_->wants(produced_ + got))
            keepPoint(produced_ + got);
        return got;
    }

    void keepPoint(std::uint64_t out)
    {
        std::vector<std::uint8_t>& history = history_;
        // MAX_WBITS is 15, so this is 32768 bytes, the largest history deflate can refer to.
        history.resize(std::size_t{1} << MAX_WBITS);
        uInt length = 0;
        if (inflateGetDictionary(&zs_, history.data(), &length) != Z_OK)
            return;
        // fed_ less what zlib has not used is the place just past the last byte it took: 65536 fed
        // with 1000 left gives 64536. The low three bits of data_type count the unused bits of
        // that byte, for resume() to put back.
        points_->add(out, fed_ - zs_.avail_in, zs_.data_type & 7, std::span<const std::uint8_t>(history.data(), length));
    }

    void produce(std::span<std::uint8_t> out)
    {
        std::size_t done = 0;
        while (done < out.size()) {
            // The stream has ended while bytes below size_ are still wanted, so the size in the
            // table is too large.
            if (ended_)
                fail("it inflates to " + std::to_string(produced_) + " bytes, fewer than its size " +
                     std::to_string(size_));
            std::string fault;
            const std::size_t got = step(out.subspan(done), fault);
            // Only the last 64 bytes of a step can stay: of 100, those from 36 on are copied. Each
            // goes to its position modulo 64, so position 130 lands in slot 2, where readAt()
            // looks for it.
            const std::size_t keep = std::min(got, tail_.size());
            for (std::size_t i = got - keep; i < got; ++i)
                tail_[(produced_ + i) % tail_.size()] = out[done + i];
            // Counted before the fault is raised, because readAt() takes produced_ as the place
            // where the good bytes end.
            produced_ += got;
            done += got;
            if (!fault.empty())
                fail(fault);
        }
        if (produced_ == size_ && !ended_ && !endAtFault_) {
            // The stream must end here: one more byte would be one too many.
            std::uint8_t extra = 0;
            // zlib may need several steps to get through the last block's end and the checksum, so
            // this goes on until the stream ends, gives a byte or fails.
            while (!ended_) {
                std::string fault;
                if (step(std::span<std::uint8_t>(&extra, 1), fault) != 0)
                    fail("it inflates to more bytes than its size " + std::to_string(size_));
                if (!fault.empty())
                    fail(fault);
            }
        }
    }

    BlockSource& file_;
    std::uint64_t start_;
    std::uint64_t storedSize_;
    std::uint64_t size_;
    std::string package_;       // names the package in messages
    std::string detailPrefix_;  // "damaged member NAME: "
    std::shared_ptr<AccessPoints> points_;
    bool endAtFault_;
    z_stream zs_{};
    std::uint64_t fed_ = 0;       // compressed bytes handed to zlib
    std::uint64_t produced_ = 0;  // inflated bytes given out or passed over
    std::uint64_t tailFrom_ = 0;  // where the bytes tail_ holds start: it is empty before them
    std::uint64_t fault_ = std::numeric_limits<std::uint64_t>::max();  // the end of the bytes, at a fault
    bool ended_ = false;
    std::array<std::uint8_t, 64> tail_{};  // the last bytes produced, by position modulo 64
    std::vector<std::uint8_t> input_ = std::vector<std::uint8_t>(std::size_t{1} << 16);
    std::vector<std::uint8_t> scratch_ = std::vector<std::uint8_t>(std::size_t{1} << 14);
    std::vector<std::uint8_t> history_;  // for a point being kept
};

// The first part of each member's name: for dir/art.uop it is art, and members are then called
// art_0_5.dat and so on.
std::string memberStem(const std::string& packageName)
{
    std::string file = fileio::utf8Name(fileio::nativePath(packageName).filename());
    if (hasUopExtension(file))
        file.resize(file.size() - 4);
    return file;
}

}  // namespace

// With a spacing of 1000 and the last point at 3000, 3999 is refused and 4000 wanted. With no
// point yet, the first one comes a full spacing from the start, which needs none itself.
bool AccessPoints::wants(std::uint64_t out) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::uint64_t last = points_.empty() ? 0 : points_.back().out;
    return out >= last + spacing_;
}

void AccessPoints::add(std::uint64_t out, std::uint64_t in, int bits, std::span<const std::uint8_t> history)
{
    // wants() takes the mutex itself, so it must be called without the lock held. The history is
    // then deflated outside the lock, and other readers are not held up by it.
    if (!wants(out))
        return;
    Point point{out, in, bits, static_cast<std::uint32_t>(history.size()), {}};
    uLongf length = compressBound(static_cast<uLong>(history.size()));
    // compressBound() gives the largest length the result can have, so the buffer cannot turn out
    // too small.
    point.window.resize(length);
    if (compress2(point.window.data(), &length, history.data(), static_cast<uLong>(history.size()), 1) != Z_OK)
        throw std::bad_alloc();
    point.window.resize(length);
    point.window.shrink_to_fit();
    const std::lock_guard<std::mutex> lock(mutex_);
    // Another reader may have kept it meanwhile.
    if (!points_.empty() && out < points_.back().out + spacing_)
        return;
    bytes_ += sizeof(Point) + point.window.capacity();
    points_.push_back(std::move(point));
}

// Returns a copy, since another reader's add() may move the points in memory once the lock is
// gone.
std::optional<AccessPoints::Point> AccessPoints::before(std::uint64_t offset) const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // add() only appends points further on, so the list is in order. This finds the first point
    // past offset, and the one before it is wanted: with points at 1000 and 2000, offset 2000
    // gives the second and 999 gives none.
    const auto after = std::upper_bound(points_.begin(), points_.end(), offset,
                                        [](std::uint64_t n, const Point& p) { return n < p.out; });
    if (after == points_.begin())
        return std::nullopt;
    return *std::prev(after);
}

std::size_t AccessPoints::size() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return points_.size();
}

std::size_t AccessPoints::memoryBytes() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // bytes_ already counts one Point for each point kept; this adds the vector's spare room. With
    // 3 points and room for 4, one more Point is counted.
    return bytes_ + points_.capacity() * sizeof(Point) - points_.size() * sizeof(Point);
}

std::string methodName(std::uint16_t method)
{
    switch (static_cast<PackageMethod>(method)) {
    case PackageMethod::Stored: return "stored";
    case PackageMethod::Zlib: return "zlib";
    }
    return "method " + std::to_string(method);
}

std::string hashText(std::uint64_t hash)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    // Filled from the last digit back, so short values keep their leading zeros: 0x1F gives
    // 000000000000001F.
    std::string text(16, '0');
    for (int i = 15; i >= 0; --i, hash >>= 4)
        text[static_cast<std::size_t>(i)] = digits[hash & 0xF];
    return text;
}

bool hasUopExtension(std::string_view name)
{
    return name.size() >= 4 && equalNoCase(name.substr(name.size() - 4), ".uop");
}

void Package::fail(std::string_view what) const
{
    throw PackageError(name_, "damaged package: " + std::string(what));
}

namespace {

std::string memberDetail(const PackageMember& member) { return "damaged member " + member.name + ": "; }

}  // namespace

Package::Package(BlockSource& source, std::string packageName) : name_(std::move(packageName))
{
    fileSize_ = source.size();
    std::uint8_t header[headerSize];
    if (fileSize_ < sizeof signature)
        fail("no MYP signature");
    // Reads what there is of the header, so that a short file without the signature is reported as
    // no package, and one with it as cut off.
    readExactly(source, 0, std::span<std::uint8_t>(header, std::min<std::uint64_t>(headerSize, fileSize_)));
    if (!std::equal(std::begin(signature), std::end(signature), header))
        fail("no MYP signature");
    if (fileSize_ < headerSize)
        fail("the header runs past the end of the file");
    version_ = u32At(header + 4);
    const std::uint64_t firstTable = u64At(header + 12);
    const std::uint32_t capacity = u32At(header + 20);

    const std::string stem = memberStem(name_);
    // The tables read so far, start to end: a table may neither come back to one of them
    // nor overlap one, so the work done is bounded by the size of the file.
    std::map<std::uint64_t, std::uint64_t> tables;
    std::vector<std::uint8_t> entries;
    std::uint32_t tableNo = 0;
    // An offset of 0 ends the chain; a package whose first table is at 0 has no members.
    for (std::uint64_t at = firstTable; at != 0; ++tableNo) {
        const std::string table = "table " + std::to_string(tableNo) + " at offset " + offsetText(at);
        if (tables.count(at))
            fail("the table chain comes back to the table at offset " + offsetText(at));
        // Compared by subtraction, because at comes from the file and at + 12 could wrap round to
        // a small number. The checks below rely on this one.
        if (at > fileSize_ || fileSize_ - at < tableHeaderSize)
            fail(table + " runs past the end of the file");
        std::uint8_t head[tableHeaderSize];
        readExactly(source, at, head);
        const std::uint32_t inUse = u32At(head);
        const std::uint64_t next = u64At(head + 4);
        if (inUse > capacity)
            fail(table + " has " + std::to_string(inUse) + " entries in use, more than its capacity " +
                 std::to_string(capacity));
        // Multiplied in 64 bits: inUse may be close to 2^32, and 34 times that does not fit in 32.
        const std::uint64_t entryBytes = std::uint64_t{inUse} * entrySize;
        if (fileSize_ - at - tableHeaderSize < entryBytes)
            fail("the entries of " + table + " run past the end of the file");
        const std::uint64_t end = at + tableHeaderSize + entryBytes;
        // Only the two neighbours need a look, as the tables kept do not overlap. With one from
        // 100 to 200, a table at 150 is caught by the end of the one before it, and a table from
        // 80 to 120 by the start of the one after it.
        const auto after = tables.upper_bound(at);
        if ((after != tables.end() && after->first < end) ||
            (after != tables.begin() && std::prev(after)->second > at))
            fail(table + " overlaps an earlier table");
        tables.emplace(at, end);

        entries.resize(static_cast<std::size_t>(entryBytes));
        readExactly(source, at + tableHeaderSize, entries);
        for (std::uint32_t i = 0; i < inUse; ++i) {
            const std::uint8_t* e = entries.data() + std::size_t{i} * entrySize;
            PackageMember m;
            m.offset = u64At(e);
            // Names carry the slot's own index, so skipping an empty slot does not rename the
            // members after it.
            if (m.offset == 0)
                continue;  // an empty slot keeps its index
            m.table = tableNo;
            m.index = i;
            m.headerLength = u32At(e + 8);
            m.storedSize = u32At(e + 12);
            m.size = u32At(e + 16);
            m.hash = u64At(e + 20);
            m.method = u16leAt(e + 32);
            m.name = stem + "_" + std::to_string(tableNo) + "_" + std::to_string(i) + ".dat";
            members_.push_back(std::move(m));
        }
        at = next;
    }
    // Ordered by name as text, so _10.dat comes before _2.dat. The place in this list is therefore
    // not the member's index in its table.
    std::sort(members_.begin(), members_.end(),
              [](const PackageMember& a, const PackageMember& b) { return a.name < b.name; });
}

// Ignores ASCII case. The pointer is into members_, so it is good only as long as this Package;
// null means there is no such member.
const PackageMember* Package::find(std::string_view memberName) const
{
    for (const PackageMember& m : members_)
        if (equalNoCase(m.name, memberName))
            return &m;
    return nullptr;
}

std::unique_ptr<BlockSource> Package::open(BlockSource& source, const PackageMember& member,
                                           MemberReading reading) const
{
    const auto failMember = [&](const std::string& what) { throw PackageError(name_, memberDetail(member) + what); };
    if (member.method != static_cast<std::uint16_t>(PackageMethod::Stored) &&
        member.method != static_cast<std::uint16_t>(PackageMethod::Zlib))
        failMember("its method " + std::to_string(member.method) + " is unknown");
    // Each check makes the subtraction in the next one valid. In a file of 1000 bytes, offset 900
    // and a header of 50 give start 950; 100 stored bytes then fail, as only 50 are left.
    if (member.offset > fileSize_ || fileSize_ - member.offset < member.headerLength)
        failMember("its data header runs past the end of the file");
    const std::uint64_t start = member.offset + member.headerLength;
    if (fileSize_ - start < member.storedSize)
        failMember("its data runs past the end of the file");
    if (member.method == static_cast<std::uint16_t>(PackageMethod::Stored)) {
        // A stored member is read byte for byte, so the two sizes must agree; StoredSource is
        // given only one of them.
        if (member.storedSize != member.size)
            failMember("it is stored in " + std::to_string(member.storedSize) + " bytes but its size is " +
                       std::to_string(member.size));
        return std::make_unique<StoredSource>(source, start, member.size);
    }
    // The name and the message prefix are copied into the source, so it can still report faults
    // after this Package is gone.
    return std::make_unique<InflateSource>(source, start, member.storedSize, member.size, name_, memberDetail(member),
                                           std::move(reading));
}

// Splits at the last separator: dir/art.uop/art_0_5.dat gives the package dir/art.uop and the
// member art_0_5.dat. A name that ends in a separator, or has no .uop just before the last one, is
// no member path.
std::optional<MemberPath> splitMemberPath(const std::string& name)
{
    const std::size_t cut = name.find_last_of(fileio::pathSeparators());
    if (cut == std::string::npos || cut + 1 == name.size() || !hasUopExtension(std::string_view(name).substr(0, cut)))
        return std::nullopt;
    std::error_code ec;
    // A real file or folder of that name (an unpacked folder called X.uop) wins.
    if (std::filesystem::exists(fileio::nativePath(name), ec))
        return std::nullopt;
    MemberPath path{name.substr(0, cut), name.substr(cut + 1)};
    // The part before the cut must be a file that is there; otherwise the whole name is left to be
    // opened as a plain file. Whether the member exists is not checked here.
    if (!std::filesystem::is_regular_file(fileio::nativePath(path.package), ec))
        return std::nullopt;
    return path;
}

}  // namespace facet
