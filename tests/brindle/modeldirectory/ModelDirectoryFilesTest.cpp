// What the parts of the model directory share: how a size is told in a
// message, in units of 1024 bytes that say so.
#include "brindle/modeldirectory/ModelDirectoryFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace model_directory_files_test {

namespace {

TEST(ModelDirectoryFiles, SizeTextTellsUnitsOf1024AsKibMibGib)
{
    struct Case {
        std::uintmax_t bytes;
        const char* text;
    };
    const std::uintmax_t k = 1024, m = k * k, g = m * k;
    const Case cases[] = {
        {0, "0 bytes"},
        {1, "1 byte"},
        {1023, "1023 bytes"},
        {k, "1.0 KiB"},
        {5000, "4.9 KiB"},              // 4.88
        {k * 1023 + 972, "1023.9 KiB"},  // 1023.949...
        {m - 1, "1.0 MiB"},             // 1023.999 KiB would show as 1024.0 KiB
        {m, "1.0 MiB"},
        {12 * m + 300 * k, "12.3 MiB"},  // 12.29
        {g + g / 2, "1.5 GiB"},
        {3000 * g, "3000.0 GiB"},       // no unit beyond GiB
    };
    for (const Case& c : cases)
        EXPECT_EQ(modeldir::sizeText(c.bytes), c.text) << c.bytes;
}

} // namespace

} // namespace model_directory_files_test
