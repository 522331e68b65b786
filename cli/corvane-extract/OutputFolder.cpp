/*
 * Opens the output folder and the folders below it as descriptors, descending one part at a time
 * from the parent's descriptor. A symbolic link met at any level below the root is refused instead
 * of followed. Each OutputFolder owns its descriptor and closes it when the last shared owner lets
 * go. Whether a folder folds case is probed once per device and inode and then cached under a
 * mutex. The same folder reached by different paths is therefore probed only once.
 */
#include "OutputFolder.h"

#include "Interrupt.h"

#include "export/NameClaims.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::cli {

namespace {

// Device and inode identify a folder whatever path reached it; if fstat fails the pair stays
// value-initialized.
std::pair<dev_t, ino_t> IdentityOf(int fd)
{
    struct stat info { };
    if (::fstat(fd, &info) != 0) {
        return {};
    }
    return {info.st_dev, info.st_ino};
}

// Why `name` in `parent` is no folder to write into, when opening it as one failed.
std::string Refusal(int parent, const char* name, int error)
{
    struct stat info { };
    // AT_SYMLINK_NOFOLLOW examines the entry itself, so a link to a folder is reported as a link;
    // if it cannot be examined or really is a folder, the open's own error text is used.
    if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(info.st_mode)) {
            return "it is a symbolic link, which the run does not write through";
        }
        if (!S_ISDIR(info.st_mode)) {
            return "it is there and is not a folder";
        }
    }
    return std::strerror(error);
}

} // namespace

OutputFolder::OutputFolder(int fd, std::string path, bool foldsCase)
    : fd_(fd)
    , path_(std::move(path))
    , foldsCase_(foldsCase)
    , identity_(IdentityOf(fd))
{
}

OutputFolder::~OutputFolder()
{
    ::close(fd_);
}

bool OutputFolders::OpenRoot(const std::string& path, std::string& error)
{
    // The output folder itself is the user's choice: it is made as named, links and all.
    std::error_code ec;
    // Whether creation worked is settled by the open that follows; its error is preferred in the
    // message because it tells why the folder is missing.
    std::filesystem::create_directories(path, ec);
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = ec ? ec.message() : std::strerror(errno);
        return false;
    }
    root_ = std::make_shared<OutputFolder>(fd, path, FoldsCase(fd));
    return true;
}

std::shared_ptr<const OutputFolder> OutputFolders::Open(
    const std::string& relative, std::string& error)
{
    std::shared_ptr<const OutputFolder> at = root_;
    std::string path = root_->Path();
    // The `<=` takes the last part, which has no trailing slash; empty parts are skipped, so
    // "a//b/" gives just "a" and "b".
    for (std::size_t from = 0; from <= relative.size();) {
        std::size_t to = relative.find('/', from);
        if (to == std::string::npos) {
            to = relative.size();
        }
        const std::string part = relative.substr(from, to - from);
        from = to + 1;
        if (part.empty()) {
            continue;
        }
        // Used only for messages and Path(); "out/" plus "a" gives "out/a" without a doubled
        // slash.
        path += (path.ends_with('/') ? "" : "/") + part;
        // EEXIST is accepted because the openat below decides whether the existing entry is a
        // usable folder.
        if (::mkdirat(at->Fd(), part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot make the folder \"" + path + "\": " + std::strerror(errno);
            return nullptr;
        }
        // O_NOFOLLOW makes the open fail on a link in place of the part, even one put there after
        // mkdirat.
        const int fd
            = ::openat(at->Fd(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            error = "cannot use the folder \"" + path
                + "\": " + Refusal(at->Fd(), part.c_str(), errno);
            return nullptr;
        }
        at = std::make_shared<OutputFolder>(fd, path, FoldsCase(fd));
    }
    return at;
}

// Found once per folder, with no signal taken while the probe is there.
bool OutputFolders::FoldsCase(int fd)
{
    // The lock is held for the lookup and the store but not the probe, so two threads may probe
    // the same new folder; emplace keeps the first result.
    const std::pair<dev_t, ino_t> identity = IdentityOf(fd);
    {
        std::lock_guard lock(mutex_);
        if (const auto known = foldsCase_.find(identity); known != foldsCase_.end()) {
            return known->second;
        }
    }
    bool folds = false;
    {
        const InterruptsBlocked noSignalMeanwhile;
        folds = FolderFoldsCase(fd);
    }
    std::lock_guard lock(mutex_);
    foldsCase_.emplace(identity, folds);
    return folds;
}

} // namespace corvane::cli
