/*
 * Encodes integer PCM from the engine into a FLAC file through libFLAC, loaded at run time,
 * writing through an AtomicFile so the target appears only when Finish succeeds. The constructor
 * creates the temporary file, checks the format, sets up the encoder, and starts a stream whose
 * write, seek and tell callbacks go to that file. Write turns bytes into 32-bit samples piece by
 * piece and feeds the encoder. Finish lets libFLAC complete the stream, frees the encoder and
 * commits the file. A failure deletes the encoder and the temporary file before throwing.
 */
#include "export/SoundWriter.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include "soundengine/run_time_library.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <vector>

namespace corvane {

namespace {

/// The libFLAC functions the writer calls, looked up in the library loaded at the first FLAC
/// file: a run that writes none never loads it.
struct FlacApi {
    decltype(&::FLAC__stream_encoder_new) newEncoder = nullptr;
    decltype(&::FLAC__stream_encoder_set_channels) setChannels = nullptr;
    decltype(&::FLAC__stream_encoder_set_bits_per_sample) setBitsPerSample = nullptr;
    decltype(&::FLAC__stream_encoder_set_sample_rate) setSampleRate = nullptr;
    decltype(&::FLAC__stream_encoder_set_compression_level) setCompressionLevel = nullptr;
    decltype(&::FLAC__stream_encoder_set_total_samples_estimate) setTotalSamplesEstimate = nullptr;
    decltype(&::FLAC__stream_encoder_set_metadata) setMetadata = nullptr;
    decltype(&::FLAC__stream_encoder_init_stream) initStream = nullptr;
    decltype(&::FLAC__stream_encoder_process_interleaved) processInterleaved = nullptr;
    decltype(&::FLAC__stream_encoder_finish) finish = nullptr;
    decltype(&::FLAC__stream_encoder_delete) deleteEncoder = nullptr;
    decltype(&::FLAC__metadata_object_new) newObject = nullptr;
    decltype(&::FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair) commentFromPair
        = nullptr;
    decltype(&::FLAC__metadata_object_vorbiscomment_append_comment) appendComment = nullptr;
    decltype(&::FLAC__metadata_object_delete) deleteObject = nullptr;
};

const FlacApi* Flac()
{
    // The library of Debian 12's libflac12, which the package depends on.
    static const FlacApi* api
        = cve::loadRunTimeLibrary<FlacApi>("libFLAC.so.12", [](void* library, auto& f) {
              return cve::lookUp(library, "FLAC__stream_encoder_new", f.newEncoder)
                  && cve::lookUp(library, "FLAC__stream_encoder_set_channels", f.setChannels)
                  && cve::lookUp(
                      library, "FLAC__stream_encoder_set_bits_per_sample", f.setBitsPerSample)
                  && cve::lookUp(library, "FLAC__stream_encoder_set_sample_rate", f.setSampleRate)
                  && cve::lookUp(
                      library, "FLAC__stream_encoder_set_compression_level", f.setCompressionLevel)
                  && cve::lookUp(library, "FLAC__stream_encoder_set_total_samples_estimate",
                      f.setTotalSamplesEstimate)
                  && cve::lookUp(library, "FLAC__stream_encoder_set_metadata", f.setMetadata)
                  && cve::lookUp(library, "FLAC__stream_encoder_init_stream", f.initStream)
                  && cve::lookUp(
                      library, "FLAC__stream_encoder_process_interleaved", f.processInterleaved)
                  && cve::lookUp(library, "FLAC__stream_encoder_finish", f.finish)
                  && cve::lookUp(library, "FLAC__stream_encoder_delete", f.deleteEncoder)
                  && cve::lookUp(library, "FLAC__metadata_object_new", f.newObject)
                  && cve::lookUp(library,
                      "FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair",
                      f.commentFromPair)
                  && cve::lookUp(library, "FLAC__metadata_object_vorbiscomment_append_comment",
                      f.appendComment)
                  && cve::lookUp(library, "FLAC__metadata_object_delete", f.deleteObject);
          });
    return api;
}

// Samples as libFLAC takes them: signed, in 32-bit integers. The engine's 8-bit PCM is
// unsigned, as WAV files hold it.
void ToSamples(std::span<const std::uint8_t> bytes, int bits, std::vector<FLAC__int32>& out)
{
    // Each sample is read little-endian from width bytes; a trailing partial sample is dropped by
    // the division.
    const std::size_t width = static_cast<std::size_t>(bits) / 8;
    out.resize(bytes.size() / width);
    const std::uint8_t* p = bytes.data();
    for (FLAC__int32& sample : out) {
        std::uint32_t u = 0;
        for (std::size_t i = 0; i < width; ++i) {
            u |= std::uint32_t{p[i]} << (8 * i);
        }
        // An 8-bit byte of 0 becomes -128, and 255 becomes 127.
        if (width == 1) {
            sample = static_cast<FLAC__int32>(u) - 128;
        } else {
            // Wider samples are shifted to the top of 32 bits and back, which copies their sign
            // bit. For 16 bits, the bytes FF FF give 0xFFFF, shifted by 16 to 0xFFFF0000, and back
            // to -1; 32-bit samples shift by 0.
            const unsigned shift = 32 - static_cast<unsigned>(bits);
            sample = static_cast<FLAC__int32>(u << shift) >> shift; // sign-extended
        }
        p += width;
    }
}

class FlacWriter final : public SoundWriter {
public:
    // Members are made in declaration order, so the temporary file exists before the encoder is
    // asked for. On each throw below, file_ is destroyed, which removes that file.
    FlacWriter(
        const FlacApi& api, const std::string& path, const SoundFileFormat& format, int folder)
        : api_(api)
        , file_(path, folder)
        , bits_(format.bits)
        , channels_(format.channels)
        , encoder_(api_.newEncoder())
    {
        if (encoder_ == nullptr) {
            // file_.Fail removes the temporary file and throws FileWriteError with the text for
            // ENOMEM.
            file_.Fail("write", ENOMEM);
        }
        if (format.isFloat || format.channels < 1 || format.channels > 8
            || (bits_ != 8 && bits_ != 16 && bits_ != 24 && bits_ != 32) || format.rate < 1
            || format.rate > 1048575) {
            // A throwing constructor runs no destructor, so the encoder is freed here before the
            // throw.
            Close();
            throw FileCreateError(CreateErrorText(path,
                "FLAC holds 1 to 8 channels of 8, 16, 24 or 32-bit integer PCM at up to "
                "1048575 Hz"));
        }
        api_.setChannels(encoder_, static_cast<unsigned>(channels_));
        api_.setBitsPerSample(encoder_, static_cast<unsigned>(bits_));
        api_.setSampleRate(encoder_, static_cast<unsigned>(format.rate));
        api_.setCompressionLevel(encoder_, 5);
        api_.setTotalSamplesEstimate(encoder_, format.frames);
        const std::vector<std::string> comments = TagComments(format);
        if (!comments.empty()) {
            // Each comment text is split at its first '=' into a name and a value. An entry
            // libFLAC refuses is skipped, and when no object is made no tags are written.
            tags_ = api_.newObject(FLAC__METADATA_TYPE_VORBIS_COMMENT);
            for (const std::string& c : comments) {
                FLAC__StreamMetadata_VorbisComment_Entry entry{};
                if (tags_ != nullptr
                    && api_.commentFromPair(&entry, c.substr(0, c.find('=')).c_str(),
                        c.substr(c.find('=') + 1).c_str())) {
                    // With copy false, the object takes the entry itself rather than a copy.
                    api_.appendComment(tags_, entry, false);
                }
            }
            if (tags_ != nullptr) {
                // The comment block must survive until the encoder finishes; Close frees it only
                // after deleting the encoder.
                api_.setMetadata(encoder_, &tags_, 1);
            }
        }
        // The callbacks get this writer as their context, so it must not move. Copying is deleted
        // and the writer lives behind a unique_ptr.
        if (api_.initStream(encoder_, OnWrite, OnSeek, OnTell, nullptr, this)
            != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
            Fail();
        }
    }

