/*
 * Writes recovered files into a target folder tree, through OutputSys, whose calls return a
 * negative errno on failure. Open walks to the root, creating any missing folders. Then, for each
 * file, Begin opens its folder (numbering the name when a file or link holds it) and creates an
 * unnamed file or a hidden temp file. The bytes go through HashingFileBuf, which buffers them and
 * computes their SHA-256 as they leave the buffer. Finish gives the file the first free name
 * without replacing anything, or discards it when an identical file already holds that name.
 * SetFolderTimes, called after the last Finish, stamps each folder created in the batch with the
 * newest time below it.
 */
#include "core/file_output.h"

#include "core/startup.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>

namespace kv::core {

// ---- System calls ----------------------------------------------------------------------------

namespace {
// Folds the -1/errno convention into one value, so callers compare results with -EEXIST, -EINTR
// and so on. errno is read here, right after the call, before anything else can change it.
int Result(int r) {
    return r < 0 ? -errno : r;
}
ssize_t Result(ssize_t r) {
    return r < 0 ? -errno : r;
}
} // namespace

int OutputSys::OpenAt(int dir, const char* name, int flags, mode_t mode) {
    return Result(::openat(dir, name, flags, mode));
}
int OutputSys::MkdirAt(int dir, const char* name, mode_t mode) {
    return Result(::mkdirat(dir, name, mode));
}
ssize_t OutputSys::Write(int fd, const void* data, std::size_t size) {
    return Result(::write(fd, data, size));
}
ssize_t OutputSys::Read(int fd, void* data, std::size_t size) {
    return Result(::read(fd, data, size));
}
int OutputSys::Close(int fd) {
    return Result(::close(fd));
}
int OutputSys::RenameAt2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    return Result(::renameat2(fromDir, from, toDir, to, flags));
}
int OutputSys::LinkAt(int fromDir, const char* from, int toDir, const char* to) {
    return Result(::linkat(fromDir, from, toDir, to, 0));
}
int OutputSys::LinkAtFlags(int fromDir, const char* from, int toDir, const char* to, int flags) {
    return Result(::linkat(fromDir, from, toDir, to, flags));
}
int OutputSys::UnlinkAt(int dir, const char* name, int flags) {
    return Result(::unlinkat(dir, name, flags));
}
int OutputSys::StatAt(int dir, const char* name, struct stat& st) {
    // AT_SYMLINK_NOFOLLOW makes a symbolic link report itself, which the S_ISLNK tests in
    // OpenFolder, Finish and CreateInRoot depend on.
    return Result(::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW));
}
int OutputSys::FChown(int fd, uid_t uid, gid_t gid) {
    return Result(::fchown(fd, uid, gid));
}
int OutputSys::FUtimens(int fd, const timespec times[2]) {
    return Result(::futimens(fd, times));
}

OutputSys& SystemOutput() {
    // One shared instance, built on first use.
    static OutputSys sys;
    return sys;
}

// ---- SHA-256 ---------------------------------------------------------------------------------

struct Sha256::Ctx {
    // Owns the OpenSSL digest context, which is freed together with the Sha256 object.
    EVP_MD_CTX* Md = EVP_MD_CTX_new();
    ~Ctx() { EVP_MD_CTX_free(Md); }
};

namespace {
// Fetched once: an implicit fetch on every file would cost a lookup per file.
const EVP_MD* Sha256Method() {
    // A function-local static, so the fetch happens once even with several threads. It is kept for
    // the life of the process.
    static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md;
}
} // namespace

