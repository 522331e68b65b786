/*
 * Turns decoded PCM into stereo float at the device rate and mixes the channels of one output.
 * Each Voice reads its PcmStream a piece at a time, seeking back or replaying a cached copy for
 * loops. It folds every frame to stereo with per-channel weights and passes it through
 * libsamplerate when the rates differ. It writes the result into a ring whose filled extent it
 * publishes through ready(), and the output side reports back through consumedUpTo(). The Mixer's
 * owner side installs, replaces and removes voices in owned_ and publishes a snapshot table by
 * exchanging indexes through middle_. mix(), on the output side, takes the newest snapshot and
 * sums each slot's voice, and a dropped voice stays in retired_ until mixedSequence_ shows that a
 * snapshot published after the drop has been taken.
 */
#include "output/mixer.h"

#include "output/samplerate_library.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace cve {

namespace {

// 1/√2: a centre, back or surround channel goes at half power, about −3 dB, to each side it feeds.
constexpr float kHalfPower = 0.70710678f;
// Source frames read and converted per piece; also the budget advanceVoices gives each advance()
// call.
constexpr std::uint64_t kChunkFrames = 2048;
// Output frames of one call of the rate converter.
constexpr std::uint64_t kOutChunkFrames = 4096;
// What a voice holds converted ahead of the device, at most.
constexpr std::uint64_t kRingSeconds = 4;
// 8 bytes per device frame: past this a voice would need more than 4 GiB.
constexpr std::uint64_t kMaxDeviceFrames = std::uint64_t{1} << 29;
// The mixing share is recomputed each time this much device time, a quarter second, has been
// mixed.
constexpr std::int64_t kCpuPeriodNs = 250'000'000;
// The most source PCM of a loop a voice keeps, so that its later passes read no more data.
constexpr std::uint64_t kLoopCacheBytes = std::uint64_t{4} << 20;

// Turns one sample into a float of roughly −1 to 1. 8-bit data is unsigned around 128, so 0 gives
// −1.0 and 255 gives 127/128; the wider sizes are signed. Any size other than 8, 16 or 24 is read
// as 32 bits, the only other size Voice::create accepts.
float sampleAt(const std::uint8_t* p, std::uint32_t bits)
{
    switch (bits) {
    case 8:
        return static_cast<float>(static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
    case 16: {
        const auto v = static_cast<std::int16_t>(readU16(p));
        return static_cast<float>(v) * (1.0f / 32768.0f);
    }
    case 24: {
        // Build the value in the top three bytes so the sign comes along.
        const auto v = static_cast<std::int32_t>(
            (std::uint32_t{p[0]} << 8) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 24));
        // The arithmetic shift back by 8 restores the 24-bit value with its sign: bytes FF FF FF
        // give −1, so −1/8388608.
        return static_cast<float>(v >> 8) * (1.0f / 8388608.0f);
    }
    default: {
        const auto v = static_cast<std::int32_t>(readU32(p));
        // Scaled in double so that all 32 bits take part before the single rounding to float.
        return static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
    }
    }
}

} // namespace

// Sets how much channel `index` of a `channels`-channel frame adds to left and right. Mono feeds
// both sides fully. Stereo and layouts above 8 channels send even indices left and odd ones right.
// For 3 to 8 channels the role of the index is looked up, so `index` must be below `channels`,
// which is the length of the chosen role table.
void downmixCoefficients(std::uint32_t channels, std::uint32_t index, float& left, float& right)
{
    enum Role { L, R, C, Lfe, Back, Ls, Rs };
    static constexpr Role k3[] = {L, R, C};
    static constexpr Role k4[] = {L, R, Ls, Rs};
    static constexpr Role k5[] = {L, R, C, Ls, Rs};
    static constexpr Role k6[] = {L, R, C, Lfe, Ls, Rs};
    static constexpr Role k7[] = {L, R, C, Lfe, Back, Ls, Rs};
    // Eight channels: the last pair goes to the same sides as the surrounds, at the same weight.
    static constexpr Role k8[] = {L, R, C, Lfe, Ls, Rs, Ls, Rs};
    left = right = 0.0f;
    if (channels == 1) {
        left = right = 1.0f;
        return;
    }
    if (channels == 2 || channels > 8) {
        (index % 2 == 0 ? left : right) = 1.0f;
        return;
    }
    const Role* roles[] = {k3, k4, k5, k6, k7, k8};
    switch (roles[channels - 3][index]) {
    case L:
        left = 1.0f;
        break;
    case R:
        right = 1.0f;
        break;
    case C:
    case Back:
        left = right = kHalfPower;
        break;
    case Lfe:
        break;
    case Ls:
        left = kHalfPower;
        break;
    case Rs:
        right = kHalfPower;
        break;
    }
}

