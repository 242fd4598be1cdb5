// The checked byte stream: reads served from blocks, steps back across a block's start,
// passes over the end, short reads, and positions beyond 4 GiB; with and without the
// next block read ahead.
#include "facet/byte_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

using facet::ByteStream;

std::uint8_t patternAt(std::uint64_t offset) { return static_cast<std::uint8_t>((offset * 7 + offset / 251) & 0xFF); }

// A file of any size whose bytes follow a pattern; counts its reads.
class PatternSource final : public facet::BlockSource {
public:
    explicit PatternSource(std::uint64_t size, std::uint64_t servesUpTo = ~std::uint64_t{0})
        : size_(size), servesUpTo_(std::min(size, servesUpTo))
    {
    }
    std::uint64_t size() override { return size_; }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        ++reads;
        std::size_t n = 0;
        while (n < out.size() && offset + n < servesUpTo_) {
            out[n] = patternAt(offset + n);
            ++n;
        }
        return n;
    }
    int reads = 0;

private:
    std::uint64_t size_;
    std::uint64_t servesUpTo_;  // less than size_: a file that shrank after its size was taken
};

int codeOf(ByteStream& in, std::size_t n)
{
    try {
        in.read(n);
    } catch (const fileio::IoError& e) {
        return e.code();
    }
    return 0;
}

// A file that fails from an offset on with a system error, as a disk that cannot be read.
class FailingSource final : public facet::BlockSource {
public:
    FailingSource(std::uint64_t size, std::uint64_t failsFrom) : size_(size), failsFrom_(failsFrom) {}
    std::uint64_t size() override { return size_; }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (offset + out.size() > failsFrom_)
            throw fileio::IoError(5);
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = patternAt(offset + i);
        return out.size();
    }

private:
    std::uint64_t size_;
    std::uint64_t failsFrom_;
};

class ByteStreamBoth : public testing::TestWithParam<ByteStream::ReadAhead> {};

INSTANTIATE_TEST_SUITE_P(ReadAhead, ByteStreamBoth,
                         testing::Values(ByteStream::ReadAhead::Off, ByteStream::ReadAhead::On),
                         [](const testing::TestParamInfo<ByteStream::ReadAhead>& param) {
                             return param.param == ByteStream::ReadAhead::On ? "On" : "Off";
                         });

TEST_P(ByteStreamBoth, ReadsStepsBackAndPassesOverAcrossBlockEdges)
{
    PatternSource source(100);
    ByteStream in(source, 16, GetParam());
    EXPECT_EQ(in.size(), 100u);
    // Reads that straddle block edges, step back before a block's start, and skip ahead.
    struct Step {
        int back, skip;
        std::size_t n;
    };
    const Step steps[] = {{0, 0, 3}, {0, 0, 6}, {0, 0, 2}, {1, 0, 4}, {0, 2, 7}, {0, 0, 16}, {5, 0, 4},
                          {0, 1, 4}, {0, 40, 2}, {0, 0, 1}, {9, 0, 9}, {0, 0, 14}};
    std::uint64_t pos = 0;
    for (const Step& s : steps) {
        pos -= static_cast<std::uint64_t>(s.back);
        in.stepBack(static_cast<std::uint64_t>(s.back));
        pos += static_cast<std::uint64_t>(s.skip);
        in.skip(static_cast<std::uint64_t>(s.skip));
        SCOPED_TRACE(pos);
        const std::uint8_t* p = in.read(s.n);
        for (std::size_t i = 0; i < s.n; ++i)
            ASSERT_EQ(p[i], patternAt(pos + i)) << i;
        pos += s.n;
        EXPECT_EQ(in.pos(), pos);
    }
    // Most reads are served from memory.
    if (GetParam() == ByteStream::ReadAhead::Off) {
        EXPECT_LT(source.reads, 8);
    }
}

// Every read of a long file read from start to end, in the sizes the run reads, straddling
// the blocks everywhere.
TEST_P(ByteStreamBoth, ReadsAFileThroughInOrder)
{
    constexpr std::uint64_t size = 5000;
    PatternSource source(size);
    ByteStream in(source, 64, GetParam());
    std::uint64_t pos = 0;
    for (std::size_t n = 1; pos + n <= size; n = n % 16 + 1) {
        const std::uint8_t* p = in.read(n);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(p[i], patternAt(pos + i)) << pos << " + " << i;
        pos += n;
        if (n == 7) {  // a run of records passed over in the buffer
            const std::span<const std::uint8_t> rest = in.buffered();
            in.skip(rest.size() / 2);
            pos += rest.size() / 2;
        }
    }
    EXPECT_EQ(in.pos(), pos);
}

