// The mixer: a fixed set of channel slots that the output callback sums into a stereo float
// buffer at the device's rate, and the voices it plays.
//
// Threads. The owner thread (the one thread that uses the system) installs and removes
// voices and reads the published figures. The output thread calls Mixer::mix(). A voice's
// samples are decoded and converted by whoever advances it (the owner on the hand-driven
// output, else the output's preparing thread) and published through Voice::ready; the mixer
// hands the room back through Voice::consumedUpTo.
//
// Voices reach the output thread without a lock, through a triple buffer of slot tables
// (each: a voice pointer and a generation per slot, and the table's sequence number):
//   - the owner owns the back table: it writes the whole table there and publishes it by
//     swapping it with the middle one (marked new);
//   - the output thread owns the front table: at the start of each buffer, when the middle
//     one is new, it swaps its front with it, and publishes the sequence number it now mixes;
//   - neither ever waits for the other, and nobody touches a table the other owns.
// The owner holds the shared pointers (owned_) and keeps every voice it took off a slot
// (retired_) until the output thread has published a sequence number at or past the table
// that left it out: the output thread never frees, and never reads a voice already freed.
// The rest they share:
//   - volume and pause: written by the owner, read by mix() once per buffer (atomics);
//   - played / finished: written by mix() for the generation it mixes, read by the owner
//     only while that generation is the one the owner installed last (atomics);
//   - CPU figures: written by mix(), read by the owner (atomics).
// mix() never allocates, frees, locks or waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/decoder.h"
#include "soundengine/soundengine.h"

namespace cve {

/// A sound being made ready to mix: stereo float frames (L R interleaved) at the device's
/// rate, converted from its PCM stream a piece at a time into a ring of a few seconds that
/// the mixer plays from. Only the ring is held, never the whole sound.
///
/// Channel mapping: mono goes unchanged to both sides; stereo as it is. More channels are
/// taken in WAVE order and mixed down with the ITU-R BS.775 coefficients (centre and
/// surrounds at 1/sqrt(2) into their side, LFE dropped), each side then divided by the sum
/// of its coefficients so the downmix cannot clip:
///   3: L R C        4: L R Ls Rs        5: L R C Ls Rs        6: L R C LFE Ls Rs
///   7: L R C LFE Cs Ls Rs (Cs into both sides at 1/sqrt(2))    8: L R C LFE Lb Rb Ls Rs
/// Beyond 8 channels the even-numbered ones go left and the odd-numbered ones right, averaged.
/// Rates differing from the device's are converted with libsamplerate's band-limited sinc
/// converter.
///
/// A voice starts at any frame of its source (the seek is made by whoever advances it first,
/// so a seek that decodes from the start never runs on the owner thread) and may repeat a
/// loop [loopStart, loopEnd) for ever: a pass that starts before the loop's end wraps there,
/// one that starts after it at the sound's end. A loop of up to 4 MiB of source PCM is
/// kept as it is read the first time, so later passes seek nothing.
struct VoicePlan {
    std::uint64_t start = 0; ///< source frame it begins at (at most the length)
    bool loop = false;
    std::uint64_t loopStart = 0; ///< source frames, loopStart < loopEnd <= length
    std::uint64_t loopEnd = 0; ///< exclusive
};

class Voice {
public:
    /// Allocates everything the voice will need; converts nothing yet. `sound` names what it
    /// plays (the sub-sound's handle). ENGINE_ERR_FORMAT for PCM the mixer cannot take or a
    /// plan outside the source, ENGINE_ERR_MEMORY when too large.
    static EngineResult create(std::unique_ptr<PcmStream> source, int deviceRate,
        std::uint64_t sound, std::shared_ptr<Voice>& out, const VoicePlan& plan = {});
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;

    /// Converts up to `sourceFrames` more frames of the source, as far as the ring has room;
    /// true once all is done. Called by one thread at a time (the owner before the voice is
    /// handed on).
    bool advance(std::uint64_t sourceFrames);

