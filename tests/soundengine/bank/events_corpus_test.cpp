// Event paths of the second shared corpus's authoring-tool banks: each file, put under its
// name in the build beside that build's strings bank and other banks, must give exactly the
// event paths its table lists for every sub-sound. Skipped where the corpus is absent.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "bank/fev_project.h"
#include "soundengine/codecs/corpus_tables.h"
#include "support/engine_helpers.h"

using namespace cvetest;

namespace {

std::set<std::string> splitPaths(const std::string& joinedPaths)
{
    std::set<std::string> paths;
    std::size_t at = 0;
    while (at < joinedPaths.size()) {
        std::size_t end = joinedPaths.find(" | ", at);
        if (end == std::string::npos)
            end = joinedPaths.size();
        paths.insert(joinedPaths.substr(at, end - at));
        at = end + 3;
    }
    return paths;
}

std::set<std::string> eventsOf(EngineSound bank, int index, EngineSubSoundEvents& info)
{
    std::set<std::string> paths;
    EXPECT_EQ(Engine_Sound_GetSubSoundEvents(bank, index, &info), ENGINE_OK);
    for (int n = 0; n < info.count; ++n) {
        char path[512];
        EXPECT_EQ(Engine_Sound_GetEventPath(bank, index, n, path, sizeof path), ENGINE_OK);
        paths.insert(path);
    }
    return paths;
}

} // namespace

TEST(EventsCorpus, EverySubSoundGetsTheEventsThatPlayIt)
{
    const std::filesystem::path corpus = corpusDir().parent_path() / "corpus-2";
    const auto rows = readTsv(corpus / "EVENTS.tsv");
    if (rows.empty())
        GTEST_SKIP() << "no " << (corpus / "EVENTS.tsv") << ": the second shared corpus is absent";
    std::map<std::string, std::vector<TsvRow>> byFile;
    for (const TsvRow& row : rows)
        byFile[row.at("file")].push_back(row);
    ScopedSystem system;
    int checked = 0;
    for (const auto& [file, bankRows] : byFile) {
        SCOPED_TRACE(file);
        const TsvRow& first = bankRows.front();
        // The build's folder as the game has it, with the file under its name there.
        TempDir build;
        const std::filesystem::path events = corpus / "events" / first.at("events_folder");
        for (const auto& entry : std::filesystem::directory_iterator(events))
            std::filesystem::create_symlink(entry.path(), build.path() / entry.path().filename());
        const std::filesystem::path placed = build.path() / first.at("name_in_build");
        std::filesystem::remove(placed);
        std::filesystem::create_symlink(corpus / "files" / file, placed);

        EngineSound bank{};
        ASSERT_EQ(
            FMOD_System_CreateSound(system.get(), placed.c_str(), 0, nullptr, &bank), ENGINE_OK);
        for (const TsvRow& row : bankRows) {
            const int index = std::stoi(row.at("index"));
            EngineSubSoundEvents info{};
            EXPECT_EQ(eventsOf(bank, index, info), splitPaths(row.at("events")))
                << "sub-sound " << index << ": " << info.reason;
            if (row.at("events").empty())
                EXPECT_NE(info.state, ENGINE_EVENTS_FOUND) << "sub-sound " << index;
            else
                EXPECT_EQ(info.guid[0], '{') << "sub-sound " << index;
            ++checked;
        }
        FMOD_Sound_Release(bank);
    }
    EXPECT_EQ(checked, static_cast<int>(rows.size()));
}