// Checks the stream and plan, works out the voice's length in device frames and sizes its buffers
// up front. Example: 44100 frames at 44100 Hz from frame 0, on a 48000 Hz device, give a ratio of
// about 1.088 and a length of 44100 × 48000 / 44100 + 16 = 48016. An allocation failure comes back
// as ENGINE_ERR_MEMORY and leaves `out` untouched.
EngineResult Voice::create(std::unique_ptr<PcmStream> source, int deviceRate, std::uint64_t sound,
    std::shared_ptr<Voice>& out, const VoicePlan& plan)
{
    if (!source || source->channels() == 0 || source->rate() == 0 || deviceRate <= 0
        || (source->bits() != 8 && source->bits() != 16 && source->bits() != 24
            && source->bits() != 32))
        return ENGINE_ERR_FORMAT;
    const std::uint32_t rate = source->rate();
    const std::uint64_t all = source->frames();
    // The start must lie within the sound, and a loop needs a non-empty range that ends inside it.
    if (plan.start > all || (plan.loop && (plan.loopStart >= plan.loopEnd || plan.loopEnd > all)))
        return ENGINE_ERR_FORMAT;
    const std::uint64_t frames = all - plan.start;
    const double ratio = static_cast<double>(deviceRate) / rate;
    // libsamplerate takes ratios from 1/256 to 256.
    if (ratio < 1.0 / 256 || ratio > 256)
        return ENGINE_ERR_FORMAT;
    const bool resampled = rate != static_cast<std::uint32_t>(deviceRate);
    // A resampled voice gets 16 frames of room past the exact ratio for the converter's output;
    // push() drops anything past length_.
    const std::uint64_t length
        = frames * static_cast<std::uint64_t>(deviceRate) / rate + (resampled ? 16 : 0);
    // A looping voice has no length, so only its source size is bounded; 2^29 device frames at 8
    // bytes each make the 4 GiB cap.
    if ((!plan.loop && length > kMaxDeviceFrames) || all > kMaxDeviceFrames)
        return ENGINE_ERR_MEMORY;
    try {
        std::shared_ptr<Voice> voice(new Voice);
        voice->plan_ = plan;
        voice->deviceRate_ = deviceRate;
        voice->at_ = plan.start;
        // A first pass that starts past the loop's end runs to the sound's end.
        voice->passEnd_ = plan.start < plan.loopEnd ? plan.loopEnd : all;
        voice->ratio_ = ratio;
        // A looping voice has no end: the ring alone bounds what it holds.
        voice->length_ = plan.loop ? UINT64_MAX : length;
        voice->sound_ = sound;
        voice->sourceRate_ = rate;
        voice->sourceFrames_ = source->frames();
        voice->sourceFrameBytes_ = source->frameBytes();
        voice->channels_ = source->channels();
        voice->bits_ = source->bits();
        const std::uint32_t channels = source->channels();
        voice->left_.resize(channels);
        voice->right_.resize(channels);
        float sumLeft = 0.0f, sumRight = 0.0f;
        for (std::uint32_t c = 0; c < channels; ++c) {
            downmixCoefficients(channels, c, voice->left_[c], voice->right_[c]);
            sumLeft += voice->left_[c];
            sumRight += voice->right_[c];
        }
        // Above two channels the weights on each side are scaled to sum to 1, so full-scale
        // samples on every channel reach at most 1 per side. Example, 6 channels, left: L 1 + C
        // 0.707 + Ls 0.707 = 2.414, which gives L 0.414 and C and Ls 0.293 each.
        for (std::uint32_t c = 0; channels > 2 && c < channels; ++c) {
            voice->left_[c] /= sumLeft;
            voice->right_[c] /= sumRight;
        }
        // A short sound fits whole; a long one gets a few seconds, filled as it plays.
        voice->ringFrames_ = std::min<std::uint64_t>(plan.loop ? UINT64_MAX : length,
                                 std::uint64_t{kRingSeconds} * deviceRate)
            + kOutChunkFrames;
        // Two floats per frame, because the ring holds interleaved stereo.
        voice->ring_.resize(2 * voice->ringFrames_);
        voice->piece_.resize(kChunkFrames * voice->sourceFrameBytes_);
        // The loop's source PCM is cached only when it fits in 4 MiB; otherwise each pass seeks
        // and reads the source again.
        if (plan.loop
            && (plan.loopEnd - plan.loopStart) * voice->sourceFrameBytes_ <= kLoopCacheBytes)
            voice->loopCache_.resize(static_cast<std::size_t>(
                (plan.loopEnd - plan.loopStart) * voice->sourceFrameBytes_));
        voice->chunk_.resize(2 * kChunkFrames);
        if (resampled) {
            const SamplerateApi* converter = samplerate();
            if (!converter)
                return ENGINE_ERR_OUTPUT;
            int error = 0;
            // Two channels, because convert() folds the data to stereo before the converter sees
            // it.
            voice->resampler_ = converter->create(SRC_SINC_MEDIUM_QUALITY, 2, &error);
            if (!voice->resampler_)
                return ENGINE_ERR_MEMORY;
            voice->resampled_.resize(2 * kOutChunkFrames);
        }
        voice->source_ = std::move(source);
        out = std::move(voice);
        return ENGINE_OK;
    } catch (const std::bad_alloc&) {
        return ENGINE_ERR_MEMORY;
    } catch (const std::length_error&) {
        return ENGINE_ERR_MEMORY;
    }
}

