// The dump's line store: random sequences of lines (records of the run's shapes, lines that
// break them, lines of any form and value) read back exactly, across block ends and clears.
#include "app/line_store.h"

#include <QTest>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

using facet::DumpLine;
using facet::LineForm;

// How a sequence is made.
struct Mix {
    int landPercent = 70;     // of the records: land tiles; the rest static and delimiter groups
    int breakPermille = 0;    // lines replaced by, or followed by, a line of any shape
    int jumpPermille = 0;     // land tiles that leave the run's numbering
    int wholePercent = 0;     // records that are a single line of any shape
    int maxGroup = 12;        // entries of a group at most
};
Q_DECLARE_METATYPE(Mix)

namespace {

class Generator {
public:
    Generator(std::uint32_t seed, Mix mix) : rng_(seed), mix_(mix) {}

    std::vector<DumpLine> make(std::size_t lines)
    {
        out_.clear();
        k_ = 0;
        // The header, as the run writes it.
        put({LineForm::Facet, pick(0, 255)});
        put({LineForm::FirstType, pick(0, 255)});
        put({LineForm::SecondType, pick(0, 255)});
        put({LineForm::HeaderBlock, pick(0, 65535)});
        put({LineForm::Separator});
        while (out_.size() < lines) {
            const int r = static_cast<int>(pick(0, 99));
            if (r < mix_.wholePercent)
                put(anyLine());
            else if (pick(0, 99) < mix_.landPercent)
                landTile();
            else
                group(pick(0, 1) == 0);
        }
        return out_;
    }

private:
    std::int64_t pick(std::int64_t low, std::int64_t high)
    {
        return std::uniform_int_distribution<std::int64_t>(low, high)(rng_);
    }

    // A line of any shape: any form (some unknown), values in and out of every range.
    DumpLine anyLine()
    {
        static constexpr std::int64_t values[] = {0, 1, -1, 63, 64, 127, 128, -128, -129, 255, 256, 65535, 65536,
                                                  std::numeric_limits<std::int64_t>::min(),
                                                  std::numeric_limits<std::int64_t>::max()};
        const auto form = static_cast<LineForm>(pick(0, 19));
        const auto value = [&] { return pick(0, 2) == 0 ? pick(-70000, 70000) : values[pick(0, 14)]; };
        return {form, pick(0, 1) ? value() : 0, pick(0, 3) == 0 ? value() : 0};
    }

    void put(const DumpLine& line)
    {
        if (mix_.breakPermille && pick(0, 999) < mix_.breakPermille) {
            out_.push_back(anyLine());
            if (pick(0, 1) == 0)
                return;  // in place of the line
        }
        out_.push_back(line);
    }

    void landTile()
    {
        if (mix_.jumpPermille && pick(0, 999) < mix_.jumpPermille)
            k_ = pick(0, 1) ? pick(0, 1 << 20) : pick(0, std::int64_t{1} << 40);
        put({LineForm::BlockPosition, k_ / 64, k_ % 64});
        ++k_;
        put({LineForm::LandTile});
        put({LineForm::Z, pick(-128, 127)});
        put({LineForm::KRGraphic, pick(0, 65535)});
        put({LineForm::UOGraphic, pick(0, 65535)});
        put({LineForm::Separator});
    }

    void group(bool statics)
    {
        const std::int64_t n = pick(0, 9) == 0 ? 255 : pick(1, mix_.maxGroup);
        put({statics ? LineForm::StaticTile : LineForm::Delimiter});
        put({statics ? LineForm::Type2 : LineForm::Type1, n});
        put({LineForm::Empty});
        for (std::int64_t i = 1; i <= n; ++i) {
            if (statics) {
                put({LineForm::Graphics, pick(0, 65535)});
                put({LineForm::Z, pick(-128, 127)});
                put({LineForm::Color, pick(0, 65535)});
            } else {
                put({LineForm::RelativeDirection, pick(0, 255)});
                put({LineForm::Z, pick(-128, 127)});
                put({LineForm::Graphics, pick(0, 65535)});
            }
            if (i < n)
                put({LineForm::Empty});
        }
        put({LineForm::Separator});
    }

