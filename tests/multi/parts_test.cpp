// The pieces behind the many-files front end: the ordered output under parallel writers,
// the tile map's colours, and CSV quoting.
#include "cli/merge.h"
#include "cli/ordered_output.h"
#include "picture/picture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string readAll(std::FILE* f)
{
    std::rewind(f);
    std::string s;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
        s.append(buf, n);
    return s;
}

// Files finish in reverse order, each in many small writes, with a bound so small that
// every file but the next in order must wait: the output is still in file order, and
// each file's error follows its own output.
TEST(OrderedOutput, BytesAndErrorsInFileOrderWhateverTheThreadsDo)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    constexpr std::size_t files = 6;
    {
        cli::OrderedOutput ordered(files, out, err, 8);
        std::vector<std::thread> threads;
        for (std::size_t i = files; i-- > 0;) {
            threads.emplace_back([&ordered, i] {
                for (int part = 0; part < 50; ++part) {
                    const std::string s = std::to_string(i) + ":" + std::to_string(part) + "\n";
                    ordered.write(i, s.data(), s.size());
                }
                ordered.finish(i, i % 2 ? "error " + std::to_string(i) : std::string());
            });
        }
        for (std::thread& t : threads)
            t.join();
        EXPECT_TRUE(ordered.outOk());
    }
    std::string expected;
    for (std::size_t i = 0; i < files; ++i)
        for (int part = 0; part < 50; ++part)
            expected += std::to_string(i) + ":" + std::to_string(part) + "\n";
    std::fflush(out);
    EXPECT_EQ(readAll(out), expected);
    std::fflush(err);
    EXPECT_EQ(readAll(err), "error 1\nerror 3\nerror 5\n");
    std::fclose(out);
    std::fclose(err);
}

// A file that is not next in order keeps its bytes only up to the bound; a write past it
// waits for the file's turn, so that a slow first file cannot make the others hold their
// whole output in memory.
TEST(OrderedOutput, AFileWaitsForItsTurnInsteadOfKeepingMoreThanTheBound)
{
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    {
        cli::OrderedOutput ordered(2, out, err, 16);
        std::atomic<int> written{0};
        std::thread second([&] {
            for (const char* chunk : {"1:first-10\n", "1:second-9\n", "1:third-9\n"}) {
                ordered.write(1, chunk, std::strlen(chunk));
                ++written;
            }
            ordered.finish(1, {});
        });
        // The first chunk fits the bound; the second must wait while file 0 is unfinished.
        for (int i = 0; i < 30 && written < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(written, 1);
        ordered.write(0, "0\n", 2);
        ordered.finish(0, {});
        second.join();
        EXPECT_EQ(written, 3);
    }
    std::fflush(out);
    EXPECT_EQ(readAll(out), "0\n1:first-10\n1:second-9\n1:third-9\n");
    std::fclose(out);
    std::fclose(err);
}

double distance(picture::Rgb a, picture::Rgb b)
{
    const auto d = [](std::uint8_t x, std::uint8_t y) { return static_cast<double>(x) - static_cast<double>(y); };
    return std::sqrt(d(a.r, b.r) * d(a.r, b.r) + d(a.g, b.g) * d(a.g, b.g) + d(a.b, b.b) * d(a.b, b.b));
}

// Neighbouring 2D IDs (often variants of one ground) must not look alike.
TEST(TileColour, NeighbouringIdsFarApart)
{
    double nearest = 1e9;
    for (std::uint32_t id = 0; id < 65535; ++id)
        nearest = std::min(nearest, distance(picture::tileColour(static_cast<std::uint16_t>(id)),
                                             picture::tileColour(static_cast<std::uint16_t>(id + 1))));
    EXPECT_GT(nearest, 100.0);
}

TEST(Csv, FieldsQuotedOnlyWhenNeeded)
{
    const std::pair<std::string, std::string> cases[] = {
        {"maps/facet0_0_1.dat", "maps/facet0_0_1.dat"},
        {"a,b.dat", "\"a,b.dat\""},
        {"say \"hi\".dat", "\"say \"\"hi\"\".dat\""},
        {"line\nbreak.dat", "\"line\nbreak.dat\""},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(cli::csvField(in), out) << in;
}

}  // namespace
