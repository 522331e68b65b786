// Hooks for tests and benchmarks. Not for use by the programs themselves.
#pragma once

#include <cstdint>

#include "soundengine/soundengine.h"

/// Makes FMOD_System_GetVersion report `version` (0 restores the real one).
void EngineTesting_SetReportedVersion(std::uint32_t version);

/// While on, the systems initialised from now on get the hand-driven output at
/// `deviceRate` instead of SDL (opened at the first sound played or rendered): nothing plays
/// until EngineTesting_Render is called.
void EngineTesting_UseManualOutput(bool on, int deviceRate = 48000);
/// How many outputs (hand-driven or devices) this process has opened so far.
int EngineTesting_OutputOpens();

/// Hand-driven output only: mixes `frames` stereo frames into `out` (2 * frames floats,
/// interleaved L R) and advances every channel as a real device would.
EngineResult EngineTesting_Render(EngineSystem system, float* out, int frames);

/// Decodes at most `frames` frames of each sub-sound from now on (0: no limit), so that a
/// fuzzer spends its time on many inputs rather than on long ones.
void EngineTesting_SetDecodeFrameLimit(std::uint64_t frames);

/// Number of live objects of each kind across all systems (leak checks in tests).
struct EngineTestingCounts {
    int systems;
    int sounds;
    int channels;
    int streams;
};
EngineTestingCounts EngineTesting_LiveObjects();
