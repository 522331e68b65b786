/*
 * Checks the test-support SHA-256 against the published digests of short, two-block and
 * million-byte inputs.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "support/sha256.h"

namespace {

std::string digest(std::string_view text)
{
    // The text's characters are hashed as raw bytes, with no terminator.
    return cvetest::sha256Hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The published test vectors, including the two-block padding case.
TEST(Sha256, KnownVectors)
{
    EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
        "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    EXPECT_EQ(digest(std::string(1000000, 'a')),
        "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

} // namespace
