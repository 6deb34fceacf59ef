// Where the files that SQLite keeps beside a database lie. The library looks for them beside the file the
// database's path finally reaches (every link followed), not beside a link to it; every reader, the output
// guard and the library's opening all ask here, so that a database named through a link reads the same.
#pragma once

#include <string>

#include "platform/file_status.h"

struct db_companions {
    std::string database;  // the file the path reaches (path_target): absolute, links followed
    std::string wal;       // database + "-wal": the write-ahead log
    std::string journal;   // database + "-journal": the rollback journal
    std::string shm;       // database + "-shm": the log's shared-memory index
};

// The companions of the database at `path` (already expanded); every member empty for an empty path.
db_companions companions_of(const std::string& path);

// One companion as a database would be read with it.
struct companion_sighting {
    bool there = false;  // a name beside the database (a link included)
    file_sighting file;  // its identity not known for a link (never read) or a status that cannot be read
};

// What a name of a database is read as: the file the name reaches and the log and journal beside that file.
struct database_sighting {
    file_sighting database;
    companion_sighting wal;
    companion_sighting journal;
};

// The database at `path` (already expanded) as the run would open it: one status of the file the path
// reaches and, `with_companions`, one of each companion's own name (a link is never followed, as the reading
// does not follow it). Opens nothing.
database_sighting sight_database(const std::string& path, bool with_companions);

// Whether two names of databases read alike: one main file (same_file), and each companion one file beside
// both or absent from both. Two snapshots that share a hard-linked main file but each keep a log of their
// own are two databases.
bool same_database(const database_sighting& a, const database_sighting& b);
