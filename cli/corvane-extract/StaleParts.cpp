/*
 * Removes temporary files that an output folder holds from writer processes that have since died.
 * RemoveOnce records each folder's device and inode pair under the mutex, so only the first caller
 * for a folder scans it; the scan itself runs unlocked. For each entry, UnfinishedFileWriter gives
 * the process id its name carries (0 for other names); the file is removed only when that process
 * is gone and an exclusive lock on the file can be taken at once. Each removal, or failed removal,
 * adds one line to the returned text.
 */
#include "StaleParts.h"

#include "export/WavWriter.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::cli {

namespace {

bool WriterGone(int pid)
{
    // Signal 0 sends nothing and only tests whether the process exists; only ESRCH counts as gone,
    // so EPERM (alive but not ours) keeps the file, and our own id is never gone.
    return pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// A regular file nobody holds the lock of, opened without following a link: its
// descriptor, holding the lock; -1 otherwise.
int LockAbandoned(int folder, const char* name)
{
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO of that name from blocking
    // the open.
    const int fd = ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat info { };
    // A non-blocking flock fails at once while any other holder keeps the lock, so a file still
    // being written is left alone.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string StaleParts::RemoveOnce(const OutputFolder& out)
{
    {
        std::lock_guard lock(mutex_);
        // A second call for the same folder identity finds it already inserted and reports
        // nothing.
        if (!seen_.insert(out.Identity()).second) {
            return {};
        }
    }
    // A fresh descriptor for the folder is handed to fdopendir, which then owns it and closedir
    // closes it; only when fdopendir fails is it closed here.
    const int listed = ::openat(out.Fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (dir == nullptr) {
        if (listed >= 0) {
            ::close(listed);
        }
        return {};
    }
    const std::string& folder = out.Path();
    const int fd = ::dirfd(dir);
    std::string said;
    while (const dirent* entry = ::readdir(dir)) {
        const int pid = UnfinishedFileWriter(entry->d_name);
        if (pid == 0 || !WriterGone(pid)) {
            continue;
        }
        const int locked = LockAbandoned(fd, entry->d_name);
        if (locked < 0) {
            continue;
        }
        const std::string path = folder + (folder.ends_with('/') ? "" : "/") + entry->d_name;
        // Unlinked while the lock is still held, so the file cannot be taken up again between the
        // check and the removal.
        const bool removed = ::unlinkat(fd, entry->d_name, 0) == 0;
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close(locked);
        if (removed) {
            said += "corvane-extract: removed \"" + path + "\", left unfinished by process "
                + std::to_string(pid) + ", which no longer runs\n";
        } else {
            said += "corvane-extract: cannot remove \"" + path + "\", left unfinished by process "
                + std::to_string(pid) + ": " + std::strerror(error) + "\n";
        }
    }
    ::closedir(dir);
    return said;
}

} // namespace corvane::cli
