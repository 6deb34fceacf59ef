// Whether each state of a database has pointer-map pages, decided once as the source is opened, above the
// source and the schema reader it needs: the largest-root field (bytes 52-55) says so, and the file may
// belie it. Every reader of a state then asks its header's decision, never the field.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "sqlite_format/format.h"

namespace uni {
class fileio;
}
class database_source;
class state_pages;

// Decides whether a state (its `pages`, `count` of them of which the first `present` are there, `header` its
// page 1 decoded) has pointer-map pages,
// into header.pointer_maps, as SQLite's own check judges the field: the largest root page the schema table
// (read from the state `open_state` opens) names must be the field's, and no page at a map page's place may
// be a page of a tree, a root the schema table lists or named as a child of its own kind by an interior page
// of a listed tree (or of the schema table). Where the file belies the field, the field is the damage
// (header.taken_map_page, taken_by and schema_largest_root say how; pointer_maps_refuted_text), and every
// page is read as its links find it. A map page that is only damaged belies nothing: it is still the map,
// its entries' damage said by check_pointer_map. Reads nothing where the field is 0; the field's word is
// kept where the schema table does not read. Only the trees of a state whose map places hold a page that
// reads as a b-tree page are walked.
void decide_pointer_maps(database_header& header, const state_pages& pages, std::uint64_t count,
                         std::uint64_t present, const std::function<bool(uni::fileio&)>& open_state);

// Opens the database at `path` into `source` (database_source::open) and decides each of its states (the
// file, the state a hot journal rolls back to, the log's committed state) once, from its own pages, handing
// each decision to the source (database_source::take_pointer_maps). database_source::open's result.
int open_database(database_source& source, const std::string& path, bool every_frame = true);
