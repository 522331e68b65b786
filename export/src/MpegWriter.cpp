/*
 * Writes MPEG audio bytes to a file as they are given, with an ID3v2.4 tag holding only the title
 * placed before them when the format has one. Bytes pass through an AppendBuffer into an
 * AtomicFile. Finish must flush the buffer before committing the file. The buffer is declared
 * after the file so that the file exists when the buffer is constructed with it.
 */
#include "export/SoundWriter.h"

#include "AppendBuffer.h"

#include <vector>

namespace corvane {

namespace {

void PutSyncSafe(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    // Four groups of seven bits, highest first, so the value must be below 2^28; for example, 200
    // gives 00 00 01 48.
    for (int shift = 21; shift >= 0; shift -= 7) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0x7F));
    }
}

class MpegWriter final : public SoundWriter {
public:
    MpegWriter(const std::string& path, const SoundFileFormat& format, int folder)
        : file_(path, folder)
    {
        if (!format.title.empty()) {
            const std::vector<std::uint8_t> tag = Id3Tag(format.title);
            out_.Append(tag.data(), tag.size());
        }
    }

    void Write(std::span<const std::uint8_t> bytes) override
    {
        out_.Append(bytes.data(), bytes.size());
    }

    void Finish() override
    {
        out_.Flush();
        file_.Commit();
    }

private:
    // ID3v2.4 with one text frame, TIT2, in UTF-8; sizes are sync-safe in this version.
    static std::vector<std::uint8_t> Id3Tag(const std::string& title)
    {
        std::vector<std::uint8_t> frame = {'T', 'I', 'T', '2'};
        PutSyncSafe(frame, static_cast<std::uint32_t>(title.size() + 1));
        frame.insert(frame.end(), {0, 0, 3}); // no flags; encoding 3: UTF-8
        frame.insert(frame.end(), title.begin(), title.end());
        // Version 4, revision 0 and no flags, then the frame's size; for the title "Hi" the frame
        // is 13 bytes and the whole tag 23.
        std::vector<std::uint8_t> tag = {'I', 'D', '3', 4, 0, 0};
        PutSyncSafe(tag, static_cast<std::uint32_t>(frame.size()));
        tag.insert(tag.end(), frame.begin(), frame.end());
        return tag;
    }

    AtomicFile file_;
    AppendBuffer out_{file_};
};

} // namespace

std::unique_ptr<SoundWriter> OpenMpegWriter(
    const std::string& path, const SoundFileFormat& format, int folder)
{
    return std::make_unique<MpegWriter>(path, format, folder);
}

} // namespace corvane
