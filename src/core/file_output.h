// Writing recovered files into the target folder the user chose, and only there.
//
// Everything below the target is reached from an open descriptor of the target, one plain name at
// a time, never through a symbolic link: a link already in the target (planted by another user of
// a shared folder, say) is passed over and the file goes to a new name. A file is written as an
// unnamed file in its folder (O_TMPFILE) and gets its name only when it is complete, by a link that
// never replaces anything; where the file system or the kernel has no unnamed files, it is written
// under a temporary name and renamed, again never over anything. A file that was there before
// keeps its bytes, and no half-written file ever carries a real name (an unnamed one that is
// dropped, or whose process dies, leaves nothing at all). The bytes are hashed (SHA-256) on their
// way to the disk.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <streambuf>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kv::core {

// The system calls the writer makes. Each returns what the call returns, with -errno in place of
// -1, so no result depends on errno surviving another call. Tests override single calls to make
// them fail (a full disk, a read-only file system, a permission taken away mid-file).
class OutputSys {
  public:
    virtual ~OutputSys() = default;
    virtual int OpenAt(int dir, const char* name, int flags, mode_t mode);
    virtual int MkdirAt(int dir, const char* name, mode_t mode);
    virtual ssize_t Write(int fd, const void* data, std::size_t size);
    virtual ssize_t Read(int fd, void* data, std::size_t size);
    virtual int Close(int fd);
    // renameat2; flags 0 is a plain renameat.
    virtual int RenameAt2(int fromDir, const char* from, int toDir, const char* to, unsigned flags);
    virtual int LinkAt(int fromDir, const char* from, int toDir, const char* to);
    // linkat with flags (AT_EMPTY_PATH, AT_SYMLINK_FOLLOW): how an unnamed file gets its name.
    virtual int LinkAtFlags(int fromDir, const char* from, int toDir, const char* to, int flags);
    virtual int UnlinkAt(int dir, const char* name, int flags);
    // Never follows a final symbolic link.
    virtual int StatAt(int dir, const char* name, struct stat& st);
    virtual int FChown(int fd, uid_t uid, gid_t gid);
    virtual int FUtimens(int fd, const timespec times[2]);
};

// The real system calls.
OutputSys& SystemOutput();

// SHA-256 through OpenSSL's libcrypto.
class Sha256 {
  public:
    using Digest = std::array<std::uint8_t, 32>;
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void Reset();
    void Update(const void* data, std::size_t size);
    Digest Final();
    static std::string Hex(const Digest& d);

  private:
    struct Ctx;
    std::unique_ptr<Ctx> ctx_;
};

// Who recovered files should belong to: the user who ran the program through sudo.
struct FileOwner {
    uid_t Uid;
    gid_t Gid;
};
// The invoking user when running as root through sudo (SUDO_UID and SUDO_GID set to numbers,
// not root's), else nothing.
std::optional<FileOwner> SudoOwner(uid_t euid, const char* sudoUid, const char* sudoGid);

// `local` (days since 1899-12-30, local time as the tables keep it) as a file time, through the
// time-zone bias taken at start-up; nothing for 0 or a value no file system could hold.
std::optional<timespec> FileTimeFromLocal(double local);

// "name (n).ext" ("name (n)" for a name without an extension or a folder), shortened to fit in
// 255 bytes by cutting the stem on a UTF-8 character boundary.
std::string NumberedName(std::string_view name, int n, bool isFolder);

// Hashes pieces on a thread of its own while the caller writes them out, so that hashing costs no
// time on a large file: SHA-256 runs at about the speed the page cache takes the bytes.
class HashWorker {
  public:
    explicit HashWorker(Sha256& hash);
    ~HashWorker();
    HashWorker(const HashWorker&) = delete;
    HashWorker& operator=(const HashWorker&) = delete;
    // Hands a piece over; it must stay unchanged until Wait returns.
    void Start(const void* data, std::size_t size);
    void Wait();

  private:
    void Run();
    Sha256& hash_;
    std::mutex mutex_;
    std::condition_variable cv_;
    const void* data_ = nullptr;
    std::size_t size_ = 0;
    bool busy_ = false, quit_ = false;
    std::thread thread_;
};

// A buffered output stream over a descriptor that hashes every byte it writes. It goes bad on the
// first failed write and keeps that write's error.
class HashingFileBuf final : public std::streambuf {
  public:
    explicit HashingFileBuf(OutputSys& sys, std::size_t capacity = 1 << 20);
    // Starts a new file on `fd`.
    void Attach(int fd);
    // Writes out what is buffered; false when a write failed.
    bool Drain();
    int Error() const { return error_; }
    // Bytes taken so far (written or buffered).
    std::int64_t Bytes() const { return flushed_ + (pptr() - pbase()); }
    Sha256::Digest Digest() { return hash_.Final(); }

  protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;
    // Moving back is possible over what is still buffered only (written bytes are hashed already);
    // the last 64 KiB always are, for an extractor that replaces a compression unit's raw clusters.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

  private:
    bool WriteOut(const char* p, std::size_t n);
    // Writes out all but the last keepBack_ bytes buffered.
    bool Spill();
    OutputSys& sys_;
    std::vector<char> buf_;
    std::size_t keepBack_;
    int fd_ = -1;
    int error_ = 0;
    std::int64_t flushed_ = 0;
    Sha256 hash_;
    std::unique_ptr<HashWorker> worker_; // made at the first large piece
};

// What became of a file handed to the target.
struct Placement {
    enum Kind { Written, AlreadyThere, WriteFailed, CreateFailed } Result = CreateFailed;
    std::string Rel;   // path below the target ("Docs/a.txt"); for AlreadyThere the existing file
    std::string Error; // CreateFailed: "<path>: <reason>"; WriteFailed: the reason
    std::int64_t Bytes = 0;
    std::string Sha256; // hex, of the bytes written (AlreadyThere: the same bytes)
};

// The target folder of one batch, and the one file being written into it at a time.
class OutputTarget {
  public:
    explicit OutputTarget(std::string root, OutputSys& sys = SystemOutput(),
                          std::optional<FileOwner> owner = std::nullopt);
    ~OutputTarget();
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;

    // Opens the target folder, creating it and its missing parents (the path is the user's own
    // choice, so links in it are followed). Empty, or the error naming the folder.
    std::string Open();
    // The target as given ("/" stays "/", else without a final "/").
    const std::string& Root() const { return root_; }
    // The full path of `rel` below the target.
    std::string FullPath(std::string_view rel) const;

    // Starts a file that is to be named `name` in `folders` below the target, creating the folders
    // that are missing. False with the error (naming the folder or file) when that failed.
    bool Begin(const std::vector<std::string>& folders, const std::string& name, std::string& error);
    std::ostream& Stream() { return stream_; }
    // The reason a write of the file begun failed, or 0.
    int WriteError() const { return buf_.Error(); }
    // Completes the file begun: writes it out, gives it its owner and time (if any) and its name.
    // An identical file (same size and bytes) already there under its name or a numbered one
    // makes it AlreadyThere, and the copy is removed.
    Placement Finish(const std::optional<timespec>& time);
    // Drops the file begun (a failed or stopped file): its temporary file is removed.
    void Abandon();

    // Creates a new file named `name` (or a numbered name) in the target folder itself, written
    // directly; its descriptor and name below the target, or a negative errno.
    int CreateInRoot(const std::string& name, std::string& rel);

    // Links met where a folder or file was to go, as full paths, since the last call.
    std::vector<std::string> TakeLinkNotes();
    // Sets the time of every folder this target created to the newest time given to the files
    // below it (call once their files are written).
    void SetFolderTimes();

  private:
    struct Dir {
        int Fd;
        std::string Rel;
        bool NoTmpFile = false; // its file system refused an unnamed file: temporary names there
    };
    Dir* OpenFolder(const std::vector<std::string>& folders, std::string& error);
    int Rename(int dir, const std::string& from, const std::string& to);
    bool SameBytes(int dir, const std::string& name, const Placement& p);
    void NoteLink(const std::string& rel);
    void CloseCache();
    void RemoveTemp();
    // How unnamed files get their names, found once per target.
    enum class NameWay { Unknown, EmptyPath, ProcFd, TempName };
    NameWay FindNameWay(int dir);
    // Links the unnamed file `fd` as `name` in `dir`; never replaces (EEXIST).
    int NameUnnamed(int fd, int dir, const std::string& name, NameWay way);
    std::string TempName();

    std::string root_;
    OutputSys& sys_;
    std::optional<FileOwner> owner_;
    Dir rootDir_{-1, ""};
    // Open folders by the path asked for ("Docs/Old"), bounded.
    std::unordered_map<std::string, Dir> dirs_;
    // Names this batch gave (paths below the target): another file of the batch never reuses one.
    std::unordered_set<std::string> given_;
    // Folders this batch created, with the newest file time below each.
    std::map<std::string, std::optional<timespec>> created_;
    std::set<std::string> linkNoted_;
    std::vector<std::string> linkNotes_;
    enum class RenameWay { NoReplace, Link, CheckThenRename } renameWay_ = RenameWay::NoReplace;
    NameWay nameWay_ = NameWay::Unknown;
    unsigned tempSeq_ = 0;
    int pid_ = ::getpid(); // in the temporary names: asked once, not once per file
    // The file begun; an unnamed one has no temporary name.
    Dir* dir_ = nullptr;
    std::string name_, temp_;
    int fd_ = -1;
    HashingFileBuf buf_;
    std::ostream stream_;
};

} // namespace kv::core
