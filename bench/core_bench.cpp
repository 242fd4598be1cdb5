// Benchmarks of the core: the run over a generated file held in memory, into a view that
// discards everything and into the command line's view, the pair list with every 16-bit
// 2D ID (the adds, then the one sort), and the pair count behind the ID list's tooltips.
#include "cli/collect_view.h"
#include "cli/ordered_output.h"
#include "dump/file_dump.h"
#include "facet/byte_stream.h"
#include "facet/run.h"
#include "idpairs/pair_count.h"
#include "idpairs/pair_list.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// A facetgen file of the given number of blocks, made once per size.
const std::vector<std::uint8_t>& generated(int blocks)
{
    static std::vector<std::uint8_t> bytes;
    static int made = -1;
    if (made != blocks) {
        const std::string path = "core_bench_input.dat";
        const std::string command = std::string(FACETGEN_PATH) + " --blocks " + std::to_string(blocks) +
                                    " --seed 7 " + path;
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("facetgen failed");
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        std::remove(path.c_str());
        made = blocks;
    }
    return bytes;
}

// A view that keeps nothing, so the figure is the reading and decoding alone.
class DiscardView final {
public:
    template <class Record>
    void record(const Record& r)
    {
        benchmark::DoNotOptimize(&r);
    }
    void progress(std::uint64_t position) { benchmark::DoNotOptimize(position); }
};