Sha256::Sha256() : ctx_(std::make_unique<Ctx>()) {
    // Initialising here means a new object can take Update calls right away.
    Reset();
}
Sha256::~Sha256() = default;
void Sha256::Reset() {
    EVP_DigestInit_ex(ctx_->Md, Sha256Method(), nullptr);
}
void Sha256::Update(const void* data, std::size_t size) {
    // Empty updates are skipped.
    if (size) EVP_DigestUpdate(ctx_->Md, data, size);
}
Sha256::Digest Sha256::Final() {
    Digest d{};
    unsigned len = 0;
    EVP_DigestFinal_ex(ctx_->Md, d.data(), &len);
    // Resetting after Final lets the same object hash the next file without any further call.
    Reset();
    return d;
}
// Lowercase, two digits per byte, high nibble first: 0xA5 gives "a5". This is the form that
// SameBytes compares with Placement::Sha256.
std::string Sha256::Hex(const Digest& d) {
    static const char* const kDigits = "0123456789abcdef";
    std::string s;
    s.reserve(64);
    for (std::uint8_t b : d) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

// ---- Owners, times, names --------------------------------------------------------------------

namespace {
// Accepts decimal digits only: no sign and no blanks; null or "" give nothing. The limit is tested
// after each digit, so v stays far below the 64-bit limit, and "4294967295" is rejected.
std::optional<std::uint32_t> ParseId(const char* s) {
    if (!s || !*s) return std::nullopt;
    std::uint64_t v = 0;
    for (const char* p = s; *p; ++p) {
        if (*p < '0' || *p > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
        if (v > 0xFFFFFFFEu) return std::nullopt; // (uid_t)-1 means "unchanged" to chown
    }
    return static_cast<std::uint32_t>(v);
}
} // namespace

std::optional<FileOwner> SudoOwner(uid_t euid, const char* sudoUid, const char* sudoGid) {
    // Only a process running as root can hand files to another owner. A uid of 0 is refused as
    // well, since root would give the files to itself. For example, euid 0 with "1000" and "100"
    // gives {1000, 100}.
    if (euid != 0) return std::nullopt;
    const auto uid = ParseId(sudoUid), gid = ParseId(sudoGid);
    if (!uid || !gid || *uid == 0) return std::nullopt;
    return FileOwner{*uid, *gid};
}

std::optional<timespec> FileTimeFromLocal(double local) {
    if (local == 0 || !std::isfinite(local)) return std::nullopt;
    // 25569 days lie between 1899-12-30 and 1970-01-01, so a UTC value of 25569.5 gives 43200
    // seconds since the Unix epoch. A value of 0 means "no date" and gives nothing.
    const double seconds = (UtcFromLocal(local) - 25569.0) * 86400.0;
    // Past year 300,000 either way no file system keeps it.
    if (std::fabs(seconds) > 1e13) return std::nullopt;
    // Milliseconds: a date kept as days in a double is exact to about a microsecond, so whole
    // seconds (all FAT has) come out whole.
    const auto ms = std::llround(seconds * 1000.0);
    auto sec = ms / 1000, rest = ms % 1000;
    // % truncates toward zero, so a negative remainder is moved into 0..999: -1500 ms gives sec -1
    // and rest -500, which become -2 and 500.
    if (rest < 0) {
        rest += 1000;
        --sec;
    }
    timespec t{};
    t.tv_sec = static_cast<time_t>(sec);
    t.tv_nsec = static_cast<long>(rest * 1'000'000);
    return t;
}

// Inserts " (n)" before the last dot, or at the end for folders and names that start with a dot:
// ("photo.jpg", 2) gives "photo (2).jpg", and ".bashrc" gives ".bashrc (2)". An extension that
// would fill 255 bytes together with the suffix counts as part of the stem. The stem is then cut
// so the whole name fits in 255 bytes.
std::string NumberedName(std::string_view name, int n, bool isFolder) {
    constexpr std::size_t kMaxName = 255;
    const std::string suffix = " (" + std::to_string(n) + ")";
    std::size_t dot = isFolder ? std::string_view::npos : name.rfind('.');
    if (dot == 0 || (dot != std::string_view::npos && name.size() - dot + suffix.size() >= kMaxName))
        dot = std::string_view::npos;
    std::string_view stem = name.substr(0, dot);
    const std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    if (stem.size() + suffix.size() + ext.size() > kMaxName) {
        std::size_t cut = kMaxName - suffix.size() - ext.size();
        // stem[cut] is the first byte that gets dropped. Stepping back while it is a UTF-8
        // continuation byte (10xxxxxx) makes the cut land before a lead byte, so no character is
        // split.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem = stem.substr(0, cut);
    }
    return std::string(stem) + suffix + std::string(ext);
}

// ---- The hashing stream buffer ---------------------------------------------------------------

HashWorker::HashWorker(Sha256& hash) : hash_(hash), thread_([this] { Run(); }) {}

HashWorker::~HashWorker() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void HashWorker::Start(const void* data, std::size_t size) {
    {
        std::lock_guard lock(mutex_);
        data_ = data;
        size_ = size;
        busy_ = true;
    }
    cv_.notify_all();
}

void HashWorker::Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return !busy_; });
}

