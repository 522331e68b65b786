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
#include <vector>

#include "codecs/vorbis_setup_crc.h"
#include "setup_rules.h"

namespace {

using cvesetup::Rule;

struct Line {
    std::uint32_t crc = 0;
    Rule rule = Rule::Stock;
    int channels = 0;
    long rate = 0;
    std::string first, last; ///< qualities as written
    bool engine = false;
    int number = 0;
};

bool parseLine(const std::string& text, int number, Line& line, std::string& error)
{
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
    line.crc = static_cast<std::uint32_t>(std::strtoul(crc.c_str(), &end, 16));
    const auto parsedRule = cvesetup::ruleFromName(rule);
    if (crc.size() != 8 || *end != '\0' || !parsedRule || (!flag.empty() && !line.engine)) {
        error = "bad CRC, rule or flag";
        return false;
    }
    line.rule = *parsedRule;
    return true;
}

float quality(const std::string& text)
{
    return std::strtof(text.c_str(), nullptr);
}

// Quality in thousandths, for the grid runs of the encoder table.
int thousandths(const std::string& text)
{
    return static_cast<int>(std::lround(std::strtod(text.c_str(), nullptr) * 1000.0));
}

void writeBytes(std::ostream& out, const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string line = "    \"";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        line += "\\x";
        line += digits[bytes[i] >> 4];
        line += digits[bytes[i] & 15];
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
    unsigned jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--settings")
            settingsPath = argv[i + 1];
        else if (arg == "--output")
            outputPath = argv[i + 1];
        else if (arg == "--jobs")
            jobs = static_cast<unsigned>(std::max(1, std::atoi(argv[i + 1])));
    }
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
    for (int number = 1; std::getline(settings, text); ++number) {
        if (text.empty() || text[0] == '#')
            continue;
        Line line;
        std::string error;
        if (!parseLine(text, number, line, error)) {
            std::cerr << settingsPath << ":" << number << ": " << error << "\n";
            return 1;
        }
        firstLine.emplace(line.crc, lines.size());
        lines.push_back(line);
    }

    struct Made {
        std::uint32_t crc;
        const Line* line;
        cvesetup::SetupPacket packet;
        std::string error;
    };
    std::vector<Made> made;
    for (const auto& [crc, index] : firstLine)
        made.push_back({crc, &lines[index], {}, {}});
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next++; i < made.size(); i = next++) {
            const Line& line = *made[i].line;
            const auto packet
                = cvesetup::makeSetup({line.rule, line.channels, line.rate, quality(line.first)});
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

    const std::string temporary = outputPath + ".tmp";
    {
        std::ofstream out(temporary);
        out << "// Generated by vorbis-setup-generate from vorbis_setup_settings.txt; do not "
               "edit.\n// clang-format off\n#include \"codecs/vorbis_setup.h\"\n\n"
               "// One literal holds every packet, so the table needs no relocations.\n"
               "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n\n"
               "namespace cve {\n\nnamespace {\n\n";
        out << "// " << made.size() << " setup header packets, one after another.\n"
            << "constexpr char kBytes[] =\n";
        std::size_t total = 0;
        for (const Made& m : made) {
            writeBytes(out, m.packet.bytes);
            total += m.packet.bytes.size();
        }
        out << "    ;\n\n// {CRC-32, offset, size, block sizes, rule}, by CRC: every setup the "
               "table holds.\nconstexpr VorbisSetupEntry kEntries[] = {\n";
        std::size_t offset = 0;
        for (const Made& m : made) {
            char entry[128];
            std::snprintf(entry, sizeof entry,
                "    {0x%08Xu, %zu, %zu, 0x%02X, VorbisSetupRule::%s},\n", m.crc, offset,
                m.packet.bytes.size(), unsigned{m.packet.blocksizes},
                m.line->rule == Rule::Stock ? "Stock" : cvesetup::ruleName(m.line->rule));
            out << entry;
            offset += m.packet.bytes.size();
        }
        out << "};\n\n// The stock encoder's settings that make the setups of rule S: {CRC-32, "
               "channels, rate,\n// first and last quality in thousandths, in the vendor "
               "runtime's table}.\nconstexpr VorbisEncoderRun kRuns[] = {\n";
        for (const Line& line : lines) {
            if (line.rule != Rule::S)
                continue;
            char run[128];
            std::snprintf(run, sizeof run, "    {0x%08Xu, %d, %ld, %d, %d, %s},\n", line.crc,
                line.channels, line.rate, thousandths(line.first), thousandths(line.last),
                line.engine ? "true" : "false");
            out << run;
        }
        out << "};\n\n} // namespace\n\n"
               "std::span<const std::uint8_t> vorbisSetupBytes()\n{\n"
               "    return {reinterpret_cast<const std::uint8_t*>(kBytes), "
            << total
            << "};\n}\n\n"
               "std::span<const VorbisSetupEntry> vorbisSetupTable()\n{\n"
               "    return kEntries;\n}\n\n"
               "std::span<const VorbisEncoderRun> vorbisEncoderRuns()\n{\n"
               "    return kRuns;\n}\n\n"
               "} // namespace cve\n";
        if (!out) {
            std::cerr << temporary << ": cannot be written\n";
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, outputPath, error);
    if (error) {
        std::cerr << outputPath << ": " << error.message() << "\n";
        return 1;
    }
    return 0;
}
