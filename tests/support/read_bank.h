// Runs the bank readers on bytes in memory.
#pragma once

#include <gtest/gtest.h>

#include "bank/bank.h"
#include "support/bank_builder.h"

namespace cvetest {

inline cve::BankInfo readBankBytes(const Bytes& bytes, EngineResult expected = ENGINE_OK)
{
    cve::BankInfo info;
    EXPECT_EQ(cve::readBank(*cve::makeMemorySource(bytes), info), expected);
    return info;
}

} // namespace cvetest
