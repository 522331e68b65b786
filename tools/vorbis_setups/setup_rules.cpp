/*
 * Rebuilds Vorbis setup header packets by asking libvorbisenc for stock packets, reading them bit
 * by bit just far enough to find the codebooks, floors, residues, mappings and modes, and writing
 * a spliced packet from those pieces. makeSetup takes the stock packet for the setting as the
 * target. Depending on the rule, it swaps in the floors of a cached 44.1 kHz packet (floorSource)
 * or the residues and mappings of a second packet. assemble renumbers and copies the codebooks bit
 * for bit, rewrites each book field and residue end, then copies mappings and modes unchanged.
 * decoderAccepts checks a result by feeding it to libvorbis behind synthetic identification and
 * comment headers.
 */
#include "setup_rules.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace cvesetup {

namespace {

// Vorbis packs fields from the least significant bit of each byte up.
class BitReader {
public:
    // Holds only a reference, so the vector must outlive the reader; reading starts at bit 0.
    explicit BitReader(const std::vector<std::uint8_t>& bytes)
        : bytes_(bytes)
    {
    }
    // Reads up to 32 bits; the first bit read becomes bit 0 of the result, e.g. byte 0x06 read
    // with 2 bits from position 0 gives 2. Throws past the end without restoring the position.
    std::uint32_t read(int bits)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < bits; ++i) {
            const std::size_t byte = pos_ >> 3;
            if (byte >= bytes_.size())
                throw std::runtime_error("setup packet ends early");
            value |= std::uint32_t{(bytes_[byte] >> (pos_ & 7)) & 1u} << i;
            ++pos_;
        }
        return value;
    }
    std::size_t position() const { return pos_; }
    // No bounds check here; a skip past the end only fails at the next read.
    void skip(std::size_t bits) { pos_ += bits; }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::size_t pos_ = 0;
};

// Packs bits in the same order BitReader reads them, appending a zeroed byte each time the
// position reaches a byte boundary.
class BitWriter {
public:
    void write(std::uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i) {
            if ((pos_ & 7) == 0)
                bytes_.push_back(0);
            // Only ORs bits into the freshly zeroed last byte, so a set bit is never cleared.
            bytes_.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << (pos_ & 7));
            ++pos_;
        }
    }
    // Copies bits [first, end) of `from` in chunks of at most 16, so the copy can land at any bit
    // alignment; 37 bits go as 16, 16 and 5.
    void copy(const std::vector<std::uint8_t>& from, std::size_t first, std::size_t end)
    {
        BitReader reader(from);
        reader.skip(first);
        for (std::size_t at = first; at < end; at += 16) {
            const int bits = static_cast<int>(std::min<std::size_t>(16, end - at));
            write(reader.read(bits), bits);
        }
    }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t pos_ = 0;
};

// Number of significant bits: ilog(0) is 0, ilog(4) is 3.
int ilog(std::uint32_t value)
{
    int bits = 0;
    while (value) {
        ++bits;
        value >>= 1;
    }
    return bits;
}

// Returns the largest r with r^dimensions <= entries, stopping the product early once it passes
// entries; for 81 entries of 4 dimensions, r = 3 gives 4^4 = 256 > 81, so 3 is returned.
std::uint32_t lookup1Values(std::uint32_t entries, std::uint32_t dimensions)
{
    std::uint32_t r = 0;
    for (;;) {
        std::uint64_t power = 1;
        for (std::uint32_t d = 0; d < dimensions && power <= entries; ++d)
            power *= r + 1;
        if (power > entries)
            return r;
        ++r;
    }
}

// A field of a floor or residue as it is written, and what it means to the splice.
struct Field {
    // Book fields hold a codebook index to renumber, BookPlusOne holds index + 1 with 0 meaning
    // none, and the residue begin and end are rewritten rather than copied.
    enum Kind : std::uint8_t { Plain, Book, BookPlusOne, ResidueBegin, ResidueEnd };
    std::uint32_t value;
    int bits;
    Kind kind;
};

struct Residue {
    std::uint32_t type = 0;
    std::uint32_t partitionSize = 0;
    std::vector<Field> fields; ///< from the type on
    std::vector<std::uint32_t> books; ///< classbook, then the stage books in stored order
};

