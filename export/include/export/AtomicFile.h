// A file that appears under its name only when complete. No Qt in here.
//
// It is built under a short hidden temporary name (`.corvane-….part`, ending in the writer's
// process id) in the target's folder and renamed over the target when committed, so the
// target name never holds a half-written file. The file is locked (flock) while written, so
// that a later run can tell one whose writer is gone. An interrupted program removes the
// temporary files of every AtomicFile still open (RemoveUnfinishedFiles, safe in a signal
// handler).
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane {

/// The descriptor that stands for the current folder (AT_FDCWD): paths are looked up whole.
constexpr int kCurrentFolder = -100;

/// Any failure to produce an output file. what() names the file and the system's reason.
class FileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The output file could not be created: what() is the full path in double quotes followed
/// by the system's error text.
class FileCreateError : public FileError {
public:
    using FileError::FileError;
};

/// Writing, completing or moving the file into place failed (a full disk, a quota, ...).
/// The incomplete file has been removed when this is thrown.
class FileWriteError : public FileError {
public:
    using FileError::FileError;
};

/// The text of a FileCreateError for `path`: "Cannot create file "PATH". REASON".
std::string CreateErrorText(const std::string& path, const std::string& reason);

/// One file being written. Create it, write, then Commit(). Destroying it uncommitted removes
/// the temporary file and leaves the target untouched.
class AtomicFile {
public:
    /// Creates the temporary file beside `path`. Throws FileCreateError when `path` is a
    /// folder, an existing file that may not be written, or the folder refuses a new file.
    /// With a `folder` descriptor, the file is made in that folder under the last part of
    /// `path`, and the rest of `path` only names it in messages: nothing of it is looked up,
    /// so no link put in the way is followed.
    explicit AtomicFile(std::string path, int folder = kCurrentFolder);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    /// Appends bytes. Throws FileWriteError on a short write (the file is removed then).
    void Write(const void* data, std::size_t size);

    /// Overwrites bytes at `offset` (a header whose sizes are known at the end) without
    /// moving the end of the file. Throws FileWriteError.
    void WriteAt(std::uint64_t offset, const void* data, std::size_t size);

    /// Bytes appended so far.
    std::uint64_t Size() const { return size_; }

    /// Closes the file and renames it over the target (replacing a file of that name; a
    /// symbolic link there is replaced itself, never followed). Throws FileWriteError.
    void Commit();

    /// Removes the temporary file; the target is not touched. Safe to call twice.
    void Abandon() noexcept;

    /// Abandons the file and throws FileWriteError "Cannot WHAT file "PATH". REASON".
    [[noreturn]] void Fail(const char* what, int error);

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

private:
    void RequireOpen() const;
    std::string TemporaryAt() const; ///< the temporary file's name relative to folder_
    std::string TargetAt() const; ///< the target's name relative to folder_

    std::string path_;
    int folder_;
    std::string tempPath_;
    std::string tempName_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    int slot_ = -1; ///< where RemoveUnfinishedFiles finds the temporary file
};

/// Removes the temporary file of every AtomicFile not yet committed or abandoned, so that an
/// interrupted program leaves none behind; those files then fail in Commit. Safe to call from
/// a signal handler.
void RemoveUnfinishedFiles() noexcept;

/// As RemoveUnfinishedFiles, after refusing every AtomicFile made from now on (with
/// FileCreateError) and waiting for those being made, so that none is missed: for a signal
/// handler about to end the program. Safe to call from a signal handler on a thread that
/// writes no files (it would wait for itself).
void StopFilesAndRemoveUnfinished() noexcept;

/// The process id that an AtomicFile's temporary file name carries, or 0 when `name` is no
/// such name.
int UnfinishedFileWriter(std::string_view name) noexcept;

} // namespace corvane
