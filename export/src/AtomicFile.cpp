#include "export/AtomicFile.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

std::string FolderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A short hidden name of our own, so it fits even beside a target whose name is as long
// as the file system allows. It ends in the writer's process id, so that a later run can
// tell a file whose writer is gone (UnfinishedFileWriter).
constexpr char kTemporaryPrefix[] = ".corvane-";
constexpr char kTemporarySuffix[] = ".part";

std::string TemporaryName()
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 random{std::random_device{}()};
    const unsigned value = static_cast<unsigned>(random()) ^ (counter.fetch_add(1) << 20);
    char name[40];
    std::snprintf(name, sizeof name, "%s%08x-%d%s", kTemporaryPrefix, value,
        static_cast<int>(getpid()), kTemporarySuffix);
    return name;
}

// Files between taking a temporary name and having it registered, and whether new ones are
// refused: StopFilesAndRemoveUnfinished waits for the first and sets the second, so that
// nothing created is missed by its removal.
std::atomic<int> creating{0};
std::atomic<bool> stopped{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The temporary files being written, in fixed storage a signal handler may read: a slot is
// taken (Filling), its path copied, then published (Ready); the handler touches Ready slots
// only. One slot per file at a time; there are as many as the companion runs jobs.
enum SlotState : int { Free, Filling, Ready };
struct UnfinishedSlot {
    std::atomic<int> state{Free};
    char path[PATH_MAX];
};
// constinit: zero pages of the program image, never touched before a file is written.
constinit std::array<UnfinishedSlot, 1024> unfinished{};

int RegisterUnfinished(const std::string& path) noexcept
{
    if (path.size() >= PATH_MAX) {
        return -1;
    }
    for (std::size_t i = 0; i < unfinished.size(); ++i) {
        int expected = Free;
        if (unfinished[i].state.compare_exchange_strong(expected, Filling)) {
            std::memcpy(unfinished[i].path, path.c_str(), path.size() + 1);
            unfinished[i].state.store(Ready);
            return static_cast<int>(i);
        }
    }
    return -1;
}

void UnregisterUnfinished(int& slot) noexcept
{
    if (slot >= 0) {
        unfinished[static_cast<std::size_t>(slot)].state.store(Filling);
        unfinished[static_cast<std::size_t>(slot)].state.store(Free);
        slot = -1;
    }
}

// Writes everything, at `offset` when it is not negative; false with `error` set otherwise.
bool WriteAll(int fd, const unsigned char* data, std::size_t size, int& error, off_t offset = -1)
{
    while (size > 0) {
        const ssize_t n = offset < 0 ? ::write(fd, data, size) : ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            return false;
        }
        if (n == 0) {
            error = ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
        if (offset >= 0) {
            offset += n;
        }
    }
    return true;
}

} // namespace

std::string CreateErrorText(const std::string& path, const std::string& reason)
{
    return "Cannot create file \"" + path + "\". " + reason;
}

static_assert(kCurrentFolder == AT_FDCWD);

AtomicFile::AtomicFile(std::string path, int folder)
    : path_(std::move(path))
    , folder_(folder)
{
    // In a folder given by its descriptor, the names are the last part of the path and
    // nothing of the path's folders is looked up again.
    const bool inFolder = folder_ != AT_FDCWD;
    const std::string parent = FolderOf(path_);
    const std::string target = TargetAt();
    // The target is replaced by a rename at the end; refuse up front what opening it for
    // writing would refuse. A symbolic link is replaced itself, never followed.
    struct stat existing { };
    if (::fstatat(folder_, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            throw FileCreateError(CreateErrorText(path_, std::strerror(EISDIR)));
        }
        if (S_ISREG(existing.st_mode) && ::faccessat(folder_, target.c_str(), W_OK, 0) != 0) {
            throw FileCreateError(CreateErrorText(path_, std::strerror(errno)));
        }
    }
    creating.fetch_add(1);
    if (stopped.load()) {
        creating.fetch_sub(1);
        throw FileCreateError(CreateErrorText(path_, std::strerror(EINTR)));
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        tempName_ = TemporaryName();
        tempPath_ = parent + (parent == "/" ? "" : "/") + tempName_;
        fd_ = ::openat(folder_, (inFolder ? tempName_ : tempPath_).c_str(),
            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0 || errno != EEXIST) {
            break;
        }
    }
    if (fd_ < 0) {
        const int error = errno;
        creating.fetch_sub(1);
        tempPath_.clear();
        throw FileCreateError(CreateErrorText(path_, std::strerror(error)));
    }
    slot_ = RegisterUnfinished(tempPath_);
    creating.fetch_sub(1);
    // Held while the file is written, also by a writer on another machine sharing the
    // folder: a later run removes a file left behind only when it can take the lock.
    ::flock(fd_, LOCK_EX | LOCK_NB);
}

