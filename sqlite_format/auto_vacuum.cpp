#include "sqlite_format/auto_vacuum.h"

#include <algorithm>
#include <vector>

#include "io/fileio.h"
#include "sqlite_format/btree.h"
#include "sqlite_format/database_source.h"
#include "sqlite_format/layout.h"
#include "sqlite_format/schema_reader.h"

namespace {

// Whether a page of type byte `child` is of the kind an interior page of type byte `parent` links to: a
// table's page below a table's, an index's below an index's (the leaf flag, bit 3, aside).
bool same_kind(std::uint8_t parent, std::uint8_t child) {
    return is_btree_page_type(&child, 1) != 0 && (parent | 8) == (child | 8);
}

// A page a tree takes at a map page's place, and the interior page that names it (0 for a root).
struct taken_page {
    std::uint32_t page = 0;
    std::uint32_t parent = 0;
};

// The lowest of the pages `suspect` marks (their type bytes in `types`) that an interior page of the trees
// at `roots` (the schema table's at page 1 too) names as a child of its own kind; page 0 for none. Only
// interior pages with a sound header are read, each once, so that a cyclic or hostile link ends the walk
// rather than repeating it.
taken_page named_map_place(const state_pages& pages, std::uint64_t count, std::uint32_t page_size,
                           std::uint32_t usable, std::vector<std::uint32_t> roots,
                           const std::vector<std::uint8_t>& types, const std::vector<bool>& suspect) {
    taken_page found;
    std::vector<bool> seen(count + 1, false);
    std::vector<std::uint8_t> buf(page_size);
    roots.push_back(1);
    std::vector<std::uint32_t> todo;
    for (const std::uint32_t root : roots) {
        if (root == 0 || root > count || suspect[root] || seen[root]) continue;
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
            // A map place is not walked below: the lowest one named is all that is asked.
            if (suspect[child]) {
                if (same_kind(h.type, types[child]) && (found.page == 0 || child < found.page))
                    found = {child, page};
                continue;
            }
            std::uint8_t child_type = 0;
            if (seen[child] || !pages.type_of(child, &child_type)) continue;
            seen[child] = true;
            if (child_type == kPageTableInterior || child_type == kPageIndexInterior) todo.push_back(child);
        }
    }
    return found;
}

}  // namespace

void decide_pointer_maps(database_header& header, const state_pages& pages, std::uint64_t count,
                         std::uint64_t present, const std::function<bool(uni::fileio&)>& open_state) {
    header.pointer_maps = header.largest_root != 0;
    header.taken_map_page = 0;
    header.taken_by = 0;
    header.schema_largest_root = 0;
    if (!header.pointer_maps || !header.readable() || count < 2) return;
    std::vector<std::uint32_t> roots;
    uni::fileio state;
    if (!open_state(state) || !read_schema_roots(roots, state, header.page_size)) return;
    // The schema table's own root counts, as SQLite's check counts it.
    header.schema_largest_root = std::max<std::uint32_t>(1, roots.back());
    // The map places whose type byte reads as a b-tree page's: a tree can take no other. A sound map's often
    // does (an entry of a b-tree page or a free page first), so these are only the places in doubt. Pages
    // past those present are not judged (the claim sizes nothing).
    const std::uint64_t last = std::min<std::uint64_t>({count, present, UINT32_MAX});
    std::vector<bool> suspect(last + 1, false);
    std::vector<std::uint8_t> types(last + 1, 0);
    bool doubt = false;
    const std::uint64_t per_map = header.usable / kPointerMapEntrySize + 1;  // a map page and its pages
    for (std::uint64_t base = 2; base <= last; base += per_map) {
        const std::uint64_t page = header.pointer_map_of(base);
        if (page == 0 || page > last || !pages.type_of(page, &types[page])) continue;
        suspect[page] = is_btree_page_type(&types[page], 1) != 0;
        doubt = doubt || suspect[page];
    }
    taken_page taken;
    for (const std::uint32_t root : roots)
        if (root <= last && suspect[root]) {
            taken.page = root;  // rising: the lowest
            break;
        }
    if (doubt && taken.page != 2) {
        const taken_page named =
            named_map_place(pages, last, header.page_size, header.usable, roots, types, suspect);
        if (named.page != 0 && (taken.page == 0 || named.page < taken.page)) taken = named;
    }
    header.taken_map_page = taken.page;
    header.taken_by = taken.parent;
    header.pointer_maps = taken.page == 0 && header.schema_largest_root == header.largest_root;
}

int open_database(database_source& source, const std::string& path, bool every_frame) {
    if (!source.open(path, every_frame)) return 0;
    const auto decide = [&source](database_view view) {
        database_header header = source.header_of(view);
        committed_state state;
        if (header.largest_root != 0 && open_committed_state(state, source, view)) {
            const database_bytes bytes = state.bytes();
            decide_pointer_maps(
                header, state_pages(bytes, header.page_size), source.pages(view), source.present_pages(view),
                [&source, view](uni::fileio& file) { return source.open_view(view, file) != 0; });
        }
        source.take_pointer_maps(view, header);
    };
    // A state that is the file's (no journal rolls it back, no commit of the log lies over it) shares the
    // file's decision.
    decide(database_view::file);
    if (source.journal_rolls_back()) decide(database_view::own);
    if (source.log_commits()) decide(database_view::committed);
    return 1;
}