    ~FlacWriter() override { Close(); }
    FlacWriter(const FlacWriter&) = delete;
    FlacWriter& operator=(const FlacWriter&) = delete;

    void Write(std::span<const std::uint8_t> bytes) override
    {
        const std::size_t frameBytes
            = static_cast<std::size_t>(channels_) * static_cast<std::size_t>(bits_ / 8);
        // A quarter of the encoder's block at a time: the samples take four bytes each, so a
        // whole piece would cost up to four times its size again, and the encoder gathers its
        // block itself (8 KiB of stereo here, at no cost in CPU).
        constexpr std::size_t kFramesAtOnce = 1024;
        // Takes 1024 frames at a time, the last piece shorter. For 16-bit stereo a frame is 4
        // bytes and a full piece 4096 bytes.
        for (std::size_t at = 0; at < bytes.size(); at += kFramesAtOnce * frameBytes) {
            const std::span<const std::uint8_t> part
                = bytes.subspan(at, std::min(kFramesAtOnce * frameBytes, bytes.size() - at));
            ToSamples(part, bits_, samples_);
            if (!api_.processInterleaved(
                    encoder_, samples_.data(), static_cast<unsigned>(part.size() / frameBytes))) {
                Fail();
            }
        }
    }

    // The encoder works on a block of 4096 frames (at level 5) and gathers it itself.
    std::size_t PieceBytes() const override
    {
        // For 16-bit stereo this is 4096 frames of 4 bytes, 16384 bytes.
        return kBlockFrames * static_cast<std::size_t>(channels_)
            * static_cast<std::size_t>(bits_ / 8);
    }