AtomicFile::~AtomicFile()
{
    Abandon();
}

void AtomicFile::RequireOpen() const
{
    if (fd_ < 0) {
        throw FileWriteError("Cannot write file \"" + path_ + "\". The file is already closed");
    }
}

void AtomicFile::Write(const void* data, std::size_t size)
{
    RequireOpen();
    int error = 0;
    if (!WriteAll(fd_, static_cast<const unsigned char*>(data), size, error)) {
        Fail("write", error);
    }
    size_ += size;
}

void AtomicFile::WriteAt(std::uint64_t offset, const void* data, std::size_t size)
{
    RequireOpen();
    if (offset > size_ || size > size_ - offset) {
        Fail("write", EINVAL);
    }
    int error = 0;
    if (!WriteAll(fd_, static_cast<const unsigned char*>(data), size, error,
            static_cast<off_t>(offset))) {
        Fail("write", error);
    }
}

void AtomicFile::Commit()
{
    RequireOpen();
    // Some file systems report a full disk or an exceeded quota only at close.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        Fail("write", errno);
    }
    // An interrupt may have removed the temporary file: the rename then fails and says so.
    if (::renameat(folder_, TemporaryAt().c_str(), folder_, TargetAt().c_str()) != 0) {
        Fail("create", errno);
    }
    UnregisterUnfinished(slot_);
    tempPath_.clear();
}

void AtomicFile::Abandon() noexcept
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!tempPath_.empty()) {
        // before the slot is given up, so that a signal cannot miss it
        ::unlinkat(folder_, TemporaryAt().c_str(), 0);
        UnregisterUnfinished(slot_);
        tempPath_.clear();
    }
}

std::string AtomicFile::TemporaryAt() const
{
    return folder_ != AT_FDCWD ? tempName_ : tempPath_;
}

std::string AtomicFile::TargetAt() const
{
    return folder_ != AT_FDCWD ? path_.substr(path_.rfind('/') + 1) : path_;
}

void AtomicFile::Fail(const char* what, int error)
{
    Abandon();
    throw FileWriteError(
        "Cannot " + std::string(what) + " file \"" + path_ + "\". " + std::strerror(error));
}

void RemoveUnfinishedFiles() noexcept
{
    for (UnfinishedSlot& slot : unfinished) {
        if (slot.state.load() == Ready) {
            ::unlink(slot.path);
        }
    }
}

void StopFilesAndRemoveUnfinished() noexcept
{
    stopped.store(true);
    while (creating.load() != 0) {
        // a file on another thread is between open and registering its name
    }
    RemoveUnfinishedFiles();
}

int UnfinishedFileWriter(std::string_view name) noexcept
{
    constexpr std::size_t prefix = sizeof kTemporaryPrefix - 1;
    constexpr std::size_t suffix = sizeof kTemporarySuffix - 1;
    if (name.size() <= prefix + 9 + suffix || name.substr(0, prefix) != kTemporaryPrefix
        || name.substr(name.size() - suffix) != kTemporarySuffix) {
        return 0;
    }
    const std::string_view middle = name.substr(prefix, name.size() - prefix - suffix);
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
    if (middle.size() < 10 || middle[8] != '-'
        || !std::all_of(middle.begin(), middle.begin() + 8, hex)) {
        return 0;
    }
    long pid = 0;
    for (const char c : middle.substr(9)) {
        if (c < '0' || c > '9' || pid > 4'194'304) { // beyond any process id the kernel gives
            return 0;
        }
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 && pid <= 4'194'304 ? static_cast<int>(pid) : 0;
}

} // namespace corvane
