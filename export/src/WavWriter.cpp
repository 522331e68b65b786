#include "export/WavWriter.h"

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

static_assert(kCurrentFolder == AT_FDCWD);

namespace {

void PutU16(unsigned char* p, std::uint16_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void PutU32(unsigned char* p, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    }
}

std::string SystemText(int error)
{
    return std::strerror(error);
}

std::string CreateMessage(const std::string& path, int error)
{
    return "Cannot create file \"" + path + "\". " + SystemText(error);
}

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

// Writers between taking a temporary name and having it registered, and whether new ones
// are refused: StopWavFilesAndRemoveUnfinished waits for the first and sets the second, so
// that nothing created is missed by its removal.
std::atomic<int> creating{0};
std::atomic<bool> stopped{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The temporary files being written, in fixed storage a signal handler may read: a slot is
// taken (Filling), its path copied, then published (Ready); the handler touches Ready slots
// only. One slot per writer at a time; there are as many as the companion runs jobs.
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

WavFormat WavFormat::FromEngine(int channels, int bitsPerSample, float frequency)
{
    WavFormat f;
    f.channels = static_cast<std::uint16_t>(static_cast<unsigned>(channels) & 0xFFFFu);
    f.bitsPerSample = static_cast<std::uint16_t>(static_cast<unsigned>(bitsPerSample) & 0xFFFFu);
    // Truncation toward zero; out-of-range or NaN frequencies give 0 rather than undefined
    // behaviour.
    if (frequency >= 1.0f && frequency < 4294967296.0f) {
        f.sampleRate = static_cast<std::uint32_t>(frequency);
    }
    return f;
}

std::uint16_t WavFormat::BlockAlign() const
{
    return static_cast<std::uint16_t>((static_cast<unsigned>(channels) * bitsPerSample) / 8u);
}

std::uint32_t WavFormat::BytesPerSecond() const
{
    return static_cast<std::uint32_t>(BlockAlign()) * sampleRate;
}

std::string WavFormat::Inconsistency() const
{
    if (channels == 0) {
        return "The format has no channels";
    }
    if (bitsPerSample != 8 && bitsPerSample != 16 && bitsPerSample != 24 && bitsPerSample != 32) {
        return "The format has " + std::to_string(bitsPerSample) + " bits per sample";
    }
    if (sampleRate == 0) {
        return "The format has a rate of 0 Hz";
    }
    if (static_cast<unsigned>(channels) * bitsPerSample / 8 > 0xFFFFu) {
        return "The block of " + std::to_string(channels) + " channels does not fit the header";
    }
    if (std::uint64_t{BlockAlign()} * sampleRate > 0xFFFFFFFFull) {
        return "The byte rate of " + std::to_string(channels) + " channels at "
            + std::to_string(sampleRate) + " Hz does not fit the header";
    }
    return {};
}

void EncodeWavHeader(const WavFormat& format, std::uint32_t riffSize, std::uint32_t dataSize,
    unsigned char (&out)[WAV_HEADER_SIZE])
{
    std::memcpy(out + 0, "RIFF", 4);
    PutU32(out + 4, riffSize);
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    PutU32(out + 16, 16);
    PutU16(out + 20, 1);
    PutU16(out + 22, format.channels);
    PutU32(out + 24, format.sampleRate);
    PutU32(out + 28, format.BytesPerSecond());
    PutU16(out + 32, format.BlockAlign());
    PutU16(out + 34, format.bitsPerSample);
    std::memcpy(out + 36, "data", 4);
    PutU32(out + 40, dataSize);
}

WavFileWriter::WavFileWriter(std::string path, const WavFormat& format, int folder)
    : WavFileWriter(std::move(path), format, folder, false)
{
}

WavFileWriter::WavFileWriter(std::string path, const WavFormat& format, int folder, bool raw)
    : path_(std::move(path))
    , format_(format)
    , folder_(folder)
    , raw_(raw)
{
    if (const std::string problem = format.Inconsistency(); !problem.empty()) {
        throw WavCreateError("Cannot create file \"" + path_ + "\". " + problem);
    }
    // In a folder given by its descriptor, the names are the last part of the path and
    // nothing of the path's folders is looked up again.
    const bool inFolder = folder_ != AT_FDCWD;
    const std::string parent = FolderOf(path_);
    const std::string target = inFolder ? path_.substr(path_.rfind('/') + 1) : path_;
    int error = 0;
    // The target is replaced by a rename at the end; refuse up front what opening it for
    // writing would refuse. A symbolic link is replaced itself, never followed.
    struct stat existing { };
    if (::fstatat(folder_, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            throw WavCreateError(CreateMessage(path_, EISDIR));
        }
        if (S_ISREG(existing.st_mode) && ::faccessat(folder_, target.c_str(), W_OK, 0) != 0) {
            throw WavCreateError(CreateMessage(path_, errno));
        }
    }
    creating.fetch_add(1);
    if (stopped.load()) {
        creating.fetch_sub(1);
        throw WavCreateError(CreateMessage(path_, EINTR));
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
        error = errno;
        creating.fetch_sub(1);
        tempPath_.clear();
        throw WavCreateError(CreateMessage(path_, error));
    }
    slot_ = RegisterUnfinished(tempPath_);
    creating.fetch_sub(1);
    // Held while the file is written, also by a writer on another machine sharing the
    // folder: a later run removes a file left behind only when it can take the lock.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    if (raw_) {
        return;
    }
    unsigned char header[WAV_HEADER_SIZE];
    EncodeWavHeader(format, 0, 0, header);
    if (!WriteAll(fd_, header, sizeof header, error)) {
        FailWrite("write", error);
    }
}

WavFileWriter::~WavFileWriter()
{
    Abandon();
}

void WavFileWriter::WritePcm(const void* data, std::size_t size)
{
    if (fd_ < 0) {
        throw WavWriteError("Cannot write file \"" + path_ + "\". The file is already closed");
    }
    if (size > WAV_MAX_DATA_SIZE - pcmBytes_) {
        FailWrite("write", EFBIG);
    }
    int error = 0;
    if (trailerBytes_ != 0
        || !WriteAll(fd_, static_cast<const unsigned char*>(data), size, error)) {
        FailWrite("write", trailerBytes_ != 0 ? EINVAL : error);
    }
    pcmBytes_ += size;
}

void WavFileWriter::AppendChunk(const char (&id)[5], const std::vector<unsigned char>& payload)
{
    if (fd_ < 0) {
        throw WavWriteError("Cannot write file \"" + path_ + "\". The file is already closed");
    }
    std::vector<unsigned char> bytes;
    if ((pcmBytes_ + trailerBytes_) % 2 != 0) {
        bytes.push_back(0); // chunks start at even offsets
    }
    unsigned char header[8];
    std::memcpy(header, id, 4);
    PutU32(header + 4, static_cast<std::uint32_t>(payload.size()));
    bytes.insert(bytes.end(), header, header + sizeof header);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    int error = 0;
    if (!WriteAll(fd_, bytes.data(), bytes.size(), error)) {
        FailWrite("write", error);
    }
    trailerBytes_ += bytes.size();
}

std::vector<unsigned char> EncodeSamplerChunk(
    std::uint32_t sampleRate, std::uint32_t loopStart, std::uint32_t loopEnd)
{
    std::vector<unsigned char> out(36 + 24, 0);
    // Manufacturer, product: none. Sample period in nanoseconds, MIDI unity note 60, no
    // pitch fraction, no SMPTE offset, one loop, no sampler data.
    PutU32(out.data() + 8, sampleRate ? static_cast<std::uint32_t>(1000000000ull / sampleRate) : 0);
    PutU32(out.data() + 12, 60);
    PutU32(out.data() + 28, 1);
    // The loop: cue point 0, type 0 (forward), start, end, no fraction, endless.
    PutU32(out.data() + 36 + 8, loopStart);
    PutU32(out.data() + 36 + 12, loopEnd);
    return out;
}

void WavFileWriter::Finish()
{
    if (fd_ < 0) {
        throw WavWriteError("Cannot write file \"" + path_ + "\". The file is already closed");
    }
    if (!raw_) {
        CompleteHeader();
    }
    // Some file systems report a full disk or an exceeded quota only at close.
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        FailWrite("write", errno);
    }
    if (::renameat(folder_, TemporaryAt().c_str(), folder_,
            (folder_ != AT_FDCWD ? path_.substr(path_.rfind('/') + 1) : path_).c_str())
        != 0) {
        FailWrite("create", errno);
    }
    UnregisterUnfinished(slot_);
    tempPath_.clear();
}

