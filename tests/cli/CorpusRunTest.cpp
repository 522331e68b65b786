// corvane-extract over the shared real banks, held to their reference decodes.
#include "support/corpus.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sstream>

using namespace cvetest;

namespace {

// Splits the program's output into lines and keeps only those that start with `prefix` and hold a
// tab. Each is keyed by the text between the prefix and the first tab, and the value is the rest
// of the line. For example, with prefix "/c/files/", the line "/c/files/a.fsb\tx.wav\tSaved" gives
// key "a.fsb" and value "x.wav\tSaved". A later line for the same bank replaces an earlier one.
std::map<std::string, std::string> LinesByBank(const std::string& out, const std::string& prefix)
{
    std::map<std::string, std::string> byBank;
    std::stringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const auto tab = line.find('\t');
        if (tab != std::string::npos && line.rfind(prefix, 0) == 0) {
            byBank[line.substr(prefix.size(), tab - prefix.size())] = line.substr(tab + 1);
        }
    }
    return byBank;
}

// One path per inventory entry, in inventory order, so the program sees the banks in the same
// order as `banks`.
std::vector<std::string> CorpusBankPaths(const std::vector<CorpusBank>& banks)
{
    std::vector<std::string> paths;
    for (const auto& b : banks) {
        paths.push_back(CorpusDir() + "/files/" + b.file);
    }
    return paths;
}

// The value of "key" in one of the program's own flat JSON lines (no nesting, no spaces).
std::string JsonField(const std::string& line, const std::string& key)
{
    // The tag includes the closing quote and colon, so key "index" matches only that whole key. A
    // missing key yields an empty string.
    const std::string tag = "\"" + key + "\":";
    auto at = line.find(tag);
    if (at == std::string::npos) {
        return {};
    }
    at += tag.size();
    if (line[at] != '"') {
        // An unquoted value runs up to the next comma or closing brace: "rate":44100, gives
        // "44100".
        return line.substr(at, line.find_first_of(",}", at) - at);
    }
    std::string value;
    for (std::size_t i = at + 1; i < line.size() && line[i] != '"'; ++i) {
        // The character after a backslash is taken as it stands, so an escaped quote does not end
        // the value.
        if (line[i] == '\\' && i + 1 < line.size()) {
            ++i; // names in the corpus need no more than the simple escapes
        }
        value += line[i];
    }
    return value;
}

} // namespace

// Runs the extractor once over every corpus bank with -q and expects exactly one output line per
// bank, each naming a saved file that matches the bank's reference decode.
TEST(CorpusRun, EveryDecodableFirstSubSoundEqualsItsReference)
{
    if (!CorpusPresent()) {
        GTEST_SKIP() << "no shared corpus at " << CorpusDir();
    }
    const auto banks = LoadInventory();
    TempDir out;
    std::vector<std::string> args{"-q", "-o", out.Path()};
    const auto paths = CorpusBankPaths(banks);
    args.insert(args.end(), paths.begin(), paths.end());
    const auto r = RunProcess(CORVANE_EXTRACT_EXE, args);
    // Stripping the corpus directory leaves keys equal to each bank's `file`, which `lines.at`
    // looks up below.
    const auto lines = LinesByBank(r.out, CorpusDir() + "/files/");
    ASSERT_EQ(lines.size(), banks.size()) << r.out << r.err;
    EXPECT_EQ(r.status, 0) << r.out;

    std::set<std::string> written;
    for (const auto& b : banks) {
        SCOPED_TRACE(b.file);
        const std::string& result = lines.at(b.file);
        const auto tab = result.find('\t');
        ASSERT_NE(tab, std::string::npos) << "not saved: " << result;
        // Everything from the first tab on must be exactly "\tSaved", so a line that carries a
        // damage note after "Saved" fails here.
        ASSERT_EQ(result.substr(tab), "\tSaved");
        const std::string file = result.substr(0, tab);
        // A false `second` means an earlier bank already reported this output name.
        EXPECT_TRUE(written.insert(file).second) << "written twice: " << file;
        const auto c = CompareWithReference(out / file, b);
        EXPECT_TRUE(c.ok) << c.message;
        // For codecs that IsExactCodec rejects, or when the reference can't be used, the
        // comparison message is printed even when the check passes, so it shows in the test log.
        if (!IsExactCodec(b.codec) || c.referenceUnusable) {
            std::printf("%s\n", c.message.c_str());
        }
    }
    // One file per bank, nothing else.
    EXPECT_EQ(DirEntries(out.Path()).size(), written.size());
}

// Lists every corpus bank as JSON and checks each line, keyed by bank file and sub-sound index,
// against the corpus table.
TEST(CorpusRun, JsonListingAgreesWithTheSubSoundTable)
{
    if (!CorpusPresent()) {
        GTEST_SKIP() << "no shared corpus at " << CorpusDir();
    }
    const auto banks = LoadInventory();
    std::vector<std::string> args{"-q", "--list", "--json"};
    const auto paths = CorpusBankPaths(banks);
    args.insert(args.end(), paths.begin(), paths.end());
    const auto r = RunProcess(CORVANE_EXTRACT_EXE, args);
    EXPECT_EQ(r.status, 0) << r.err;

    std::map<std::pair<std::string, std::string>, std::string> listed;
    std::stringstream in(r.out);
    std::string line;
    const std::string prefix = CorpusDir() + "/files/";
    while (std::getline(in, line)) {
        std::string bank = JsonField(line, "bank");
        // Removing the corpus directory makes the bank key match the table's "file" column.
        if (bank.rfind(prefix, 0) == 0) {
            bank.erase(0, prefix.size());
        }
        // The index is kept as raw JSON text, for example "3", so it compares directly with the
        // table's text.
        listed[{bank, JsonField(line, "index")}] = line;
    }
    const auto table = ReadTsv(CorpusDir() + "/SUBSOUNDS.tsv");
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(listed.size(), table.size());
    for (auto row : table) {
        SCOPED_TRACE(row["file"] + " #" + row["index"]);
        const auto it = listed.find({row["file"], row["index"]});
        ASSERT_NE(it, listed.end());
        const std::string& l = it->second;
        // A bank without names: the engine names its sub-sounds after the file.
        const std::string stem = row["file"].substr(0, row["file"].rfind('.'));
        EXPECT_EQ(JsonField(l, "name"), row["name"].empty() ? stem : row["name"]);
        EXPECT_EQ(JsonField(l, "channels"), row["channels"]);
        EXPECT_EQ(JsonField(l, "rate"), row["rate"]);
        // The listing's "frames" is checked against the table's "samples" column.
        EXPECT_EQ(JsonField(l, "frames"), row["samples"]);
    }
}