Voice::~Voice()
{
    if (resampler_)
        samplerate()->destroy(static_cast<SRC_STATE*>(resampler_));
}

// Maps device frames played to the source frame being heard, leaving out the converter's delay.
// Example: 48000 frames played at 48000 Hz from a 44100 Hz source started at 0 give 44100. With a
// loop from 1000 to 5000 and 6000 frames heard, the first pass ends at 5000, so the position is
// 1000 + 1000 % 4000 = 2000.
std::uint64_t Voice::sourcePosition(std::uint64_t played) const
{
    // Years of device frames times any rate still fit.
    const std::uint64_t heard
        = plan_.start + played * sourceRate_ / static_cast<std::uint64_t>(deviceRate_);
    if (!plan_.loop)
        return std::min(heard, sourceFrames_);
    const std::uint64_t firstEnd = plan_.start < plan_.loopEnd ? plan_.loopEnd : sourceFrames_;
    if (heard < firstEnd)
        return heard;
    return plan_.loopStart + (heard - firstEnd) % (plan_.loopEnd - plan_.loopStart);
}

// Appends to loopCache_ the part of the piece just read that continues the cache without a gap.
// The `count` frames were read starting at at_, so this must run before at_ moves on. Example: a
// loop starting at 1000, nothing cached, at_ 900 and count 200: frames 1000 to 1099 are copied
// from offset 100 of the piece.
void Voice::keepForLoop(std::uint64_t count)
{
    if (loopCache_.empty() || fromCache_)
        return;
    // Only what carries on the cache without a gap: the loop read from its start.
    const std::uint64_t next = plan_.loopStart + cached_;
    // A piece that ends before the next uncached frame, starts past it or lies beyond the loop's
    // end adds nothing; a later pass that starts at the loop's start can fill the cache.
    if (next < at_ || next >= at_ + count || next >= plan_.loopEnd)
        return;
    const std::uint64_t n = std::min(at_ + count, plan_.loopEnd) - next;
    std::memcpy(loopCache_.data() + cached_ * sourceFrameBytes_,
        piece_.data() + (next - at_) * sourceFrameBytes_,
        static_cast<std::size_t>(n * sourceFrameBytes_));
    cached_ += n;
}

