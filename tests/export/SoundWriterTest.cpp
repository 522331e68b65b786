// The writer of each format, held to what standard readers make of its files, and the rules
// every format's file keeps: the target name holds only a complete file, and an interrupted
// or failed write leaves nothing behind.
#include "export/SoundWriter.h"
#include "export/SubSoundExport.h"
#include "support/temp_dir.h"
#include "support/tiny_disk.h"

#include <sndfile.h>
#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>

using namespace corvane;
using cvetest::DirEntries;
using cvetest::ReadFileBytes;
using cvetest::TempDir;
using cvetest::WriteBytes;

namespace {

// Builds frames * channels interleaved samples, each stored in bits / 8 little-endian bytes, so
// the same call both feeds a writer and gives the bytes a test expects back.
std::vector<std::uint8_t> Pcm(int bits, int channels, int frames)
{
    const int width = bits / 8;
    std::vector<std::uint8_t> out;
    for (int i = 0; i < frames * channels; ++i) {
        // A ramp that reaches both ends of the range and every byte of the sample.
        const std::int64_t range = std::int64_t{1} << (bits - 1);
        // v stays in [-range, range). Stepping by 7919 modulo 2 * range spreads the values over
        // the whole range; for 8 bits, i = 1 gives 7919 % 256 = 239, minus 128 = 111.
        const std::int64_t v = (i * 7919 % (2 * range)) - range;
        // 8-bit samples are stored unsigned, so the signed value is raised by 128. Wider depths
        // keep the signed value, whose conversion to uint64_t leaves two's-complement low bytes;
        // for 16 bits, -24849 becomes 0x9EEF in its low bytes.
        const auto u = static_cast<std::uint64_t>(bits == 8 ? v + 128 : v);
        for (int b = 0; b < width; ++b) {
            // The lowest byte goes first, so a 24-bit sample takes bytes 0 to 2 of u and drops the
            // rest.
            out.push_back(static_cast<std::uint8_t>(u >> (8 * b)));
        }
    }
    return out;
}

// Vorbis packets of a short sine, made with the standard encoder: the identification and
// setup headers (no comment header, as the engine gives them), then the audio packets.
std::vector<std::vector<std::uint8_t>> VorbisPackets(int channels, int rate, int frames)
{
    // The encoder runs at VBR quality 0.3. The result depends only on channels, rate and frames,
    // so each call returns the same packets.
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_encode_init_vbr(&info, channels, rate, 0.3f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_packet id;
    ogg_packet tags;
    ogg_packet setup;
    // All three headers are made, but the comment header is dropped. packets[0] is the
    // identification header and packets[1] is the setup header, so any decoder must bring its own
    // comment header.
    vorbis_analysis_headerout(&dsp, &comment, &id, &tags, &setup);
    std::vector<std::vector<std::uint8_t>> packets;
    packets.emplace_back(id.packet, id.packet + id.bytes);
    packets.emplace_back(setup.packet, setup.packet + setup.bytes);
    // The buffer holds one float array per channel with room for frames samples. Channel c gets a
    // sine whose step grows with c + 1, so the channels differ and a swap would show.
    float** buffer = vorbis_analysis_buffer(&dsp, frames);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            buffer[c][i]
                = 0.5f * std::sin(static_cast<float>(i) * 0.05f * static_cast<float>(c + 1));
        }
    }
    vorbis_analysis_wrote(&dsp, frames);
    // Writing 0 frames marks the end of the stream; without it, blockout would hold back the last
    // blocks and the final audio would be lost.
    vorbis_analysis_wrote(&dsp, 0);
    // Each block is analysed and passed through the bitrate manager, and every packet it releases
    // is copied at once, since the packet memory belongs to libvorbis.
    while (vorbis_analysis_blockout(&dsp, &block) == 1) {
        vorbis_analysis(&block, nullptr);
        vorbis_bitrate_addblock(&block);
        ogg_packet p;
        while (vorbis_bitrate_flushpacket(&dsp, &p) == 1) {
            packets.emplace_back(p.packet, p.packet + p.bytes);
        }
    }
    // Released in reverse order of their init calls.
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return packets;
}

// Only the four fields the tests vary are set; title and loop keep their defaults unless a test
// assigns them.
SoundFileFormat Format(int channels, int bits, int rate, std::uint64_t frames)
{
    SoundFileFormat f;
    f.channels = channels;
    f.bits = bits;
    f.rate = rate;
    f.frames = frames;
    return f;
}

