/*
 * Tests platform_stat, platform_lstat and platform_fstat against the system's own stat call,
 * checking that each fills a stat_record with size, type bits, times, inode, device and link
 * count, and that a failing call returns -1 and clears the record. A fixture gives each test a
 * fresh temporary folder under SELK_TEST_TMP and removes, on teardown, the fixed names the tests
 * create in it. A last test checks same_file over file_sighting values built with known_identity,
 * in both argument orders.
 */
#include "platform/file_status.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

class FileStatusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string templ = std::string(SELK_TEST_TMP) + "/file_status_XXXXXX";
        ASSERT_NE(mkdtemp(templ.data()), nullptr) << std::strerror(errno);
        dir_ = templ;
    }
    void TearDown() override {
        // Each name may be a file, fifo, socket, link or folder, so both unlink and rmdir are
        // tried; the one that does not fit just fails and its result is ignored, and the folder
        // itself can only go once it is empty.
        for (const char* name : {"/f", "/fifo", "/sock", "/link", "/sub"}) {
            std::string p = dir_ + name;
            unlink(p.c_str());
            rmdir(p.c_str());
        }
        // The name made by name_that_is_not_utf8_is_read, which begins with the byte 0xFF.
        std::string bad = dir_ +
                          "/\xff"
                          "name";
        unlink(bad.c_str());
        rmdir(dir_.c_str());
    }
    // Uses EXPECT rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void; on a failed open the path is still returned and the caller's later status
    // read fails instead.
    std::string make_file(const std::string& name, const std::string& data) {
        const std::string p = dir_ + "/" + name;
        const int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(fd);
        return p;
    }
    std::string dir_;
};

TEST_F(FileStatusTest, regular_file_reports_size_type_and_set_times) {
    const std::string p = make_file("f", std::string(1234, 'x'));
    struct timespec times[2];
    // Nanoseconds of 5 and 700 check that sub-second precision is carried through, not just whole
    // seconds.
    times[0].tv_sec = 1000000000;  // access
    times[0].tv_nsec = 5;
    times[1].tv_sec = 1234567890;  // modify
    times[1].tv_nsec = 700;
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);

    stat_record r;
    ASSERT_EQ(platform_stat(p.c_str(), &r), 0);
    EXPECT_EQ(r.size, 1234u);
    // 0xF000 masks the file-type bits of the mode; 0x8000 is a regular file.
    EXPECT_EQ(r.mode & 0xF000u, 0x8000u);
    EXPECT_EQ(r.access_time.seconds, 1000000000);
    EXPECT_EQ(r.access_time.nanoseconds, 5);
    EXPECT_EQ(r.modify_time.seconds, 1234567890);
    EXPECT_EQ(r.modify_time.nanoseconds, 700);
    // The change time is stamped by the system when utimensat ran, so it is the current time,
    // later than the modify time just set.
    EXPECT_GT(r.change_time.seconds, 1234567890);
    EXPECT_NE(r.inode, 0u);
    EXPECT_EQ(r.link_count, 1u);
    // A birth time depends on the file system; where none is reported, its seconds must stay 0
    // rather than hold leftovers.
    if (r.has_birth_time)
        EXPECT_GT(r.birth_time.seconds, 0);
    else
        EXPECT_EQ(r.birth_time.seconds, 0);

    struct stat st {};
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(r.inode, static_cast<std::uint64_t>(st.st_ino));
    EXPECT_EQ(r.device, static_cast<std::uint64_t>(st.st_dev));
    EXPECT_EQ(r.mode, static_cast<std::uint32_t>(st.st_mode));
    EXPECT_EQ(r.blocks, static_cast<std::uint64_t>(st.st_blocks));

    const int fd = open(p.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    stat_record viafd;
    ASSERT_EQ(platform_fstat(fd, &viafd), 0);
    close(fd);
    EXPECT_EQ(viafd.inode, r.inode);
    EXPECT_EQ(viafd.size, 1234u);
    EXPECT_EQ(viafd.modify_time.seconds, 1234567890);
    // The descriptor form is expected never to report a birth time.
    EXPECT_FALSE(viafd.has_birth_time);
    EXPECT_EQ(viafd.birth_time.seconds, 0);
}

TEST_F(FileStatusTest, failures_return_minus_one_and_leave_record_cleared) {
    stat_record r;
    // Fields preset to nonzero values so that the failing call can be seen to clear them.
    r.size = 99;
    r.mode = 7;
    const std::string missing = dir_ + "/missing";
    EXPECT_EQ(platform_stat(missing.c_str(), &r), -1);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.mode, 0u);
    // A null path or a null record fails with -1 instead of being dereferenced.
    EXPECT_EQ(platform_stat(nullptr, &r), -1);
    EXPECT_EQ(platform_stat(missing.c_str(), nullptr), -1);
    r.inode = 5;
    EXPECT_EQ(platform_fstat(-1, &r), -1);
    EXPECT_EQ(r.inode, 0u);
    EXPECT_EQ(platform_fstat(0, nullptr), -1);
    clear_stat_record_all(nullptr);  // must not crash
}