    std::uint64_t sound() const { return sound_; }
    /// The source's rate, length in frames and bytes per frame.
    std::uint32_t sourceRate() const { return sourceRate_; }
    std::uint64_t sourceFrames() const { return sourceFrames_; }
    std::uint64_t sourceFrameBytes() const { return sourceFrameBytes_; }
    /// Where it started and what it repeats.
    const VoicePlan& plan() const { return plan_; }
    /// The source frame heard after `played` device frames: from the start, wrapped into the
    /// loop when it repeats one, at most the length.
    std::uint64_t sourcePosition(std::uint64_t played) const;

    /// Device frames converted so far; those from consumed() on are in the ring.
    std::uint64_t ready() const { return ready_.load(std::memory_order_acquire); }
    /// True once every frame is converted: ready() is then the voice's length.
    bool complete() const { return complete_.load(std::memory_order_acquire); }
    /// Device frame `frame` (consumed() <= frame < ready()) sits at ring()[2 * (frame %
    /// ringFrames())].
    const float* ring() const { return ring_.data(); }
    std::uint64_t ringFrames() const { return ringFrames_; }
    /// The mixer has played everything before `frame`: the ring may take new frames there.
    void consumedUpTo(std::uint64_t frame) { consumed_.store(frame, std::memory_order_release); }

    /// The owner no longer needs it; whoever is advancing it may stop.
    void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }

private:
    Voice() = default;
    /// Source frames [0, count) of the piece just read as stereo float.
    void convert(std::uint64_t count, float* out) const;
    /// Reads up to `count` more source frames into piece_, wrapping into the loop; how many it
    /// read (0 at the end).
    std::uint64_t readSource(std::uint64_t count);
    /// Copies what [at_, at_ + count) adds to the loop's cache.
    void keepForLoop(std::uint64_t count);
    /// Appends `count` stereo frames to the ring (room checked by the caller).
    void push(const float* frames, std::uint64_t count);
    std::uint64_t room() const;
    bool advanceResampled(std::uint64_t sourceFrames);
    void finish();

    std::unique_ptr<PcmStream> source_;
    VoicePlan plan_;
    int deviceRate_ = 0;
    // Advancing thread only: the source frame read next, whether the source has been taken
    // to the plan's start, and the loop's cache (sized once; empty for a loop too long).
    std::uint64_t at_ = 0;
    std::uint64_t passEnd_ = 0; // where the pass being read wraps: the loop's end, or the
                                // sound's for a first pass that began after the loop
    bool positioned_ = false;
    bool fromCache_ = false;
    std::vector<std::uint8_t> loopCache_;
    std::uint64_t cached_ = 0; // frames of the loop in loopCache_, from its start
    std::uint64_t sound_ = 0;
    std::uint32_t sourceRate_ = 0;
    std::uint64_t sourceFrames_ = 0;
    std::uint64_t sourceFrameBytes_ = 0;
    std::uint32_t channels_ = 0;
    std::uint32_t bits_ = 0;
    std::vector<float> left_, right_; // per source channel coefficients
    std::vector<std::uint8_t> piece_; // source frames as read
    std::vector<float> chunk_; // source frames as stereo float, before resampling
    std::vector<float> resampled_; // one call's output of the converter
    std::uint64_t chunkUsed_ = 0, chunkFilled_ = 0; // source frames of chunk_
    void* resampler_ = nullptr; // SRC_STATE, null when the rates match
    double ratio_ = 1.0;
    std::uint64_t length_ = 0; // device frames the voice has at most
    std::vector<float> ring_; // 2 * ringFrames_, sized once
    std::uint64_t ringFrames_ = 0;
    std::uint64_t written_ = 0; // advancing thread's copy of ready_
    std::atomic<std::uint64_t> ready_{0};
    std::atomic<std::uint64_t> consumed_{0};
    std::atomic<bool> complete_{false};
    std::atomic<bool> cancelled_{false};
};

/// Creates a voice of decoded PCM held in memory and converts as much as its ring takes
/// (all of a sound of a few seconds).
EngineResult prepareVoice(
    std::shared_ptr<const PcmData> pcm, int deviceRate, std::shared_ptr<Voice>& out);

/// Stereo coefficients of source channel `index` of `channels` (before normalisation).
void downmixCoefficients(std::uint32_t channels, std::uint32_t index, float& left, float& right);

class Mixer {
public:
    Mixer(int channelCount, int deviceRate);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    int channelCount() const { return static_cast<int>(slots_.size()); }
    int deviceRate() const { return deviceRate_; }

