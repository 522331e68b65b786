// What the bank readers make of a bank's headers. Nothing here holds sample data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bank/byte_source.h"
#include "bank/encryption.h"
#include "soundengine/soundengine.h"

namespace cve {

enum class Codec : std::uint8_t {
    None,
    Pcm8,
    Pcm16,
    Pcm24,
    Pcm32,
    PcmFloat,
    ImaAdpcm,
    DspAdpcm,
    PsAdpcm,
    Hevag,
    Xma,
    Mpeg,
    Celt,
    Atrac9,
    Xwma,
    Vorbis,
    Fadpcm,
    Opus,
};

/// Where a bank sits in the file it was read from.
enum class Container : std::uint8_t {
    Fsb, ///< the file is the bank
    Bank, ///< inside an authoring-tool .bank (RIFF "FEV ")
    Embedded, ///< found by scanning another kind of file
};

/// "fsb", "bank" or "embedded".
const char* containerName(Container container);

struct SubSoundInfo {
    std::string name; ///< bytes as the bank holds them; empty if it holds none
    Codec codec = Codec::None;
    std::uint32_t channels = 0; ///< after chunk overrides; Vorbis includes its layers
    std::uint32_t rate = 0; ///< Hz
    std::uint64_t frames = 0; ///< the header's length in sample frames
    std::uint64_t dataOffset = 0; ///< absolute offset of the sub-sound's data in the bank
    std::uint64_t dataSize = 0; ///< bytes of data, clipped to the end of the bank
    std::uint32_t mode = 0; ///< FSB3/FSB4 mode flags (0 for FSB5)
    int bankVersion = 0; ///< 3, 4 or 5
    std::uint32_t bankFlags = 0; ///< the bank header's flags

    // Layout facts the reader settles so that decoders need not know the bank version.
    bool bigEndian = false; ///< PCM16/24/32 stored big-endian
    bool pcm8Signed = false; ///< PCM8 stored as two's complement
    bool channelsStoredWhole = false; ///< DSP/PS ADPCM: each channel's data stored whole
    bool imaMultichannelLayout = false; ///< IMA: the 2-byte multichannel block layout
    /// MPEG Layer III of one or two channels: each frame padded to a multiple of this many
    /// bytes (0: not padded); see mpegFramePadding.
    std::uint32_t mpegPadding = 4;
    std::vector<std::int16_t> dspCoefficients; ///< DSP: 16 per channel, in channel order
    bool hasVorbisSetupCrc = false;
    std::uint32_t vorbisSetupCrc = 0; ///< FSB5 chunk 11: CRC-32 of the Vorbis setup header

    // Loop points in sample frames, the end inclusive; only when the bank stores a loop
    // that lies inside the sound.
    bool hasLoop = false;
    std::uint64_t loopStart = 0;
    std::uint64_t loopEnd = 0;

    Container container = Container::Fsb;
    std::uint64_t bankOffset = 0; ///< file offset of the FSB bank this sub-sound belongs to

    friend bool operator==(const SubSoundInfo&, const SubSoundInfo&) = default;
};

/// The sub-sounds of a bank, kept small: a bank may hold a hundred thousand of them, and each
/// is looked at only now and then. Entries are handed out as copies.
///
/// Consecutive entries with the same container and bank offset (one FSB bank of the file)
/// form a part, which holds those two facts once. An entry holds only the fields in which it
/// differs from the first entry of its part, as variable-length numbers, then its name and
/// DSP coefficients. The bytes live in blocks of growing size, up to 64 KiB (an entry larger
/// than that has a block of its own), so growing never moves what is already stored.
class SubSoundList {
public:
    class const_iterator;

    std::size_t size() const { return places_.size(); }
    bool empty() const { return places_.empty(); }

    SubSoundInfo operator[](std::size_t index) const;
    /// Throws std::out_of_range for an index past the end.
    SubSoundInfo at(std::size_t index) const;

    void push_back(const SubSoundInfo& sub);
    /// Room in the index for `count` entries in all. The first call makes exactly that
    /// much; later ones at least double it, as many banks in one file each ask for more.
    void reserve(std::size_t count);
    /// Drops the entries from `count` on.
    void truncate(std::size_t count);
    /// Gives back what the blocks and the index hold beyond their entries.
    void shrink_to_fit();
    /// Every entry's container becomes `container`.
    void setContainer(Container container);

    const_iterator begin() const;
    const_iterator end() const;

private:
    struct Block {
        /// Shared by copies of the list; only the list that alone holds a block adds to it.
        std::shared_ptr<std::uint8_t[]> bytes;
        std::size_t used = 0;
        std::size_t capacity = 0;
        std::size_t firstEntry = 0;
    };
    struct Part {
        std::size_t firstEntry = 0;
        Container container = Container::Fsb;
        std::uint64_t bankOffset = 0;
    };

    std::vector<Block>::const_iterator blockOf(std::size_t index) const;
    const std::uint8_t* entryBytes(std::size_t index) const;
    /// Where to write a new entry of `size` bytes, its place recorded.
    std::uint8_t* room(std::size_t size);

    std::vector<Block> blocks_;
    std::vector<Part> parts_;
    std::vector<std::uint16_t> places_; ///< each entry's offset in its block
};

/// Yields each entry by value; `->` reaches into a copy that the returned proxy holds.
class SubSoundList::const_iterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = SubSoundInfo;
    using difference_type = std::ptrdiff_t;
    using reference = SubSoundInfo;

    class pointer {
    public:
        explicit pointer(SubSoundInfo value)
            : value_(std::move(value))
        {
        }
        const SubSoundInfo* operator->() const { return &value_; }

