// Every sub-sound of both shared corpora written in each format and read back with the
// standard tools: FLAC to exactly the WAV export's PCM, Ogg to exactly the sub-sound's length
// (oggdec) and, through libvorbisfile's floats converted as the engine converts, to exactly
// the WAV export's PCM, MPEG to it within +-2 and at most two frames longer.
#include "support/corpus.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>

using namespace cvetest;

namespace {

std::uint32_t U32(const std::vector<unsigned char>& b, std::size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

// The payload of a WAV file's "data" chunk and its "fmt " fields (channels, bits, tag).
struct WavParts {
    std::vector<unsigned char> data;
    unsigned channels = 0;
    unsigned bits = 0;
    unsigned tag = 0;
};

WavParts ReadWav(const std::string& path)
{
    const auto b = ReadFileBytes(path);
    WavParts w;
    for (std::size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + at, b.begin() + at + 4);
        const std::size_t size = std::min<std::size_t>(U32(b, at + 4), b.size() - at - 8);
        if (id == "fmt " && size >= 16) {
            w.tag = b[at + 8] | (b[at + 9] << 8);
            w.channels = b[at + 10] | (b[at + 11] << 8);
            w.bits = b[at + 22] | (b[at + 23] << 8);
        } else if (id == "data") {
            w.data.assign(b.begin() + at + 8, b.begin() + at + 8 + size);
        }
        at += 8 + size + (size & 1);
    }
    return w;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The file a Saved line names; empty for any other line.
std::string SavedFile(const std::string& line)
{
    const auto first = line.find('\t');
    const auto second = line.find('\t', first + 1);
    if (first == std::string::npos || second == std::string::npos
        || line.compare(second, 6, "\tSaved") != 0) {
        return {};
    }
    return line.substr(first + 1, second - first - 1);
}

bool EndsWith(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// libvorbisfile's float samples, made 16-bit as the engine makes them: scaled by 32767,
// clamped, truncated toward zero.
std::vector<std::int16_t> VorbisfilePcm16(const std::string& path)
{
    std::vector<std::int16_t> out;
    OggVorbis_File vf;
    if (ov_fopen(path.c_str(), &vf) != 0) {
        return out;
    }
    const int channels = ov_info(&vf, -1)->channels;
    for (;;) {
        float** pcm = nullptr;
        int section = 0;
        const long n = ov_read_float(&vf, &pcm, 4096, &section);
        if (n <= 0) {
            break;
        }
        for (long i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                float v = pcm[c][i] * 32767.0f;
                v = std::clamp(v, -32768.0f, 32767.0f);
                out.push_back(static_cast<std::int16_t>(v));
            }
        }
    }
    ov_clear(&vf);
    return out;
}

std::vector<std::int16_t> Samples16(const std::vector<unsigned char>& bytes)
{
    std::vector<std::int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// One case per corpus file, so that each passes or fails on its own and the files spread
// over the cores.
class FormatsCorpus : public testing::TestWithParam<CorpusFile> { };
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(FormatsCorpus);

TEST(FormatsCorpusFiles, ArePresent)
{
    if (CorpusFiles().empty()) {
        GTEST_SKIP() << "skipped: no corpus files under " << CORVANE_SHARED_DIR;
    }
}

TEST_P(FormatsCorpus, EverySubSoundInEachFormatReadsBackWithTheStandardTools)
{
    for (const char* tool : {"/usr/bin/flac", "/usr/bin/oggdec", "/usr/bin/mpg123"}) {
        if (!std::filesystem::exists(tool)) {
            GTEST_SKIP() << tool << " is not installed (scripts/setup.sh installs it)";
        }
    }
    const std::string bank = GetParam().path();
    std::size_t checked[4] = {}; // FLAC, Ogg, MPEG, WAV as stored or decoded
    TempDir dir;
    std::vector<std::string> runs[3];
    const char* formats[] = {"wav", "flac", "original"};
    for (int f = 0; f < 3; ++f) {
        const auto r = RunProcess(CORVANE_EXTRACT_EXE,
            {"-q", "-j", "2", "--all", "--format", formats[f], "-o", dir / formats[f], bank});
        runs[f] = Lines(r.out);
    }
    ASSERT_EQ(runs[1].size(), runs[0].size());
    ASSERT_EQ(runs[2].size(), runs[0].size());
    for (std::size_t i = 0; i < runs[0].size(); ++i) {
        const std::string wav = SavedFile(runs[0][i]);
        const std::string flac = SavedFile(runs[1][i]);
        const std::string original = SavedFile(runs[2][i]);
        ASSERT_EQ(wav.empty(), flac.empty()) << runs[0][i] << "\n" << runs[1][i];
        ASSERT_EQ(wav.empty(), original.empty()) << runs[0][i] << "\n" << runs[2][i];
        if (wav.empty()) {
            continue; // not decoded: nothing written in any format
        }
        SCOPED_TRACE(wav);
        ASSERT_TRUE(EndsWith(wav, ".wav"));
        const WavParts exported = ReadWav(dir / ("wav/" + wav));
        const std::size_t frameBytes = exported.channels * exported.bits / 8;
        ASSERT_GT(frameBytes, 0u);
        const std::size_t frames = exported.data.size() / frameBytes;

        ASSERT_TRUE(EndsWith(flac, ".flac"));
        const std::string decoded = dir / "decoded.wav";
        const auto r = RunProcess(
            "/usr/bin/flac", {"-d", "-s", "-f", "-o", decoded, dir / ("flac/" + flac)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(ReadWav(decoded).data == exported.data) << "FLAC's PCM differs";
        ++checked[0];

        const std::string stored = dir / ("original/" + original);
        if (EndsWith(original, ".ogg")) {
            const auto o = RunProcess("/usr/bin/oggdec", {"-Q", "-o", decoded, stored});
            ASSERT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(ReadWav(decoded).data.size(), exported.data.size())
                << "oggdec's length differs";
            EXPECT_TRUE(VorbisfilePcm16(stored) == Samples16(exported.data))
                << "libvorbisfile's PCM differs";
            ++checked[1];
        } else if (EndsWith(original, ".mp3") || EndsWith(original, ".mp2")) {
            const auto m = RunProcess("/usr/bin/mpg123", {"-q", "-w", decoded, stored});
            ASSERT_EQ(m.status, 0) << m.err;
            const auto got = Samples16(ReadWav(decoded).data);
            const auto want = Samples16(exported.data);
            ASSERT_GE(got.size(), want.size());
            EXPECT_LE(got.size(), want.size() + 2 * 1152 * exported.channels);
            int largest = 0;
            for (std::size_t k = 0; k < want.size(); ++k) {
                largest = std::max(largest, std::abs(got[k] - want[k]));
            }
            EXPECT_LE(largest, 2);
            ++checked[2];
        } else {
            ASSERT_TRUE(EndsWith(original, ".wav"));
            const WavParts kept = ReadWav(stored);
            if (kept.tag == 3) {
                // Float as stored: the WAV export holds the same samples made integers.
                ASSERT_EQ(kept.data.size(), exported.data.size());
                for (std::size_t k = 0; k + 4 <= kept.data.size(); k += 4) {
                    float v;
                    std::memcpy(&v, kept.data.data() + k, 4);
                    const double scaled
                        = std::clamp(double{v} * 2147483647.0, -2147483648.0, 2147483647.0);
                    const auto expected = std::isnan(v) ? 0 : static_cast<std::int32_t>(scaled);
                    ASSERT_EQ(static_cast<std::int32_t>(U32(exported.data, k)), expected);
                }
            } else {
                EXPECT_TRUE(kept.data == exported.data);
            }
            ++checked[3];
        }
        (void)frames;
    }
    std::printf("checked: %zu FLAC, %zu Ogg, %zu MPEG, %zu WAV\n", checked[0], checked[1],
        checked[2], checked[3]);
}

INSTANTIATE_TEST_SUITE_P(Files, FormatsCorpus, testing::ValuesIn(CorpusFiles()),
    [](const testing::TestParamInfo<CorpusFile>& p) { return CorpusFileTestName(p.param); });

} // namespace