struct Floor {
    std::vector<Field> fields;
    // Codebook indices the floor uses, in field order; a BookPlusOne field of 0 adds nothing.
    std::vector<std::uint32_t> books;
};

struct Mapping {
    std::vector<std::uint32_t> residues; ///< of each submap
};

struct Mode {
    bool longBlock = false;
    std::uint32_t mapping = 0;
};

// A setup packet taken apart as far as a splice needs: codebooks stay bit ranges of the packet.
struct Setup {
    std::vector<std::uint8_t> bytes;
    std::vector<std::pair<std::size_t, std::size_t>> books; ///< bit ranges
    std::vector<Floor> floors;
    std::vector<Residue> residues;
    std::size_t mappingsBegin = 0, mappingsEnd = 0; ///< bit range of mappings and modes
    std::vector<Mapping> mappings;
    std::vector<Mode> modes;
};

// Reads one codebook and discards every value; the only result is the reader landing on the
// codebook's last bit.
void skipCodebook(BitReader& in)
{
    if (in.read(24) != 0x564342u)
        throw std::runtime_error("codebook sync pattern missing");
    const std::uint32_t dimensions = in.read(16);
    const std::uint32_t entries = in.read(24);
    if (in.read(1)) {
        in.read(5); // the first length; each run of entries is one longer
        // Each run length takes ilog of the entries still unassigned; with 10 entries and 3 done,
        // it is read in ilog(7) = 3 bits.
        for (std::uint32_t entry = 0; entry < entries;)
            entry += in.read(ilog(entries - entry));
    } else {
        // In a sparse book each entry has a presence bit, and only present entries carry a 5-bit
        // length.
        const bool sparse = in.read(1) != 0;
        for (std::uint32_t entry = 0; entry < entries; ++entry) {
            if (!sparse || in.read(1))
                in.read(5);
        }
    }
    const std::uint32_t lookup = in.read(4);
    if (lookup == 0)
        return;
    if (lookup > 2)
        throw std::runtime_error("codebook lookup type unknown");
    // Minimum and delta floats, then value width minus one and the sequence flag; only the width
    // matters for skipping.
    in.read(32);
    in.read(32);
    const int valueBits = static_cast<int>(in.read(4)) + 1;
    in.read(1);
    const std::uint32_t values
        = lookup == 1 ? lookup1Values(entries, dimensions) : entries * dimensions;
    for (std::uint32_t v = 0; v < values; ++v)
        in.read(valueBits);
}

// Keeps the bit width with the value so the field can be written back at the same width.
Field readField(BitReader& in, int bits, Field::Kind kind = Field::Plain)
{
    return {in.read(bits), bits, kind};
}

// Records every field of a floor in order, the type included, so writeFields can reproduce it
// exactly with only book numbers changed.
Floor readFloor(BitReader& in)
{
    Floor floor;
    auto take = [&](int bits, Field::Kind kind = Field::Plain) {
        floor.fields.push_back(readField(in, bits, kind));
        const Field& f = floor.fields.back();
        if (kind == Field::Book)
            floor.books.push_back(f.value);
        else if (kind == Field::BookPlusOne && f.value > 0)
            floor.books.push_back(f.value - 1);
        return f.value;
    };
    const std::uint32_t type = take(16);
    if (type == 0) {
        take(8);
        take(16);
        take(16);
        take(6);
        take(8);
        // The 4-bit count is stored minus one, so a type 0 floor has 1 to 16 books.
        const std::uint32_t books = take(4) + 1;
        for (std::uint32_t b = 0; b < books; ++b)
            take(8, Field::Book);
        return floor;
    }
    if (type != 1)
        throw std::runtime_error("floor type unknown");
    const std::uint32_t partitions = take(5);
    std::vector<std::uint32_t> partitionClass(partitions);
    std::uint32_t classes = 0;
    for (auto& c : partitionClass) {
        c = take(4);
        // The class count is the highest class used plus one; partition classes {0, 2, 1} give 3.
        classes = std::max(classes, c + 1);
    }
    std::vector<std::uint32_t> dimensions(classes);
    for (std::uint32_t c = 0; c < classes; ++c) {
        dimensions[c] = take(3) + 1;
        const std::uint32_t subclasses = take(2);
        // A master book is present only when the class has subclasses.
        if (subclasses)
            take(8, Field::Book);
        // Each class has 2^subclasses subclass books, each stored plus one so 0 can mean none.
        for (std::uint32_t s = 0; s < (1u << subclasses); ++s)
            take(8, Field::BookPlusOne);
    }
    take(2);
    // The width of every X value that follows, read after the 2-bit multiplier.
    const int rangeBits = static_cast<int>(take(4));
    // Each partition contributes as many X values as its class has dimensions.
    for (const std::uint32_t c : partitionClass) {
        for (std::uint32_t d = 0; d < dimensions[c]; ++d)
            take(rangeBits);
    }
    return floor;
}

