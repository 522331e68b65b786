// The main window over the engine's hand-driven output: nothing plays until a test renders,
// so positions and ticks are exact.
#pragma once

#include <cmath>
#include <vector>

#include <QString>

#include "soundengine/testing.h"
#include "support/bank_builder.h"
#include "support/engine_helpers.h"
#include "support/form_fixture.h"

namespace cvetest {

constexpr int DeviceRate = 48000;

/// A mono PCM16 FSB5 bank at 44 100 Hz whose one sub-sound is `name`, `frames` long, every
/// sample `level`.
inline Bytes ConstantBank(const std::string& name, std::uint64_t frames, std::int16_t level = 8000)
{
    Fsb5Sub sub;
    sub.name = name;
    sub.frames = frames;
    for (std::uint64_t i = 0; i < frames; ++i)
        putU16(sub.data, static_cast<std::uint16_t>(level));
    Fsb5Bank bank;
    bank.subs.push_back(sub);
    return buildFsb5(bank);
}

class PlaybackTest : public FormTest {
protected:
    void SetUp() override
    {
        EngineTesting_UseManualOutput(true, DeviceRate);
        FormTest::SetUp();
    }
    void TearDown() override
    {
        FormTest::TearDown();
        EngineTesting_UseManualOutput(false);
        EngineTesting_SetReportedVersion(0);
        const EngineTestingCounts live = EngineTesting_LiveObjects();
        EXPECT_EQ(live.systems, 0);
        EXPECT_EQ(live.sounds, 0);
        EXPECT_EQ(live.channels, 0);
    }

    /// A bank file in the test's folder, as the open dialog would name it.
    QString WriteBank(const std::string& fileName, const Bytes& bytes)
    {
        return QString::fromStdString(folder.write(fileName, bytes));
    }

    /// Lets the device play `ms` milliseconds; returns the loudest sample mixed.
    float Render(int ms)
    {
        std::vector<float> out(2 * static_cast<std::size_t>(DeviceRate / 1000) * ms);
        EXPECT_EQ(
            EngineTesting_Render(State.SoundSystem, out.data(), DeviceRate / 1000 * ms), ENGINE_OK);
        float loudest = 0.0f;
        for (float v : out)
            loudest = std::max(loudest, std::fabs(v));
        return loudest;
    }

    TempDir folder;
};

} // namespace cvetest
