/*
 * Checks how a name read from a bank becomes an output path. IsPlainFileName and
 * OutputPathInFolder must agree on which names are plain. Plain names join the folder with exactly
 * one separator, and an empty folder gives no path. OutputPathOrThrow reports a refused name in
 * the words used for a file that cannot be created. PlainFolderName turns unusable folder parts
 * into an underscore.
 */
#include "export/OutputPath.h"
#include "export/WavWriter.h"

#include <gtest/gtest.h>

using corvane::IsPlainFileName;
using corvane::OutputPathInFolder;

TEST(OutputPath, OnlyPlainNamesStayInsideTheFolder)
{
    using namespace std::string_literals;
    // A 255-byte name is expected to be plain, so length alone does not refuse a name here.
    const std::string longName(255, 'n');
    struct Case {
        std::string name;
        bool plain;
    };
    // The `s` suffix on the last case keeps the embedded NUL, which a plain char literal would cut
    // short; names that hold a NUL are refused.
    const Case cases[] = {
        {"shot.wav", true},
        {"no extension", true},
        {".hidden", true},
        {"...", true},
        {"\xff\xfe latin\xe9", true},
        {longName, true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"/etc/passwd", false},
        {"a/b", false},
        {"trailing/", false},
        {"nul\0inside"s, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsPlainFileName(c.name), c.plain);
        const auto path = OutputPathInFolder("/out", c.name);
        EXPECT_EQ(path.has_value(), c.plain);
        if (path) {
            // A plain name is joined as it stands, so its bytes are never rewritten.
            EXPECT_EQ(*path, "/out/" + c.name);
        }
    }
}

TEST(OutputPath, OneSeparatorBetweenFolderAndName)
{
    EXPECT_EQ(OutputPathInFolder("/out/", "a.wav"), "/out/a.wav");
    EXPECT_EQ(OutputPathInFolder("/", "a.wav"), "/a.wav");
    EXPECT_EQ(OutputPathInFolder("", "a.wav"), std::nullopt);
}

TEST(OutputPath, HostileNameFailsLikeAFileThatCannotBeCreated)
{
    EXPECT_EQ(corvane::OutputPathOrThrow("/out", "a.wav"), "/out/a.wav");
    try {
        corvane::OutputPathOrThrow("/out", "../x");
        ADD_FAILURE() << "no exception";
    } catch (const corvane::WavCreateError& e) {
        // rfind with position 0 returning 0 is a starts-with test, so the text after the quoted
        // path is left free.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"/out/../x\". ", 0), 0u)
            << e.what();
    }
}

// Empty parts, dot names, separators, NUL and parts with no printable character all become "_". A
// part that also holds a printable character is kept byte for byte.
TEST(OutputPath, FolderNamesFromOutsideTextArePlainAndVisible)
{
    const struct {
        std::string part;
        std::string folder;
    } cases[] = {{"sfx", "sfx"}, {".hidden", ".hidden"}, {"...", "..."}, {"", "_"}, {".", "_"},
        {"..", "_"}, {"a/b", "_"}, {std::string("a\0b", 3), "_"}, {"\x01\x7f", "_"}, {" \t", "_"},
        {"\x01x", "\x01x"}};
    for (const auto& c : cases) {
        EXPECT_EQ(corvane::PlainFolderName(c.part), c.folder) << c.part;
    }
}