// Fills piece_ with up to kChunkFrames source frames and returns how many. 0 means that a
// non-looping source has ended or that a loop gave nothing. The first call moves the stream to
// plan_.start.
std::uint64_t Voice::readSource(std::uint64_t count)
{
    count = std::min<std::uint64_t>(count, kChunkFrames);
    if (!positioned_) {
        positioned_ = true;
        if (source_->position() != plan_.start)
            source_->seek(plan_.start);
    }
    // Without a loop the stream's own position is the only state; at_ and passEnd_ matter only for
    // loops.
    if (!plan_.loop || count == 0)
        return source_->read(piece_.data(), count);
    // Two wraps without a frame between them: the source gives nothing, so the voice ends.
    for (int wraps = 0; wraps < 2; ++wraps) {
        if (at_ < passEnd_) {
            const std::uint64_t want = std::min(count, passEnd_ - at_);
            std::uint64_t n = 0;
            if (fromCache_) {
                std::memcpy(piece_.data(),
                    loopCache_.data() + (at_ - plan_.loopStart) * sourceFrameBytes_,
                    static_cast<std::size_t>(want * sourceFrameBytes_));
                n = want;
            } else {
                n = source_->read(piece_.data(), want);
                // Called before at_ advances, because keepForLoop takes the piece as starting at
                // at_.
                keepForLoop(n);
            }
            at_ += n;
            if (n > 0)
                return n;
        }
        // The pass is over: on at the loop's start, from the cache once it holds the loop.
        at_ = plan_.loopStart;
        passEnd_ = plan_.loopEnd;
        // The cache takes over from the source only once it holds the whole loop; until then the
        // source is seeked back and read again.
        fromCache_ = !loopCache_.empty() && cached_ == plan_.loopEnd - plan_.loopStart;
        if (!fromCache_)
            source_->seek(plan_.loopStart);
    }
    return 0;
}

// The piece's first `count` frames as stereo float at the source rate.
void Voice::convert(std::uint64_t count, float* out) const
{
    // Frames are interleaved, with bits_/8 bytes per sample. Mono is copied to both sides, stereo
    // passes through, and more channels are weighted by left_ and right_.
    const std::uint32_t bytesPerSample = bits_ / 8;
    const std::size_t frameBytes = std::size_t{bytesPerSample} * channels_;
    const std::uint8_t* frame = piece_.data();
    for (std::uint64_t f = 0; f < count; ++f, frame += frameBytes) {
        if (channels_ == 1) {
            out[2 * f] = out[2 * f + 1] = sampleAt(frame, bits_);
            continue;
        }
        if (channels_ == 2) {
            out[2 * f] = sampleAt(frame, bits_);
            out[2 * f + 1] = sampleAt(frame + bytesPerSample, bits_);
            continue;
        }
        float left = 0.0f, right = 0.0f;
        for (std::uint32_t c = 0; c < channels_; ++c) {
            const float s = sampleAt(frame + c * bytesPerSample, bits_);
            left += s * left_[c];
            right += s * right_[c];
        }
        out[2 * f] = left;
        out[2 * f + 1] = right;
    }
}

// Free frames in the ring: written_ minus consumed_ is what has been converted but not yet played,
// and consumed_ is moved by the output side.
std::uint64_t Voice::room() const
{
    return ringFrames_ - (written_ - consumed_.load(std::memory_order_acquire));
}

// Callers offer no more than room(), so unplayed frames are not overwritten. Anything past length_
// is dropped, which trims the converter's surplus, and a write that reaches the end of the ring
// continues at its start.
void Voice::push(const float* frames, std::uint64_t count)
{
    count = std::min(count, length_ - written_);
    while (count > 0) {
        const std::uint64_t at = written_ % ringFrames_;
        const std::uint64_t n = std::min(count, ringFrames_ - at);
        std::memcpy(ring_.data() + 2 * at, frames, static_cast<std::size_t>(2 * n * sizeof(float)));
        frames += 2 * n;
        written_ += n;
        count -= n;
    }
}

