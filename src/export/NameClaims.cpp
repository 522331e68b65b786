#include "export/NameClaims.h"

namespace corvane {

std::string InsertBeforeExtension(const std::string& name, const std::string& insert)
{
    const auto dot = name.rfind('.');
    std::string out = name;
    out.insert(dot == std::string::npos || dot == 0 ? name.size() : dot, insert);
    return out;
}

std::string NameClaims::Claim(const std::string& name, int index)
{
    std::string candidate = name;
    for (int n = 1; used_.count(candidate) != 0; ++n) {
        std::string insert = "-";
        insert.append(std::to_string(index));
        if (n > 1) {
            insert.push_back('-');
            insert.append(std::to_string(n));
        }
        candidate = InsertBeforeExtension(name, insert);
    }
    used_.insert(candidate);
    return candidate;
}

} // namespace corvane
