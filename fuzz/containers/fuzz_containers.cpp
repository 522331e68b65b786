// Reads the input's bank headers as the engine does when it opens a file: FSB files,
// authoring-tool .bank files and banks inside other files. The data of every sub-sound it
// reports must lie inside the input, and so must the bank it belongs to. Then the project
// data the input holds, read as a bank's and as a strings bank's, is linked to the events
// of its sub-sounds.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bank/bank.h"
#include "bank/event_links.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto source = cve::makeMemorySource(std::vector<std::uint8_t>(data, data + size));
    cve::BankInfo bank;
    const bool opened = cve::readBank(*source, bank) == ENGINE_OK;
    std::string reason;
    cve::StringsTable strings;
    const bool haveStrings = cve::readStringsBank(*source, strings, reason);
    std::vector<cve::FamilyBank> family(1);
    family[0].source = source;
    if (cve::readFevProject(*source, family[0].project, reason)) {
        const cve::BankEvents events
            = cve::linkEvents(family, bank.subSounds, haveStrings ? &strings : nullptr, reason);
        if (events.subSounds.size() != bank.subSounds.size())
            std::abort();
        for (const cve::SubSoundEvents& sub : events.subSounds) {
            for (std::uint32_t path : sub.paths) {
                if (path >= events.paths.size())
                    std::abort();
            }
        }
    }
    if (!opened)
        return 0;
    for (const cve::SubSoundInfo& sub : bank.subSounds) {
        if (sub.bankOffset >= size
            || (sub.dataSize > 0
                && (sub.dataOffset > size || sub.dataSize > size - sub.dataOffset)))
            std::abort();
        if (sub.hasLoop && (sub.loopStart >= sub.loopEnd || sub.loopEnd >= sub.frames))
            std::abort();
    }
    return 0;
}