TEST_F(FileStatusTest, file_types_of_folder_fifo_socket_and_link) {
    const std::string sub = dir_ + "/sub";
    ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
    const std::string fifo = dir_ + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string sock = dir_ + "/sock";
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path is a fixed array, so the path plus its terminator must fit before it is copied.
    ASSERT_LT(sock.size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, sock.c_str(), sock.size() + 1);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    const std::string target = make_file("f", "abc");
    const std::string link = dir_ + "/link";
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);

    stat_record r;
    ASSERT_EQ(platform_stat(sub.c_str(), &r), 0);
    EXPECT_EQ(r.mode & 0xF000u, 0x4000u);
    ASSERT_EQ(platform_stat(fifo.c_str(), &r), 0);
    EXPECT_EQ(r.mode & 0xF000u, 0x1000u);
    ASSERT_EQ(platform_stat(sock.c_str(), &r), 0);
    EXPECT_EQ(r.mode & 0xF000u, 0xC000u);
    // platform_stat follows the link and reports the regular target, three bytes long;
    // platform_lstat reports the link itself (0xA000), whose size is the length of the target
    // path.
    ASSERT_EQ(platform_stat(link.c_str(), &r), 0);
    EXPECT_EQ(r.mode & 0xF000u, 0x8000u);
    EXPECT_EQ(r.size, 3u);
    ASSERT_EQ(platform_lstat(link.c_str(), &r), 0);
    EXPECT_EQ(r.mode & 0xF000u, 0xA000u);
    EXPECT_EQ(r.size, target.size());
    close(s);
}

TEST_F(FileStatusTest, name_that_is_not_utf8_is_read) {
    const std::string p = make_file(
        "\xff"
        "name",
        "12345");
    stat_record r;
    ASSERT_EQ(platform_stat(p.c_str(), &r), 0);
    EXPECT_EQ(r.size, 5u);
}

TEST_F(FileStatusTest, character_device_reports_its_device_number) {
    stat_record r;
    ASSERT_EQ(platform_stat("/dev/null", &r), 0);
    // 0x2000 is a character device; device_number comes from st_rdev, which is nonzero for
    // /dev/null.
    EXPECT_EQ(r.mode & 0xF000u, 0x2000u);
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_EQ(r.device_number, static_cast<std::uint64_t>(st.st_rdev));
    EXPECT_NE(r.device_number, 0u);
}

}  // namespace

// Two names are one file only where device and inode agree, the inode is not 0, and the file has more than
// one link or both names reach one path: a FUSE view or a network mount may repeat a number, or give 0, for
// files of one link each.
TEST(FileSameness, numbers_agree_and_the_file_has_links_or_one_path) {
    // Builds a sighting from device, inode, link count and resolved path.
    const auto seen = [](std::uint64_t device, std::uint64_t inode, std::uint64_t links, const char* path) {
        return file_sighting{known_identity(device, inode), links, path};
    };
    const struct {
        file_sighting a, b;
        bool same;
    } cases[] = {
        {seen(1, 7, 1, "/e/x.db"), seen(1, 7, 1, "/e/x.db"), true},       // one path twice
        {seen(1, 7, 2, "/e/a/x.db"), seen(1, 7, 2, "/e/b/x.db"), true},   // hard links
        {seen(1, 7, 1, "/e/a/x.db"), seen(1, 7, 1, "/e/b/x.db"), false},  // a number repeated
        {seen(1, 0, 2, "/e/x.db"), seen(1, 0, 2, "/e/x.db"), false},      // inode 0
        {seen(1, 7, 2, "/e/x.db"), seen(2, 7, 2, "/e/x.db"), false},      // two devices
        {seen(1, 7, 2, "/e/x.db"), seen(1, 8, 2, "/e/x.db"), false},      // two inodes
        {file_sighting{}, file_sighting{}, false},                        // no status read
    };
    for (const auto& c : cases) {
        // Checked in both orders, so same_file must give the same answer whichever sighting comes
        // first.
        EXPECT_EQ(same_file(c.a, c.b), c.same) << c.a.resolved << " " << c.a.identity.inode;
        EXPECT_EQ(same_file(c.b, c.a), c.same) << c.b.resolved << " " << c.b.identity.inode;
    }
}
