#include "NameClaims.h"

namespace corvane::cli {

std::string InsertBeforeExtension(const std::string& name, const std::string& insert)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) {
        return name + insert;
    }
    return name.substr(0, dot) + insert + name.substr(dot);
}

std::string NameClaims::Claim(const std::string& name, int index)
{
    std::string candidate = name;
    const std::string tag = "-" + std::to_string(index);
    for (int n = 1; used_.count(candidate) != 0; ++n) {
        candidate = InsertBeforeExtension(name, n == 1 ? tag : tag + "-" + std::to_string(n));
    }
    used_.insert(candidate);
    return candidate;
}

} // namespace corvane::cli