void WavFileWriter::CompleteHeader()
{
    struct stat st { };
    if (::fstat(fd_, &st) != 0) {
        FailWrite("write", errno);
    }
    const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    if (size < WAV_HEADER_SIZE || size - 8 > 0xFFFFFFFFull) {
        FailWrite("write", EFBIG);
    }
    // Both size fields in one write: the header again, now with the sizes.
    const auto riffSize = static_cast<std::uint32_t>(size - 8);
    unsigned char header[WAV_HEADER_SIZE];
    if (size - WAV_HEADER_SIZE < trailerBytes_) {
        FailWrite("write", EIO);
    }
    EncodeWavHeader(format_, riffSize,
        static_cast<std::uint32_t>(size - WAV_HEADER_SIZE - trailerBytes_), header);
    int error = 0;
    if (!WriteAll(fd_, header, sizeof header, error, 0)) {
        FailWrite("write", error);
    }
}

void WavFileWriter::Abandon() noexcept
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

std::string WavFileWriter::TemporaryAt() const
{
    return folder_ != AT_FDCWD ? tempName_ : tempPath_;
}

void RemoveUnfinishedWavFiles() noexcept
{
    for (UnfinishedSlot& slot : unfinished) {
        if (slot.state.load() == Ready) {
            ::unlink(slot.path);
        }
    }
}

void StopWavFilesAndRemoveUnfinished() noexcept
{
    stopped.store(true);
    while (creating.load() != 0) {
        // a writer on another thread is between open and registering its file
    }
    RemoveUnfinishedWavFiles();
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

void WavFileWriter::FailWrite(const char* what, int error)
{
    Abandon();
    throw WavWriteError(
        "Cannot " + std::string(what) + " file \"" + path_ + "\". " + SystemText(error));
}

AtomicFileWriter::AtomicFileWriter(std::string path, int folder)
    : file_(std::move(path), WavFormat::FromEngine(1, 16, 8000), folder, true)
{
}

void WriteWavFile(const std::string& path, int channels, int bitsPerSample, float frequency,
    const void* pcm, std::size_t size)
{
    WavFileWriter writer(path, WavFormat::FromEngine(channels, bitsPerSample, frequency));
    writer.WritePcm(pcm, size);
    writer.Finish();
}

} // namespace corvane
