// The folders a run writes into, opened from the output folder down without following a link.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <utility>

namespace corvane::cli {

/// One folder files are written into: open while any file of it may be written.
class OutputFolder {
public:
    OutputFolder(int fd, std::string path, bool foldsCase);
    ~OutputFolder();
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;

    int Fd() const { return fd_; }
    /// As the lines name it: the output folder as given, and the parts below it.
    const std::string& Path() const { return path_; }
    /// The file system tells no letter case apart here: names are claimed folded.
    bool FoldsCase() const { return foldsCase_; }
    /// The same folder, however it was reached, has the same identity.
    std::pair<dev_t, ino_t> Identity() const { return identity_; }

private:
    int fd_;
    std::string path_;
    bool foldsCase_;
    std::pair<dev_t, ino_t> identity_{};
};

/// The output folder, made if missing, and the bank folders below it. Each folder below is
/// made and opened part by part from its parent's descriptor (mkdirat, openat with
/// O_NOFOLLOW), so that a link in the way, put there before the run or during it, is refused
/// instead of followed. Whether a folder's file system folds case is found once per folder.
class OutputFolders {
public:
    /// Makes and opens the output folder; false with `error` set when it cannot be used.
    bool OpenRoot(const std::string& path, std::string& error);
    const std::shared_ptr<const OutputFolder>& Root() const { return root_; }

    /// The folder `relative` (parts made plain already, "/" between them) below the output
    /// folder, made where missing; null with `error` set (naming the part and the reason).
    std::shared_ptr<const OutputFolder> Open(const std::string& relative, std::string& error);

private:
    bool FoldsCase(int fd);

    std::shared_ptr<const OutputFolder> root_;
    std::mutex mutex_;
    std::map<std::pair<dev_t, ino_t>, bool> foldsCase_; ///< by folder, once found
};

} // namespace corvane::cli
