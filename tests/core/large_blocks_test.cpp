#include "fileio/large_block_supply.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

// Blocks from the supply are whole, aligned to their size and each its own, whether made
// ready on its thread or taken from the system by the caller; a supply that ends with a block
// made ready frees it (the leak check of the sanitizer build would say otherwise).
TEST(LargeBlockSupply, BlocksAreWholeAlignedAndEachItsOwn)
{
    std::vector<std::uint8_t*> blocks;
    {
        fileio::LargeBlockSupply supply;
        for (int i = 0; i < 5; ++i) {
            std::uint8_t* block = supply.take();
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % fileio::largeBlockBytes, 0u);
            std::memset(block, i + 1, fileio::largeBlockBytes);
            blocks.push_back(block);
        }
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const std::uint8_t* block = blocks[i];
        const auto value = static_cast<std::uint8_t>(i + 1);
        EXPECT_TRUE(std::all_of(block, block + fileio::largeBlockBytes, [&](std::uint8_t b) { return b == value; }))
            << "block " << i;
        fileio::freeLargeBlock(blocks[i]);
    }
}
