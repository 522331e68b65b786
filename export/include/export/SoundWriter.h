// One interface for every file format a sub-sound is written as: open it with the stream's
// format, write its PCM or its stored packets in pieces, finish. One file per format beside
// this one (WavWriter, FlacWriter, OggWriter, MpegWriter). No Qt in here.
//
// Every format's file is an AtomicFile: the target name holds nothing until Finish has
// completed it, and a writer destroyed unfinished leaves the target untouched. With a
// `folder` descriptor, the file is made in that folder as AtomicFile says.
#pragma once

#include "export/AtomicFile.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane {

/// A forward loop in sample frames, the end inclusive.
struct SoundLoop {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

/// What a file is written from. The title and the loop are known before the first byte:
/// the Ogg and FLAC headers that carry them come ahead of the audio.
struct SoundFileFormat {
    int channels = 0;
    int bits = 16; ///< of the PCM: 8 (unsigned), 16, 24 or 32 (signed, or float)
    int rate = 0; ///< Hz
    bool isFloat = false; ///< 32-bit float PCM
    std::uint64_t frames = 0; ///< the sound's length in sample frames
    std::string title; ///< the sub-sound's name as UTF-8; no tag when empty
    std::optional<SoundLoop> loop; ///< tagged where the format has a way
};

class SoundWriter {
public:
    virtual ~SoundWriter() = default;
    /// PCM writers: interleaved PCM bytes as the engine gives them, any number of whole
    /// frames. Packet writers: one packet or frame. Throws FileWriteError.
    virtual void Write(std::span<const std::uint8_t> bytes) = 0;
    /// Packet writers: one packet with the size of its block as its stream's setup gives it
    /// (a Vorbis audio packet; 0 for one a decoder skips, and for headers), so that the
    /// writer need not read the setup itself. Every other writer takes it as Write.
    virtual void WritePacket(std::span<const std::uint8_t> bytes, std::uint32_t blockSize)
    {
        static_cast<void>(blockSize);
        Write(bytes);
    }
    /// PCM writers: the most bytes one Write need bring, as far as the writer is concerned;
    /// 0: any number. Larger pieces cost the caller memory and the writer nothing.
    virtual std::size_t PieceBytes() const { return 0; }
    /// Completes the file and moves it into place. Throws FileWriteError.
    virtual void Finish() = 0;
};

/// The Vorbis comments (FLAC and Ogg) of `format`: TITLE, and for a loop LOOPSTART and
/// LOOPLENGTH in sample frames.
std::vector<std::string> TagComments(const SoundFileFormat& format);

/// WAV: the 44-byte header (58 for float), the PCM, and a sampler chunk for the loop.
std::unique_ptr<SoundWriter> OpenWavWriter(
    const std::string& path, const SoundFileFormat& format, int folder = kCurrentFolder);

/// FLAC of the same PCM, lossless; Vorbis comments TITLE, LOOPSTART and LOOPLENGTH.
std::unique_ptr<SoundWriter> OpenFlacWriter(
    const std::string& path, const SoundFileFormat& format, int folder = kCurrentFolder);

/// Ogg Vorbis from the stored packets, unchanged: the first two writes are the
/// identification and setup headers, then the audio packets. The comment header (vendor,
/// TITLE, LOOPSTART, LOOPLENGTH) is made here; granule positions follow the block sizes and
/// the last page ends exactly at format.frames. The block sizes are those WritePacket is given,
/// or, for packets given to Write, what libvorbis reads of the headers.
std::unique_ptr<SoundWriter> OpenOggWriter(
    const std::string& path, const SoundFileFormat& format, int folder = kCurrentFolder);

/// MPEG audio frames back to back, after an ID3v2.4 tag with the title (TIT2). No loop tag:
/// the format has none that players agree on.
std::unique_ptr<SoundWriter> OpenMpegWriter(
    const std::string& path, const SoundFileFormat& format, int folder = kCurrentFolder);

} // namespace corvane
