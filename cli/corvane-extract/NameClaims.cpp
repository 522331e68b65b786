#include "NameClaims.h"

namespace corvane::cli {

std::string InsertBeforeExtension(const std::string& name, const std::string& insert)
{
    const auto dot = name.rfind('.');
    std::string out = name;
    out.insert(dot == std::string::npos || dot == 0 ? name.size() : dot, insert);
    return out;
}

std::string NameClaims::Claim(const std::string& name, int index)
{
    if (used_.insert(name).second) {
        return name;
    }
    // Built by appending: GCC 12 at -O3 warns about "-" + std::string.
    std::string tag(1, '-');
    tag.append(std::to_string(index));
    int& tried = tried_[InsertBeforeExtension(name, tag)];
    for (;;) {
        ++tried;
        std::string insert = tag;
        if (tried > 1) {
            insert.push_back('-');
            insert.append(std::to_string(tried));
        }
        std::string candidate = InsertBeforeExtension(name, insert);
        if (used_.insert(candidate).second) {
            return candidate;
        }
    }
}

} // namespace corvane::cli