// Like readFloor, keeps every field in order, tagging begin and end so assemble can recompute them
// and tagging each book for renumbering.
Residue readResidue(BitReader& in)
{
    Residue residue;
    auto take = [&](int bits, Field::Kind kind = Field::Plain) {
        residue.fields.push_back(readField(in, bits, kind));
        if (kind == Field::Book)
            residue.books.push_back(residue.fields.back().value);
        return residue.fields.back().value;
    };
    residue.type = take(16);
    if (residue.type > 2)
        throw std::runtime_error("residue type unknown");
    take(24, Field::ResidueBegin);
    take(24, Field::ResidueEnd);
    residue.partitionSize = take(24) + 1;
    const std::uint32_t classifications = take(6) + 1;
    take(8, Field::Book);
    std::vector<std::uint32_t> cascade(classifications);
    for (auto& c : cascade) {
        c = take(3);
        if (take(1))
            c |= take(5) << 3;
    }
    // One book per set cascade bit, in stage order; cascade 13 (binary 1101) reads books for
    // stages 0, 2 and 3.
    for (const std::uint32_t c : cascade) {
        for (int stage = 0; stage < 8; ++stage) {
            if (c & (1u << stage))
                take(8, Field::Book);
        }
    }
    return residue;
}

// Takes the packet by value and keeps it, because codebooks and the mapping range stay bit ranges
// into these bytes.
Setup parse(std::vector<std::uint8_t> bytes, int channels)
{
    Setup setup;
    setup.bytes = std::move(bytes);
    setup.books = codebookBits(setup.bytes);
    BitReader in(setup.bytes);
    // codebookBits always returns at least one range, so back() marks where the codebooks end.
    in.skip(setup.books.back().second);
    // Time-domain entries are read and dropped; assemble writes its own single entry.
    const std::uint32_t times = in.read(6) + 1;
    for (std::uint32_t t = 0; t < times; ++t)
        in.read(16);
    const std::uint32_t floors = in.read(6) + 1;
    for (std::uint32_t f = 0; f < floors; ++f)
        setup.floors.push_back(readFloor(in));
    const std::uint32_t residues = in.read(6) + 1;
    for (std::uint32_t r = 0; r < residues; ++r)
        setup.residues.push_back(readResidue(in));

    setup.mappingsBegin = in.position();
    const std::uint32_t mappings = in.read(6) + 1;
    // Coupling channel numbers take ilog(channels - 1) bits: 1 bit for stereo and 0 for mono.
    const int channelBits = ilog(static_cast<std::uint32_t>(channels - 1));
    for (std::uint32_t m = 0; m < mappings; ++m) {
        if (in.read(16) != 0)
            throw std::runtime_error("mapping type unknown");
        const std::uint32_t submaps = in.read(1) ? in.read(4) + 1 : 1;
        if (in.read(1)) {
            const std::uint32_t steps = in.read(8) + 1;
            for (std::uint32_t s = 0; s < steps; ++s)
                in.read(2 * channelBits);
        }
        // Reserved bits, read only to keep the position right.
        in.read(2);
        // The per-channel mux is present only with more than one submap.
        if (submaps > 1) {
            for (int c = 0; c < channels; ++c)
                in.read(4);
        }
        Mapping mapping;
        for (std::uint32_t s = 0; s < submaps; ++s) {
            // Time and floor numbers of each submap are dropped; only the residue number is
            // needed, to give residues a block size.
            in.read(8);
            in.read(8);
            mapping.residues.push_back(in.read(8));
        }
        setup.mappings.push_back(mapping);
    }
    const std::uint32_t modes = in.read(6) + 1;
    for (std::uint32_t m = 0; m < modes; ++m) {
        Mode mode;
        // Block flag, then window and transform types, then the mapping number.
        mode.longBlock = in.read(1) != 0;
        in.read(16);
        in.read(16);
        mode.mapping = in.read(8);
        setup.modes.push_back(mode);
    }
    // The range ends before the framing bit, since assemble writes its own.
    setup.mappingsEnd = in.position();
    if (in.read(1) != 1)
        throw std::runtime_error("setup framing bit missing");
    return setup;
}

