// The checked byte stream: reads served from blocks, steps back across a block's start,
// passes over the end, short reads, and positions beyond 4 GiB.
#include "facet/byte_stream.h"

#include <gtest/gtest.h>

#include <numeric>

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

TEST(ByteStream, ReadsStepsBackAndPassesOverAcrossBlockEdges)
{
    PatternSource source(100);
    ByteStream in(source, 16);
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
    EXPECT_LT(source.reads, 8);
}

TEST(ByteStream, ShortReadsAndTheEnd)
{
    PatternSource source(10);
    ByteStream in(source, 16);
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
    ByteStream cut(shrunk, 16);
    cut.read(16);
    EXPECT_EQ(codeOf(cut, 8), 100);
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