    std::mt19937 rng_;
    Mix mix_;
    std::vector<DumpLine> out_;
    std::int64_t k_ = 0;
};

QString describe(std::uint64_t i, const DumpLine& got, const DumpLine& want)
{
    return QStringLiteral("line %1: got form %2 (%3, %4), appended form %5 (%6, %7)")
        .arg(i)
        .arg(int(got.form))
        .arg(got.a)
        .arg(got.b)
        .arg(int(want.form))
        .arg(want.a)
        .arg(want.b);
}

// Appends lines, checking the last line after each append (records still open included),
// then reads every line back in order and a sample one by one, and its text.
void appendAndCheck(app::LineStore& store, const std::vector<DumpLine>& lines, std::uint32_t seed)
{
    for (const DumpLine& line : lines) {
        store.append(line);
        const DumpLine last = store.at(store.size() - 1);
        if (!(last == line))
            QFAIL(qPrintable(describe(store.size() - 1, last, line)));
    }
    QCOMPARE(store.size(), std::uint64_t(lines.size()));

    app::LineStore::Reader reader(store, 0);
    for (std::uint64_t i = 0; i < lines.size(); ++i) {
        const DumpLine got = reader.next();
        if (!(got == lines[i]))
            QFAIL(qPrintable(describe(i, got, lines[i])));
    }

    std::mt19937 rng(seed);
    std::uniform_int_distribution<std::uint64_t> anyLine(0, lines.size() - 1);
    for (int n = 0; n < 20000; ++n) {
        const std::uint64_t i = anyLine(rng);
        const DumpLine got = store.at(i);
        if (!(got == lines[i]))
            QFAIL(qPrintable(describe(i, got, lines[i])));
        if (n % 16 == 0) {
            // Read on from a line anywhere, a few lines.
            app::LineStore::Reader r(store, i);
            for (std::uint64_t j = i; j < std::min<std::uint64_t>(i + 40, lines.size()); ++j)
                if (!(r.next() == lines[j]))
                    QFAIL(qPrintable(QStringLiteral("reading on from line %1: line %2").arg(i).arg(j)));
            char a[facet::maxLineLength], b[facet::maxLineLength];
            QCOMPARE(QByteArray(a, store.format(i, a) - a), QByteArray(b, facet::formatLine(lines[i], b) - b));
        }
    }
}

}  // namespace

class LineStoreTest : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<std::uint32_t>("seed");
        QTest::addColumn<int>("lines");
        QTest::addColumn<Mix>("mix");
        // Records of the run's shapes only; over several blocks.
        QTest::newRow("records") << 1u << 3000000 << Mix{};
        QTest::newRow("land tiles only") << 2u << 2500000 << Mix{100, 0, 0, 0, 12};
        QTest::newRow("large groups") << 3u << 2200000 << Mix{10, 0, 0, 0, 255};
        // Lines that break the shape anywhere, records that are single lines of any form.
        QTest::newRow("broken records") << 4u << 400000 << Mix{70, 20, 0, 0, 12};
        QTest::newRow("broken large groups") << 5u << 400000 << Mix{5, 2, 0, 0, 255};
        QTest::newRow("land numbers out of order") << 6u << 2400000 << Mix{90, 0, 30, 0, 12};
        QTest::newRow("single lines") << 7u << 600000 << Mix{100, 0, 0, 90, 12};
        QTest::newRow("everything") << 8u << 600000 << Mix{60, 10, 10, 10, 255};
    }

    void roundTrip()
    {
        QFETCH(std::uint32_t, seed);
        QFETCH(int, lines);
        QFETCH(Mix, mix);
        app::LineStore store;
        appendAndCheck(store, Generator(seed, mix).make(static_cast<std::size_t>(lines)), seed);
        QVERIFY2(store.usedBytes() > app::LineStore::blockBytes, qPrintable(QString::number(store.usedBytes())));
    }

    // A clear keeps the blocks: the next lines reuse them, over what the earlier ones left.
    void clearsReuseBlocks()
    {
        app::LineStore store;
        appendAndCheck(store, Generator(11, Mix{}).make(2500000), 11);
        const std::size_t held = store.memoryBytes();
        for (std::uint32_t seed : {12u, 13u, 14u}) {
            store.clear();
            QCOMPARE(store.size(), std::uint64_t{0});
            QCOMPARE(store.usedBytes(), std::size_t{0});
            appendAndCheck(store, Generator(seed, Mix{70, seed == 13 ? 20 : 0, 5, 5, 255}).make(300000 * seed % 7 + 200000),
                           seed);
            QCOMPARE(store.memoryBytes(), held);
        }
        store.clear();
        appendAndCheck(store, Generator(15, Mix{}).make(2500000), 15);
        QCOMPARE(store.memoryBytes(), held);
    }

    // A run's shape costs little more than a byte a line, block numbers exact far out.
    void runShapeIsCompact()
    {
        app::LineStore store;
        const std::int64_t tiles = 1000000;
        for (std::int64_t k = 0; k < tiles; ++k) {
            store.append({LineForm::BlockPosition, k / 64, k % 64});
            store.append({LineForm::LandTile});
            store.append({LineForm::Z, -3});
            store.append({LineForm::KRGraphic, 1000 + k % 7});
            store.append({LineForm::UOGraphic, 3});
            store.append({LineForm::Separator});
        }
        QCOMPARE(store.size(), std::uint64_t(tiles * 6));
        for (std::int64_t k : {std::int64_t{0}, std::int64_t{349525}, std::int64_t{349526}, tiles - 1}) {
            const auto i = static_cast<std::uint64_t>(k * 6);
            QVERIFY(store.at(i) == (DumpLine{LineForm::BlockPosition, k / 64, k % 64}));
            QVERIFY(store.at(i + 3) == (DumpLine{LineForm::KRGraphic, 1000 + k % 7}));
        }
        QVERIFY(double(store.usedBytes()) / double(store.size()) < 1.2);
    }
};

QTEST_APPLESS_MAIN(LineStoreTest)
#include "line_store_test.moc"
