// Run by the build: makes every setup of the settings list with the system's libvorbisenc,
// checks each one's CRC, and writes the engine's table of setup packets as a C++ source.
//   vorbis-setup-generate --settings vorbis_setup_settings.txt --output vorbis_setup_table.cpp
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "codecs/vorbis_setup_crc.h"
#include "setup_rules.h"

namespace {

using cvesetup::Rule;

// One parsed line of the settings list; the qualities stay as written so they can be turned both
// into a float for the encoder and into thousandths for the runs.
struct Line {
    std::uint32_t crc = 0;
    Rule rule = Rule::Stock;
    int channels = 0;
    long rate = 0;
    std::string first, last; ///< qualities as written
    bool engine = false;
    // The line's number in the settings file, used in error messages.
    int number = 0;
};

bool parseLine(const std::string& text, int number, Line& line, std::string& error)
{
    // Reads six whitespace-separated fields, then an optional seventh that must be "engine" when
    // present; for example eight hex digits, a rule name, 2, 44100, 0.5 and 0.6.
    std::istringstream in(text);
    std::string crc, rule, flag;
    if (!(in >> crc >> rule >> line.channels >> line.rate >> line.first >> line.last)) {
        error = "expected CRC RULE CHANNELS RATE QUALITY-FIRST QUALITY-LAST";
        return false;
    }
    in >> flag;
    line.engine = flag == "engine";
    line.number = number;
    char* end = nullptr;
    // Parsed as hex; the check below rejects a CRC that is not exactly eight characters or that
    // has characters strtoul did not use.
    line.crc = static_cast<std::uint32_t>(std::strtoul(crc.c_str(), &end, 16));
    const auto parsedRule = cvesetup::ruleFromName(rule);
    // Any seventh word other than "engine" is rejected, as is a rule name ruleFromName does not
    // know.
    if (crc.size() != 8 || *end != '\0' || !parsedRule || (!flag.empty() && !line.engine)) {
        error = "bad CRC, rule or flag";
        return false;
    }
    line.rule = *parsedRule;
    return true;
}

float quality(const std::string& text)
{
    // No error check: text that is not a number gives 0.
    return std::strtof(text.c_str(), nullptr);
}

// Quality in thousandths, for the grid runs of the encoder table.
int thousandths(const std::string& text)
{
    // Rounded rather than truncated, so a quality such as 0.3 that a double holds a little below
    // 0.3 still gives 300.
    return static_cast<int>(std::lround(std::strtod(text.c_str(), nullptr) * 1000.0));
}

// A line as an entry of the generated runs: {CRC-32, channels, rate, first and last quality
// in thousandths, in the vendor runtime's table}.
std::string runOf(const Line& line)
{
    char run[128];
    // Prints the CRC as eight uppercase hex digits with a u suffix, then the qualities in
    // thousandths and the engine flag as true or false.
    std::snprintf(run, sizeof run, "    {0x%08Xu, %d, %ld, %d, %d, %s},\n", line.crc, line.channels,
        line.rate, thousandths(line.first), thousandths(line.last), line.engine ? "true" : "false");
    return run;
}

// A run of bits of a packet, moved to start at the first bit of a byte; the bits after it in
// its last byte are 0.
struct Piece {
    std::vector<std::uint8_t> bytes;
    std::size_t bits = 0;
    bool operator<(const Piece& other) const
    {
        // Orders by bit count and then by bytes, so pieces with equal bits compare equal and merge
        // as one map key.
        return std::tie(bits, bytes) < std::tie(other.bits, other.bytes);
    }
};

Piece pieceOf(const std::vector<std::uint8_t>& packet, std::size_t first, std::size_t end)
{
    Piece piece;
    piece.bits = end - first;
    // Rounds up to whole bytes: 10 bits take 2 bytes, and the unused high bits of the last byte
    // stay 0.
    piece.bytes.assign((piece.bits + 7) / 8, 0);
    for (std::size_t i = 0; i < piece.bits; ++i) {
        const std::size_t at = first + i;
        // Bits are read low bit first: packet bit n is bit (n & 7) of byte n >> 3, so with first =
        // 3, packet bit 3 becomes bit 0 of the piece's first byte.
        if ((packet[at >> 3] >> (at & 7)) & 1u)
            piece.bytes[i >> 3] |= static_cast<std::uint8_t>(1u << (i & 7));
    }
    return piece;
}

void writeBytes(std::ostream& out, const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string line = "    \"";
    // Each byte becomes a \xHH escape; every escape is followed by a backslash or a quote, so none
    // takes in extra hex digits.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        line += "\\x";
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 15];
        // Lines start with 5 characters and each byte adds 4, so a line closes after 22 bytes (5 +
        // 88 = 93 >= 92); adjacent literals join into one, and no bytes write nothing.
        if (line.size() >= 92 || i + 1 == bytes.size()) {
            out << line << "\"\n";
            line = "    \"";
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string settingsPath, outputPath;
    // hardware_concurrency may return 0, so the default is clamped to between 1 and 4 threads.
    unsigned jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    // Arguments are read as option-value pairs; unknown options and their values are skipped.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--settings")
            settingsPath = argv[i + 1];
        else if (arg == "--output")
            outputPath = argv[i + 1];
        else if (arg == "--jobs")
            jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));
    }
    // An even argc means an odd number of arguments after the program name, so an option is left
    // without a value.
    if (settingsPath.empty() || outputPath.empty() || argc % 2 == 0) {
        std::cerr << "usage: vorbis-setup-generate --settings FILE --output FILE [--jobs N]\n";
        return 2;
    }

    std::ifstream settings(settingsPath);
    if (!settings) {
        std::cerr << settingsPath << ": cannot be read\n";
        return 1;
    }
    std::vector<Line> lines;
    std::map<std::uint32_t, std::size_t> firstLine; // the line each setup is made from
    std::string text;
    // number counts every line, blank and comment lines included, so errors name the real line of
    // the file.
    for (int number = 1; std::getline(settings, text); ++number) {
        if (text.empty() || text[0] == '#')
            continue;
        Line line;
        std::string error;
        if (!parseLine(text, number, line, error)) {
            std::cerr << settingsPath << ":" << number << ": " << error << "\n";
            return 1;
        }
        // emplace keeps the first line for each CRC; later lines with the same CRC are still kept
        // in lines for the runs, but their setup is made only once.
        firstLine.emplace(line.crc, lines.size());
        lines.push_back(line);
    }

    struct Made {
        std::uint32_t crc;
        const Line* line;
        cvesetup::SetupPacket packet;
        std::string error;
    };
    // firstLine iterates in CRC order, so made and the kEntries written from it are sorted by CRC.
    std::vector<Made> made;
    for (const auto& [crc, index] : firstLine)
        made.push_back({crc, &lines[index], {}, {}});
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // The atomic counter hands each index to exactly one thread, and each thread writes only
        // the entries it took, so made needs no lock; it is not resized while threads run.
        for (std::size_t i = next++; i < made.size(); i = next++) {
            const Line& line = *made[i].line;
            const auto packet
                = cvesetup::makeSetup({line.rule, line.channels, line.rate, quality(line.first)});
            // Each setup counts only when libvorbisenc makes it and its CRC-32 equals the one the
            // settings list gives.
            if (!packet)
                made[i].error = "libvorbisenc refused the setting";
            else if (cve::crc32(packet->bytes) != made[i].crc)
                made[i].error = "the setup made has another CRC";
            else
                made[i].packet = *packet;
        }
    };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < jobs; ++t)
        threads.emplace_back(worker);
    for (auto& thread : threads)
        thread.join();
    bool failed = false;
    // Every failed setup is reported with its settings line before the program stops.
    for (const Made& m : made) {
        if (m.error.empty())
            continue;
        failed = true;
        std::fprintf(stderr, "%s:%d: setup %08X (%s, %d ch, %ld Hz, q %s): %s\n",
            settingsPath.c_str(), m.line->number, m.crc, cvesetup::ruleName(m.line->rule),
            m.line->channels, m.line->rate, m.line->first.c_str(), m.error.c_str());
    }
    if (failed) {
        std::cerr << "The installed libvorbisenc does not make these setups; see "
                     "tools/vorbis_setups/README.md.\n";
        return 1;
    }

    // The output is written to a .tmp file and renamed at the end, so a failed run never leaves a
    // partial file at outputPath.
    const std::string temporary = outputPath + ".tmp";
    {
        std::ofstream out(temporary);
        out << "// Generated by vorbis-setup-generate from vorbis_setup_settings.txt; do not "
               "edit.\n// clang-format off\n#include \"codecs/vorbis_setup.h\"\n\n"
               "// One literal holds every piece, so the table needs no relocations.\n"
               "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n\n"
               "namespace cve {\n\nnamespace {\n\n";
        // Setups share most of their codebooks: each distinct one is stored once, and a
        // setup is its list of codebooks and the bits after them (floors to modes).
        std::vector<Piece> books;
        std::map<Piece, std::size_t> bookNumber;
        std::vector<std::size_t> bookLists;
        std::vector<Piece> tails;
        for (const Made& m : made) {
            // codebookBits gives the bit range of each codebook in the packet; each codebook is
            // numbered once through bookNumber, and bookLists gets its number, setup after setup.
            const auto ranges = cvesetup::codebookBits(m.packet.bytes);
            for (const auto& [first, end] : ranges) {
                const Piece book = pieceOf(m.packet.bytes, first, end);
                const auto [it, added] = bookNumber.emplace(book, books.size());
                if (added)
                    books.push_back(book);
                bookLists.push_back(it->second);
            }
            // The tail runs from the end of the last codebook to the packet's last bit.
            tails.push_back(
                pieceOf(m.packet.bytes, ranges.back().second, m.packet.bytes.size() * 8));
        }
        // kBookLists holds 16-bit numbers, so more than 65535 distinct codebooks could not be
        // referred to.
        if (books.size() > 0xFFFF) {
            std::cerr << "more codebooks than a 16-bit number counts\n";
            return 1;
        }
        // All codebooks and then all tails go into one byte array; the offsets are in bytes
        // because every piece starts on a byte boundary.
        std::vector<std::uint8_t> bits;
        std::vector<std::size_t> bookOffsets, tailOffsets;
        for (const Piece& book : books) {
            bookOffsets.push_back(bits.size());
            bits.insert(bits.end(), book.bytes.begin(), book.bytes.end());
        }
        for (const Piece& tail : tails) {
            tailOffsets.push_back(bits.size());
            bits.insert(bits.end(), tail.bytes.begin(), tail.bytes.end());
        }
        out << "// The " << books.size() << " distinct codebooks of the " << made.size()
            << " setups, then the rest of each setup, each\n// piece from a byte's first bit.\n"
            << "constexpr char kBits[] =\n";
        writeBytes(out, bits);
        out << "    ;\n\n// {offset, bits} of each codebook in kBits.\n"
               "constexpr VorbisSetupPiece kBooks[] = {\n";
        for (std::size_t b = 0; b < books.size(); ++b)
            out << "    {" << bookOffsets[b] << ", " << books[b].bits << "},\n";
        out << "};\n\n// The codebooks of each setup in order, setup after setup.\n"
               "constexpr std::uint16_t kBookLists[] = {";
        // Writes 16 book numbers per line.
        for (std::size_t i = 0; i < bookLists.size(); ++i)
            out << (i % 16 == 0 ? "\n    " : " ") << bookLists[i] << ",";
        out << "\n};\n\n// {CRC-32, first of its books in kBookLists, books, {offset, bits} of the "
               "rest, block sizes,\n// rule}, by CRC: every setup the table holds.\n"
               "constexpr VorbisSetupEntry kEntries[] = {\n";
        // firstBook is the running total of codebooks, so each setup's start in kBookLists matches
        // the order bookLists was filled in above.
        std::size_t firstBook = 0;
        for (std::size_t i = 0; i < made.size(); ++i) {
            const Made& m = made[i];
            const std::size_t count = cvesetup::codebookBits(m.packet.bytes).size();
            char entry[160];
            std::snprintf(entry, sizeof entry,
                "    {0x%08Xu, %zu, %zu, {%zu, %zu}, 0x%02X, VorbisSetupRule::%s},\n", m.crc,
                firstBook, count, tailOffsets[i], tails[i].bits, unsigned{m.packet.blocksizes},
                m.line->rule == Rule::Stock ? "Stock" : cvesetup::ruleName(m.line->rule));
            out << entry;
            firstBook += count;
        }
        out << "};\n\n// The stock encoder's settings that make the setups of rule S: {CRC-32, "
               "channels, rate,\n// first and last quality in thousandths, in the vendor "
               "runtime's table}.\nconstexpr VorbisEncoderRun kRuns[] = {\n";
        // kRuns gets every S line, including lines whose CRC repeats an earlier one.
        for (const Line& line : lines) {
            if (line.rule != Rule::S)
                continue;
            out << runOf(line);
        }
        out << "};\n\n// The qualities at which the engine's encoder makes each setup of the "
               "table, by "
               "its rule (any\n// rule but the stock encoder's own lines): {CRC-32, channels, "
               "rate, first and last quality in\n// thousandths, in the vendor runtime's "
               "table}.\nconstexpr VorbisEncoderRun kRuleRuns[] = {\n";
        // kRuleRuns gets every line except Stock ones, so S lines are written to both tables.
        for (const Line& line : lines) {
            if (line.rule == Rule::Stock)
                continue;
            out << runOf(line);
        }
        // The span covers bits.size() bytes and so leaves out the literal's closing NUL.
        out << "};\n\n} // namespace\n\n"
               "std::span<const std::uint8_t> vorbisSetupBits()\n{\n"
               "    return {reinterpret_cast<const std::uint8_t*>(kBits), "
            << bits.size()
            << "};\n}\n\n"
               "std::span<const VorbisSetupPiece> vorbisSetupBooks()\n{\n"
               "    return kBooks;\n}\n\n"
               "std::span<const std::uint16_t> vorbisSetupBookLists()\n{\n"
               "    return kBookLists;\n}\n\n"
               "std::span<const VorbisSetupEntry> vorbisSetupTable()\n{\n"
               "    return kEntries;\n}\n\n"
               "std::span<const VorbisEncoderRun> vorbisEncoderRuns()\n{\n"
               "    return kRuns;\n}\n\n"
               "std::span<const VorbisEncoderRun> vorbisRuleRuns()\n{\n"
               "    return kRuleRuns;\n}\n\n"
               "} // namespace cve\n";
        // The stream's state is checked after all output, so a failure at any earlier write shows
        // up here.
        if (!out) {
            std::cerr << temporary << ": cannot be written\n";
            return 1;
        }
    }
    std::error_code error;
    // rename replaces any existing output file with the finished one.
    std::filesystem::rename(temporary, outputPath, error);
    if (error) {
        std::cerr << outputPath << ": " << error.message() << "\n";
        return 1;
    }
    return 0;
}
