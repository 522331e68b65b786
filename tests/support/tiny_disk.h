// A tiny tmpfs mounted for a test, to see what a full disk does. Mounting needs the right
// to mount (root in CI); where it is missing, Mounted() is false and Reason() says why.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

namespace cvetest {

class TinyDisk {
public:
    explicit TinyDisk(unsigned kilobytes)
    {
        char pattern[] = "/tmp/corvane-tinydisk-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            reason_ = std::string("mkdtemp: ") + std::strerror(errno);
            return;
        }
        dir_ = pattern;
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
        if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
            reason_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + ")";
            ::rmdir(dir_.c_str());
            return;
        }
        mounted_ = true;
    }
    ~TinyDisk()
    {
        if (mounted_) {
            ::umount2(dir_.c_str(), MNT_DETACH);
            ::rmdir(dir_.c_str());
        }
    }
    TinyDisk(const TinyDisk&) = delete;
    TinyDisk& operator=(const TinyDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Reason() const { return reason_; }
    const std::string& Dir() const { return dir_; }

private:
    std::string dir_;
    std::string reason_;
    bool mounted_ = false;
};

} // namespace cvetest
