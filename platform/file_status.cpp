/*
 * Reads a file's status into the file layer's stat_record: by path through statx, which can add
 * the birth time, falling back to stat or lstat only where the kernel lacks statx, and by
 * descriptor through plain fstat. Each path call clears the record first, so a failed call leaves
 * it zeroed. Identities built from device and inode are ordered for use as keys, and same_file
 * adds a link-count or resolved-path check before taking two names for one file.
 */
#include "platform/file_status.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace {

stat_time from_timespec(const struct timespec& t) {
    stat_time out;
    out.seconds = static_cast<std::int64_t>(t.tv_sec);
    out.nanoseconds = static_cast<std::int64_t>(t.tv_nsec);
    return out;
}

stat_time from_statx_time(const struct statx_timestamp& t) {
    stat_time out;
    out.seconds = static_cast<std::int64_t>(t.tv_sec);
    out.nanoseconds = static_cast<std::int64_t>(t.tv_nsec);
    return out;
}

void fill_from_stat(const struct stat& st, stat_record* record) {
    record->device = static_cast<std::uint64_t>(st.st_dev);
    record->mode = static_cast<std::uint32_t>(st.st_mode);
    record->link_count = static_cast<std::uint64_t>(st.st_nlink);
    record->inode = static_cast<std::uint64_t>(st.st_ino);
    record->owner = static_cast<std::uint32_t>(st.st_uid);
    record->group = static_cast<std::uint32_t>(st.st_gid);
    record->device_number = static_cast<std::uint64_t>(st.st_rdev);
    record->access_time = from_timespec(st.st_atim);
    record->modify_time = from_timespec(st.st_mtim);
    record->change_time = from_timespec(st.st_ctim);
    // A negative size or block count from the system is clamped to 0 rather than wrapped into a
    // huge unsigned value.
    record->size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
    record->blocks = st.st_blocks < 0 ? 0 : static_cast<std::uint64_t>(st.st_blocks);
    record->block_size = static_cast<std::uint32_t>(st.st_blksize);
}

void fill_from_statx(const struct statx& sx, stat_record* record) {
    // statx reports major and minor numbers apart; makedev joins them into the same form that
    // st_dev and st_rdev carry in the fallback path.
    record->device = static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
    record->mode = sx.stx_mode;
    record->link_count = sx.stx_nlink;
    record->inode = sx.stx_ino;
    record->owner = sx.stx_uid;
    record->group = sx.stx_gid;
    record->device_number = static_cast<std::uint64_t>(makedev(sx.stx_rdev_major, sx.stx_rdev_minor));
    record->access_time = from_statx_time(sx.stx_atime);
    record->modify_time = from_statx_time(sx.stx_mtime);
    record->change_time = from_statx_time(sx.stx_ctime);
    record->size = sx.stx_size;
    record->blocks = sx.stx_blocks;
    record->block_size = sx.stx_blksize;
    // Many file systems (tmpfs, NFS, older kernels) keep no birth time; it then stays 0.
    if ((sx.stx_mask & STATX_BTIME) != 0) {
        record->birth_time = from_statx_time(sx.stx_btime);
        record->has_birth_time = true;
    }
}

// statx gives the birth time; where the kernel lacks it (ENOSYS) the plain calls stand in.
int stat_with_flags(const char* path, stat_record* record, bool follow) {
    // A null path with a record still clears the record, so callers never read stale fields after
    // a -1.
    if (path == nullptr || record == nullptr) {
        if (record != nullptr) clear_stat_record_all(record);
        return -1;
    }
    clear_stat_record_all(record);
    struct statx sx {};
    // AT_STATX_SYNC_AS_STAT asks for the same freshness plain stat gives; without following, a
    // symbolic link is reported itself, as lstat would.
    const int flags = AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
    if (statx(AT_FDCWD, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) == 0) {
        fill_from_statx(sx, record);
        return 0;
    }
    // Only ENOSYS falls back; any other failure (such as a missing path) returns -1 with the
    // record already cleared. The fallback never sets has_birth_time.
    if (errno != ENOSYS) return -1;
    struct stat st {};
    const int r = follow ? stat(path, &st) : lstat(path, &st);
    if (r != 0) return -1;
    fill_from_stat(st, record);
    return 0;
}

}  // namespace

void clear_stat_record_all(stat_record* record) {
    if (record == nullptr) return;
    *record = stat_record{};
}

int platform_fstat(int descriptor, stat_record* record) {
    if (record == nullptr) return -1;
    clear_stat_record_all(record);
    struct stat st {};
    if (fstat(descriptor, &st) != 0) return -1;
    fill_from_stat(st, record);
    return 0;
}

bool operator<(const file_identity& a, const file_identity& b) {
    // The known flag plays no part in the order, so two unknown identities with equal numbers
    // compare as equivalent.
    return a.device != b.device ? a.device < b.device : a.inode < b.inode;
}

bool same_file(const file_sighting& a, const file_sighting& b) {
    if (!same_identity(a.identity, b.identity)) return false;
    // Example: equal identities, link counts 1 and 1, resolved "/d/x" for both gives true; the
    // same with resolved "/d/x" and "/d/y" gives false, while link counts 2 and 2 give true
    // whatever the paths.
    return (a.link_count > 1 && b.link_count > 1) || (!a.resolved.empty() && a.resolved == b.resolved);
}

file_identity platform_file_identity(const char* path) {
    struct stat st {};
    // The plain call: only the two numbers are wanted, not the birth time statx would add.
    if (path == nullptr || ::stat(path, &st) != 0) return file_identity();
    return known_identity(st.st_dev, st.st_ino);
}

int platform_stat(const char* path, stat_record* record) { return stat_with_flags(path, record, true); }

int platform_lstat(const char* path, stat_record* record) { return stat_with_flags(path, record, false); }

int platform_read_link(const char* path, std::string* target) {
    if (target != nullptr) target->clear();
    struct stat st {};
    // Anything that is not a link, or whose status cannot be read, gives 0 with the target left
    // empty.
    if (path == nullptr || ::lstat(path, &st) != 0 || !S_ISLNK(st.st_mode)) return 0;
    if (target == nullptr) return 1;
    // The size lstat gives may be 0 (some file systems) or stale: grow until the text fits with room to
    // spare.
    std::size_t room = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 0;
    if (room < 256) room = 256;
    std::vector<char> text(room);
    for (;;) {
        const ssize_t n = ::readlink(path, text.data(), text.size());
        // A link that vanished between lstat and readlink still counts as a link, with the target
        // left empty.
        if (n < 0) return 1;
        // readlink neither adds a terminator nor reports truncation, so a result that fills the
        // buffer may be cut: 256 bytes read into 256 doubles the buffer to 512 and reads again.
        if (static_cast<std::size_t>(n) < text.size()) {
            target->assign(text.data(), static_cast<std::size_t>(n));
            return 1;
        }
        text.resize(text.size() * 2);
    }
}