// The stock encoder's packets, each made once per run.
struct StockPacket {
    // The identification header's block size byte, found at offset 28 after type, signature,
    // version, channels, rate and three bitrates.
    std::vector<std::uint8_t> setup;
    std::uint8_t blocksizes = 0;
    double lowpassHz = 0.0;
};

// Runs a libvorbisenc VBR setup and returns nothing if any step fails. The lowpass is read in kHz
// before setup_init, and every init is paired with its clear.
std::optional<StockPacket> makeStock(int channels, long rate, float quality)
{
    vorbis_info info;
    vorbis_info_init(&info);
    std::optional<StockPacket> made;
    double lowpassKHz = 0.0;
    if (vorbis_encode_setup_vbr(&info, channels, rate, quality) == 0
        && vorbis_encode_ctl(&info, OV_ECTL_LOWPASS_GET, &lowpassKHz) == 0
        && vorbis_encode_setup_init(&info) == 0) {
        vorbis_dsp_state dsp;
        if (vorbis_analysis_init(&dsp, &info) == 0) {
            vorbis_comment comment;
            vorbis_comment_init(&comment);
            ogg_packet identification, commentPacket, setup;
            if (vorbis_analysis_headerout(&dsp, &comment, &identification, &commentPacket, &setup)
                    == 0
                && identification.bytes > 28 && setup.bytes > 0) {
                // Copies the setup bytes, which libvorbis owns only until the dsp state is cleared
                // below.
                made = StockPacket{{setup.packet, setup.packet + setup.bytes},
                    identification.packet[28], lowpassKHz * 1000.0};
            }
            vorbis_comment_clear(&comment);
            vorbis_dsp_clear(&dsp);
        }
    }
    vorbis_info_clear(&info);
    return made;
}

enum class Kind { H, M, L };

// 44100 Hz gives H, 22050 Hz gives M and 8000 Hz gives L.
Kind kindOf(long rate)
{
    if (rate >= 26000)
        return Kind::H;
    return rate >= 15000 ? Kind::M : Kind::L;
}

// The block sizes of every setup of the engine's encoder: 256 short, 2048 long.
constexpr std::uint8_t kEngineBlocksizes = 0xB8;
constexpr double kShortBlock = 256, kLongBlock = 2048;

// Places the residue end at the lowpass's share of the coded half block, in whole partitions. Type
// 2 counts all channels together. For 44100 Hz, 20000 Hz lowpass, a 2048 block, stereo type 2 and
// partition 32: 0.907 * 1024 * 2 / 32 = 58.05, plus 0.9 floors to 58, end 1856.
std::uint32_t residueEnd(
    const Residue& residue, double lowpassHz, long rate, double block, int channels)
{
    const double nyquist = static_cast<double>(rate) / 2.0;
    const double f = std::min(lowpassHz, nyquist);
    const double g = residue.partitionSize;
    const double c = residue.type == 2 ? channels : 1;
    const double half = block / 2;
    double end = g * std::floor(f / nyquist * half * c / g + 0.9);
    // Capped to whole partitions within the coded length, and never less than one partition.
    if (end > half * c)
        end = g * std::floor(half * c / g);
    if (end == 0)
        end = g;
    return static_cast<std::uint32_t>(end);
}

// Where a spliced setup takes each part from.
struct Splice {
    // Floors come from one setup at the listed indices. Each residue may come from its own setup.
    // Mappings and modes are copied from one setup with their floor and residue numbers unchanged.
    const Setup* floors = nullptr;
    std::vector<std::uint32_t> floorIndices;
    std::vector<std::pair<const Setup*, std::uint32_t>> residues;
    const Setup* mappings = nullptr; ///< and modes
};