// Mp3 and Mp2 share the MPEG writer. Every other kind, FloatWav included, falls to the WAV writer.
std::unique_ptr<SoundWriter> Open(FileKind kind, const std::string& path, const SoundFileFormat& f)
{
    switch (kind) {
    case FileKind::Flac:
        return OpenFlacWriter(path, f);
    case FileKind::Ogg:
        return OpenOggWriter(path, f);
    case FileKind::Mp3:
    case FileKind::Mp2:
        return OpenMpegWriter(path, f);
    default:
        return OpenWavWriter(path, f);
    }
}

// What each kind is fed: PCM, or the packets or frames it is written from.
std::vector<std::vector<std::uint8_t>> Pieces(FileKind kind)
{
    // Ogg is fed real encoder packets, 4000 mono frames at 8000 Hz, headers first; the full-disk
    // test relies on that order.
    if (kind == FileKind::Ogg) {
        return VorbisPackets(1, 8000, 4000);
    }
    if (kind == FileKind::Mp3) {
        // One MPEG-1 Layer III frame header of 128 kbit/s at 44100 Hz and its body.
        std::vector<std::uint8_t> frame(417, 0);
        frame[0] = 0xFF;
        frame[1] = 0xFB;
        frame[2] = 0x90;
        frame[3] = 0xC4;
        // The same frame twice, so MPEG, like the other kinds, has the two pieces the tests index
        // as pieces[0] and pieces[1].
        return {frame, frame};
    }
    // Two pieces of 16-bit mono PCM: 1000 frames (2000 bytes), then 500 frames (1000 bytes).
    return {Pcm(16, 1, 1000), Pcm(16, 1, 500)};
}

} // namespace

TEST(SoundFileNames, EachKindGetsItsExtensionAsTheRulesSay)
{
    struct Case {
        const char* name;
        FileKind kind;
        const char* expected;
    } cases[] = {
        {"shot", FileKind::Wav, "shot.wav"},
        {"shot.WAV", FileKind::Wav, "shot.WAV"}, // already there, in any case
        {"shot.mp3", FileKind::Wav, "shot.mp3.wav"}, // a WAV replaces no extension
        {"shot.wav", FileKind::Flac, "shot.flac"}, {"shot.Ogg", FileKind::Flac, "shot.flac"},
        {"shot.FLAC", FileKind::Flac, "shot.FLAC"},
        {"v1.2", FileKind::Flac, "v1.2.flac"}, // not an audio extension
        {"theme.wav", FileKind::Ogg, "theme.ogg"}, {"theme.mp2", FileKind::Mp3, "theme.mp3"},
        {"theme", FileKind::Mp2, "theme.mp2"}, {"raw.aiff", FileKind::FloatWav, "raw.aiff.wav"},
        {".mp3", FileKind::Ogg, ".mp3.ogg"}, // the whole name is no extension
    };
    // An audio extension already present is kept whatever its case. A different audio extension is
    // replaced, except for WAV, which is always appended. A name that is only an extension, or one
    // ending in some other extension, gets the new extension added.
    for (const Case& c : cases) {
        EXPECT_EQ(NameWithExtension(c.name, c.kind), c.expected) << c.name;
    }
    // The longest name the file system takes stays that long: the stem gives way, and never
    // inside a UTF-8 character.
    const std::string longName = std::string(250, 'x') + "\xc3\xa9";
    EXPECT_EQ(NameWithExtension(longName, FileKind::Flac), std::string(250, 'x') + ".flac");
    // 249 + 2 + 2 + 4 = 257 bytes; dropping "zz" gives exactly 255, so é survives here. Both
    // results are 255 bytes long.
    EXPECT_EQ(NameWithExtension(std::string(249, 'x') + "\xc3\xa9zz", FileKind::Wav),
        std::string(249, 'x') + "\xc3\xa9.wav");
}

// Original keeps Vorbis, both MPEG layers and float PCM in kinds of their own, while integer PCM
// and decoded sounds become WAV. Any other format ignores how the sound is stored.
TEST(SoundFileNames, OriginalChoosesByHowTheBankStoresTheSound)
{
    EXPECT_EQ(FileKindFor(ExportFormat::Original, ENGINE_STORED_VORBIS), FileKind::Ogg);
    EXPECT_EQ(FileKindFor(ExportFormat::Original, ENGINE_STORED_MPEG_LAYER3), FileKind::Mp3);
    EXPECT_EQ(FileKindFor(ExportFormat::Original, ENGINE_STORED_MPEG_LAYER2), FileKind::Mp2);
    EXPECT_EQ(FileKindFor(ExportFormat::Original, ENGINE_STORED_PCM_FLOAT), FileKind::FloatWav);
    EXPECT_EQ(FileKindFor(ExportFormat::Original, ENGINE_STORED_PCM), FileKind::Wav);
    EXPECT_EQ(FileKindFor(ExportFormat::Original, ENGINE_STORED_DECODED), FileKind::Wav);
    EXPECT_EQ(FileKindFor(ExportFormat::Flac, ENGINE_STORED_VORBIS), FileKind::Flac);
    EXPECT_EQ(FileKindFor(ExportFormat::Wav, ENGINE_STORED_MPEG_LAYER3), FileKind::Wav);
}

