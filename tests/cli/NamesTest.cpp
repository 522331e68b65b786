#include "TextFormat.h"
#include "support/temp_dir.h"

#include "export/NameClaims.h"
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

using corvane::InsertBeforeExtension;
using corvane::NameClaims;
using corvane::cli::JsonString;
using corvane::cli::TsvField;

TEST(NameClaims, RepeatsGetTheIndexBeforeTheExtension)
{
    NameClaims claims;
    struct Step {
        std::string name;
        int index;
        std::string expected;
    };
    const Step steps[] = {
        {"shot.wav", 0, "shot.wav"}, {"shot.wav", 7, "shot-7.wav"}, {"shot", 3, "shot"},
        {"shot", 4, "shot-4"},
        {"shot-7.wav", 9, "shot-7-9.wav"}, // a real name that equals a made one
        {"shot.wav", 7, "shot-7-2.wav"}, // same index again, from another bank
        {"shot.wav", 7, "shot-7-3.wav"}, {".hidden", 1, ".hidden"}, {".hidden", 2, ".hidden-2"},
        {"a.b.c", 0, "a.b.c"}, {"a.b.c", 1, "a.b-1.c"},
        {"Shot.wav", 5, "Shot.wav"}, // letter case makes another file here
    };
    for (const Step& s : steps) {
        EXPECT_EQ(claims.Claim(s.name, s.index), s.expected) << s.name << " #" << s.index;
    }
}

// For a folder whose file system folds case: names that differ in case only are one name,
// for the letters such file systems fold; other bytes keep names apart.
TEST(NameClaims, FoldedClaimsGiveTheUsualIndexToNamesThatDifferInCaseOnly)
{
    NameClaims claims(true);
    struct Step {
        std::string name;
        int index;
        std::string expected;
    };
    const Step steps[] = {{"Shot.wav", 0, "Shot.wav"}, {"shot.WAV", 5, "shot-5.WAV"},
        {"SHOT-5.wav", 6, "SHOT-5-6.wav"}, {"\xc3\x89t\xc3\xa9", 1, "\xc3\x89t\xc3\xa9"},
        {"\xc3\xa9T\xc3\x89", 2, "\xc3\xa9T\xc3\x89-2"}, // É/é
        {"\xd0\x97\xd0\xb2\xd1\x83\xd0\xba", 3, "\xd0\x97\xd0\xb2\xd1\x83\xd0\xba"},
        {"\xd0\xb7\xd0\x92\xd0\xa3\xd0\x9a", 4, "\xd0\xb7\xd0\x92\xd0\xa3\xd0\x9a-4"}, // Звук
        {"\xc3\x97", 7, "\xc3\x97"}, {"\xc3\xb7", 8, "\xc3\xb7"}, // × and ÷ are no letters
        {"\xff", 9, "\xff"}, {"\xdf", 10, "\xdf"}}; // bytes that are no UTF-8
    for (const Step& s : steps) {
        EXPECT_EQ(claims.Claim(s.name, s.index), s.expected) << s.name << " #" << s.index;
    }
}

// This machine's file systems keep cases apart: the probe says so and leaves nothing.
// (Case-folding ones, FAT or a casefold folder, cannot be mounted in a test here.)
TEST(NameClaims, TheCaseProbeSaysAFolderKeepsCasesApartAndLeavesNothing)
{
    cvetest::TempDir dir;
    const int folder = ::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    EXPECT_FALSE(corvane::FolderFoldsCase(folder));
    EXPECT_TRUE(dir.Entries().empty());
    ::close(folder);
    EXPECT_FALSE(corvane::FolderFoldsCase(-1)); // no folder: nothing to probe
}

TEST(NameClaims, TheSetOfNamesKeepsEveryNameApartHoweverManyAndLong)
{
    corvane::NameSet names;
    const std::string longName(70000, 'x'); // longer than the set's storage blocks
    std::string withNul("a\0b", 3);
    const std::vector<std::string> odd = {"", longName, longName + "y", withNul, "a", "\xff\xfe"};
    for (const std::string& name : odd) {
        EXPECT_TRUE(names.Insert(name)) << name.size();
    }
    // Enough names to fill many storage blocks and make the table grow many times.
    constexpr int kMany = 150000;
    for (int i = 0; i < kMany; ++i) {
        ASSERT_TRUE(names.Insert("sound_" + std::to_string(i) + ".wav")) << i;
    }
    for (int i = 0; i < kMany; i += 7) {
        ASSERT_FALSE(names.Insert("sound_" + std::to_string(i) + ".wav")) << i;
    }
    for (const std::string& name : odd) {
        EXPECT_FALSE(names.Insert(name)) << name.size();
    }
    EXPECT_TRUE(names.Insert(longName.substr(1)));
    EXPECT_EQ(names.Size(), odd.size() + kMany + 1);
}

TEST(NameClaims, InsertionPoint)
{
    EXPECT_EQ(InsertBeforeExtension("x.wav", "-1"), "x-1.wav");
    EXPECT_EQ(InsertBeforeExtension("x", "-1"), "x-1");
    EXPECT_EQ(InsertBeforeExtension(".x", "-1"), ".x-1");
    EXPECT_EQ(InsertBeforeExtension("x.", "-1"), "x-1.");
}

TEST(TextFormat, TsvFieldsCannotBreakTheLine)
{
    EXPECT_EQ(TsvField("plain name"), "plain name");
    EXPECT_EQ(TsvField("a\tb\nc\\d\re"), "a\\tb\\nc\\\\d\\re");
}

TEST(TextFormat, JsonStringsAreAlwaysValid)
{
    EXPECT_EQ(JsonString("plain"), "\"plain\"");
    EXPECT_EQ(JsonString("q\"b\\"), "\"q\\\"b\\\\\"");
    EXPECT_EQ(JsonString("tab\tnl\n\x01"), "\"tab\\u0009nl\\u000a\\u0001\"");
    EXPECT_EQ(JsonString("caf\xc3\xa9 \xe2\x82\xac"), "\"caf\xc3\xa9 \xe2\x82\xac\""); // UTF-8 kept
    EXPECT_EQ(JsonString("caf\xe9"), "\"caf\xc3\xa9\""); // Latin-1 byte
    EXPECT_EQ(JsonString("\xc3"), "\"\xc3\x83\""); // cut sequence
    EXPECT_EQ(JsonString("\xed\xa0\x80"), "\"\xc3\xad\xc2\xa0\xc2\x80\""); // surrogate
    EXPECT_EQ(JsonString("\xc0\xaf"), "\"\xc3\x80\xc2\xaf\""); // overlong "/"
}