    private:
        SubSoundInfo value_;
    };

    const_iterator() = default;
    const_iterator(const SubSoundList* list, std::size_t index)
        : list_(list)
        , index_(index)
    {
    }
    SubSoundInfo operator*() const { return (*list_)[index_]; }
    pointer operator->() const { return pointer((*list_)[index_]); }
    const_iterator& operator++()
    {
        ++index_;
        return *this;
    }
    const_iterator operator++(int)
    {
        const_iterator before = *this;
        ++index_;
        return before;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b)
    {
        return a.index_ == b.index_;
    }

private:
    const SubSoundList* list_ = nullptr;
    std::size_t index_ = 0;
};

inline SubSoundList::const_iterator SubSoundList::begin() const
{
    return {this, 0};
}

inline SubSoundList::const_iterator SubSoundList::end() const
{
    return {this, size()};
}

struct BankInfo {
    int version = 0; ///< 3, 4 or 5
    std::uint32_t versionField = 0; ///< FSB3/4: 0x00030000, 0x00030001, 0x00040000; FSB5: 0 or 1
    std::uint32_t flags = 0; ///< bank flags
    SubSoundList subSounds;
    BankCipher cipher; ///< the key and mode that opened it, when it was enciphered
};

/// FSB3/FSB4 header flags: each sub-sound's data aligned to 32 bytes, its MPEG frames padded
/// to 4; MPEG frames padded to 2.
inline constexpr std::uint32_t kFsb4FlagAlign32 = 0x40;
inline constexpr std::uint32_t kFsb4FlagMpegPadTo2 = 0x20;

/// The padding unit of mono and stereo MPEG Layer III frames in a bank of `version` with
/// header `flags`: FSB3 and FSB4 pad to 4 bytes with kFsb4FlagAlign32, to 2 with
/// kFsb4FlagMpegPadTo2 and not at all without either; FSB5 always pads to 4.
inline std::uint32_t mpegFramePadding(int version, std::uint32_t flags)
{
    if (version != 3 && version != 4)
        return 4;
    return (flags & kFsb4FlagAlign32) ? 4 : ((flags & kFsb4FlagMpegPadTo2) ? 2 : 0);
}

/// Reads the headers of a bank: an FSB file, an authoring-tool .bank, or any other file with
/// FSB banks inside it, whose sub-sounds then form one list in file order.
/// ENGINE_ERR_FORMAT when it holds no bank of a known version, ENGINE_ERR_FILE_LOAD when its
/// headers are damaged or cut short, ENGINE_ERR_NO_BANK for a .bank without audio,
/// ENGINE_ERR_ENCRYPTED for a .bank whose audio is encrypted. Reads headers only, and
/// allocates no more than the file's size can justify.
EngineResult readBank(const ByteSource& source, BankInfo& out);

/// Where a bank being read lies in its file.
struct BankPlace {
    std::uint64_t offset = 0; ///< of the bank's first byte
    Container container = Container::Fsb;

    /// Makes `sub`, read with offsets from the bank's start, a sub-sound of the file.
    void apply(SubSoundInfo& sub) const
    {
        sub.dataOffset += offset;
        sub.container = container;
        sub.bankOffset = offset;
    }
};

/// What an FSB header claims of its bank.
struct FsbClaim {
    std::uint64_t headers = 0; ///< the main header, the sub-sound headers and the names
    std::uint64_t total = 0; ///< headers and data; 0 when the header is not plausible
};

/// Each version reader's probe of the header at the start of `source` (which starts with
/// the version's magic): plausible with a known version and at least one sub-sound. The
/// sizes are the header's claims and may run past the end of `source`.
FsbClaim probeFsb3Or4(const ByteSource& source);
FsbClaim probeFsb5(const ByteSource& source);

/// The probe of the FSB bank whose magic is at `offset` of `source`, whatever its version;
/// nothing when there is no known magic there.
FsbClaim probeFsb(const ByteSource& source, std::uint64_t offset);

/// Per-version readers behind readBank; `source` starts with the version's magic. They
/// append the bank's sub-sounds to `out`, as lying at `place` in the file, and set its
/// version fields when it has none yet; on failure `out` is as it was.
EngineResult readFsb3Or4(const ByteSource& source, const BankPlace& place, BankInfo& out);
EngineResult readFsb5(const ByteSource& source, const BankPlace& place, BankInfo& out);

/// Sets the loop of `sub` when [start, end] (end inclusive) lies inside its length.
inline void setLoop(SubSoundInfo& sub, std::uint64_t start, std::uint64_t end)
{
    if (start < end && end < sub.frames) {
        sub.hasLoop = true;
        sub.loopStart = start;
        sub.loopEnd = end;
    }
}

/// Per-container readers behind readBank (fev_bank.cpp, embedded.cpp).
EngineResult readFevBank(const ByteSource& source, BankInfo& out);
/// Every FSB bank found in [begin, end) of `source`, in file order; only magics listed in
/// `magicDigits` ("345" or "5") count. ENGINE_ERR_FORMAT when none is found.
EngineResult scanForBanks(const ByteSource& source, std::uint64_t begin, std::uint64_t end,
    const char* magicDigits, Container container, BankInfo& out);

/// Reads the FSB bank held in [offset, offset + size) of `source` and appends its
/// sub-sounds to `out`, their data offsets counted from the start of `source`.
EngineResult appendFsbBank(const ByteSource& source, std::uint64_t offset, std::uint64_t size,
    Container container, BankInfo& out);

} // namespace cve