std::vector<std::uint8_t> assemble(const Splice& splice, int channels, long rate, double lowpassHz)
{
    // Books in the stock order: each floor's books as one run, then each residue's
    // classbook and stage books, a book that an earlier part of the same source brought
    // being used again.
    std::vector<std::pair<const Setup*, std::uint32_t>> order;
    // New index of each (source, old book) pair. A book reused within one source is placed once,
    // but equal indices from different sources stay separate books.
    std::map<std::pair<const Setup*, std::uint32_t>, std::uint32_t> number;
    auto place = [&](const Setup* from, std::uint32_t book) {
        const auto key = std::make_pair(from, book);
        if (number.emplace(key, static_cast<std::uint32_t>(order.size())).second)
            order.push_back(key);
    };
    for (const std::uint32_t f : splice.floorIndices) {
        std::vector<std::uint32_t> books = splice.floors->floors.at(f).books;
        std::sort(books.begin(), books.end());
        for (const std::uint32_t b : books)
            place(splice.floors, b);
    }
    for (const auto& [from, r] : splice.residues) {
        for (const std::uint32_t b : from->residues.at(r).books)
            place(from, b);
    }

    // The block size each residue serves, from the modes that use it.
    std::vector<double> residueBlock(splice.residues.size(), kLongBlock);
    // Modes are walked last to first, so the earliest mode using a residue sets its block size. A
    // residue no mode uses stays at the long block, and out-of-range residue numbers are ignored.
    for (auto mode = splice.mappings->modes.rbegin(); mode != splice.mappings->modes.rend();
         ++mode) {
        for (const std::uint32_t r : splice.mappings->mappings.at(mode->mapping).residues) {
            if (r < residueBlock.size())
                residueBlock[r] = mode->longBlock ? kLongBlock : kShortBlock;
        }
    }

    BitWriter out;
    // Packet type 5 and the signature start the setup header.
    out.write(5, 8);
    for (const char c : {'v', 'o', 'r', 'b', 'i', 's'})
        out.write(static_cast<std::uint8_t>(c), 8);
    // The count is written minus one in 8 bits, so only 1 to 256 books fit.
    if (order.empty() || order.size() > 256)
        throw std::runtime_error("book count out of range");
    out.write(static_cast<std::uint32_t>(order.size() - 1), 8);
    for (const auto& [from, b] : order) {
        const auto [first, end] = from->books.at(b);
        out.copy(from->bytes, first, end);
    }
    out.write(0, 6); // one time-domain entry
    // Time type 0.
    out.write(0, 16);

    // Rewrites one part's fields: book numbers go through `number` under the same source, begin
    // becomes 0 and end becomes `end`, and all other fields are copied.
    auto writeFields = [&](const std::vector<Field>& fields, const Setup* from, std::uint32_t end) {
        for (const Field& f : fields) {
            switch (f.kind) {
            case Field::Plain:
                out.write(f.value, f.bits);
                break;
            case Field::Book:
                out.write(number.at({from, f.value}), f.bits);
                break;
            case Field::BookPlusOne:
                // 0 stays "no book"; otherwise the new number plus one.
                out.write(f.value == 0 ? 0 : number.at({from, f.value - 1}) + 1, f.bits);
                break;
            case Field::ResidueBegin:
                out.write(0, f.bits);
                break;
            case Field::ResidueEnd:
                out.write(end, f.bits);
                break;
            }
        }
    };
    out.write(static_cast<std::uint32_t>(splice.floorIndices.size() - 1), 6);
    for (const std::uint32_t f : splice.floorIndices)
        writeFields(splice.floors->floors[f].fields, splice.floors, 0);
    out.write(static_cast<std::uint32_t>(splice.residues.size() - 1), 6);
    for (std::size_t r = 0; r < splice.residues.size(); ++r) {
        const auto& [from, index] = splice.residues[r];
        const Residue& residue = from->residues.at(index);
        writeFields(
            residue.fields, from, residueEnd(residue, lowpassHz, rate, residueBlock[r], channels));
    }
    // Mappings and modes go in as the source wrote them, so their floor and residue numbers now
    // index the spliced lists.
    out.copy(splice.mappings->bytes, splice.mappings->mappingsBegin, splice.mappings->mappingsEnd);
    out.write(1, 1); // framing
    return out.take();
}

