// The names one run has written, so that it never replaces a file of its own.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace corvane::cli {

class NameClaims {
public:
    /// The name to write sub-sound `index` under: `name` itself when this run has not used
    /// it yet, otherwise `name` with "-INDEX" (then "-INDEX-2", "-INDEX-3", ...) inserted
    /// before its extension. The returned name counts as used from now on. Constant time on
    /// average, however often a name repeats.
    std::string Claim(const std::string& name, int index);

private:
    std::unordered_set<std::string> used_;
    /// For each "name-INDEX": how many of its forms have been tried, so that the next claim
    /// of it starts where the last one stopped.
    std::unordered_map<std::string, int> tried_;
};

/// `name` with `insert` placed before its extension (the part from the last "." that is not
/// the first character), or at its end when it has none.
std::string InsertBeforeExtension(const std::string& name, const std::string& insert);

} // namespace corvane::cli
