// Telling an unedited Ogg or MP3 extract from an edited one by its stream alone: the file as
// extraction wrote it, or with other tags, holds the stored stream; any other audio byte,
// one packet or frame more or fewer, or another sub-sound's stream does not.
#include "export/StoredStreamFile.h"
#include "export/SubSoundExport.h"
#include "soundengine/codecs/vorbis_fixtures.h"
#include "support/bank_builder.h"
#include "support/engine_helpers.h"
#include "support/fsb5_ids.h"
#include "support/mpeg_frames.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace cvetest;

namespace {

// Two sub-sounds of 6000 and 7000 frames, each encoded on its own with the setup CRC of its own
// encoding in its chunk, so the extract of sub-sound 1 is a well-formed Ogg file that still
// differs from the extract of sub-sound 0.
Bytes VorbisBank()
{
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecVorbis;
    for (const std::uint64_t frames : {6000u, 7000u}) {
        const EncodedVorbis s = encodeTone(1, 44100, 0.4f, frames);
        bank.subs.push_back(
            {"v", 8, 0, frames, s.data, {fsb5U32Chunk(fsb5::kChunkVorbis, s.info.vorbisSetupCrc)}});
    }
    return buildFsb5(bank);
}

Bytes MpegBank()
{
    Fsb5Bank bank;
    bank.codec = fsb5::kCodecMpeg;
    // Frames that differ, so that a frame out of place shows.
    for (const std::size_t count : {6u, 7u}) {
        Bytes data = silentMpegFrames(count);
        // The stride 420 steps from one frame to the next in the buffer that silentMpegFrames
        // returns. Each frame's byte 40 gets count * 16 + f: frames of the 6-frame sound get 96 to
        // 101, and frames of the 7-frame sound get 112 to 118, so no two frames in the bank are
        // alike.
        for (std::size_t f = 0; f < count; ++f)
            data[f * 420 + 40] = static_cast<std::uint8_t>(count * 16 + f);
        // The length in frames is count * 1152, the samples of one MPEG-1 Layer III frame: 6912
        // for the first sound and 8064 for the second.
        bank.subs.push_back({"m", 8, 1, count * 1152, data, {}});
    }
    return buildFsb5(bank);
}

// One edit, applied to a fresh copy of sub-sound 0's extract. `other` is the extract of sub-sound
// 1, and `holds` is what FileHoldsStoredStream must answer for the edited file.
struct Edit {
    const char* name;
    std::function<void(Bytes&, const Bytes& other)> change;
    bool holds;
};

// One container format under test: how to build its bank, the kind to export as, and the edits
// only that format needs, which run after kCommon.
struct StreamCase {
    const char* name;
    std::function<Bytes()> bank;
    corvane::FileKind kind;
    std::vector<Edit> edits;
};

// Edits every format runs. A single flipped bit 60 bytes from the end, 40 bytes cut off, the other
// sub-sound's whole file, and an empty file must all fail. The unchanged extract must hold.
const Edit kCommon[] = {
    {"AsExtracted", [](Bytes&, const Bytes&) {}, true},
    {"OneAudioByte", [](Bytes& f, const Bytes&) { f[f.size() - 60] ^= 0x10; }, false},
    {"CutShort", [](Bytes& f, const Bytes&) { f.resize(f.size() - 40); }, false},
    {"AnotherSubSounds", [](Bytes& f, const Bytes& other) { f = other; }, false},
    {"Empty", [](Bytes& f, const Bytes&) { f.clear(); }, false},
};

class StoredStreamFile : public ::testing::TestWithParam<StreamCase> { };

// Exports sub-sounds 0 and 1, then for each edit overwrites sub-sound 0's file with the edited
// bytes and asks whether it still holds sub-sound 0's stored stream.
TEST_P(StoredStreamFile, HeldOnlyWhenEveryAudioByteIsAsStored)
{
    const StreamCase& c = GetParam();
    ScopedSystem system;
    EngineSound bank{};
    ASSERT_EQ(system.open(c.bank(), bank), ENGINE_OK);
    TempDir dir;
    const std::string path = dir / "x";
    const std::string other = dir / "other";
    ASSERT_EQ(corvane::ExportSubSound(bank, 0, c.kind, path, "title", std::nullopt), ENGINE_OK);
    ASSERT_EQ(corvane::ExportSubSound(bank, 1, c.kind, other, "title", std::nullopt), ENGINE_OK);
    const Bytes extracted = ReadFileBytes(path);
    // kCommon comes first, so AsExtracted is checked before any format-specific edit.
    std::vector<Edit> edits(std::begin(kCommon), std::end(kCommon));
    edits.insert(edits.end(), c.edits.begin(), c.edits.end());
    for (const Edit& e : edits) {
        // Every edit starts again from the pristine extract, so edits never pile up on one
        // another.
        Bytes file = extracted;
        e.change(file, ReadFileBytes(other));
        // The edited bytes go back under the same path that the check then reads.
        WriteBytes(path, file);
        EXPECT_EQ(corvane::FileHoldsStoredStream(bank, 0, path), e.holds) << e.name;
    }
    // A path with no file behind it is answered with false, not with an error.
    EXPECT_FALSE(corvane::FileHoldsStoredStream(bank, 0, dir / "missing")) << "no file";
    // The bank is released here, while `system` still exists; its destructor only runs when the
    // test body ends.
    FMOD_Sound_Release(bank);
}

const StreamCase kStreams[] = {
    {"Ogg", VorbisBank, corvane::FileKind::Ogg,
        {{"OtherCommentHeader",
            [](Bytes& f, const Bytes&) {
                // Rewritten through libogg with another vendor in the comment header.
                ogg_sync_state sync;
                // The whole file goes into the sync layer in one buffer, so the page loop below
                // sees every page without further reads.
                ogg_sync_init(&sync);
                char* buffer = ogg_sync_buffer(&sync, static_cast<long>(f.size()));
                std::copy(f.begin(), f.end(), buffer);
                ogg_sync_wrote(&sync, static_cast<long>(f.size()));
                ogg_stream_state in;
                ogg_stream_state out;
                bool started = false;
                Bytes written;
                // With `all` true, ogg_stream_flush forces out even a partly filled page.
                // Otherwise ogg_stream_pageout only emits pages that libogg considers full.
                const auto flush = [&](bool all) {
                    ogg_page page;
                    while (all ? ogg_stream_flush(&out, &page) : ogg_stream_pageout(&out, &page)) {
                        written.insert(written.end(), page.header, page.header + page.header_len);
                        written.insert(written.end(), page.body, page.body + page.body_len);
                    }
                };
                ogg_page page;
                int number = 0;
                while (ogg_sync_pageout(&sync, &page) == 1) {
                    if (!started) {
                        // Both streams take the serial number of the first page, so the rewritten
                        // pages keep the extract's serial and only the comment header differs.
                        ogg_stream_init(&in, ogg_page_serialno(&page));
                        ogg_stream_init(&out, ogg_page_serialno(&page));
                        started = true;
                    }
                    ogg_stream_pagein(&in, &page);
                    ogg_packet packet;
                    while (ogg_stream_packetout(&in, &packet) == 1) {
                        vorbis_comment comment;
                        vorbis_comment_init(&comment);
                        ogg_packet replaced;
                        // In a Vorbis stream, packet 1 is the comment header; packet 0 is
                        // identification and packet 2 is setup. Only packet 1 is replaced, by a
                        // comment holding a TITLE tag and libvorbis's own vendor string.
                        if (number++ == 1) {
                            vorbis_comment_add_tag(&comment, "TITLE", "edited tags");
                            vorbis_commentheader_out(&comment, &replaced);
                            // The replacement keeps the packet number and granule position of the
                            // packet it stands for.
                            replaced.packetno = packet.packetno;
                            replaced.granulepos = packet.granulepos;
                            ogg_stream_packetin(&out, &replaced);
                            ogg_packet_clear(&replaced);
                        } else {
                            ogg_stream_packetin(&out, &packet);
                        }
                        vorbis_comment_clear(&comment);
                        // After each of the three header packets (number 1 to 3), the page is
                        // flushed, so each header ends its own page and the audio begins on a
                        // fresh one. Audio packets are only paged out when pages are full.
                        flush(number <= 3);
                    }
                }
                // Emits whatever audio is still buffered in a partial last page.
                flush(true);
                ogg_stream_clear(&in);
                ogg_stream_clear(&out);
                ogg_sync_clear(&sync);
                // Same audio packets, different tags: FileHoldsStoredStream must still answer
                // true.
                f = written;
            },
            true}}},
    {"Mp3", MpegBank, corvane::FileKind::Mp3,
        {{"OtherTitle", [](Bytes& f, const Bytes&) { f[21] = 'Z'; }, true},
            {"AnId3v1TagAtTheEnd",
                [](Bytes& f, const Bytes&) {
                    // An ID3v1 tag is 128 bytes beginning with "TAG". Appended after the last
                    // frame it adds no audio, so the file still holds the stream.
                    Bytes tag(128, ' ');
                    std::copy_n("TAG", 3, tag.begin());
                    f.insert(f.end(), tag.begin(), tag.end());
                },
                true},
            {"NoTag", [](Bytes& f, const Bytes&) { f.erase(f.begin(), f.begin() + 10 + f[9]); },
                true},
            {"OneFrameMore",
                [](Bytes& f, const Bytes&) { f.insert(f.end(), f.end() - 417, f.end()); }, false}}},
};

// Each instance is named after its case, so results read as ".../Ogg" and ".../Mp3".
INSTANTIATE_TEST_SUITE_P(Export, StoredStreamFile, ::testing::ValuesIn(kStreams),
    [](const auto& param) { return std::string(param.param.name); });

// A PCM sub-sound saved as WAV has no stored stream to match, so even the unedited file is not
// held.
TEST(StoredStreamFileOfPcm, IsNeverHeld)
{
    Fsb5Bank bank;
    bank.subs.push_back({"p", 8, 0, 4, pcm16Ramp(4, 1), {}});
    ScopedSystem system;
    EngineSound opened{};
    ASSERT_EQ(system.open(buildFsb5(bank), opened), ENGINE_OK);
    TempDir dir;
    ASSERT_EQ(corvane::ExportSubSound(
                  opened, 0, corvane::FileKind::Wav, dir / "p.wav", "p", std::nullopt),
        ENGINE_OK);
    EXPECT_FALSE(corvane::FileHoldsStoredStream(opened, 0, dir / "p.wav"));
    FMOD_Sound_Release(opened);
}

} // namespace