    void Finish() override
    {
        // Finishing flushes the last block and seeks back to write the stream information, both
        // through the callbacks below.
        if (!api_.finish(encoder_)) {
            Fail();
        }
        // The encoder is deleted before the rename, so the destructor's Close then has nothing
        // left to do.
        Close();
        file_.Commit();
    }

private:
    static FLAC__StreamEncoderWriteStatus OnWrite(const FLAC__StreamEncoder*,
        const FLAC__byte buffer[], size_t bytes, unsigned, unsigned, void* context)
    {
        auto* self = static_cast<FlacWriter*>(context);
        if (self->closing_) {
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR; // abandoned: write nothing more
        }
        try {
            // Bytes that extend the file are appended. After a seek back they overwrite earlier
            // bytes, which WriteAt allows only within the file's size.
            if (self->position_ == self->file_.Size()) {
                self->file_.Write(buffer, bytes);
            } else {
                self->file_.WriteAt(self->position_, buffer, bytes);
            }
            self->position_ += bytes;
            return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
        } catch (...) {
            // No exception may cross libFLAC, a C library, so it is kept and rethrown by Fail once
            // the encoder call returns false.
            self->error_ = std::current_exception();
            return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
        }
    }

    // The encoder goes back only to fill in the stream information at the end.
    static FLAC__StreamEncoderSeekStatus OnSeek(
        const FLAC__StreamEncoder*, FLAC__uint64 offset, void* context)
    {
        auto* self = static_cast<FlacWriter*>(context);
        // Only position_ moves; the next OnWrite writes there. A place beyond the written bytes is
        // refused.
        if (offset > self->file_.Size()) {
            return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
        }
        self->position_ = offset;
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }

    static FLAC__StreamEncoderTellStatus OnTell(
        const FLAC__StreamEncoder*, FLAC__uint64* offset, void* context)
    {
        *offset = static_cast<FlacWriter*>(context)->position_;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }

    [[noreturn]] void Fail()
    {
        const std::exception_ptr error = error_;
        Close();
        if (error) {
            std::rethrow_exception(error); // the file's own error, file removed
        }
        // Without a stored exception the failure is libFLAC's own; it is reported as EIO, and the
        // temporary file is removed.
        file_.Fail("write", EIO);
    }

    // Frees what is still held and nulls it, so the destructor, Finish and Fail may each call it
    // in any order.
    void Close() noexcept
    {
        if (encoder_ != nullptr) {
            // Set first, so that OnWrite refuses any write the deletion causes.
            closing_ = true;
            api_.deleteEncoder(encoder_);
            encoder_ = nullptr;
        }
        if (tags_ != nullptr) {
            api_.deleteObject(tags_);
            tags_ = nullptr;
        }
    }

    static constexpr std::size_t kBlockFrames = 4096;

    const FlacApi& api_;
    AtomicFile file_;
    int bits_;
    int channels_;
    FLAC__StreamEncoder* encoder_;
    FLAC__StreamMetadata* tags_ = nullptr;
    bool closing_ = false; ///< no more writes: the encoder is being deleted
    std::uint64_t position_ = 0;
    std::exception_ptr error_;
    std::vector<FLAC__int32> samples_;
};

} // namespace

std::unique_ptr<SoundWriter> OpenFlacWriter(
    const std::string& path, const SoundFileFormat& format, int folder)
{
    // A missing library is reported before any file is created.
    const FlacApi* api = Flac();
    if (api == nullptr) {
        throw FileCreateError(CreateErrorText(
            path, "FLAC files cannot be written: libFLAC (libFLAC.so.12) is not installed"));
    }
    return std::make_unique<FlacWriter>(*api, path, format, folder);
}

} // namespace corvane
