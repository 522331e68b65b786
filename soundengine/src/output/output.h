// Placeholder until the output lands: the system object owns an Output, so the code that
// creates and destroys systems needs the complete type.
#pragma once

namespace cve {

class Output {
public:
    virtual ~Output() = default;
};

} // namespace cve
