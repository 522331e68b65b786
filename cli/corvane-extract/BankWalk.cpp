#include "BankWalk.h"

#include "export/OutputPath.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace corvane::cli {

namespace {

namespace fs = std::filesystem;

// The folder of a bank's files below the output folder: its path without the extension,
// each part made a plain folder name.
std::string BankFolder(fs::path path)
{
    path.replace_extension();
    std::string folder;
    for (const fs::path& part : path) {
        folder += (folder.empty() ? "" : "/") + PlainFolderName(part.native());
    }
    return folder;
}

// Why a link met in a walk is not read, or empty when it leads to a file, which is read.
std::string SkippedLink(const fs::path& link)
{
    std::error_code ec;
    const fs::file_status target = fs::status(link, ec);
    if (ec) {
        return ec.value() == ELOOP ? "a loop of links"
            : ec.value() == ENOENT ? "a link to nothing"
                                   : "a link that cannot be followed: " + ec.message();
    }
    if (fs::is_directory(target)) {
        return "a link to a folder, which -r does not follow";
    }
    return {};
}

void Walk(const std::string& root, std::vector<BankEntry>& out, std::string& notes)
{
    std::vector<fs::path> files;
    std::vector<std::pair<fs::path, std::string>> skipped;
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::error_code typeError;
        if (it->is_symlink(typeError)) {
            if (std::string why = SkippedLink(it->path()); !why.empty()) {
                skipped.emplace_back(it->path(), std::move(why));
            } else if (it->is_regular_file(typeError)) {
                files.push_back(it->path()); // a link to a file is read as the file
            }
        } else if (it->is_regular_file(typeError)) {
            files.push_back(it->path());
        }
    }
    if (ec) {
        out.push_back({root, "", false, "cannot read the folder: " + ec.message()});
    }
    const auto byPath = [](const auto& a, const auto& b) { return a.native() < b.native(); };
    std::sort(files.begin(), files.end(), byPath);
    std::sort(skipped.begin(), skipped.end(),
        [&](const auto& a, const auto& b) { return byPath(a.first, b.first); });
    for (const fs::path& file : files) {
        out.push_back({file.string(), BankFolder(file.lexically_relative(root)), true, ""});
    }
    for (const auto& [link, why] : skipped) {
        notes += "corvane-extract: skipped \"" + link.string() + "\": " + why + "\n";
    }
}

} // namespace

std::vector<BankEntry> ExpandArguments(const Options& options, std::string& notes)
{
    std::vector<BankEntry> entries;
    for (const std::string& arg : options.banks) {
        std::error_code ec;
        if (fs::is_directory(arg, ec)) {
            if (options.recursive) {
                Walk(arg, entries, notes);
            } else {
                entries.push_back({arg, "", false, "is a folder; -r reads the banks inside it"});
            }
            continue;
        }
        entries.push_back({arg, BankFolder(fs::path(arg).filename()), false, ""});
    }
    return entries;
}

} // namespace corvane::cli
