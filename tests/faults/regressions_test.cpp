// Replays each input kept under fuzz/regressions through the fuzz target, whose checks
// abort on any broken rule; a test that dies is a finding come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Declared by hand, since libFuzzer's entry point comes with no header; the C linkage has to match
// the target's definition or the link fails.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::string> regressionFiles()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(REGRESSIONS_DIR))
        if (entry.is_regular_file())
            names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so sorting keeps the test order the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

class FuzzRegression : public testing::TestWithParam<std::string> {};

TEST_P(FuzzRegression, PassesTheFuzzTargetsChecks)
{
    std::ifstream in(std::filesystem::path(REGRESSIONS_DIR) / GetParam(), std::ios::binary);
    ASSERT_TRUE(in);
    // Stream-buffer iterators keep whitespace bytes, which formatted reading would skip; an empty
    // input gives size 0.
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, FuzzRegression, testing::ValuesIn(regressionFiles()),
                         [](const testing::TestParamInfo<std::string>& param) {
                             // GoogleTest takes letters, digits and underscores here: crash-1.bin
                             // becomes crash_1_bin. Two files that differ just in punctuation
                             // would get the same name, which GoogleTest rejects.
                             std::string name = param.param;
                             std::replace_if(
                                 name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                                 '_');
                             return name;
                         });

}  // namespace