void BM_RunDiscard(benchmark::State& state)
{
    const auto& bytes = generated(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        facet::MemorySource source(bytes);
        DiscardView view;
        benchmark::DoNotOptimize(facet::readFacet(source, "bench", view));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_RunDiscard)->Arg(100)->Unit(benchmark::kMillisecond);

// The window's run without the window: the dump's lines indexed, no text made.
void BM_RunIndex(benchmark::State& state)
{
    const auto& bytes = generated(static_cast<int>(state.range(0)));
    dump::FileDump dump;
    for (auto _ : state) {
        dump.openMemory(bytes);
        benchmark::DoNotOptimize(dump::indexSource(dump, "bench"));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_RunIndex)->Arg(100)->Unit(benchmark::kMillisecond);

// The command line with --no-dump: the pairs are counted, the dump is not made, the groups
// only counted.
void BM_RunNoDump(benchmark::State& state)
{
    const auto& bytes = generated(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        facet::MemorySource source(bytes);
        cli::CollectView view(nullptr, 0, {.dump = false}, nullptr);
        cli::PairsOnlyView pairs(view);
        benchmark::DoNotOptimize(facet::readFacet(source, "bench", pairs));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_RunNoDump)->Arg(100)->Unit(benchmark::kMillisecond);

// The command line's dump: every line formatted by its view, written to /dev/null.
void BM_RunDump(benchmark::State& state)
{
    const auto& bytes = generated(static_cast<int>(state.range(0)));
    std::FILE* sink = std::fopen("/dev/null", "wb");
    if (!sink) {
        state.SkipWithError("cannot open /dev/null");
        return;
    }
    for (auto _ : state) {
        facet::MemorySource source(bytes);
        cli::OrderedOutput out(1, sink, stderr);
        cli::CollectView view(&out, 0, {}, nullptr);
        benchmark::DoNotOptimize(facet::readFacet(source, "bench", view));
        view.flush();
        out.finish(0, {});
    }
    std::fclose(sink);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_RunDump)->Arg(100)->Unit(benchmark::kMillisecond);

// The records of a file, kept with their entries, for the formatter alone.
class KeepView final {
public:
    void record(const facet::HeaderRecord&) {}
    void record(const facet::LandTileRecord& r) { records.push_back({r, 0, 0, {}, {}}); }
    void record(const facet::StaticGroupRecord& r)
    {
        records.push_back({{}, 1, r.count, {r.entries.begin(), r.entries.end()}, {}});
    }
    void record(const facet::DelimiterGroupRecord& r)
    {
        records.push_back({{}, 2, r.count, {}, {r.entries.begin(), r.entries.end()}});
    }
    struct Kept {
        facet::LandTileRecord land;
        int kind;
        std::uint8_t count;
        std::vector<facet::StaticEntry> statics;
        std::vector<facet::DelimiterEntry> delimiters;
    };
    std::vector<Kept> records;
};

// The formatter alone: every record of the file made into text in a buffer that is used
// again and again. Bytes and lines per second are those of the text.
void BM_Format(benchmark::State& state)
{
    const auto& bytes = generated(static_cast<int>(state.range(0)));
    facet::MemorySource source(bytes);
    KeepView kept;
    facet::readFacet(source, "bench", kept);
    std::vector<char> buf(std::size_t{1} << 20);
    std::uint64_t textBytes = 0;
    std::uint64_t lines = 0;
    for (const auto& k : kept.records) {
        lines += k.kind == 0 ? facet::landTileLines : facet::groupHeadLines + facet::groupEntryLines * k.count;
    }
    for (auto _ : state) {
        facet::RecordFormatter f;
        char* out = buf.data();
        std::uint64_t made = 0;
        for (const auto& k : kept.records) {
            if (buf.data() + buf.size() - out < 70000) {
                made += static_cast<std::uint64_t>(out - buf.data());
                benchmark::DoNotOptimize(buf.data());
                out = buf.data();
            }
            switch (k.kind) {
            case 0: out = f.format(k.land, out); break;
            case 1: out = f.format(facet::StaticGroupRecord{0, k.count, k.statics}, out); break;
            default: out = f.format(facet::DelimiterGroupRecord{0, k.count, k.delimiters}, out); break;
            }
        }
        made += static_cast<std::uint64_t>(out - buf.data());
        benchmark::ClobberMemory();
        textBytes = made;
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(textBytes));
    state.counters["lines"] =
        benchmark::Counter(static_cast<double>(lines) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Format)->Arg(100)->Unit(benchmark::kMillisecond);

// Every 2D ID once, in a shuffled order, each offered twice; then the sort when the
// argument is 1 (0 shows what the adds alone cost).
void BM_PairListAllIds(benchmark::State& state)
{
    const bool sort = state.range(0) != 0;
    std::vector<std::uint16_t> ids(65536);
    std::iota(ids.begin(), ids.end(), std::uint16_t{0});
    std::mt19937 rng(42);
    std::shuffle(ids.begin(), ids.end(), rng);
    for (auto _ : state) {
        idpairs::PairList list;
        for (const std::uint16_t id : ids)
            list.add(id, static_cast<std::uint16_t>(id ^ 0x5555));
        for (const std::uint16_t id : ids)
            list.add(id, std::uint16_t{1});
        if (sort)
            list.sort();
        benchmark::DoNotOptimize(list.row(0));
    }
    state.SetItemsProcessed(state.iterations() * 2 * static_cast<std::int64_t>(ids.size()));
}
BENCHMARK(BM_PairListAllIds)->ArgName("sort")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Land tiles as the ID list's tooltips count them, as many as the 100 x 64 package has, in
// members of equal size, each made as facetgen makes a member: 2D IDs from a palette of the
// member's own (300 of 16384, each with its usual UOKR ID), one tile in 50 with a random UOKR
// ID, a pair most likely met once. Over many members a 2D ID met in an earlier one mostly
// comes with another UOKR ID: runs of the same other pair.
struct TooltipTile {
    std::uint16_t uokr;
    std::uint16_t twoD;
    std::uint32_t source;
};

std::vector<TooltipTile> tooltipTiles(std::uint32_t members)
{
    constexpr std::size_t tiles = std::size_t{100} << 18;
    std::mt19937 rng(members);
    std::vector<TooltipTile> result;
    result.reserve(tiles);
    for (std::uint32_t m = 0; m < members; ++m) {
        std::vector<std::pair<std::uint16_t, std::uint16_t>> palette(300);
        for (auto& [twoD, uokr] : palette) {
            twoD = static_cast<std::uint16_t>(rng() % 16384);
            uokr = static_cast<std::uint16_t>(rng());
        }
        for (std::size_t i = 0; i < tiles / members; ++i) {
            const auto& [twoD, uokr] = palette[rng() % palette.size()];
            result.push_back({rng() % 50 == 0 ? static_cast<std::uint16_t>(rng()) : uokr, twoD, m});
        }
    }
    return result;
}

// The count of every land tile and one tooltip's question, over one member or 100.
void BM_TooltipCount(benchmark::State& state)
{
    const std::vector<TooltipTile> tiles = tooltipTiles(static_cast<std::uint32_t>(state.range(0)));
    idpairs::PairCounts counts(true);
    for (auto _ : state) {
        counts.clear();
        for (const TooltipTile& t : tiles) {
            counts.setSource(t.source);
            counts.count(t.uokr, t.twoD, 0);
        }
        benchmark::DoNotOptimize(counts.pairsOf(tiles[0].twoD));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tiles.size()));
}
BENCHMARK(BM_TooltipCount)->ArgName("members")->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
