// System calls for the output writer that fail on demand: a disk that fills up after so many
// bytes, a file system that turns read-only, a folder whose permission is taken away.
#pragma once

#include "core/file_output.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>

namespace kv::test {

class FaultOutput : public core::OutputSys {
  public:
    // Writes fail with WriteErrno once this many bytes were written (over all files); -1 never.
    std::int64_t WriteBudget = -1;
    int WriteErrno = ENOSPC;
    // Creating a temporary file (an unnamed one, or one whose name starts with ".kelvaro-") fails
    // with this.
    int CreateErrno = 0;
    // Opening an unnamed file (O_TMPFILE) fails with this first: by default the file system has
    // none, so files are written under temporary names and renamed; 0 lets them through.
    int TmpFileErrno = EOPNOTSUPP;
    // Unnamed files opened (or refused) so far.
    int TmpFileOpens = 0;
    // Naming an unnamed file by its descriptor alone (AT_EMPTY_PATH) fails with this (an older
    // kernel without the privilege: ENOENT); the tries so far.
    int EmptyPathErrno = 0;
    int EmptyPathLinks = 0;
    // Creating a folder fails with this.
    int MkdirErrno = 0;
    // renameat2 with flags fails with this (a file system without RENAME_NOREPLACE: EINVAL).
    int Rename2Errno = 0;
    // linkat fails with this (a file system without hard links: EPERM).
    int LinkErrno = 0;
    std::int64_t Written = 0;

    ssize_t Write(int fd, const void* data, std::size_t size) override {
        if (WriteBudget >= 0) {
            const std::int64_t left = WriteBudget - Written;
            if (left <= 0) return -WriteErrno;
            if (static_cast<std::int64_t>(size) > left) size = static_cast<std::size_t>(left);
        }
        const ssize_t w = OutputSys::Write(fd, data, size);
        if (w > 0) Written += w;
        return w;
    }
    int OpenAt(int dir, const char* name, int flags, mode_t mode) override {
        if ((flags & O_TMPFILE) == O_TMPFILE) {
            ++TmpFileOpens;
            if (TmpFileErrno) return -TmpFileErrno;
            if (CreateErrno) return -CreateErrno;
        }
        if (CreateErrno && (flags & O_CREAT) && std::string(name).starts_with(".kelvaro-"))
            return -CreateErrno;
        return OutputSys::OpenAt(dir, name, flags, mode);
    }
    int MkdirAt(int dir, const char* name, mode_t mode) override {
        if (MkdirErrno) return -MkdirErrno;
        return OutputSys::MkdirAt(dir, name, mode);
    }
    int RenameAt2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) override {
        if (Rename2Errno && flags) return -Rename2Errno;
        return OutputSys::RenameAt2(fromDir, from, toDir, to, flags);
    }
    int LinkAt(int fromDir, const char* from, int toDir, const char* to) override {
        if (LinkErrno) return -LinkErrno;
        return OutputSys::LinkAt(fromDir, from, toDir, to);
    }
    int LinkAtFlags(int fromDir, const char* from, int toDir, const char* to, int flags) override {
        if (flags & AT_EMPTY_PATH) {
            ++EmptyPathLinks;
            if (EmptyPathErrno) return -EmptyPathErrno;
        }
        if (LinkErrno) return -LinkErrno;
        return OutputSys::LinkAtFlags(fromDir, from, toDir, to, flags);
    }
};

} // namespace kv::test
