#include "export/StoredStreamFile.h"

#include <ogg/ogg.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

namespace corvane {

namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<Bytes> ReadWhole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

/// The packets of the first logical stream of an Ogg file, in order; nothing when the file
/// is no Ogg stream.
std::optional<std::vector<Bytes>> OggPackets(const Bytes& file)
{
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    bool streaming = false;
    std::vector<Bytes> packets;
    bool ok = true;
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(file.size()));
    if (buffer == nullptr) {
        ok = false;
    } else {
        std::memcpy(buffer, file.data(), file.size());
        ogg_sync_wrote(&sync, static_cast<long>(file.size()));
        ogg_page page;
        for (int r; ok && (r = ogg_sync_pageout(&sync, &page)) != 0;) {
            if (r < 0) {
                ok = false; // bytes between pages: not a file as written
                break;
            }
            if (!streaming) {
                ogg_stream_init(&stream, ogg_page_serialno(&page));
                streaming = true;
            }
            if (ogg_page_serialno(&page) != stream.serialno) {
                continue;
            }
            if (ogg_stream_pagein(&stream, &page) != 0) {
                ok = false;
                break;
            }
            ogg_packet packet;
            for (int p; (p = ogg_stream_packetout(&stream, &packet)) != 0;) {
                if (p < 0) {
                    ok = false;
                    break;
                }
                packets.emplace_back(packet.packet, packet.packet + packet.bytes);
            }
        }
    }
    if (streaming) {
        ogg_stream_clear(&stream);
    }
    ogg_sync_clear(&sync);
    if (!ok || packets.empty()) {
        return std::nullopt;
    }
    return packets;
}

/// The MPEG audio of an MP3/MP2 file: without the ID3v2 tags at its start and an ID3v1 tag
/// at its end.
std::span<const std::uint8_t> MpegAudio(const Bytes& file)
{
    std::span<const std::uint8_t> rest(file);
    while (rest.size() >= 10 && rest[0] == 'I' && rest[1] == 'D' && rest[2] == '3') {
        const std::size_t body = (std::size_t{rest[6] & 0x7Fu} << 21)
            | (std::size_t{rest[7] & 0x7Fu} << 14) | (std::size_t{rest[8] & 0x7Fu} << 7)
            | (rest[9] & 0x7Fu);
        const std::size_t tag = 10 + body + ((rest[5] & 0x10) ? 10 : 0);
        if (tag > rest.size()) {
            return {};
        }
        rest = rest.subspan(tag);
    }
    if (rest.size() >= 128 && std::memcmp(rest.data() + rest.size() - 128, "TAG", 3) == 0) {
        rest = rest.first(rest.size() - 128);
    }
    return rest;
}

/// Follows the stored stream against what the file holds, packet by packet.
struct Comparison {
    // Ogg: the file's packets; stored packet k is the file's k, but for the comment header
    // that only the file has (file packet 1).
    const std::vector<Bytes>* packets = nullptr;
    std::size_t next = 0;
    // MPEG: the frames back to back.
    std::span<const std::uint8_t> frames;
    bool same = true;

    static int Take(void* context, const EngineStoredPacket* packet)
    {
        auto* c = static_cast<Comparison*>(context);
        const auto* bytes = static_cast<const std::uint8_t*>(packet->data);
        const std::uint32_t size = packet->size;
        if (c->packets) {
            const std::size_t at = c->next == 0 ? 0 : c->next + 1;
            c->same = at < c->packets->size() && (*c->packets)[at].size() == size
                && std::memcmp((*c->packets)[at].data(), bytes, size) == 0;
            ++c->next;
        } else {
            c->same = c->frames.size() >= size && std::memcmp(c->frames.data(), bytes, size) == 0;
            c->frames = c->same ? c->frames.subspan(size) : c->frames;
        }
        return c->same ? 0 : 1;
    }
};

} // namespace

bool FileHoldsStoredStream(EngineSound bank, int index, const std::string& path)
{
    EngineStoredFormat format{};
    if (Engine_Sound_GetStoredFormat(bank, index, &format) != ENGINE_OK) {
        return false;
    }
    const bool vorbis = format.kind == ENGINE_STORED_VORBIS;
    if (!vorbis && format.kind != ENGINE_STORED_MPEG_LAYER2
        && format.kind != ENGINE_STORED_MPEG_LAYER3) {
        return false;
    }
    const std::optional<Bytes> file = ReadWhole(path);
    if (!file) {
        return false;
    }
    Comparison c;
    std::optional<std::vector<Bytes>> packets;
    if (vorbis) {
        packets = OggPackets(*file);
        if (!packets) {
            return false;
        }
        c.packets = &*packets;
    } else {
        c.frames = MpegAudio(*file);
    }
    if (Engine_Sound_ReadStored(bank, index, &Comparison::Take, &c) != ENGINE_OK || !c.same) {
        return false;
    }
    // Nothing more in the file than the stored stream.
    return vorbis ? c.next + 1 == packets->size() : c.frames.empty();
}

} // namespace corvane
