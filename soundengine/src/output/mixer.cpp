#include "output/mixer.h"

#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace cve {

namespace {

constexpr float kHalfPower = 0.70710678f;
constexpr std::uint64_t kChunkFrames = 2048;
// 8 bytes per device frame: past this a voice would need more than 4 GiB.
constexpr std::uint64_t kMaxDeviceFrames = std::uint64_t{1} << 29;
constexpr std::int64_t kCpuPeriodNs = 250'000'000;

float sampleAt(const std::uint8_t* p, std::uint32_t bits)
{
    switch (bits) {
    case 8:
        return static_cast<float>(static_cast<int>(p[0]) - 128) * (1.0f / 128.0f);
    case 16: {
        const auto v = static_cast<std::int16_t>(p[0] | (p[1] << 8));
        return static_cast<float>(v) * (1.0f / 32768.0f);
    }
    case 24: {
        // Build the value in the top three bytes so the sign comes along.
        const auto v = static_cast<std::int32_t>(
            (std::uint32_t{p[0]} << 8) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 24));
        return static_cast<float>(v >> 8) * (1.0f / 8388608.0f);
    }
    default: {
        const auto v = static_cast<std::int32_t>(std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8)
            | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24));
        return static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
    }
    }
}

} // namespace

void downmixCoefficients(std::uint32_t channels, std::uint32_t index, float& left, float& right)
{
    enum Role { L, R, C, Lfe, Back, Ls, Rs };
    static constexpr Role k3[] = {L, R, C};
    static constexpr Role k4[] = {L, R, Ls, Rs};
    static constexpr Role k5[] = {L, R, C, Ls, Rs};
    static constexpr Role k6[] = {L, R, C, Lfe, Ls, Rs};
    static constexpr Role k7[] = {L, R, C, Lfe, Back, Ls, Rs};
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

EngineResult Voice::create(
    std::shared_ptr<const PcmData> pcm, int deviceRate, std::shared_ptr<Voice>& out)
{
    if (!pcm || pcm->channels == 0 || pcm->rate == 0 || deviceRate <= 0
        || (pcm->bits != 8 && pcm->bits != 16 && pcm->bits != 24 && pcm->bits != 32))
        return ENGINE_ERR_FORMAT;
    if (pcm->frames > pcm->bytes.size() / (std::uint64_t{pcm->bits / 8} * pcm->channels))
        return ENGINE_ERR_FORMAT;
    const double ratio = static_cast<double>(deviceRate) / pcm->rate;
    // libsamplerate takes ratios from 1/256 to 256.
    if (ratio < 1.0 / 256 || ratio > 256)
        return ENGINE_ERR_FORMAT;
    const std::uint64_t capacity = pcm->frames * static_cast<std::uint64_t>(deviceRate) / pcm->rate
        + (pcm->rate == static_cast<std::uint32_t>(deviceRate) ? 0 : 16);
    if (capacity > kMaxDeviceFrames || pcm->frames > kMaxDeviceFrames)
        return ENGINE_ERR_MEMORY;
    try {
        std::shared_ptr<Voice> voice(new Voice);
        voice->ratio_ = ratio;
        voice->left_.resize(pcm->channels);
        voice->right_.resize(pcm->channels);
        float sumLeft = 0.0f, sumRight = 0.0f;
        for (std::uint32_t c = 0; c < pcm->channels; ++c) {
            downmixCoefficients(pcm->channels, c, voice->left_[c], voice->right_[c]);
            sumLeft += voice->left_[c];
            sumRight += voice->right_[c];
        }
        for (std::uint32_t c = 0; pcm->channels > 2 && c < pcm->channels; ++c) {
            voice->left_[c] /= sumLeft;
            voice->right_[c] /= sumRight;
        }
        voice->samples_.resize(2 * capacity);
        if (pcm->rate != static_cast<std::uint32_t>(deviceRate)) {
            int error = 0;
            voice->resampler_ = src_new(SRC_SINC_MEDIUM_QUALITY, 2, &error);
            if (!voice->resampler_)
                return ENGINE_ERR_MEMORY;
            voice->chunk_.resize(2 * kChunkFrames);
        }
        voice->pcm_ = std::move(pcm);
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
        src_delete(static_cast<SRC_STATE*>(resampler_));
}

// Source frames [first, first + count) as stereo float at the source rate.
void Voice::convert(std::uint64_t first, std::uint64_t count, float* out) const
{
    const PcmData& pcm = *pcm_;
    const std::uint32_t bytesPerSample = pcm.bits / 8;
    const std::size_t frameBytes = std::size_t{bytesPerSample} * pcm.channels;
    const std::uint8_t* frame = pcm.bytes.data() + first * frameBytes;
    for (std::uint64_t f = 0; f < count; ++f, frame += frameBytes) {
        if (pcm.channels == 1) {
            out[2 * f] = out[2 * f + 1] = sampleAt(frame, pcm.bits);
            continue;
        }
        if (pcm.channels == 2) {
            out[2 * f] = sampleAt(frame, pcm.bits);
            out[2 * f + 1] = sampleAt(frame + bytesPerSample, pcm.bits);
            continue;
        }
        float left = 0.0f, right = 0.0f;
        for (std::uint32_t c = 0; c < pcm.channels; ++c) {
            const float s = sampleAt(frame + c * bytesPerSample, pcm.bits);
            left += s * left_[c];
            right += s * right_[c];
        }
        out[2 * f] = left;
        out[2 * f + 1] = right;
    }
}

bool Voice::advance(std::uint64_t sourceFrames)
{
    if (complete_.load(std::memory_order_relaxed))
        return true;
    const std::uint64_t capacity = samples_.size() / 2;
    if (!resampler_) {
        const std::uint64_t count = std::min(sourceFrames, pcm_->frames - sourceDone_);
        convert(sourceDone_, count, samples_.data() + 2 * written_);
        sourceDone_ += count;
        written_ += count;
        ready_.store(written_, std::memory_order_release);
        if (sourceDone_ == pcm_->frames)
            complete_.store(true, std::memory_order_release);
        return sourceDone_ == pcm_->frames;
    }

    auto* state = static_cast<SRC_STATE*>(resampler_);
    std::uint64_t budget = sourceFrames;
    bool done = false;
    while (!done && budget > 0) {
        const std::uint64_t count = std::min({kChunkFrames, budget, pcm_->frames - sourceDone_});
        convert(sourceDone_, count, chunk_.data());
        SRC_DATA data{};
        data.src_ratio = ratio_;
        data.data_in = chunk_.data();
        data.input_frames = static_cast<long>(count);
        data.end_of_input = sourceDone_ + count == pcm_->frames;
        // After the last input the converter still holds a filter's length of output.
        for (;;) {
            data.data_out = samples_.data() + 2 * written_;
            data.output_frames = static_cast<long>(capacity - written_);
            if (src_process(state, &data) != 0) {
                done = true;
                break;
            }
            written_ += static_cast<std::uint64_t>(data.output_frames_gen);
            data.data_in += 2 * data.input_frames_used;
            data.input_frames -= data.input_frames_used;
            if (written_ == capacity || (data.end_of_input && data.output_frames_gen == 0)) {
                done = true;
                break;
            }
            if (data.input_frames == 0 && !data.end_of_input)
                break;
        }
        sourceDone_ += count;
        budget -= std::min(budget, count);
        ready_.store(written_, std::memory_order_release);
    }
    if (done) {
        src_delete(state);
        resampler_ = nullptr;
        complete_.store(true, std::memory_order_release);
    }
    return done;
}

EngineResult prepareVoice(
    std::shared_ptr<const PcmData> pcm, int deviceRate, std::shared_ptr<Voice>& out)
{
    std::shared_ptr<Voice> voice;
    const EngineResult result = Voice::create(std::move(pcm), deviceRate, voice);
    if (result != ENGINE_OK)
        return result;
    voice->advance(UINT64_MAX);
    out = std::move(voice);
    return ENGINE_OK;
}

Mixer::Mixer(int channelCount, int deviceRate)
    : deviceRate_(deviceRate)
    , slots_(static_cast<std::size_t>(channelCount))
{
}

Mixer::~Mixer() = default;

std::shared_ptr<Voice> Mixer::install(int index, std::shared_ptr<Voice> voice)
{
    Slot& slot = slots_[index];
    std::lock_guard lock(mutex_);
    slot.voice.swap(voice);
    slot.volume.store(1.0f, std::memory_order_relaxed);
    slot.played.store(0, std::memory_order_relaxed);
    slot.finished.store(false, std::memory_order_relaxed);
    return voice;
}

std::shared_ptr<Voice> Mixer::remove(int index)
{
    std::lock_guard lock(mutex_);
    return std::move(slots_[index].voice);
}

void Mixer::setVolume(int index, float volume)
{
    // The negated test also turns NaN into silence.
    if (!(volume > 0.0f))
        volume = 0.0f;
    if (volume > 1.0f)
        volume = 1.0f;
    slots_[index].volume.store(volume, std::memory_order_relaxed);
}

void Mixer::mix(float* out, int frames, std::int64_t wallNs)
{
    const auto start = std::chrono::steady_clock::now();
    const std::size_t count = 2 * static_cast<std::size_t>(frames);
    std::fill(out, out + count, 0.0f);
    {
        std::lock_guard lock(mutex_);
        for (Slot& slot : slots_) {
            const Voice* voice = slot.voice.get();
            if (!voice || slot.finished.load(std::memory_order_relaxed))
                continue;
            const float volume = slot.volume.load(std::memory_order_relaxed);
            const std::uint64_t played = slot.played.load(std::memory_order_relaxed);
            // Read `complete` before `ready`: once complete, ready is the length.
            const bool complete = voice->complete();
            const std::uint64_t ready = voice->ready();
            const std::uint64_t n = std::min<std::uint64_t>(frames, ready - played);
            const float* src = voice->samples() + 2 * played;
            for (std::size_t i = 0; i < 2 * n; ++i)
                out[i] += src[i] * volume;
            slot.played.store(played + n, std::memory_order_release);
            // A voice not yet converted this far plays silence for the rest of the buffer.
            if (complete && played + n == ready)
                slot.finished.store(true, std::memory_order_release);
        }
    }
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);

    busyNs_ += std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start)
                   .count();
    periodNs_ += wallNs;
    if (periodNs_ >= kCpuPeriodNs) {
        mixingPercent_.store(static_cast<float>(100.0 * static_cast<double>(busyNs_)
                                 / static_cast<double>(periodNs_)),
            std::memory_order_relaxed);
        busyNs_ = periodNs_ = 0;
    }
}

} // namespace cve
