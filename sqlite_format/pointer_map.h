// The pointer map of an auto-vacuum database judged against who owns each page (page_claims.h): every entry
// of a page whose owner the tree check knows says its kind (a root, a free page, a b-tree page below its
// parent, the first or a later page of an overflow chain) and the page it hangs from. SQLite relies on the
// map only to move pages when it vacuums; no reader takes a row from it, so a wrong entry costs no row, and
// it is said as damage of the map alone.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sqlite_format/format.h"

namespace uni {
class fileio;
}
class page_claims;
class state_pages;

// Checks the pointer-map pages of the state `pages` (decoded `header`, `count` pages of which the first
// `present` are there; pages past them are not judged) against `claims`' owners and parents: one text per
// map page holding a wrong entry, naming the first and counting the others, appended to `out`. `name` gives
// the name of an owner's tree (tree_check.cpp's words), `place` names an offset of the state where its bytes
// lie. Nothing without auto-vacuum. Reads only map pages.
void check_pointer_map(std::vector<std::string>& out, const state_pages& pages, const database_header& header,
                       std::uint64_t count, std::uint64_t present, const page_claims& claims,
                       const std::function<std::string(std::uint32_t)>& name,
                       const std::function<std::string(std::uint64_t)>& place);

// Decides once whether a state (its `pages`, `count` of them, `header` its page 1 decoded) has pointer-map
// pages, into header.pointer_maps. Where its largest-root field says so, page 2 is its map unless the file
// belies it: page 2 reads as a b-tree page (its type byte) and the schema table, read from the state
// `open_state` opens, lists page 2 as a root. The field is then the damage (a note,
// pointer_maps_refuted_text), and every page is read as its links find it. A map page that is only damaged
// belies nothing (a map's bytes are not judged here): it is still the map, its entries' damage said by
// check_pointer_map. Reads nothing where the field is 0; a sound auto-vacuum state costs a read of page 2's
// first bytes, and only a state in doubt the schema table's.
void settle_pointer_maps(database_header& header, const state_pages& pages, std::uint64_t count,
                         const std::function<bool(uni::fileio&)>& open_state);

// Whether the largest-root field of `header` names pointer-map pages the file belies (settle_pointer_maps).
inline bool pointer_maps_refuted(const database_header& header) {
    return header.largest_root != 0 && !header.pointer_maps;
}
// What is said of it, `page2` naming the offset of page 2 where its bytes lie: "the header's largest root
// page (bytes 52-55) says 3, where page 2 (file offset 1024) is the root of a tree the schema table lists, no
// pointer-map page: the file is read as no auto-vacuum file, each page as its links find it".
std::string pointer_maps_refuted_text(const database_header& header, const std::string& page2);
