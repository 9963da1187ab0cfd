// An output stream over a file descriptor that writes through at once, so that a failed write
// (a full disk) shows on the very write that failed instead of at a later flush.
#pragma once

#include <ostream>
#include <streambuf>
#include <string>

namespace kv::core {

class FdStreamBuf final : public std::streambuf {
  public:
    explicit FdStreamBuf(int fd) : fd_(fd) {}

  protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int_type overflow(int_type c) override;
    // Moving back is how a compressed unit's raw clusters are replaced by their decompressed form.
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

  private:
    int fd_;
};

// A new or truncated file opened for writing; Ok() is false when it could not be created
// (Error() then holds the system's text).
class OutputFile {
  public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    bool Ok() const { return fd_ >= 0; }
    const std::string& Error() const { return error_; }
    std::ostream& Stream() { return stream_; }

  private:
    int fd_;
    std::string error_;
    FdStreamBuf buf_;
    std::ostream stream_;
};

} // namespace kv::core