// The release store on complete_ comes after the last store to ready_, so a reader that sees
// complete also sees the final ready.
void Voice::finish()
{
    if (resampler_) {
        samplerate()->destroy(static_cast<SRC_STATE*>(resampler_));
        resampler_ = nullptr;
    }
    source_.reset(); // the decoder's memory goes now, not when the channel is reused
    complete_.store(true, std::memory_order_release);
}

// Converts up to `sourceFrames` source frames into the ring and returns whether the voice is
// complete. At equal rates a source frame is a device frame, so room() caps each read. The voice
// completes when it reaches its length, when a loop gives nothing, or when a non-looping stream's
// position reaches its frame count.
bool Voice::advance(std::uint64_t sourceFrames)
{
    if (complete_.load(std::memory_order_relaxed))
        return true;
    if (resampler_)
        return advanceResampled(sourceFrames);
    std::uint64_t budget = sourceFrames;
    bool dry = false; // a loop whose source gave nothing
    while (budget > 0 && written_ < length_ && room() > 0) {
        const std::uint64_t n = readSource(std::min(budget, room()));
        if (n == 0) {
            dry = plan_.loop;
            break;
        }
        convert(n, chunk_.data());
        push(chunk_.data(), n);
        budget -= n;
        ready_.store(written_, std::memory_order_release);
    }
    if (written_ == length_ || dry || (!plan_.loop && source_->position() == source_->frames()))
        finish();
    return complete();
}

// chunk_ holds a converted piece of chunkFilled_ frames, of which the converter has taken
// chunkUsed_. A new piece is read only after the converter has taken all of them.
bool Voice::advanceResampled(std::uint64_t sourceFrames)
{
    auto* state = static_cast<SRC_STATE*>(resampler_);
    std::uint64_t budget = sourceFrames;
    bool done = false;
    // One call of the converter makes at most kOutChunkFrames frames: only while the ring
    // has that much room.
    while (!done && room() >= kOutChunkFrames) {
        if (chunkUsed_ == chunkFilled_) {
            if (budget == 0)
                break;
            // Few enough source frames that one call can take them all.
            const auto most = static_cast<std::uint64_t>(
                std::max(1.0, (static_cast<double>(kOutChunkFrames) - 64) / ratio_));
            chunkFilled_ = readSource(std::min({budget, most, std::uint64_t{kChunkFrames}}));
            chunkUsed_ = 0;
            if (plan_.loop && chunkFilled_ == 0) {
                done = true; // a loop whose source gives nothing
                break;
            }
            convert(chunkFilled_, chunk_.data());
            budget -= std::min(budget, chunkFilled_);
        }
        SRC_DATA data{};
        data.src_ratio = ratio_;
        data.data_in = chunk_.data() + 2 * chunkUsed_;
        data.input_frames = static_cast<long>(chunkFilled_ - chunkUsed_);
        data.data_out = resampled_.data();
        data.output_frames = static_cast<long>(kOutChunkFrames);
        // After the last input the converter still holds a filter's length of output.
        // A loop's input never ends: its passes follow one another through the converter.
        data.end_of_input = !plan_.loop && source_->position() == source_->frames() ? 1 : 0;
        if (samplerate()->process(state, &data) != 0) {
            done = true;
            break;
        }
        // The converter may take fewer frames than it was offered; the rest stay in chunk_ for the
        // next call.
        chunkUsed_ += static_cast<std::uint64_t>(data.input_frames_used);
        push(resampled_.data(), static_cast<std::uint64_t>(data.output_frames_gen));
        ready_.store(written_, std::memory_order_release);
        // Done once the length is reached, or once the converter, told that the input has ended,
        // gives nothing more.
        if (written_ == length_ || (data.end_of_input && data.output_frames_gen == 0))
            done = true;
    }
    if (done)
        finish();
    return done;
}

