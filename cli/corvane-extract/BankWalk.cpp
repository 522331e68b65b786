#include "BankWalk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace corvane::cli {

namespace {

namespace fs = std::filesystem;

std::string WithoutExtension(fs::path path)
{
    path.replace_extension();
    return path.string();
}

void Walk(const std::string& root, std::vector<BankEntry>& out)
{
    std::vector<fs::path> files;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (it->is_regular_file(typeError) && !it->is_symlink(typeError)) {
            files.push_back(it->path());
        }
    }
    if (ec) {
        out.push_back({root, "", false, "cannot read the folder: " + ec.message()});
    }
    std::sort(files.begin(), files.end(),
        [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    for (const fs::path& file : files) {
        out.push_back({file.string(), WithoutExtension(file.lexically_relative(root)), true, ""});
    }
}

} // namespace

std::vector<BankEntry> ExpandArguments(const Options& options)
{
    std::vector<BankEntry> entries;
    for (const std::string& arg : options.banks) {
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            if (options.recursive) {
                Walk(arg, entries);
            } else {
                entries.push_back({arg, "", false, "is a folder; -r reads the banks inside it"});
            }
            continue;
        }
        entries.push_back({arg, WithoutExtension(fs::path(arg).filename()), false, ""});
    }
    return entries;
}

} // namespace corvane::cli
