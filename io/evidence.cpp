#include "io/evidence.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_status.h"
#include "platform/positioned_read.h"

namespace {

// Opens `name` read-only as evidence is opened (without waiting for a writer, without touching its access
// time where the system allows it) and reads its first byte: the descriptor, or -1 when it does not open or
// is a FIFO (which holds no file to read); why it cannot be read in `why` (empty when it reads). A folder
// opens; it is its read that fails.
int open_and_read_first(const std::string& name, std::string& why) {
    why.clear();
    const int fd = uni::open_keeping_access_time(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ENOENT ? std::string("a link to nothing") : std::strerror(errno);
        return -1;
    }
    struct stat opened;
    std::uint8_t first = 0;
    if (::fstat(fd, &opened) == 0 && S_ISFIFO(opened.st_mode)) {
        why = "it is a FIFO";
        ::close(fd);
        return -1;
    }
    std::uint64_t got = 0;
    if (platform_read_at(fd, &first, 1, 0, &got) != 0) why = std::strerror(errno);
    return fd;
}

}  // namespace

std::string unreadable_reason(const std::string& path) {
    std::string why;
    const int fd = open_and_read_first(path, why);
    if (fd >= 0) ::close(fd);
    return why;
}

bool evidence::open(const std::string& path) {
    close();
    path_ = path;
    names_ = companions_of(path);
    (void)database_.open(path, false, false, false);
    open_companion(wal_, names_.wal, "log", wal_why_);
    open_companion(journal_, names_.journal, "journal", journal_why_);
    return database_.is_open();
}

void evidence::close() {
    path_.clear();
    names_ = db_companions();
    database_.close();
    wal_.close();
    journal_.close();
    wal_why_.clear();
    journal_why_.clear();
}

void evidence::open_companion(uni::fileio& file, const std::string& name, const char* what,
                              std::string& why) {
    why.clear();
    if (name.empty()) return;
    struct stat st;
    if (::lstat(name.c_str(), &st) != 0 && errno == ENOENT) return;  // not there
    // A companion the library keeps is a file of its own beside the database, never a link: one that is a
    // link leads wherever its target lies (another database's log, a file of the examiner's machine), and
    // applied, that file's pages would be read as this database's. It is named, never opened.
    std::string target;
    if (platform_read_link(name.c_str(), &target) == 1) {
        why = (target.empty() ? std::string("a link whose target cannot be read back")
                              : "a link to " + target) +
              ": not followed: the state read leaves the " + what + " out";
        return;
    }
    // Read as a file read opens it: a folder is there, with nothing to read.
    const int fd = open_and_read_first(name, why);
    if (fd >= 0) file.adopt_descriptor(fd, name);
}

std::vector<std::pair<std::string, std::string>> evidence::unread_companions() const {
    std::vector<std::pair<std::string, std::string>> unread;
    if (!wal_why_.empty()) unread.emplace_back(names_.wal, wal_why_);
    if (!journal_why_.empty()) unread.emplace_back(names_.journal, journal_why_);
    return unread;
}