void HashWorker::Run() {
    // The mutex is released while hashing, so Start and Wait do not block on it. One condition
    // variable serves both directions, hence notify_all.
    std::unique_lock lock(mutex_);
    while (true) {
        cv_.wait(lock, [this] { return busy_ || quit_; });
        if (quit_) return;
        lock.unlock();
        hash_.Update(data_, size_);
        lock.lock();
        busy_ = false;
        cv_.notify_all();
    }
}

HashingFileBuf::HashingFileBuf(OutputSys& sys, std::size_t capacity)
    : sys_(sys), buf_(std::max<std::size_t>(capacity, 4)),
      keepBack_(std::min<std::size_t>(64 << 10, buf_.size() / 4)) {
    setp(buf_.data(), buf_.data() + buf_.size());
}

void HashingFileBuf::Attach(int fd) {
    // Resets everything kept per file, including the sticky error. The descriptor itself is not
    // closed here: OutputTarget closes it.
    fd_ = fd;
    error_ = 0;
    flushed_ = 0;
    hash_.Reset();
    setp(buf_.data(), buf_.data() + buf_.size());
}

// Bytes are hashed only as they leave the buffer, so the digest matches the file even after
// seekoff moved back and rewrote buffered bytes. Once error_ is set, every later call fails until
// the next Attach.
bool HashingFileBuf::WriteOut(const char* p, std::size_t n) {
    if (error_) return false;
    // Small pieces are hashed here: handing them over would cost more than hashing them.
    constexpr std::size_t kHandOver = 256 << 10;
    const bool handOver = n >= kHandOver;
    if (handOver) {
        // The worker thread is made on the first large piece and then kept. It hashes p while the
        // loop below writes the same bytes.
        if (!worker_) worker_ = std::make_unique<HashWorker>(hash_);
        worker_->Start(p, n);
    } else {
        hash_.Update(p, n);
    }
    bool ok = true;
    for (std::size_t done = 0; done < n;) {
        const ssize_t w = sys_.Write(fd_, p + done, n - done);
        if (w == -EINTR) continue;
        // A write that returns 0 makes no progress, so it is reported as EIO. An interrupted write
        // is retried.
        if (w <= 0) {
            error_ = w < 0 ? static_cast<int>(-w) : EIO;
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(w);
    }
    if (handOver) worker_->Wait();
    // flushed_ counts only fully written pieces. It is the file offset that seekoff and the byte
    // count are based on.
    if (ok) flushed_ += static_cast<std::int64_t>(n);
    return ok;
}

bool HashingFileBuf::Drain() {
    const auto n = static_cast<std::size_t>(pptr() - pbase());
    // With nothing buffered, this just reports the sticky error. The buffer is reset in either
    // case, so unwritten bytes are dropped after a failure.
    const bool ok = n == 0 ? error_ == 0 : WriteOut(pbase(), n);
    setp(buf_.data(), buf_.data() + buf_.size());
    return ok;
}

// Writes all but the last keepBack_ bytes and moves that tail to the front. For example, a full 1
// MiB buffer writes out 960 KiB and keeps 64 KiB, with pptr at 64 KiB. When no more than keepBack_
// bytes are buffered, nothing is written.
bool HashingFileBuf::Spill() {
    const auto n = static_cast<std::size_t>(pptr() - pbase());
    if (n <= keepBack_) return error_ == 0;
    const std::size_t out = n - keepBack_;
    if (!WriteOut(pbase(), out)) return false;
    std::memmove(buf_.data(), buf_.data() + out, keepBack_);
    setp(buf_.data(), buf_.data() + buf_.size());
    pbump(static_cast<int>(keepBack_));
    return true;
}

HashingFileBuf::int_type HashingFileBuf::overflow(int_type c) {
    // keepBack_ is at most a quarter of the buffer, so after a successful Spill there is always
    // room for c.
    if (!Spill()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize HashingFileBuf::xsputn(const char* s, std::streamsize n) {
    if (error_ || n <= 0) return 0;
    auto size = static_cast<std::size_t>(n);
    // A piece at least as large as the buffer: buffered bytes are drained first to keep the order,
    // then all of the piece but its tail goes straight out, and the tail is copied into the empty
    // buffer. For example, 3 MiB into a 1 MiB buffer writes 3 MiB minus 64 KiB directly.
    if (size >= buf_.size()) {
        // A large piece goes straight out but for its tail, which stays buffered to move back over.
        if (!Drain() || !WriteOut(s, size - keepBack_)) return 0;
        s += size - keepBack_;
        size = keepBack_;
    } else if (size > static_cast<std::size_t>(epptr() - pptr())) {
        if (!Spill()) return 0;
        // A Spill leaves at most keepBack_ bytes, which may still be too many for a piece that is
        // nearly as large as the buffer; draining everything then makes room.
        if (size > static_cast<std::size_t>(epptr() - pptr()) && !Drain()) return 0;
    }
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(size));
    return n;
}

int HashingFileBuf::sync() {
    // A flush writes out the kept-back tail too, so after it no earlier position can be sought.
    return Drain() ? 0 : -1;
}

HashingFileBuf::pos_type HashingFileBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                                 std::ios_base::openmode which) {
    // Only the bytes still buffered can be reached: flushed_ <= to <= here. Seeking from the end
    // fails. For example, with 1000 bytes flushed and 200 buffered, 1100 is allowed but 900 is
    // not. Moving back drops the bytes after the new position unless they are written again,
    // because Drain writes only up to pptr.
    const off_type here = flushed_ + (pptr() - pbase());
    const off_type to = dir == std::ios_base::beg ? off : dir == std::ios_base::cur ? here + off : -1;
    if (!(which & std::ios_base::out) || error_ || to < flushed_ || to > here) return pos_type(off_type(-1));
    pbump(static_cast<int>(to - here));
    return pos_type(to);
}

HashingFileBuf::pos_type HashingFileBuf::seekpos(pos_type pos, std::ios_base::openmode which) {
    return seekoff(off_type(pos), std::ios_base::beg, which);
}

// ---- The target folder -----------------------------------------------------------------------

namespace {
constexpr int kMaxNumber = 100000; // "name (n)" tried up to this n
// Folders of a batch kept open: a batch in the volume's record order goes back and forth between
// its folders, and each miss costs a mkdir, an open and a close. Half the descriptors the process
// may hold, 256 to 4096.
std::size_t MaxOpenFolders() {
    // Half of the soft descriptor limit, clamped to 256..4096: a limit of 1024 gives 512, 65536
    // gives 4096, and 300 gives 256. It is computed once per process.
    static const std::size_t n = [] {
        rlimit r{};
        if (::getrlimit(RLIMIT_NOFILE, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return std::size_t{4096};
        return std::clamp<std::size_t>(static_cast<std::size_t>(r.rlim_cur / 2), 256, 4096);
    }();
    return n;
}
constexpr mode_t kFolderMode = 0777; // less the umask, as any program creates them
constexpr mode_t kFileMode = 0666;

// With an empty folder the name stands alone, so relative paths never start with '/'. Rel values
// and given_ keys rely on this.
std::string Join(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string s(folder);
    s += '/';
    s += name;
    return s;
}

std::string Reason(int err) {
    return std::strerror(err);
}

bool Later(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}
} // namespace

// Trailing slashes are trimmed but "/" is kept, and "" becomes ".": "/mnt/out//" becomes
// "/mnt/out".
OutputTarget::OutputTarget(std::string root, OutputSys& sys, std::optional<FileOwner> owner)
    : root_(std::move(root)), sys_(sys), owner_(owner), buf_(sys), stream_(&buf_) {
    while (root_.size() > 1 && root_.back() == '/')
        root_.pop_back();
    if (root_.empty()) root_ = ".";
}

OutputTarget::~OutputTarget() {
    // An unfinished file is removed first, then the cached folders and the root are closed.
    Abandon();
    CloseCache();
    if (rootDir_.Fd >= 0) sys_.Close(rootDir_.Fd);
}

std::string OutputTarget::FullPath(std::string_view rel) const {
    if (rel.empty()) return root_;
    // The special case for "/" avoids "//name" in messages.
    return root_ == "/" ? "/" + std::string(rel) : Join(root_, rel);
}

std::string OutputTarget::Open() {
    // Walks from "/" or "." one component at a time, closing each parent once the child is open.
    // Every later operation is made relative to the final descriptor. Returns "" on success or
    // "path: reason".
    int fd = sys_.OpenAt(AT_FDCWD, root_[0] == '/' ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return root_ + ": " + Reason(-fd);
    std::string_view rest(root_);
    std::string sofar = root_[0] == '/' ? "" : ".";
    while (!rest.empty()) {
        const auto cut = rest.find('/');
        const std::string part(rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        if (part.empty()) continue;
        sofar += "/" + part;
        int next = sys_.OpenAt(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        int made = -EEXIST;
        // Only a missing component is created. -EEXIST after mkdir means it appeared meanwhile,
        // and it is opened all the same. Only folders made here are given to the owner.
        if (next == -ENOENT) {
            made = sys_.MkdirAt(fd, part.c_str(), kFolderMode);
            next = made == 0 || made == -EEXIST
                       ? sys_.OpenAt(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0)
                       : made;
        }
        sys_.Close(fd);
        if (next < 0) return sofar + ": " + Reason(-next);
        if (made == 0 && owner_) sys_.FChown(next, owner_->Uid, owner_->Gid);
        fd = next;
    }
    rootDir_.Fd = fd;
    return {};
}

void OutputTarget::CloseCache() {
    // Pointers into dirs_ go stale. Both callers (Begin through OpenFolder, and the destructor)
    // run this only after Abandon has cleared dir_.
    for (auto& [key, dir] : dirs_)
        sys_.Close(dir.Fd);
    dirs_.clear();
}

void OutputTarget::NoteLink(const std::string& rel) {
    // Each link path is recorded once, across the whole batch, as a full path in the order found.
    // TakeLinkNotes hands over the list and empties it.
    if (linkNoted_.insert(rel).second) linkNotes_.push_back(FullPath(rel));
}

std::vector<std::string> OutputTarget::TakeLinkNotes() {
    return std::exchange(linkNotes_, {});
}

// The cache key is the requested path, while Dir::Rel is the path actually used. For example,
// asking for "a/b" where "a" is a file gives "a (2)/b" under the key "a/b", so every later file
// asking for "a/b" lands in the same folder.
OutputTarget::Dir* OutputTarget::OpenFolder(const std::vector<std::string>& folders, std::string& error) {
    if (rootDir_.Fd < 0) {
        error = root_ + ": " + Reason(EBADF);
        return nullptr;
    }
    if (dirs_.size() > MaxOpenFolders()) CloseCache();
    Dir* at = &rootDir_;
    std::string key;
    for (const std::string& part : folders) {
        key = Join(key, part);
        if (const auto hit = dirs_.find(key); hit != dirs_.end()) {
            at = &hit->second;
            continue;
        }
        Dir* found = nullptr;
        // A name taken by a file or a link gives the folder the next numbered name; a folder that
        // is there already is used as it is.
        for (int n = 1; n <= kMaxNumber && !found; ++n) {
            const std::string name = n == 1 ? part : NumberedName(part, n, true);
            const std::string rel = Join(at->Rel, name);
            // mkdir comes first, and -EEXIST is accepted, so an existing folder is reused.
            // O_NOFOLLOW makes a link fail with ELOOP and a file fail with ENOTDIR, and both move
            // on to the next number.
            const int made = sys_.MkdirAt(at->Fd, name.c_str(), kFolderMode);
            if (made < 0 && made != -EEXIST) {
                error = FullPath(rel) + ": " + Reason(-made);
                return nullptr;
            }
            const int fd =
                sys_.OpenAt(at->Fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
            if (fd >= 0) {
                if (made == 0) {
                    if (owner_) sys_.FChown(fd, owner_->Uid, owner_->Gid);
                    // Only folders made in this batch get a time later. They start with none until
                    // a file is placed below them.
                    created_.emplace(rel, std::nullopt);
                }
                found = &dirs_.emplace(key, Dir{fd, rel}).first->second;
            } else if (fd == -ELOOP || fd == -ENOTDIR) {
                struct stat st {};
                if (sys_.StatAt(at->Fd, name.c_str(), st) == 0 && S_ISLNK(st.st_mode)) NoteLink(rel);
            } else {
                error = FullPath(rel) + ": " + Reason(-fd);
                return nullptr;
            }
        }
        if (!found) {
            error = FullPath(Join(at->Rel, part)) + ": " + Reason(EEXIST);
            return nullptr;
        }
        at = found;
    }
    return at;
}

namespace {
// What openat(O_TMPFILE) answers where the kernel or the file system has no unnamed files.
bool NoUnnamedFiles(int err) {
    return err == -EOPNOTSUPP || err == -EISDIR || err == -ENOENT || err == -EINVAL;
}
constexpr int kUnnamedFlags = O_TMPFILE | O_WRONLY | O_CLOEXEC;
} // namespace

std::string OutputTarget::TempName() {
    return ".kelvaro-" + std::to_string(pid_) + "-" + std::to_string(++tempSeq_) + ".part";
}

int OutputTarget::NameUnnamed(int fd, int dir, const std::string& name, NameWay way) {
    if (way == NameWay::EmptyPath) return sys_.LinkAtFlags(fd, "", dir, name.c_str(), AT_EMPTY_PATH);
    // The descriptor's own entry in /proc: a link made by the kernel, not one found in the target.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return sys_.LinkAtFlags(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW);
}

OutputTarget::NameWay OutputTarget::FindNameWay(int dir) {
    // Naming by the descriptor alone needs a kernel and privileges that allow it, the /proc way a
    // mounted /proc: tried once per target on a throwaway unnamed file (a file that had a name and
    // lost it cannot be named again, so the first real file cannot serve).
    const int fd = sys_.OpenAt(dir, ".", kUnnamedFlags, kFileMode);
    // Another failure (a read-only target, say) is the file's own, and says nothing yet.
    if (fd < 0) return NoUnnamedFiles(fd) ? NameWay::TempName : NameWay::Unknown;
    NameWay found = NameWay::TempName;
    for (const NameWay way : {NameWay::EmptyPath, NameWay::ProcFd}) {
        int r = -EEXIST;
        std::string probe;
        // Retries only while the probe name is taken. Any other error moves on to the next way;
        // for example, AT_EMPTY_PATH refused falls back to /proc.
        for (int tries = 0; tries < 100 && r == -EEXIST; ++tries)
            r = NameUnnamed(fd, dir, probe = TempName(), way);
        if (r == 0) {
            sys_.UnlinkAt(dir, probe.c_str(), 0);
            found = way;
            break;
        }
    }
    sys_.Close(fd);
    return found;
}

// Any unfinished file is dropped first. The output is an unnamed O_TMPFILE file where the target
// allows it, otherwise a hidden temp name made with O_EXCL and retried on -EEXIST. The caller then
// writes through the stream and calls Finish.
bool OutputTarget::Begin(const std::vector<std::string>& folders, const std::string& name,
                         std::string& error) {
    Abandon();
    Dir* dir = OpenFolder(folders, error);
    if (!dir) return false;
    auto start = [&](int fd, std::string temp) {
        dir_ = dir;
        name_ = name;
        temp_ = std::move(temp);
        fd_ = fd;
        buf_.Attach(fd);
        stream_.clear();
        return true;
    };
    if (nameWay_ == NameWay::Unknown) nameWay_ = FindNameWay(dir->Fd);
    if (nameWay_ != NameWay::TempName && !dir->NoTmpFile) {
        const int fd = sys_.OpenAt(dir->Fd, ".", kUnnamedFlags, kFileMode);
        if (fd >= 0) return start(fd, {});
        if (!NoUnnamedFiles(fd)) {
            error = FullPath(Join(dir->Rel, name)) + ": " + Reason(-fd);
            return false;
        }
        // Other folders keep trying unnamed files. Only this one, which refused them, uses temp
        // names from now on.
        dir->NoTmpFile = true; // another file system below the target: decided for this folder
    }
    for (int tries = 0; tries < 1000; ++tries) {
        std::string temp = TempName();
        const int fd = sys_.OpenAt(dir->Fd, temp.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd == -EEXIST) continue;
        if (fd < 0) {
            error = FullPath(Join(dir->Rel, name)) + ": " + Reason(-fd);
            return false;
        }
        return start(fd, std::move(temp));
    }
    error = FullPath(Join(dir->Rel, name)) + ": " + Reason(EEXIST);
    return false;
}

// Closing an unnamed file is enough to make it disappear; a named temp file is also unlinked.
// Clearing dir_ makes a later Finish return an empty Placement.
void OutputTarget::RemoveTemp() {
    if (fd_ >= 0) sys_.Close(fd_);
    fd_ = -1;
    if (dir_ && !temp_.empty()) sys_.UnlinkAt(dir_->Fd, temp_.c_str(), 0);
    temp_.clear();
    dir_ = nullptr;
}

void OutputTarget::Abandon() {
    RemoveTemp();
}

// Returns 0, -EEXIST when the name is taken, or another -errno. renameWay_ only moves down, from
// NoReplace to Link to CheckThenRename, and once a way proves unsupported on this target it is not
// tried again.
int OutputTarget::Rename(int dir, const std::string& from, const std::string& to) {
    // Where the file system cannot refuse to replace in the rename itself, a hard link (which
    // never replaces) does it; where it has no hard links either (FAT), a look comes first.
    if (renameWay_ == RenameWay::NoReplace) {
        const int r = sys_.RenameAt2(dir, from.c_str(), dir, to.c_str(), RENAME_NOREPLACE);
        if (r != -EINVAL && r != -ENOSYS && r != -EOPNOTSUPP) return r;
        renameWay_ = RenameWay::Link;
    }
    if (renameWay_ == RenameWay::Link) {
        const int r = sys_.LinkAt(dir, from.c_str(), dir, to.c_str());
        if (r == 0) {
            sys_.UnlinkAt(dir, from.c_str(), 0);
            return 0;
        }
        if (r != -EPERM && r != -EOPNOTSUPP && r != -ENOSYS) return r;
        renameWay_ = RenameWay::CheckThenRename;
    }
    struct stat st {};
    const int seen = sys_.StatAt(dir, to.c_str(), st);
    if (seen == 0) return -EEXIST;
    if (seen != -ENOENT) return seen;
    return sys_.RenameAt2(dir, from.c_str(), dir, to.c_str(), 0);
}

// Reads the existing file and stops as soon as it grows past p.Bytes. A file that cannot be opened
// or read counts as different.
bool OutputTarget::SameBytes(int dir, const std::string& name, const Placement& p) {
    const int fd = sys_.OpenAt(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) return false;
    Sha256 hash;
    std::vector<char> chunk(1 << 20);
    std::int64_t total = 0;
    bool ok = true;
    while (ok) {
        const ssize_t r = sys_.Read(fd, chunk.data(), chunk.size());
        if (r == -EINTR) continue;
        if (r <= 0) {
            ok = r == 0;
            break;
        }
        hash.Update(chunk.data(), static_cast<std::size_t>(r));
        total += r;
        ok = total <= p.Bytes;
    }
    sys_.Close(fd);
    return ok && total == p.Bytes && Sha256::Hex(hash.Final()) == p.Sha256;
}

Placement OutputTarget::Finish(const std::optional<timespec>& time) {
    Placement p;
    if (!dir_) return p;
    // Taken before Drain, while the buffered bytes still count.
    p.Bytes = buf_.Bytes();
    if (!buf_.Drain() || !stream_) {
        p.Result = Placement::WriteFailed;
        p.Error = Reason(buf_.Error() ? buf_.Error() : EIO);
        RemoveTemp();
        return p;
    }
    // Owner and times are set on the descriptor before naming, so the file appears with them
    // already in place.
    p.Sha256 = Sha256::Hex(buf_.Digest());
    if (owner_) sys_.FChown(fd_, owner_->Uid, owner_->Gid);
    if (time) {
        const timespec times[2] = {*time, *time};
        sys_.FUtimens(fd_, times);
    }
    // An unnamed file is named through its descriptor, so it is closed once it has its name.
    const bool unnamed = temp_.empty();
    if (!unnamed) {
        const int closed = sys_.Close(fd_);
        fd_ = -1;
        // A failed close, other than EINTR, means the bytes may not have reached the disk, so the
        // file is not named.
        if (closed < 0 && closed != -EINTR) {
            p.Result = Placement::WriteFailed;
            p.Error = Reason(-closed);
            RemoveTemp();
            return p;
        }
    }
    const Dir& dir = *dir_;
    for (int n = 1; n <= kMaxNumber; ++n) {
        const std::string name = n == 1 ? name_ : NumberedName(name_, n, false);
        const std::string rel = Join(dir.Rel, name);
        // Names given earlier in this batch are skipped without comparing bytes, so two files of
        // the same name in one batch both get written, one of them numbered.
        if (name == temp_ || given_.contains(rel)) continue;
        const int r = unnamed ? NameUnnamed(fd_, dir.Fd, name, nameWay_) : Rename(dir.Fd, temp_, name);
        if (r == 0 && unnamed) {
            const int closed = sys_.Close(fd_);
            fd_ = -1;
            if (closed < 0 && closed != -EINTR) {
                // Not known to be whole: it does not keep the name it just got.
                sys_.UnlinkAt(dir.Fd, name.c_str(), 0);
                p.Result = Placement::WriteFailed;
                p.Error = Reason(-closed);
                dir_ = nullptr;
                return p;
            }
        }
        if (r == 0) {
            temp_.clear();
            given_.insert(rel);
            p.Result = Placement::Written;
            p.Rel = rel;
            // Each created folder on the way takes the newest time of what is below it.
            if (time)
                for (std::string folder = dir.Rel; !folder.empty();) {
                    if (auto it = created_.find(folder); it != created_.end())
                        if (!it->second || Later(*time, *it->second)) it->second = *time;
                    const auto cut = folder.rfind('/');
                    folder.resize(cut == std::string::npos ? 0 : cut);
                }
            dir_ = nullptr;
            return p;
        }
        // p.Result keeps its default here, and only the error text is set.
        if (r != -EEXIST) {
            p.Error = FullPath(rel) + ": " + Reason(-r);
            RemoveTemp();
            return p;
        }
        struct stat st {};
        // An -EEXIST name is examined. A link is noted and a different file is passed over, both
        // trying the next number. An identical regular file (same size and hash) ends the search:
        // the new copy is discarded and the result is AlreadyThere.
        if (sys_.StatAt(dir.Fd, name.c_str(), st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            NoteLink(rel);
        } else if (S_ISREG(st.st_mode) && st.st_size == p.Bytes && SameBytes(dir.Fd, name, p)) {
            given_.insert(rel);
            p.Result = Placement::AlreadyThere;
            p.Rel = rel;
            RemoveTemp();
            return p;
        }
    }
    p.Error = FullPath(Join(dir.Rel, name_)) + ": " + Reason(EEXIST);
    RemoveTemp();
    return p;
}

// Creates a file directly in the root under the first free numbered name and returns its
// descriptor, which the caller writes and closes, or -errno. No temp file and no hashing are
// involved. Root-level names share given_ with Finish, because Join("", name) is the bare name.
int OutputTarget::CreateInRoot(const std::string& name, std::string& rel) {
    if (rootDir_.Fd < 0) return -EBADF;
    for (int n = 1; n <= kMaxNumber; ++n) {
        const std::string candidate = n == 1 ? name : NumberedName(name, n, false);
        if (given_.contains(candidate)) continue;
        const int fd = sys_.OpenAt(rootDir_.Fd, candidate.c_str(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
        if (fd == -EEXIST) {
            struct stat st {};
            if (sys_.StatAt(rootDir_.Fd, candidate.c_str(), st) == 0 && S_ISLNK(st.st_mode))
                NoteLink(candidate);
            continue;
        }
        if (fd < 0) return fd;
        if (owner_) sys_.FChown(fd, owner_->Uid, owner_->Gid);
        given_.insert(candidate);
        rel = candidate;
        return fd;
    }
    return -EEXIST;
}

// Run after the last Finish, because each Finish can still raise a folder's time. Both atime and
// mtime are set to the stored time. A folder that cannot be reached is skipped.
void OutputTarget::SetFolderTimes() {
    // A folder still open is the very folder this batch made, whatever its name leads to now.
    std::unordered_map<std::string_view, int> open;
    for (const auto& [key, dir] : dirs_)
        open.emplace(dir.Rel, dir.Fd);
    for (const auto& [rel, time] : created_) {
        if (!time) continue;
        const timespec times[2] = {*time, *time};
        if (const auto it = open.find(rel); it != open.end()) {
            sys_.FUtimens(it->second, times);
            continue;
        }
        // Walked again one plain name at a time: the folder may have been swapped for a link.
        int fd = sys_.OpenAt(rootDir_.Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        std::string_view rest(rel);
        while (fd >= 0 && !rest.empty()) {
            const auto cut = rest.find('/');
            const std::string part(rest.substr(0, cut));
            rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
            const int next =
                sys_.OpenAt(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
            sys_.Close(fd);
            fd = next;
        }
        if (fd < 0) continue;
        sys_.FUtimens(fd, times);
        sys_.Close(fd);
    }
}

} // namespace kv::core
