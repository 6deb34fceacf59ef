/*
 * Checks an auto-vacuum file's pointer-map entries against the owners and parents the tree walks
 * recorded in page_claims, and words what it finds. check_pointer_map visits pages in ascending
 * order, so the entries of one map page come together. It reads each map page once, when the map
 * page changes, and emits one line per map page: its first wrong entry and a count of the others.
 * entry_fits works out the entry each page should have from its owner code and the page whose link
 * led there, and entry_text words what the entry itself says. pointer_maps_refuted_text words why
 * the header's pointer maps were not believed.
 */
#include "sqlite_format/pointer_map.h"

#include <algorithm>

#include "sqlite_format/database_source.h"
#include "sqlite_format/layout.h"
#include "sqlite_format/page_claims.h"
#include "sqlite_format/tree_verdict.h"

namespace {

// The kinds of page an entry names, as the format numbers them.
constexpr std::uint8_t kMapRoot = 1;
constexpr std::uint8_t kMapFree = 2;
constexpr std::uint8_t kMapFirstOverflow = 3;
constexpr std::uint8_t kMapLaterOverflow = 4;
constexpr std::uint8_t kMapTreePage = 5;

// A parent of 0 is written out only for the two kinds that may lack one; an unknown type is shown
// with its number.
std::string entry_text(std::uint8_t type, std::uint32_t parent) {
    const std::string p = std::to_string(parent);
    switch (type) {
        case kMapRoot:
            return parent == 0 ? "a root page" : "a root page with parent page " + p;
        case kMapFree:
            return parent == 0 ? "a free page" : "a free page with parent page " + p;
        case kMapFirstOverflow:
            return "the first overflow page of a cell of page " + p;
        case kMapLaterOverflow:
            return "an overflow page after page " + p;
        case kMapTreePage:
            return "a b-tree page below page " + p;
        default:
            return "of type " + std::to_string(type) + " with parent page " + p;
    }
}

// Whether the entry (`type`, `parent`) of page `page` fits what `claims` say of it (owner `code`, not
// nobody); `actual` is then left as it was, else says what the page is.
bool entry_fits(std::uint8_t type, std::uint32_t parent, std::uint64_t page, std::uint32_t code,
                const page_claims& claims, const std::function<std::string(std::uint32_t)>& name,
                std::string& actual) {
    // A free-list page must be marked free with no parent, whatever its place in the list.
    if (code == kOwnerFreeList) {
        if (type == kMapFree && parent == 0) return true;
        actual = "a page of the free list";
        return false;
    }
    // The page whose link the walk followed to this page; 0 where no link led there.
    const std::uint64_t up = claims.parent(page);
    if ((code & kOwnerOverflow) != 0) {
        // The chain took the page after the page it hangs from: the cell's page for its first page, the page
        // before it in the chain for a later one.
        const bool first = (claims.owner(up) & kOwnerOverflow) == 0;
        if (type == (first ? kMapFirstOverflow : kMapLaterOverflow) && parent == up) return true;
        actual = first
                     ? "the first overflow page of a cell of page " + std::to_string(up) + " of " + name(code)
                     : "an overflow page of " + name(code) + " after page " + std::to_string(up);
        return false;
    }
    // No link led to this page, so it is a root and must be marked as one with no parent.
    if (up == 0) {
        if (type == kMapRoot && parent == 0) return true;
        actual = "the root page of " + name(code);
        return false;
    }
    if (type == kMapTreePage && parent == up) return true;
    actual = "a page of " + name(code) + " below page " + std::to_string(up);
    return false;
}

}  // namespace

void check_pointer_map(std::vector<std::string>& out, const state_pages& pages, const database_header& header,
                       std::uint64_t count, std::uint64_t present, const page_claims& claims,
                       const std::function<std::string(std::uint32_t)>& name,
                       const std::function<std::string(std::uint64_t)>& place) {
    if (!header.pointer_maps || header.page_size == 0) return;
    std::vector<std::uint8_t> map(header.page_size);
    // With map_page 0 and wrong 0, the first call to say() prints nothing.
    std::uint64_t map_page = 0;  // the map page in `map`; 0 for none read
    bool read = false;
    std::string first;
    std::uint64_t wrong = 0;
    // Flushes the report for map_page and resets the count; first keeps only the first wrong
    // entry's text.
    const auto say = [&]() {
        if (wrong == 0) return;
        out.push_back("the pointer map: page " + std::to_string(map_page) + " (" +
                      place((map_page - 1) * header.page_size) + ") " + first +
                      (wrong > 1 ? " (and " + std::to_string(wrong - 1) + " more of its entries are wrong)"
                                 : std::string()));
        wrong = 0;
    };
    // Only pages that are both counted and present are checked.
    const std::uint64_t last = std::min(count, present);
    for (std::uint64_t page = 2; page <= last; ++page) {
        const std::uint32_t code = claims.owner(page);
        if (code == kOwnerNobody || code == kOwnerPointerMap) continue;
        const std::uint64_t m = header.pointer_map_of(page);
        // A map page must come before the pages it describes and be within range; pages that fail
        // this are not checked.
        if (m == 0 || m >= page || m > last) continue;
        if (m != map_page) {
            say();
            map_page = m;
            // After a short read every entry of this map page is skipped, until the next map page
            // is read.
            read = pages.read(m, map.data()) == header.page_size;
        }
        // The pages after map page m have entries in order, so page m+3 uses entry 2.
        const std::uint64_t at = kPointerMapEntrySize * (page - m - 1);
        if (!read || at + kPointerMapEntrySize > header.usable) continue;
        const std::uint8_t type = map[at];
        std::uint32_t parent = 0;
        (void)read_be32(byte_view(map.data(), map.size()), at + 1, &parent);
        std::string actual;
        if (entry_fits(type, parent, page, code, claims, name, actual)) continue;
        // Every mismatch is counted, but only the first one is described.
        if (wrong++ == 0)
            first = "says page " + std::to_string(page) + " is " + entry_text(type, parent) +
                    ", where it is " + actual;
    }
    // Flushes the report for the last map page read.
    say();
}

std::string pointer_maps_refuted_text(const database_header& header,
                                      const std::function<std::string(std::uint64_t)>& place) {
    std::string where;
    // A taken map page of 0 means the schema's largest root refuted the header; otherwise the
    // message names the page and what claims it.
    if (header.taken_map_page == 0) {
        where =
            "the largest root page the schema table names is " + std::to_string(header.schema_largest_root);
    } else {
        const std::string page = std::to_string(header.taken_map_page);
        where = "page " + page + " (" + place((std::uint64_t{header.taken_map_page} - 1) * header.page_size) +
                ") is " +
                (header.taken_by == 0 ? "the root of a tree the schema table lists,"
                                      : "named by page " + std::to_string(header.taken_by) +
                                            ", a page of a tree the schema table lists,") +
                " no pointer-map page";
    }
    return "the header's largest root page (bytes 52-55) says " + std::to_string(header.largest_root) +
           ", where " + where + ": the file is read as no auto-vacuum file, each page as its links find it";
}
