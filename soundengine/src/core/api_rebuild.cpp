// The engine's calls that rebuild a bank with replaced sub-sounds (writer/).
#include <algorithm>
#include <cstring>
#include <map>
#include <new>

#include "core/guard.h"
#include "core/objects.h"
#include "writer/encoder.h"
#include "writer/rebuild.h"

using namespace cve;

namespace {

/// `text` into `out` of `size` bytes, cut to fit; nothing when `out` is null.
void giveText(const std::string& text, char* out, int size)
{
    if (!out || size <= 0)
        return;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

EngineResult refuse(const RebuildError& error, char* reason, int reasonSize)
{
    giveText(error.reason, reason, reasonSize);
    return error.result;
}

/// The replacement as the bank stores it, after the checks that need no encoding.
bool prepare(
    const SubSoundInfo& sub, const EngineReplacement& r, EncodedSound& out, RebuildError& error)
{
    const std::string which = "sub-sound " + std::to_string(r.index) + ": ";
    if ((!r.data && r.size != 0)
        || (r.form != ENGINE_REPLACE_PCM_FLOAT && r.form != ENGINE_REPLACE_ENCODED)) {
        error
            = {ENGINE_ERR_INVALID_ARGUMENT, which + "the replacement is not given in a known form"};
        return false;
    }
    bool ok = false;
    if (r.form == ENGINE_REPLACE_ENCODED) {
        ok = acceptEncoded(sub,
            {static_cast<const std::uint8_t*>(r.data), static_cast<std::size_t>(r.size)}, r.frames,
            out, error);
    } else {
        ReplaceFormat format;
        ok = replaceFormatOf(sub, format, error);
        if (ok && (r.frames == 0 || r.frames > kMaxReplacementFrames))
            ok = encodeSound(sub, {}, r.frames, out, error); // refuses with the reason
        else if (ok && r.size / sizeof(float) / format.channels != r.frames) {
            error = {ENGINE_ERR_INVALID_ARGUMENT,
                "the PCM holds " + std::to_string(r.size / sizeof(float) / format.channels)
                    + " frames of " + std::to_string(format.channels) + " channels, not the "
                    + std::to_string(r.frames) + " it claims"};
            ok = false;
        } else if (ok) {
            ok = encodeSound(sub,
                {static_cast<const float*>(r.data),
                    static_cast<std::size_t>(r.size / sizeof(float))},
                r.frames, out, error);
        }
    }
    if (!ok)
        error.reason = which + error.reason;
    return ok;
}

} // namespace

EngineResult Engine_Sound_GetReplaceFormat(EngineSound bank, int index, std::uint32_t* rate,
    std::uint32_t* channels, char* note, int noteSize)
try {
    auto object = soundTable().get(bank.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!rate || !channels)
        return ENGINE_ERR_INVALID_ARGUMENT;
    if (!object->isBank || index < 0
        || static_cast<std::size_t>(index) >= object->bank.subSounds.size())
        return ENGINE_ERR_SUBSOUND_INDEX;
    ReplaceFormat format;
    RebuildError error;
    if (!replaceFormatOf(object->bank.subSounds[static_cast<std::size_t>(index)], format, error))
        return refuse(error, note, noteSize);
    *rate = format.rate;
    *channels = format.channels;
    giveText(format.note, note, noteSize);
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}

EngineResult Engine_Sound_Rebuild(EngineSound bank, const EngineReplacement* replacements,
    int count, EngineWriteFunction write, void* user, char* reason, int reasonSize)
try {
    giveText("", reason, reasonSize);
    auto object = soundTable().get(bank.id);
    if (!object)
        return ENGINE_ERR_INVALID_HANDLE;
    if (!write || count < 0 || (count > 0 && !replacements))
        return ENGINE_ERR_INVALID_ARGUMENT;
    if (!object->isBank)
        return refuse(
            {ENGINE_ERR_INVALID_ARGUMENT, "only a bank can be rebuilt"}, reason, reasonSize);
    try {
        const BankInfo& info = object->bank;
        std::map<std::size_t, EncodedSound> encoded;
        for (int i = 0; i < count; ++i) {
            const EngineReplacement& r = replacements[i];
            if (r.index < 0 || static_cast<std::size_t>(r.index) >= info.subSounds.size())
                return refuse(
                    {ENGINE_ERR_SUBSOUND_INDEX,
                        "there is no sub-sound " + std::to_string(r.index) + ": the bank holds "
                            + std::to_string(info.subSounds.size())},
                    reason, reasonSize);
            const auto index = static_cast<std::size_t>(r.index);
            if (encoded.count(index))
                return refuse({ENGINE_ERR_INVALID_ARGUMENT,
                                  "sub-sound " + std::to_string(r.index) + " is replaced twice"},
                    reason, reasonSize);
            RebuildError error;
            if (!prepare(info.subSounds[index], r, encoded[index], error))
                return refuse(error, reason, reasonSize);
        }
        OutputPlan plan;
        RebuildError error;
        if (!rebuildBank(*object->source, info, encoded, plan, error))
            return refuse(error, reason, reasonSize);
        encoded.clear();
        const bool written = emitPlan(
            *object->source, plan, info.cipher, [&](const std::uint8_t* bytes, std::size_t size) {
                return write(user, bytes, size) == 0;
            });
        if (!written)
            return refuse(
                {ENGINE_ERR_FILE_LOAD, "the bank could not be read or the new one written"}, reason,
                reasonSize);
    } catch (const std::bad_alloc&) {
        return refuse(
            {ENGINE_ERR_MEMORY, "not enough memory to rebuild the bank"}, reason, reasonSize);
    }
    return ENGINE_OK;
} catch (...) {
    return resultOfException();
}