// Indices 0 to count - 1, used to keep every floor of a source.
std::vector<std::uint32_t> allOf(std::size_t count)
{
    std::vector<std::uint32_t> all(count);
    for (std::uint32_t i = 0; i < count; ++i)
        all[i] = i;
    return all;
}

// F(a..b) of the rules: a stock packet at 44.1 kHz of the same channels, any quality in the
// range giving the same floors; the middle is taken. Made once per run: few exist.
const Setup& floorSource(int channels, float from, float to)
{
    // The cache is shared across threads, and the lock covers both the lookup and the build. Map
    // nodes and the owned setups never move, so returned references stay valid for the whole run.
    static std::mutex mutex;
    static std::map<std::tuple<int, float, float>, std::unique_ptr<const Setup>> made;
    const std::lock_guard lock(mutex);
    auto& setup = made[{channels, from, to}];
    if (!setup) {
        // The middle of the range, e.g. 0.0 to 0.2 asks for quality 0.1.
        const auto stock = makeStock(channels, 44100, (from + to) / 2.0f);
        if (!stock)
            throw std::runtime_error("no 44.1 kHz stock setup");
        setup = std::make_unique<const Setup>(parse(stock->setup, channels));
    }
    return *setup;
}

} // namespace

// "?" for a value outside the enumerators.
const char* ruleName(Rule rule)
{
    switch (rule) {
    case Rule::Stock:
        return "stock";
    case Rule::S:
        return "S";
    case Rule::H0:
        return "H0";
    case Rule::L:
        return "L";
    case Rule::M1:
        return "M1";
    case Rule::M2:
        return "M2";
    case Rule::M0:
        return "M0";
    }
    return "?";
}

// Matches names exactly, case included, by comparing against ruleName for each rule.
std::optional<Rule> ruleFromName(const std::string& name)
{
    for (const Rule rule :
        {Rule::Stock, Rule::S, Rule::H0, Rule::L, Rule::M1, Rule::M2, Rule::M0}) {
        if (name == ruleName(rule))
            return rule;
    }
    return std::nullopt;
}

// Mono and stereo only. The rate picks the band, then the nudged quality picks the rule.
std::optional<Rule> engineRule(int channels, long rate, float quality)
{
    if (channels < 1 || channels > 2)
        return std::nullopt;
    // The encoder chooses its quality band on this nudged value.
    const auto q = static_cast<float>(static_cast<double>(quality) + 1e-7);
    switch (kindOf(rate)) {
    case Kind::H:
        // At 44100 Hz, quality -0.1 gives H0 and quality 0.0 gives S.
        return q < 0.0f ? Rule::H0 : Rule::S;
    case Kind::M:
        // At 22050 Hz, 0.0 gives M0, 0.3 gives M1 and 0.5 gives M2.
        if (q < 0.05f)
            return Rule::M0;
        return q < 0.5f ? Rule::M1 : Rule::M2;
    case Kind::L:
        // Low rates use one rule at every quality.
        return Rule::L;
    }
    return std::nullopt;
}

// Checks only the packet type; the six signature bytes are skipped unread. Ranges are bit
// positions, end exclusive, and malformed codebooks throw.
std::vector<std::pair<std::size_t, std::size_t>> codebookBits(
    const std::vector<std::uint8_t>& setup)
{
    BitReader in(setup);
    if (in.read(8) != 5)
        throw std::runtime_error("not a setup header");
    for (int i = 0; i < 6; ++i)
        in.read(8);
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    const std::uint32_t books = in.read(8) + 1;
    for (std::uint32_t b = 0; b < books; ++b) {
        const std::size_t first = in.position();
        skipCodebook(in);
        ranges.emplace_back(first, in.position());
    }
    return ranges;
}

// Divides in double and then narrows, so 250 gives the float nearest 0.25.
float gridQuality(int thousandths)
{
    return static_cast<float>(thousandths / 1000.0);
}

