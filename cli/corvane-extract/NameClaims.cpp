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
    const std::string tag = "-" + std::to_string(index);
    int& tried = tried_[InsertBeforeExtension(name, tag)];
    for (;;) {
        ++tried;
        const std::string candidate
            = InsertBeforeExtension(name, tried == 1 ? tag : tag + "-" + std::to_string(tried));
        if (used_.insert(candidate).second) {
            return candidate;
        }
    }
}

} // namespace corvane::cli