    // Owner thread.
    /// Puts `voice` on slot `index` (volume 1, position 0) and gives back what was there.
    /// Either stays alive until the output thread has let go of it, whoever drops the
    /// returned pointer.
    std::shared_ptr<Voice> install(int index, std::shared_ptr<Voice> voice, bool paused = false);
    /// Puts `voice` on slot `index` in place of what plays there, keeping the slot's volume
    /// and pause, and gives back what was there (as install does). Its position starts at 0.
    std::shared_ptr<Voice> replace(int index, std::shared_ptr<Voice> voice);
    /// Takes the voice off slot `index`; null when it had none.
    std::shared_ptr<Voice> remove(int index);
    /// The voice on slot `index`; null when none.
    const Voice* voice(int index) const { return owned_[index].get(); }
    /// The voice has been played to its end.
    bool finished(int index) const
    {
        const Slot& slot = slots_[index];
        return slot.generation.load(std::memory_order_acquire) == generations_[index]
            && slot.finished.load(std::memory_order_acquire);
    }
    /// Device frames of slot `index` handed to the device so far.
    std::uint64_t played(int index) const
    {
        const Slot& slot = slots_[index];
        return slot.generation.load(std::memory_order_acquire) == generations_[index]
            ? slot.played.load(std::memory_order_acquire)
            : 0;
    }
    void setVolume(int index, float volume);
    float volume(int index) const { return slots_[index].volume.load(std::memory_order_relaxed); }
    /// A paused slot is skipped by mix(): silent, its played count stays.
    void setPaused(int index, bool paused)
    {
        slots_[index].paused.store(paused, std::memory_order_relaxed);
    }
    bool paused(int index) const { return slots_[index].paused.load(std::memory_order_relaxed); }
    /// Percent of wall time mix() spent mixing, over its last measured period of about
    /// a quarter of a second (0 until one has passed).
    float mixingPercent() const { return mixingPercent_.load(std::memory_order_relaxed); }
    /// Hand-driven output only: converts every voice far enough ahead to play `frames`
    /// more frames.
    void advanceVoices(int frames);
    /// Frees the retired voices the output thread has let go of.
    void collect();

    // Output thread.
    /// Mixes `frames` stereo frames into `out` (overwritten, clipped to -1..1) and advances
    /// every playing slot. `wallNs` is the time this buffer stands for (the time since the
    /// previous call on a real device), for the CPU figure.
    void mix(float* out, int frames, std::int64_t wallNs);

private:
    /// What the output thread mixes on one slot.
    struct Entry {
        Voice* voice = nullptr;
        std::uint64_t generation = 0;
    };
    struct Table {
        std::vector<Entry> entries;
        std::uint64_t sequence = 0;
    };
    struct Slot {
        std::atomic<float> volume{1.0f};
        std::atomic<std::uint64_t> played{0};
        std::atomic<bool> finished{false};
        std::atomic<bool> paused{false};
        /// The generation played and finished belong to (output thread writes).
        std::atomic<std::uint64_t> generation{0};
    };
    struct Retired {
        std::shared_ptr<Voice> voice;
        std::uint64_t sequence; ///< the first table without it
    };
    static constexpr unsigned kNew = 4; ///< middle_: the middle table is newer than the front

    /// Writes owned_ into the back table and hands it to the output thread.
    void publish();
    void retire(std::shared_ptr<Voice> voice);

    int deviceRate_;
    std::vector<Slot> slots_;
    Table tables_[3];
    std::atomic<unsigned> middle_{1}; ///< index of the middle table, | kNew when new

    // Owner thread only.
    std::vector<std::shared_ptr<Voice>> owned_;
    std::vector<std::uint64_t> generations_; ///< the generation installed last on each slot
    std::uint64_t nextGeneration_ = 1;
    std::uint64_t nextSequence_ = 1;
    unsigned back_ = 2;
    std::vector<Retired> retired_;

    // Output thread only, but read by the owner.
    std::atomic<std::uint64_t> mixedSequence_{0}; ///< the sequence of the front table
    // Output thread only.
    unsigned front_ = 0;
    std::int64_t busyNs_ = 0;
    std::int64_t periodNs_ = 0;
    std::atomic<float> mixingPercent_{0.0f};
};

} // namespace cve
