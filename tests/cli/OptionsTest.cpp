#include "Options.h"

#include <gtest/gtest.h>

using corvane::cli::Options;
using corvane::cli::ParseOptions;
using corvane::cli::ParseResult;
using Kind = ParseResult::Kind;

TEST(Options, DefaultsExtractSubSoundZeroIntoTheCurrentFolder)
{
    const auto r = ParseOptions({"a.fsb", "b.fsb"});
    ASSERT_EQ(r.kind, Kind::Run);
    EXPECT_EQ(r.options.mode, Options::Mode::Extract);
    EXPECT_EQ(r.options.outputDir, ".");
    EXPECT_FALSE(r.options.index);
    EXPECT_FALSE(r.options.all);
    EXPECT_EQ(r.options.jobs, 0u);
    EXPECT_EQ(r.options.banks, (std::vector<std::string>{"a.fsb", "b.fsb"}));
}

TEST(Options, EverySpellingOfTheValueOptions)
{
    const std::vector<std::vector<std::string>> lines = {
        {"-o", "out", "-j", "3", "--index", "5", "x.fsb"},
        {"-oout", "-j3", "--index=5", "x.fsb"},
        {"--output=out", "--jobs=3", "--index", "5", "x.fsb"},
        {"--output", "out", "--jobs", "3", "x.fsb", "--index", "5"},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(testing::PrintToString(line));
        const auto r = ParseOptions(line);
        ASSERT_EQ(r.kind, Kind::Run) << r.error;
        EXPECT_EQ(r.options.outputDir, "out");
        EXPECT_EQ(r.options.jobs, 3u);
        EXPECT_EQ(r.options.index, 5);
        EXPECT_EQ(r.options.banks, std::vector<std::string>{"x.fsb"});
    }
}

TEST(Options, FlagsBundleAndDoubleDashEndsOptions)
{
    const auto r = ParseOptions({"-qj2", "--list", "--json", "--", "-odd.fsb"});
    ASSERT_EQ(r.kind, Kind::Run) << r.error;
    EXPECT_TRUE(r.options.quiet);
    EXPECT_EQ(r.options.jobs, 2u);
    EXPECT_EQ(r.options.mode, Options::Mode::List);
    EXPECT_TRUE(r.options.json);
    EXPECT_EQ(r.options.banks, std::vector<std::string>{"-odd.fsb"});
}

TEST(Options, HelpAndVersionWinOverEverythingElse)
{
    EXPECT_EQ(ParseOptions({"--help"}).kind, Kind::Help);
    EXPECT_EQ(ParseOptions({"x.fsb", "-h", "--bogus"}).kind, Kind::Help);
    EXPECT_EQ(ParseOptions({"--version"}).kind, Kind::Version);
    EXPECT_EQ(ParseOptions({"-V"}).kind, Kind::Version);
}

TEST(Options, UsageErrors)
{
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"-q"},
        {"--bogus", "x.fsb"},
        {"-x", "x.fsb"},
        {"-o"},
        {"x.fsb", "-j"},
        {"-j", "0", "x.fsb"},
        {"-j", "two", "x.fsb"},
        {"-j", "4x", "x.fsb"},
        {"--index", "-1", "x.fsb"},
        {"--index", "", "x.fsb"},
        {"--index", "99999999999", "x.fsb"},
        {"--all", "--index", "2", "x.fsb"},
        {"--json", "x.fsb"},
        {"--all=yes", "x.fsb"},
        {"-o", "", "x.fsb"},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(testing::PrintToString(line));
        const auto r = ParseOptions(line);
        EXPECT_EQ(r.kind, Kind::UsageError);
        EXPECT_FALSE(r.error.empty());
    }
}
