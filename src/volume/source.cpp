#include "volume/source.h"

#include "core/text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::volume {

namespace {

std::map<char, VolumeEntry>& Registry() {
    static std::map<char, VolumeEntry> r;
    return r;
}

class FileHandle final : public VolumeHandle {
  public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() override { ::close(fd_); }
    ssize_t ReadAt(void* buf, std::size_t len, std::uint64_t off) override {
        auto* p = static_cast<std::uint8_t*>(buf);
        std::size_t done = 0;
        while (done < len) {
            ssize_t n = ::pread(fd_, p + done, len - done, static_cast<off_t>(off + done));
            if (n < 0) {
                if (errno == EINTR) continue;
                return done > 0 ? static_cast<ssize_t>(done) : -1;
            }
            if (n == 0) break; // end of the image or device
            done += static_cast<std::size_t>(n);
        }
        return static_cast<ssize_t>(done);
    }
    std::optional<std::uint64_t> Length() const override {
        struct stat st {};
        if (::fstat(fd_, &st) != 0) return std::nullopt;
        if (S_ISREG(st.st_mode)) return static_cast<std::uint64_t>(st.st_size);
        std::uint64_t bytes = 0;
        if (S_ISBLK(st.st_mode) && ::ioctl(fd_, BLKGETSIZE64, &bytes) == 0) return bytes;
        return std::nullopt;
    }

  private:
    int fd_;
};

// Confines reads to a partition: offsets are the partition's own, and nothing past its end is read.
class SliceHandle final : public VolumeHandle {
  public:
    SliceHandle(std::unique_ptr<VolumeHandle> inner, std::uint64_t offset, std::uint64_t length)
        : inner_(std::move(inner)), offset_(offset), length_(length) {}
    ssize_t ReadAt(void* buf, std::size_t len, std::uint64_t off) override {
        if (length_ != 0) {
            if (off >= length_) return 0;
            len = static_cast<std::size_t>(std::min<std::uint64_t>(len, length_ - off));
        }
        if (off > UINT64_MAX - offset_) return 0;
        return inner_->ReadAt(buf, len, offset_ + off);
    }
    // The partition's length, or less where the image ends inside it; the partition's own length
    // when the image's is unknown.
    std::optional<std::uint64_t> Length() const override {
        const std::optional<std::uint64_t> inner = inner_->Length();
        if (!inner) return length_ != 0 ? std::optional<std::uint64_t>(length_) : std::nullopt;
        const std::uint64_t held = *inner > offset_ ? *inner - offset_ : 0;
        return length_ != 0 ? std::min(length_, held) : held;
    }

  private:
    std::unique_ptr<VolumeHandle> inner_;
    std::uint64_t offset_, length_;
};

class MemoryHandle final : public VolumeHandle {
  public:
    explicit MemoryHandle(std::shared_ptr<const std::vector<std::uint8_t>> b) : b_(std::move(b)) {}
    ssize_t ReadAt(void* buf, std::size_t len, std::uint64_t off) override {
        if (off >= b_->size()) return 0;
        const std::size_t n = std::min<std::uint64_t>(len, b_->size() - off);
        std::memcpy(buf, b_->data() + off, n);
        return static_cast<ssize_t>(n);
    }
    std::optional<std::uint64_t> Length() const override { return b_->size(); }

  private:
    std::shared_ptr<const std::vector<std::uint8_t>> b_;
};

} // namespace

SharedFd::~SharedFd() {
    if (fd_ >= 0) ::close(fd_);
}

void AttachVolume(char letter, std::string path) {
    letter = core::LowerAscii(letter);
    Registry()[letter] = VolumeEntry{letter, std::move(path), nullptr, nullptr};
}

bool AttachVolumeFd(char letter, std::string path, int fd) {
    const int flags = fd >= 0 ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) {
        if (fd >= 0) ::close(fd);
        return false;
    }
    letter = core::LowerAscii(letter);
    Registry()[letter] = VolumeEntry{letter, std::move(path), nullptr, std::make_shared<const SharedFd>(fd)};
    return true;
}

void AttachPartition(char letter, std::string path, std::uint64_t offset, std::uint64_t length,
                     std::int32_t partition, std::uint64_t diskOffset) {
    letter = core::LowerAscii(letter);
    VolumeEntry e;
    e.Letter = letter;
    e.Path = std::move(path);
    e.Offset = offset;
    e.Length = length;
    e.Partition = partition;
    e.DiskOffset = diskOffset;
    Registry()[letter] = std::move(e);
}

void AttachMemoryVolume(char letter, std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    letter = core::LowerAscii(letter);
    Registry()[letter] = VolumeEntry{letter, {}, std::move(bytes), nullptr};
}

void DetachVolume(char letter) {
    Registry().erase(core::LowerAscii(letter));
}
void DetachAllVolumes() {
    Registry().clear();
}

std::optional<VolumeEntry> FindVolume(char letter) {
    auto it = Registry().find(core::LowerAscii(letter));
    if (it == Registry().end()) return std::nullopt;
    return it->second;
}

std::vector<VolumeEntry> AttachedVolumes() {
    std::vector<VolumeEntry> v;
    for (const auto& [l, e] : Registry())
        v.push_back(e);
    return v;
}

char NextFreeLetter() {
    for (char l = 'c'; l <= 'z'; ++l)
        if (!Registry().contains(l)) return l;
    return 0;
}

std::unique_ptr<VolumeHandle> OpenVolumeHandle(char letter, int& error) {
    error = 0;
    auto e = FindVolume(letter);
    if (!e) {
        error = ENOENT;
        return nullptr;
    }
    std::unique_ptr<VolumeHandle> h;
    if (e->Memory) {
        h = std::make_unique<MemoryHandle>(e->Memory);
    } else {
        // Read-only, always: nothing in Kelvaro ever writes to a scanned volume. A descriptor opened by
        // someone else is duplicated for every reader; reads are positional, so they never disturb
        // each other.
        int fd =
            e->Fd ? ::fcntl(e->Fd->Get(), F_DUPFD_CLOEXEC, 0) : ::open(e->Path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
            return nullptr;
        }
        h = std::make_unique<FileHandle>(fd);
    }
    if (e->Offset == 0 && e->Length == 0) return h;
    return std::make_unique<SliceHandle>(std::move(h), e->Offset, e->Length);
}

} // namespace kv::volume