// A read that meets a failing part of the file fails with the system's code, within a
// block of it, and every byte handed out before is right.
TEST_P(ByteStreamBoth, AFailingPartFailsTheReadThatReachesIt)
{
    FailingSource source(1000, 300);
    ByteStream in(source, 64, GetParam());
    std::uint64_t pos = 0;
    int code = 0;
    while (code == 0) {
        try {
            const std::uint8_t* p = in.read(5);
            for (std::size_t i = 0; i < 5; ++i)
                ASSERT_EQ(p[i], patternAt(pos + i));
            pos += 5;
        } catch (const fileio::IoError& e) {
            code = e.code();
        }
    }
    EXPECT_EQ(code, 5);
    EXPECT_GT(pos + 64 + 5, 300u);
}

TEST_P(ByteStreamBoth, ShortReadsAndTheEnd)
{
    PatternSource source(10);
    ByteStream in(source, 16, GetParam());
    in.read(8);
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(codeOf(in, 3), 100);  // only 2 left
    EXPECT_EQ(in.readU8(), patternAt(8));
    EXPECT_EQ(in.readS8(), static_cast<std::int8_t>(patternAt(9)));
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(codeOf(in, 1), 100);
    // Passing over the end is allowed; the next read fails and eof holds.
    in.seek(4);
    in.skip(20);
    EXPECT_TRUE(in.eof());
    EXPECT_EQ(in.pos(), 24u);
    EXPECT_EQ(codeOf(in, 1), 100);
    in.seek(0);
    EXPECT_EQ(in.readU8(), patternAt(0));

    // A file that holds fewer bytes than its size said.
    PatternSource shrunk(40, 20);
    ByteStream cut(shrunk, 16, GetParam());
    cut.read(16);
    EXPECT_EQ(codeOf(cut, 8), 100);
}

// Bytes lent to the stream are served in place; reads past them, and all reads after drop(),
// go to the source, also where the lent bytes differ from it.
TEST(ByteStream, LentBytesThenTheSource)
{
    PatternSource source(100);
    ByteStream in(source, 16);
    std::vector<std::uint8_t> lent(10);
    for (std::size_t i = 0; i < lent.size(); ++i)
        lent[i] = patternAt(40 + i);
    in.lend(40, lent);
    in.seek(42);
    const std::uint8_t* p = in.read(4);
    EXPECT_EQ(p, lent.data() + 2);
    EXPECT_EQ(source.reads, 0);
    // A read that straddles the lent bytes' end comes whole from the source.
    in.seek(48);
    p = in.read(4);
    EXPECT_EQ(p[0], patternAt(48));
    EXPECT_EQ(p[3], patternAt(51));
    EXPECT_EQ(source.reads, 1);

    std::fill(lent.begin(), lent.end(), std::uint8_t{0xEE});
    in.lend(40, lent);
    in.seek(41);
    EXPECT_EQ(in.readU8(), 0xEE);
    in.drop();
    in.seek(41);
    EXPECT_EQ(in.readU8(), patternAt(41));
    EXPECT_EQ(source.reads, 2);
}

TEST(ByteStream, PositionsBeyondFourGigabytes)
{
    const std::uint64_t size = (std::uint64_t{5} << 30) + 3;
    PatternSource source(size);
    ByteStream in(source, 16);
    EXPECT_EQ(in.size(), size);
    in.seek(size - 3);
    const std::uint8_t* p = in.read(2);
    EXPECT_EQ(p[0], patternAt(size - 3));
    EXPECT_EQ(p[1], patternAt(size - 2));
    EXPECT_EQ(in.pos(), size - 1);
    EXPECT_FALSE(in.eof());
    EXPECT_EQ(codeOf(in, 2), 100);
    in.stepBack(1);
    EXPECT_EQ(in.read(2)[1], patternAt(size - 1));
    EXPECT_TRUE(in.eof());
}

}  // namespace