// The default splice rebuilds the target from its own parts. Rule S keeps that splice, while the
// other rules swap floors and, for M0, residues and mappings too. Every non-stock rule gets the
// engine's 256/2048 block sizes instead of the target's.
std::optional<SetupPacket> makeSetup(const Setting& setting)
{
    const int channels = setting.channels;
    const auto target = makeStock(channels, setting.rate, setting.quality);
    if (!target)
        return std::nullopt;
    if (setting.rule == Rule::Stock)
        return SetupPacket{target->setup, target->blocksizes};

    // The splice points into t and q1, both locals that stay alive until assemble returns.
    const Setup t = parse(target->setup, channels);
    Splice splice;
    splice.floors = &t;
    splice.floorIndices = allOf(t.floors.size());
    for (std::uint32_t r = 0; r < t.residues.size(); ++r)
        splice.residues.emplace_back(&t, r);
    splice.mappings = &t;

    Setup q1;
    switch (setting.rule) {
    case Rule::Stock:
    case Rule::S:
        break;
    case Rule::H0:
        splice.floors = &floorSource(channels, 0.0f, 0.2f);
        splice.floorIndices = allOf(splice.floors->floors.size());
        break;
    case Rule::L:
        splice.floors = &floorSource(channels, 0.0f, 0.2f);
        // L keeps only floor 0 of its source.
        splice.floorIndices = {0};
        break;
    case Rule::M1:
        splice.floors = &floorSource(channels, 0.2f, 0.4f);
        splice.floorIndices = allOf(splice.floors->floors.size());
        break;
    case Rule::M2:
        splice.floors = &floorSource(channels, 0.4f, 0.5f);
        splice.floorIndices = allOf(splice.floors->floors.size());
        break;
    case Rule::M0: {
        splice.floors = &floorSource(channels, 0.0f, 0.2f);
        splice.floorIndices = allOf(splice.floors->floors.size());
        const auto second = makeStock(channels, setting.rate, 0.25f);
        if (!second)
            return std::nullopt;
        q1 = parse(second->setup, channels);
        // Two residues, each the first of its packet, under the mappings and modes of the quality
        // 0.25 packet at the same rate.
        splice.residues = {{&t, 0}, {&q1, 0}};
        splice.mappings = &q1;
        break;
    }
    }
    // Every residue end uses the target's lowpass, whichever packet the residue came from.
    return SetupPacket{
        assemble(splice, channels, setting.rate, target->lowpassHz), kEngineBlocksizes};
}

// Type 1 and signature, version 0, one channel byte, the rate, three zero bitrates, the block size
// byte and the framing bit.
std::vector<std::uint8_t> identificationHeader(int channels, long rate, std::uint8_t blocksizes)
{
    std::vector<std::uint8_t> out = {1, 'v', 'o', 'r', 'b', 'i', 's'};
    auto u32 = [&](std::uint32_t v) {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(static_cast<std::uint8_t>(v >> shift));
    };
    u32(0);
    out.push_back(static_cast<std::uint8_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(0);
    u32(0);
    u32(0);
    out.push_back(blocksizes);
    out.push_back(1);
    return out;
}

// Passes the three headers in order and stops at the first one rejected. It then builds decoder
// state, since some setups pass header parsing yet fail synthesis init.
bool decoderAccepts(int channels, long rate, const SetupPacket& setup)
{
    std::vector<std::uint8_t> headers[3] = {identificationHeader(channels, rate, setup.blocksizes),
        {3, 'v', 'o', 'r', 'b', 'i', 's', 0, 0, 0, 0, 0, 0, 0, 0, 1}, setup.bytes};
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    bool accepted = true;
    for (int i = 0; i < 3 && accepted; ++i) {
        ogg_packet packet{};
        packet.packet = headers[i].data();
        packet.bytes = static_cast<long>(headers[i].size());
        // Only the first packet begins the stream; packet numbers run 0 to 2.
        packet.b_o_s = i == 0;
        packet.packetno = i;
        accepted = vorbis_synthesis_headerin(&info, &comment, &packet) == 0;
    }
    if (accepted) {
        vorbis_dsp_state dsp;
        // Only whether init succeeds matters, so the state is cleared straight away.
        accepted = vorbis_synthesis_init(&dsp, &info) == 0;
        if (accepted)
            vorbis_dsp_clear(&dsp);
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return accepted;
}

} // namespace cvesetup
