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

// Whether the largest-root field of `header` names pointer-map pages the file belies (decide_pointer_maps,
// auto_vacuum.h).
inline bool pointer_maps_refuted(const database_header& header) {
    return header.largest_root != 0 && !header.pointer_maps;
}
// What is said of it, `place` naming an offset of the state where its bytes lie: "the header's largest root
// page (bytes 52-55) says 3, where page 2 (file offset 1024) is the root of a tree the schema table lists, no
// pointer-map page: the file is read as no auto-vacuum file, each page as its links find it" (for a child,
// "is named by page P, a page of a tree the schema table lists,"); where no tree takes a map page's place,
// "where the largest root page the schema table names is 11".
std::string pointer_maps_refuted_text(const database_header& header,
                                      const std::function<std::string(std::uint64_t)>& place);
