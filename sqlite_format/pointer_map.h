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
