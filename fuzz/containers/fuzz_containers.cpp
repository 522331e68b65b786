// Reads the input's bank headers as the engine does when it opens a file: FSB files,
// authoring-tool .bank files and banks inside other files. The data of every sub-sound it
// reports must lie inside the input, and so must the bank it belongs to.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bank/bank.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto source = cve::makeMemorySource(std::vector<std::uint8_t>(data, data + size));
    cve::BankInfo bank;
    if (cve::readBank(*source, bank) != ENGINE_OK)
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