// Nine cases, 8, 16 and 24 bits by 1, 2 and 6 channels. Each is written in two pieces, then read
// back with libsndfile.
TEST(FlacWriter, DecodesToExactlyThePcmWithItsTags)
{
    for (const int bits : {8, 16, 24}) {
        for (const int channels : {1, 2, 6}) {
            SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(channels) + " ch");
            TempDir dir;
            const std::string path = dir / "x.flac";
            const auto pcm = Pcm(bits, channels, 5000);
            SoundFileFormat f = Format(channels, bits, 22050, 5000);
            f.title = "caf\xc3\xa9";
            f.loop = SoundLoop{100, 4099};
            auto writer = OpenFlacWriter(path, f);
            // half is rounded down to whole frames, so neither Write splits a sample; 16-bit
            // stereo gives 20000 / 2 = 10000 bytes, or 2500 frames.
            const std::size_t half = pcm.size() / 2 / (channels * bits / 8) * (channels * bits / 8);
            writer->Write({pcm.data(), half});
            writer->Write({pcm.data() + half, pcm.size() - half});
            writer->Finish();

            SF_INFO info{};
            SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
            EXPECT_EQ(info.frames, 5000);
            EXPECT_EQ(info.channels, channels);
            EXPECT_EQ(info.samplerate, 22050);
            std::vector<int> got(static_cast<std::size_t>(5000 * channels));
            EXPECT_EQ(sf_read_int(file, got.data(), static_cast<sf_count_t>(got.size())),
                static_cast<sf_count_t>(got.size()));
            const char* title = sf_get_string(file, SF_STR_TITLE);
            EXPECT_STREQ(title ? title : "", "caf\xc3\xa9");
            sf_close(file);
            // libsndfile gives every depth in the top bits of an int.
            const auto expected = Pcm(bits, channels, 5000);
            // Each expected sample is rebuilt from its little-endian bytes, then moved to the top
            // bits. For 16 bits, 0x9EEF shifted by 16 puts the sign at bit 31, giving -24849 *
            // 65536.
            for (std::size_t i = 0; i < got.size(); ++i) {
                std::uint32_t u = 0;
                for (int b = 0; b < bits / 8; ++b) {
                    u |= std::uint32_t{expected[i * (bits / 8) + b]} << (8 * b);
                }
                const int shift = 32 - bits;
                const auto value
                    = bits == 8 ? (static_cast<int>(u) - 128) << 24 : static_cast<int>(u << shift);
                ASSERT_EQ(got[i], value) << "sample " << i;
            }
            // After Finish, only the target is left, with no temporary file beside it.
            EXPECT_EQ(DirEntries(dir.Path()), std::vector<std::string>{"x.flac"});
        }
    }
}

// The writer refuses 9 channels and 12 bits. It must throw at open, so the folder stays empty.
TEST(FlacWriter, RefusesWhatFlacCannotHoldBeforeAnyFileExists)
{
    TempDir dir;
    for (const SoundFileFormat& f : {Format(9, 16, 44100, 1), Format(2, 12, 44100, 1)}) {
        EXPECT_THROW(OpenFlacWriter(dir / "x.flac", f), FileCreateError);
    }
    EXPECT_TRUE(DirEntries(dir.Path()).empty());
}