// Wraps a whole decoded PCM in a voice with the default plan and sound 0, after checking that the
// bytes hold the frames claimed. advance(UINT64_MAX) converts as far as the ring takes, which is a
// short sound whole or the first seconds of a long one.
EngineResult prepareVoice(
    std::shared_ptr<const PcmData> pcm, int deviceRate, std::shared_ptr<Voice>& out)
{
    if (!pcm || pcm->channels == 0 || pcm->bits < 8
        || pcm->frames > pcm->bytes.size() / (std::uint64_t{pcm->bits / 8} * pcm->channels))
        return ENGINE_ERR_FORMAT;
    std::shared_ptr<Voice> voice;
    const EngineResult result
        = Voice::create(makeHeldPcmStream(std::move(pcm)), deviceRate, 0, voice);
    if (result != ENGINE_OK)
        return result;
    voice->advance(UINT64_MAX);
    out = std::move(voice);
    return ENGINE_OK;
}

// One slot, one owned voice and one generation per channel; every table gets an entry per channel,
// so publish() and mix() index them alike.
Mixer::Mixer(int channelCount, int deviceRate)
    : deviceRate_(deviceRate)
    , slots_(static_cast<std::size_t>(channelCount))
    , owned_(static_cast<std::size_t>(channelCount))
    , generations_(static_cast<std::size_t>(channelCount), 0)
{
    for (Table& table : tables_)
        table.entries.resize(static_cast<std::size_t>(channelCount));
}

Mixer::~Mixer() = default;

// Owner side: writes raw pointers and generations into the back table, stamps it with a rising
// sequence and swaps it into middle_ marked kNew. The table that was in middle_ becomes the next
// back table. owned_ or retired_ keeps each pointed-to voice alive.
void Mixer::publish()
{
    Table& table = tables_[back_];
    for (std::size_t i = 0; i < owned_.size(); ++i)
        table.entries[i] = {owned_[i].get(), generations_[i]};
    table.sequence = nextSequence_++;
    // Release: the output thread that takes this table sees what was written into it.
    back_ = middle_.exchange(back_ | kNew, std::memory_order_acq_rel) & ~kNew;
}

// Tagged with the sequence of the table just published, which is the first table without this
// voice.
void Mixer::retire(std::shared_ptr<Voice> voice)
{
    if (voice)
        retired_.push_back({std::move(voice), nextSequence_ - 1});
}

// Once the output side has taken a table at or past a voice's tag, its front table no longer
// points at that voice, so the last reference can go. This runs only from replace() and remove(),
// so a dropped voice is freed at a later change.
void Mixer::collect()
{
    const std::uint64_t mixed = mixedSequence_.load(std::memory_order_acquire);
    std::erase_if(retired_, [mixed](const Retired& r) { return r.sequence <= mixed; });
}

std::shared_ptr<Voice> Mixer::install(int index, std::shared_ptr<Voice> voice, bool paused)
{
    const auto i = static_cast<std::size_t>(index);
    // Before the table goes out: its first buffer has the new volume and pause.
    slots_[i].volume.store(1.0f, std::memory_order_relaxed);
    slots_[i].paused.store(paused, std::memory_order_relaxed);
    return replace(index, std::move(voice));
}

// A new generation makes mix() restart the slot at frame 0, even when the same voice comes back.
// The previous voice is returned and also stays in retired_ until it is collected.
std::shared_ptr<Voice> Mixer::replace(int index, std::shared_ptr<Voice> voice)
{
    const auto i = static_cast<std::size_t>(index);
    owned_[i].swap(voice);
    generations_[i] = nextGeneration_++;
    publish();
    retire(voice);
    collect();
    return voice;
}

// An empty slot publishes nothing and returns null.
std::shared_ptr<Voice> Mixer::remove(int index)
{
    const auto i = static_cast<std::size_t>(index);
    std::shared_ptr<Voice> voice = std::move(owned_[i]);
    if (!voice)
        return voice;
    generations_[i] = nextGeneration_++;
    publish();
    retire(voice);
    collect();
    return voice;
}

// Clamped to 0..1; mix() reads it once per buffer, so a change takes effect from the next buffer.
void Mixer::setVolume(int index, float volume)
{
    // The negated test also turns NaN into silence.
    if (!(volume > 0.0f))
        volume = 0.0f;
    if (volume > 1.0f)
        volume = 1.0f;
    slots_[index].volume.store(volume, std::memory_order_relaxed);
}

