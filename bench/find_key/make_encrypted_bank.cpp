// Writes a small FSB5 bank encrypted in the standard mode with a 40-byte key made here, and a
// file of random printable strings with that key among them, near its end, as a game's
// executable would hold it.
// Run: bench_make_encrypted_bank BANK KEYFILE MIB
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "support/bank_builder.h"
#include "support/encrypted_banks.h"

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s BANK KEYFILE MIB\n", argv[0]);
        return 2;
    }
    const std::string key = cvetest::testKey(40, 17);
    cvetest::Fsb5Bank bank;
    bank.subs.push_back({"tone", 8, 0, 64, cvetest::pcm16Ramp(64), {}});
    const cvetest::Bytes bytes
        = cvetest::encryptedFsb(cvetest::buildFsb5(bank), key, cvetest::TestCipher::Standard);
    std::ofstream(argv[1], std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));

    const std::size_t size = std::strtoul(argv[3], nullptr, 10) << 20;
    std::mt19937 random(1);
    std::string strings;
    strings.reserve(size + 64);
    while (strings.size() < size) {
        for (std::size_t n = 4 + random() % 48; n > 0; --n)
            strings.push_back(static_cast<char>('!' + random() % 94));
        strings.push_back('\0');
        if (strings.size() > size - 4096 && strings.size() < size - 4000)
            strings += key + '\0';
    }
    std::ofstream(argv[2], std::ios::binary)
        .write(strings.data(), static_cast<std::streamsize>(strings.size()));
    return 0;
}
