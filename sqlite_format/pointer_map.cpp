#include "sqlite_format/pointer_map.h"

#include <algorithm>

#include "io/fileio.h"
#include "sqlite_format/database_source.h"
#include "sqlite_format/layout.h"
#include "sqlite_format/page_claims.h"
#include "sqlite_format/schema_reader.h"
#include "sqlite_format/tree_verdict.h"

namespace {

// The kinds of page an entry names, as the format numbers them.
constexpr std::uint8_t kMapRoot = 1;
constexpr std::uint8_t kMapFree = 2;
constexpr std::uint8_t kMapFirstOverflow = 3;
constexpr std::uint8_t kMapLaterOverflow = 4;
constexpr std::uint8_t kMapTreePage = 5;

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
    if (code == kOwnerFreeList) {
        if (type == kMapFree && parent == 0) return true;
        actual = "a page of the free list";
        return false;
    }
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
    std::uint64_t map_page = 0;  // the map page in `map`; 0 for none read
    bool read = false;
    std::string first;
    std::uint64_t wrong = 0;
    const auto say = [&]() {
        if (wrong == 0) return;
        out.push_back("the pointer map: page " + std::to_string(map_page) + " (" +
                      place((map_page - 1) * header.page_size) + ") " + first +
                      (wrong > 1 ? " (and " + std::to_string(wrong - 1) + " more of its entries are wrong)"
                                 : std::string()));
        wrong = 0;
    };
    const std::uint64_t last = std::min(count, present);
    for (std::uint64_t page = 2; page <= last; ++page) {
        const std::uint32_t code = claims.owner(page);
        if (code == kOwnerNobody || code == kOwnerPointerMap) continue;
        const std::uint64_t m = header.pointer_map_of(page);
        if (m == 0 || m >= page || m > last) continue;
        if (m != map_page) {
            say();
            map_page = m;
            read = pages.read(m, map.data()) == header.page_size;
        }
        const std::uint64_t at = kPointerMapEntrySize * (page - m - 1);
        if (!read || at + kPointerMapEntrySize > header.usable) continue;
        const std::uint8_t type = map[at];
        std::uint32_t parent = 0;
        (void)read_be32(byte_view(map.data(), map.size()), at + 1, &parent);
        std::string actual;
        if (entry_fits(type, parent, page, code, claims, name, actual)) continue;
        if (wrong++ == 0)
            first = "says page " + std::to_string(page) + " is " + entry_text(type, parent) +
                    ", where it is " + actual;
    }
    say();
}

namespace {

// Whether a page of type byte `child` is of the kind an interior page of type byte `parent` links to: a
// table's page below a table's, an index's below an index's (the leaf flag, bit 3, aside).
bool same_kind(std::uint8_t parent, std::uint8_t child) {
    return is_btree_page_type(&child, 1) != 0 && (parent | 8) == (child | 8);
}

// The interior page of the trees at `roots` (the schema table's at page 1 too) whose child link names page 2
// as a page of its own kind (`type2`, page 2's type byte); 0 for none. Only interior pages with a sound
// header are read, each once, so a cyclic or hostile link ends the walk rather than repeating it.
std::uint32_t parent_of_page2(const state_pages& pages, std::uint64_t count, std::uint32_t page_size,
                              std::uint32_t usable, std::vector<std::uint32_t> roots, std::uint8_t type2) {
    std::vector<bool> seen(count + 1, false);
    std::vector<std::uint8_t> buf(page_size);
    roots.push_back(1);
    std::vector<std::uint32_t> todo;
    for (const std::uint32_t root : roots) {
        if (root == 0 || root > count || root == 2 || seen[root]) continue;
        seen[root] = true;
        todo.push_back(root);
    }
    while (!todo.empty()) {
        const std::uint32_t page = todo.back();
        todo.pop_back();
        if (pages.read(page, buf.data()) != page_size) continue;
        const std::size_t usable_bytes = std::min<std::size_t>(usable, buf.size());
        btree_page_header h;
        if (read_btree_page_header(h, buf.data(), usable_bytes, page == 1 ? kDbHeaderSize : 0, page_size) !=
                page_header_verdict::sound ||
            !h.interior())
            continue;
        const byte_view bytes(buf.data(), usable_bytes);
        for (std::uint32_t i = 0; i <= h.cell_count; ++i) {
            std::uint32_t child = h.right_child;
            std::uint16_t cell = 0;
            if (i < h.cell_count && !(read_be16(bytes, h.cell_pointers() + 2 * std::size_t{i}, &cell) &&
                                      read_be32(bytes, cell, &child)))
                continue;
            if (child == 0 || child > count) continue;
            if (child == 2) {
                if (same_kind(h.type, type2)) return page;
                continue;
            }
            std::uint8_t child_type = 0;
            if (seen[child] || !pages.type_of(child, &child_type)) continue;
            seen[child] = true;
            if (child_type == kPageTableInterior || child_type == kPageIndexInterior) todo.push_back(child);
        }
    }
    return 0;
}

}  // namespace

void settle_pointer_maps(database_header& header, const state_pages& pages, std::uint64_t count,
                         const std::function<bool(uni::fileio&)>& open_state) {
    header.pointer_maps = header.largest_root != 0;
    header.page2_parent = 0;
    if (!header.pointer_maps || !header.readable() || count < 2) return;
    // Page 2 whose type byte is no b-tree page's is the map, sound or not: every sound map's is, its first
    // entry being the root at page 3. Only a file in doubt pays for the schema table's read.
    std::uint8_t type = 0;
    if (!pages.type_of(2, &type)) return;
    if (!is_btree_page_type(&type, 1)) return;
    // No auto-vacuum file has a root at a map page, nor a link to one; a non-auto-vacuum file's first tree
    // has page 2, and where that tree was dropped and its page taken up again, a link of another names it.
    std::vector<std::uint32_t> roots;
    uni::fileio state;
    if (!open_state(state) || !read_schema_roots(roots, state, header.page_size)) return;
    if (std::binary_search(roots.begin(), roots.end(), 2u)) {
        header.pointer_maps = false;
        return;
    }
    header.page2_parent = parent_of_page2(pages, count, header.page_size, header.usable, roots, type);
    header.pointer_maps = header.page2_parent == 0;
}

std::string pointer_maps_refuted_text(const database_header& header, const std::string& page2) {
    const std::string what = header.page2_parent == 0
                                 ? "the root of a tree the schema table lists,"
                                 : "named by page " + std::to_string(header.page2_parent) +
                                       ", a page of a tree the schema table lists,";
    return "the header's largest root page (bytes 52-55) says " + std::to_string(header.largest_root) +
           ", where page 2 (" + page2 + ") is " + what +
           " no pointer-map page: the file is read as no auto-vacuum file, each page as its links find it";
}
