// Names as banks store them, made text: UTF-8 kept, anything else read as Windows-1252.
#include <gtest/gtest.h>

#include "export/NameText.h"

namespace {

TEST(NameText, Utf8IsKeptEverythingElseIsReadAsWindows1252)
{
    const std::pair<std::string, std::string> cases[] = {
        {"plain.wav", "plain.wav"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb5"},
        {"t\xe4lk", "t\xc3\xa4lk"}, // Latin-1 letter
        {"\x80\x85\x99\x9f", "\xe2\x82\xac\xe2\x80\xa6\xe2\x84\xa2\xc5\xb8"}, // 1252's own range
        {"\x81\x8d\x8f\x90\x9d", "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"}, // unassigned
        {"\xc3", "\xc3\x83"}, // a sequence cut short
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"}, // overlong "/": never a separator
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"}, // a surrogate
        {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac"}, // beyond U+10FFFF
        {"", ""},
    };
    for (const auto& [bytes, utf8] : cases) {
        EXPECT_EQ(corvane::NameAsUtf8(bytes), utf8) << bytes;
        EXPECT_TRUE(corvane::IsValidUtf8(corvane::NameAsUtf8(bytes))) << bytes;
    }
}

} // namespace
