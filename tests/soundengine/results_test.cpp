#include <gtest/gtest.h>

#include "soundengine/soundengine.h"

TEST(ResultText, KnownAndUnknownCodes)
{
    const struct {
        EngineResult code;
        const char* text;
    } cases[] = {
        {0, "No errors."},
        {19, "Error loading file."},
        {22, "File not found."},
        {24, "Unsupported file or audio format."},
        {33, "An invalid object handle was used."},
        {37, "Not enough memory or resources."},
        {-1, "Unknown error."},
        {70, "Unknown error."},
        {69, "Unknown error."},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(EngineResultText(c.code), c.text) << c.code;
}
