// A volume attached through a descriptor that someone else opened (the system's disk service).
#include "volume/source.h"

#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace kv::volume {
namespace {

class SourceFdTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/kv-source-fd-XXXXXX";
        const int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        path_ = name;
        const std::string bytes = "0123456789abcdef";
        ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    void TearDown() override {
        DetachAllVolumes();
        ::unlink(path_.c_str());
    }
    std::string path_;
};

TEST_F(SourceFdTest, ReadsThroughItsOwnDuplicateOfTheDescriptor) {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_TRUE(AttachVolumeFd('E', path_, fd));
    // The path stops mattering: reads go through the descriptor handed over.
    ::unlink(path_.c_str());
    int error = 0;
    auto a = OpenVolumeHandle('e', error);
    auto b = OpenVolumeHandle('e', error);
    ASSERT_TRUE(a && b) << error;
    char buf[4] = {};
    ASSERT_EQ(a->ReadAt(buf, 4, 10), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    a.reset(); // closing one reader leaves the others and the attached descriptor usable
    ASSERT_EQ(b->ReadAt(buf, 4, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(FindVolume('e')->Path, path_);
}

TEST_F(SourceFdTest, RefusesDescriptorsThatCouldWrite) {
    for (int mode : {O_RDWR, O_WRONLY}) {
        const int fd = ::open(path_.c_str(), mode | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_FALSE(AttachVolumeFd('f', path_, fd));
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the refused descriptor is closed";
        EXPECT_FALSE(FindVolume('f'));
    }
    EXPECT_FALSE(AttachVolumeFd('f', path_, -1));
}

TEST_F(SourceFdTest, AttachingThePathAgainDropsTheDescriptor) {
    ASSERT_TRUE(AttachVolumeFd('g', path_, ::open(path_.c_str(), O_RDONLY | O_CLOEXEC)));
    AttachVolume('g', path_);
    EXPECT_FALSE(FindVolume('g')->Fd);
}

} // namespace
} // namespace kv::volume
