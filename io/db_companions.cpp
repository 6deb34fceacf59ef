/*
 * Takes one status of a database and of its log and journal, and compares two such snapshots.
 * companions_of resolves the path once and appends the three endings; sight_database stats the
 * main file through the given path but records the resolved name, then lstats each companion, so
 * that a link counts as there without being followed.
 */
#include "io/db_companions.h"

#include <sys/stat.h>

#include <cerrno>

#include "io/path_target.h"

namespace {

file_sighting sighting_of(const struct stat& st, const std::string& resolved) {
    file_sighting s;
    s.identity = known_identity(static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino));
    s.link_count = static_cast<std::uint64_t>(st.st_nlink);
    s.resolved = resolved;
    return s;
}

companion_sighting sight_companion(const std::string& name) {
    companion_sighting c;
    if (name.empty()) return c;
    struct stat st {};
    const bool read = ::lstat(name.c_str(), &st) == 0;
    // Any other failure, such as a denied search, still counts the name as there, with its file
    // left unknown.
    if (!read && errno == ENOENT) return c;
    c.there = true;
    // A link is named by the reading and never read: it is no file the database is read with.
    if (read && !S_ISLNK(st.st_mode)) c.file = sighting_of(st, name);
    return c;
}

bool same_companion(const companion_sighting& a, const companion_sighting& b) {
    // Two absent companions match without their empty sightings being compared.
    return a.there == b.there && (!a.there || same_file(a.file, b.file));
}

}  // namespace

db_companions companions_of(const std::string& path) {
    db_companions c;
    if (path.empty()) return c;
    c.database = path_target(path);
    if (c.database.empty()) return c;
    c.wal = c.database + "-wal";
    c.journal = c.database + "-journal";
    c.shm = c.database + "-shm";
    return c;
}

database_sighting sight_database(const std::string& path, bool with_companions) {
    database_sighting d;
    const db_companions names = companions_of(path);
    struct stat st {};
    if (names.database.empty() || ::stat(path.c_str(), &st) != 0) return d;
    d.database = sighting_of(st, names.database);
    // Without companions both stay absent, so two such sightings compare by the main file alone.
    if (!with_companions) return d;
    d.wal = sight_companion(names.wal);
    d.journal = sight_companion(names.journal);
    return d;
}

bool same_database(const database_sighting& a, const database_sighting& b) {
    return same_file(a.database, b.database) && same_companion(a.wal, b.wal) &&
           same_companion(a.journal, b.journal);
}