// Used with the hand-driven backend: before a buffer is mixed, each voice is converted until it
// holds at least `frames` beyond what its slot has played. A call that makes no progress means the
// ring is full, and that voice is left as it is.
void Mixer::advanceVoices(int frames)
{
    for (std::size_t i = 0; i < owned_.size(); ++i) {
        Voice* voice = owned_[i].get();
        const std::uint64_t wanted
            = played(static_cast<int>(i)) + static_cast<std::uint64_t>(frames);
        while (voice && !voice->complete() && voice->ready() < wanted) {
            const std::uint64_t before = voice->ready();
            voice->advance(kChunkFrames);
            if (voice->ready() == before && !voice->complete())
                break; // the ring is full
        }
    }
}

// Output side: clears `out`, picks up the newest table, adds each playing slot's ready frames
// times its volume, clamps the sum and updates the CPU figure. `wallNs` is the real time the
// buffer stands for.
void Mixer::mix(float* out, int frames, std::int64_t wallNs)
{
    const auto start = std::chrono::steady_clock::now();
    const std::size_t count = 2 * static_cast<std::size_t>(frames);
    std::fill(out, out + count, 0.0f);
    // A newer table from the owner: take it, and start the slots whose voice changed.
    if (middle_.load(std::memory_order_relaxed) & kNew) {
        // The table in use goes back to middle_ without kNew, for the owner to write over. The
        // acq_rel exchange makes the owner's writes to the new front table visible here.
        front_ = middle_.exchange(front_, std::memory_order_acq_rel) & ~kNew;
        const Table& table = tables_[front_];
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (slots_[i].generation.load(std::memory_order_relaxed) == table.entries[i].generation)
                continue;
            slots_[i].played.store(0, std::memory_order_relaxed);
            slots_[i].finished.store(false, std::memory_order_relaxed);
            slots_[i].generation.store(table.entries[i].generation, std::memory_order_release);
        }
        // Tells collect() which retired voices this side can no longer reach.
        mixedSequence_.store(table.sequence, std::memory_order_release);
    }
    {
        const Table& table = tables_[front_];
        for (std::size_t s = 0; s < slots_.size(); ++s) {
            Slot& slot = slots_[s];
            Voice* voice = table.entries[s].voice;
            if (!voice || slot.finished.load(std::memory_order_relaxed)
                || slot.paused.load(std::memory_order_relaxed))
                continue;
            const float volume = slot.volume.load(std::memory_order_relaxed);
            const std::uint64_t played = slot.played.load(std::memory_order_relaxed);
            // Read `complete` before `ready`: once complete, ready is the length.
            const bool complete = voice->complete();
            const std::uint64_t ready = voice->ready();
            // Frames that are not yet converted are not waited for: the slot plays what is ready
            // and silence for the rest.
            const std::uint64_t n = std::min<std::uint64_t>(frames, ready - played);
            // The frames may wrap around the end of the ring.
            const std::uint64_t ringFrames = voice->ringFrames();
            const std::uint64_t at = played % ringFrames;
            const std::uint64_t first = std::min(n, ringFrames - at);
            const float* src = voice->ring() + 2 * at;
            for (std::size_t i = 0; i < 2 * first; ++i)
                out[i] += src[i] * volume;
            src = voice->ring();
            for (std::size_t i = 2 * first; i < 2 * n; ++i)
                out[i] += src[i - 2 * first] * volume;
            slot.played.store(played + n, std::memory_order_release);
            // Frees ring room for the writer side.
            voice->consumedUpTo(played + n);
            // A voice not yet converted this far plays silence for the rest of the buffer.
            if (complete && played + n == ready)
                slot.finished.store(true, std::memory_order_release);
        }
    }
    // Several voices at full volume can sum past 1, so the final sum is clamped.
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);

    busyNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start)
                   .count();
    periodNs_ += wallNs;
    // Example: 5 ms spent mixing over a 250 ms period reports 2%.
    if (periodNs_ >= kCpuPeriodNs) {
        mixingPercent_.store(static_cast<float>(100.0 * static_cast<double>(busyNs_)
                                 / static_cast<double>(periodNs_)),
            std::memory_order_relaxed);
        busyNs_ = periodNs_ = 0;
    }
}

} // namespace cve
