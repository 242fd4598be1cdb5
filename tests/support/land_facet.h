// A facet file of land tiles only, of random values: many bytes for few lines, a checkpoint
// every 4096 tiles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace test_support {

inline std::vector<std::uint8_t> landFacet(std::mt19937& rng, std::size_t tiles)
{
    std::vector<std::uint8_t> b{0, 0, 0};
    for (std::size_t t = 0; t < tiles; ++t) {
        if (t != 0)
            b.insert(b.end(), {0, 0});
        for (int k = 0; k < 5; ++k)
            b.push_back(static_cast<std::uint8_t>(rng() % (k == 0 ? 256 : 7)));
        b.push_back(0xEE);
    }
    return b;
}

}  // namespace test_support
