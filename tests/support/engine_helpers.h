// Small conveniences for tests that drive the engine through its public interface.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "soundengine/soundengine.h"

namespace cvetest {

/// A system created for one test and released at its end.
class ScopedSystem {
public:
    ScopedSystem() { EXPECT_EQ(FMOD_System_Create(&system_), ENGINE_OK); }
    ~ScopedSystem() { FMOD_System_Release(system_); }
    ScopedSystem(const ScopedSystem&) = delete;
    ScopedSystem& operator=(const ScopedSystem&) = delete;
    EngineSystem get() const { return system_; }

    /// Opens `bytes` as a bank named `name`; the result code of the open.
    EngineResult open(const std::vector<std::uint8_t>& bytes, EngineSound& bank,
        const char* name = "test.fsb") const
    {
        return Engine_System_CreateSoundFromMemory(
            system_, bytes.data(), bytes.size(), name, &bank);
    }

private:
    EngineSystem system_{};
};

/// The PCM bytes of a fetched sub-sound, through Lock/Unlock.
inline std::vector<std::uint8_t> lockedBytes(EngineSound sub)
{
    std::uint32_t length = 0;
    EXPECT_EQ(FMOD_Sound_GetLength(sub, &length, ENGINE_UNIT_PCMBYTES), ENGINE_OK);
    void* p1 = nullptr;
    void* p2 = nullptr;
    std::uint32_t l1 = 0;
    std::uint32_t l2 = 0;
    EXPECT_EQ(FMOD_Sound_Lock(sub, 0, length, &p1, &p2, &l1, &l2), ENGINE_OK);
    std::vector<std::uint8_t> out;
    if (p1)
        out.assign(static_cast<std::uint8_t*>(p1), static_cast<std::uint8_t*>(p1) + l1);
    EXPECT_EQ(FMOD_Sound_Unlock(sub, p1, p2, l1, l2), ENGINE_OK);
    return out;
}

/// A folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        const auto base = std::filesystem::temp_directory_path();
        for (int i = 0;; ++i) {
            path_ = base / ("corvane-test-" + std::to_string(::getpid()) + "-" + std::to_string(i));
            if (std::filesystem::create_directory(path_))
                break;
        }
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) const
    {
        const auto file = path_ / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace cvetest
