/*
 * Checks the text EngineResultText gives each result code. A few codes are pinned to their
 * sentences, and unlisted values get "Unknown error.". Every listed code must have a distinct
 * value and a distinct non-empty sentence, which the function returns.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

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

TEST(ResultText, EveryCodeHasItsOwnValueAndText)
{
    struct Code {
        const char* name;
        EngineResult value;
        const char* text;
    };
// The list macro expands LIST_CODE once per code with its name, value and text, so the array holds
// every listed code.
#define LIST_CODE(name, value, text) Code{#name, name, text},
    const Code codes[] = {ENGINE_RESULT_CODES(LIST_CODE)};
#undef LIST_CODE
    std::set<EngineResult> values;
    std::set<std::string> texts;
    for (const Code& code : codes) {
        SCOPED_TRACE(code.name);
        EXPECT_TRUE(values.insert(code.value).second) << "value used twice";
        EXPECT_TRUE(texts.insert(code.text).second) << "text used twice";
        EXPECT_STREQ(EngineResultText(code.value), code.text);
        EXPECT_STRNE(code.text, "Unknown error.");
        const std::string text = code.text;
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '.') << "a text is a sentence";
    }
}