TEST(OggWriter, StoredPacketsGiveTheirOwnPcmEndingExactlyAtTheLength)
{
    const auto packets = VorbisPackets(2, 16000, 10000);
    // The encoder's own stream, decoded straight from its packets.
    vorbis_info info;
    vorbis_info_init(&info);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    std::vector<std::vector<float>> direct(2);
    {
        // The stored packets hold no comment header, and vorbis_synthesis_headerin takes three
        // headers in order. A comment header of its own is placed between the identification and
        // setup headers.
        std::vector<std::uint8_t> tagsPacket
            = {3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1};
        const std::vector<std::uint8_t>* headers[] = {&packets[0], &tagsPacket, &packets[1]};
        for (int i = 0; i < 3; ++i) {
            ogg_packet p{};
            p.packet = const_cast<unsigned char*>(headers[i]->data());
            p.bytes = static_cast<long>(headers[i]->size());
            // Only the first header begins the stream. The audio packets are numbered from 3,
            // because the added header takes number 1.
            p.b_o_s = i == 0;
            p.packetno = i;
            ASSERT_EQ(vorbis_synthesis_headerin(&info, &comment, &p), 0);
        }
        vorbis_dsp_state dsp;
        vorbis_synthesis_init(&dsp, &info);
        vorbis_block block;
        vorbis_block_init(&dsp, &block);
        for (std::size_t i = 2; i < packets.size(); ++i) {
            ogg_packet p{};
            p.packet = const_cast<unsigned char*>(packets[i].data());
            p.bytes = static_cast<long>(packets[i].size());
            p.packetno = static_cast<long>(i + 1);
            // A packet that fails synthesis is not added to the stream, but any PCM already queued
            // is still drained below.
            if (vorbis_synthesis(&block, &p) == 0) {
                vorbis_synthesis_blockin(&dsp, &block);
            }
            float** pcm = nullptr;
            int n = 0;
            while ((n = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
                for (int c = 0; c < 2; ++c) {
                    direct[c].insert(direct[c].end(), pcm[c], pcm[c] + n);
                }
                vorbis_synthesis_read(&dsp, n);
            }
        }
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    // At least 9000 frames were decoded, so the 7777-frame case below ends inside the audio and
    // not at its end.
    ASSERT_GE(direct[0].size(), 9000u);

    // The whole length, and one that ends inside the packets as a header's may.
    for (const std::uint64_t frames : {std::uint64_t{direct[0].size()}, std::uint64_t{7777}}) {
        SCOPED_TRACE(frames);
        TempDir dir;
        const std::string path = dir / "x.ogg";
        // Both lengths go through the same packets. ov_pcm_total must then report exactly frames,
        // so the writer has to mark where the stream ends.
        SoundFileFormat f = Format(2, 32, 16000, frames);
        f.title = "theme";
        f.loop = SoundLoop{10, 509};
        auto writer = OpenOggWriter(path, f);
        for (const auto& p : packets) {
            writer->Write(p);
        }
        writer->Finish();

        OggVorbis_File vf;
        ASSERT_EQ(ov_fopen(path.c_str(), &vf), 0);
        EXPECT_EQ(ov_pcm_total(&vf, -1), static_cast<ogg_int64_t>(frames));
        const vorbis_comment* tags = ov_comment(&vf, -1);
        std::vector<std::string> said(tags->user_comments, tags->user_comments + tags->comments);
        EXPECT_EQ(
            said, (std::vector<std::string>{"TITLE=theme", "LOOPSTART=10", "LOOPLENGTH=500"}));
        std::vector<std::vector<float>> read(2);
        for (;;) {
            float** pcm = nullptr;
            int section = 0;
            const long n = ov_read_float(&vf, &pcm, 4096, &section);
            if (n <= 0) {
                break;
            }
            for (int c = 0; c < 2; ++c) {
                read[c].insert(read[c].end(), pcm[c], pcm[c] + n);
            }
        }
        ov_clear(&vf);
        for (int c = 0; c < 2; ++c) {
            ASSERT_EQ(read[c].size(), frames);
            // The file's PCM must equal, bit for bit, the first frames samples of the direct
            // decode on each channel.
            EXPECT_TRUE(std::equal(read[c].begin(), read[c].end(), direct[c].begin()))
                << "channel " << c;
        }
    }
}

TEST(MpegWriter, FramesFollowATitleTagUnchanged)
{
    TempDir dir;
    const std::string path = dir / "x.mp3";
    SoundFileFormat f = Format(2, 16, 44100, 1152);
    f.title = "shot";
    f.loop = SoundLoop{0, 10}; // MPEG files carry no loop
    const auto frames = Pieces(FileKind::Mp3);
    auto writer = OpenMpegWriter(path, f);
    for (const auto& frame : frames) {
        writer->Write(frame);
    }
    writer->Finish();
    const auto bytes = ReadFileBytes(path);
    // ID3v2.4, no flags, sync-safe size; one TIT2 frame in UTF-8.
    const std::vector<unsigned char> tag = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 15, 'T', 'I', 'T', '2',
        0, 0, 0, 5, 0, 0, 3, 's', 'h', 'o', 't'};
    // The file is exactly the 25-byte tag (a 10-byte header and a 15-byte TIT2 frame) plus both
    // 417-byte frames; the loop adds nothing.
    ASSERT_EQ(bytes.size(), tag.size() + 2 * 417);
    EXPECT_TRUE(std::equal(tag.begin(), tag.end(), bytes.begin()));
    EXPECT_TRUE(std::equal(frames[0].begin(), frames[0].end(), bytes.begin() + 25));
}

// For each kind, the target already holds {1, 2, 3}. The old file must survive until a write
// completes.
TEST(SoundWriters, EveryFormatsFileAppearsOnlyWhenCompleteAndNeverLeavesAPart)
{
    for (const FileKind kind : {FileKind::Wav, FileKind::Flac, FileKind::Ogg, FileKind::Mp3}) {
        SCOPED_TRACE(KindName(kind));
        TempDir dir;
        const std::string target = dir / "out";
        WriteBytes(target, {1, 2, 3});
        const SoundFileFormat f = Format(1, 16, 8000, 1000);
        const auto pieces = Pieces(kind);

        // Destroyed unfinished: the older file stays as it was, nothing else is left.
        {
            // The writer is destroyed without Finish. Its destructor must discard the partial file
            // and leave the target untouched.
            auto writer = Open(kind, target, f);
            writer->Write(pieces[0]);
            writer->Write(pieces[1]);
        }
        EXPECT_EQ(ReadFileBytes(target), (std::vector<unsigned char>{1, 2, 3}));
        EXPECT_EQ(DirEntries(dir.Path()), std::vector<std::string>{"out"});

        // Interrupted: the temporary file is removed, and completing it then fails.
        {
            auto writer = Open(kind, target, f);
            writer->Write(pieces[0]);
            // RemoveUnfinishedFiles deletes the temporary file while the writer is still open.
            // Later Writes are still accepted, and the loss only surfaces in Finish.
            RemoveUnfinishedFiles();
            EXPECT_EQ(DirEntries(dir.Path()), std::vector<std::string>{"out"});
            for (std::size_t i = 1; i < pieces.size(); ++i) {
                writer->Write(pieces[i]);
            }
            EXPECT_THROW(writer->Finish(), FileWriteError);
        }
        EXPECT_EQ(ReadFileBytes(target), (std::vector<unsigned char>{1, 2, 3}));
        EXPECT_EQ(DirEntries(dir.Path()), std::vector<std::string>{"out"});

        // A folder in the way is refused before anything is made.
        std::filesystem::create_directory(dir / "folder");
        // Opening onto a directory must throw at once, before any temporary file is made.
        EXPECT_THROW(Open(kind, dir / "folder", f), FileCreateError);

        // Completed: the target is replaced whole.
        auto writer = Open(kind, target, f);
        for (const auto& piece : pieces) {
            writer->Write(piece);
        }
        writer->Finish();
        EXPECT_GT(ReadFileBytes(target).size(), 3u);
        // After a successful Finish, the directory holds only the folder and the replaced target,
        // with no temporary file left.
        EXPECT_EQ(DirEntries(dir.Path()), (std::vector<std::string>{"folder", "out"}));
    }
}

TEST(SoundWriters, AFullDiskFailsEveryFormatAndLeavesNoFile)
{
    cvetest::TinyDisk disk(64);
    if (!disk.Mounted()) {
        // Without a small mounted disk to fill, the test is skipped rather than failed.
        GTEST_SKIP() << disk.Reason();
    }
    for (const FileKind kind : {FileKind::Wav, FileKind::Flac, FileKind::Ogg, FileKind::Mp3}) {
        SCOPED_TRACE(KindName(kind));
        const std::string target = disk.Dir() + "/big";
        const SoundFileFormat f = Format(1, 16, 8000, 1000);
        const auto pieces = Pieces(kind);
        EXPECT_THROW(
            {
                auto writer = Open(kind, target, f);
                for (int round = 0; round < 2000; ++round) {
                    // Round 0 writes the first piece and the other 1999 rounds repeat the last
                    // one. Ogg thus gets its identification header once and then only audio, until
                    // the disk is full.
                    writer->Write(pieces[round == 0 ? 0 : pieces.size() - 1]);
                }
                writer->Finish();
            },
            FileWriteError);
        // The failed write must leave nothing on the disk, neither the target nor a temporary
        // file.
        EXPECT_TRUE(DirEntries(disk.Dir()).empty());
    }
}
