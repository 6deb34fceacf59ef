/*
 * Reads a database file through uni::fileio: exact reads, the header and its page size, the free
 * list, the slack of the pages, and the chains of overflow pages. map_db_pages collects the free
 * list's trunks and leaves as whole pages, then hands them to map_page_space, which adds every
 * other page's slack and then those whole pages. Each walk bounds page numbers by the whole pages
 * the file's size holds, and keeps a visited set, so a link out of range or a cycle in damaged
 * bytes ends the walk instead of repeating it.
 */
#include "sqlite_format/file_map.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <set>

#include "io/fileio.h"
#include "sqlite_format/format.h"
#include "sqlite_format/freespace.h"

namespace {

constexpr std::uint64_t kMinDbFileSize = kMinPageSize;  // a database holds one page at least

// Byte offset of page `page` (1-based) in 64 bits, so a large page number cannot wrap.
std::uint64_t page_offset(std::uint64_t page, std::uint32_t page_size) { return (page - 1) * page_size; }

}  // namespace

// True only when all `length` bytes arrive; a short read at the file's end gives false, though
// `out` may then hold part of them. A zero length is true without reading, once the file is open
// and `out` is not null.
bool read_file_exact(uni::fileio& file, std::uint64_t offset, std::uint32_t length, std::uint8_t* out) {
    if (!file.is_open() || out == nullptr) return false;
    if (length == 0) return true;
    std::uint32_t got = length;
    if (!file.read_at(out, &got, offset)) return false;
    return got == length;
}

// Sizes above UINT32_MAX are refused because read_file_exact takes a 32-bit length; `out` is left
// empty on every failure. An open empty file gives 1 with `out` empty.
int read_whole_file(std::vector<std::uint8_t>& out, uni::fileio& file) {
    out.clear();
    if (file.size() > UINT32_MAX) return 0;
    try {
        out.resize(static_cast<std::size_t>(file.size()));
    } catch (const std::bad_alloc&) {
        out.clear();
        return 0;
    }
    if (!read_file_exact(file, 0, static_cast<std::uint32_t>(out.size()), out.data())) {
        out.clear();
        return 0;
    }
    return 1;
}

int check_db_file_header(uni::fileio& file, db_header_bytes& header) {
    // Zeroed first, so a failed check leaves no bytes of an earlier header in `header`.
    header.fill(0);
    return file.is_open() && file.size() >= kMinDbFileSize &&
                   read_file_exact(file, 0, static_cast<std::uint32_t>(header.size()), header.data()) &&
                   decode_database_header(header).readable()
               ? 1
               : 0;
}

database_header database_header_at(uni::fileio& file, std::uint64_t offset) {
    db_header_bytes bytes{};
    // A short read gives a default header, not a partial decode.
    if (!read_file_exact(file, offset, static_cast<std::uint32_t>(bytes.size()), bytes.data())) return {};
    return decode_database_header(bytes);
}

// `*page_size` is written only on success, and a decoded size of 0 counts as failure.
int read_page_size_field(std::uint32_t* page_size, uni::fileio& file) {
    if (page_size == nullptr || !file.is_open() || file.size() < kDbHeaderSize) return 0;
    db_header_bytes header{};
    if (!read_file_exact(file, 0, static_cast<std::uint32_t>(header.size()), header.data())) return 0;
    const std::uint32_t size = decode_database_header(header).page_size;
    if (size == 0) return 0;
    *page_size = size;
    return 1;
}

void collect_free_list(region_map& free_list, uni::fileio& file, const database_header& header) {
    if (!file.is_open() || !header.readable()) return;
    const std::uint32_t page_size = header.page_size;
    // Whole pages only: for example, a 4096-byte page and a file of 12388 bytes give 3 pages, and
    // the partial fourth is never visited.
    const std::uint64_t page_count = file.size() / page_size;
    std::vector<std::uint8_t> page(page_size);
    std::set<std::uint32_t> visited;
    std::uint32_t trunk = header.freelist_trunk;
    while (trunk != 0 && trunk <= page_count && visited.insert(trunk).second) {
        const std::uint64_t offset = page_offset(trunk, page_size);
        // The trunk is recorded before it is read, so a trunk whose read fails still counts as
        // free, and the walk stops there.
        free_list.emplace(offset, page_size);
        if (!read_file_exact(file, offset, page_size, page.data())) break;
        free_trunk read;
        (void)read_free_trunk(read, page.data(), page.size(), header.usable);
        for (std::uint32_t i = 0; i < read.entries; ++i) {
            const std::uint32_t leaf = free_trunk_leaf(page.data(), i);
            // emplace keeps the first entry at an offset, so a leaf named twice is recorded once.
            if (leaf == 0 || leaf > page_count) continue;  // damaged entry: not a page of this file
            free_list.emplace(page_offset(leaf, page_size), page_size);
        }
        trunk = read.next;
    }
}

int map_page_space(region_map& out, uni::fileio& file, const database_header& header,
                   const region_map& whole) {
    if (!file.is_open() || !header.readable()) return 0;
    const std::uint32_t page_size = header.page_size;
    // Pages start at 2, and reading stops at the first page that cannot be read whole, leaving
    // later pages unexamined.
    const std::uint64_t page_count = file.size() / page_size;
    std::vector<std::uint8_t> page(page_size);
    // Slack of every other page; page 1 (header at 100) is never examined, nor a pointer-map page, whatever
    // it reads as: it holds no cells, and no free list takes it.
    for (std::uint64_t k = 2; k <= page_count; ++k) {
        const std::uint64_t offset = page_offset(k, page_size);
        // A whole free page is left out of the slack scan, since it goes in whole below.
        if (whole.count(offset) != 0 || header.pointer_map_page(k)) continue;
        if (!read_file_exact(file, offset, page_size, page.data())) break;
        (void)collect_page_slack(out, page.data(), static_cast<std::int32_t>(page_size), offset, true,
                                 page_count, header.usable);
    }
    for (const auto& w : whole)  // an offset already present keeps its length
        if (!header.pointer_map_page(w.first / page_size + 1)) out.insert(w);
    // `out` is not cleared, so regions it already held also make this 1.
    return out.empty() ? 0 : 1;
}

int map_db_pages(region_map& out, uni::fileio& file, const database_header& header) {
    if (!file.is_open() || !header.readable()) return 0;
    // Free list: trunks and their leaves are whole free pages.
    region_map free_list;
    collect_free_list(free_list, file, header);
    return map_page_space(out, file, header, free_list);
}

int map_db_pages(region_map& out, uni::fileio& file, const db_header_bytes& header) {
    return map_db_pages(out, file, decode_database_header(header));
}

bool path_ends_with(const std::string& path, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    // A suffix longer than the path is false rather than compared.
    return path.size() >= n && path.compare(path.size() - n, n, suffix) == 0;
}

namespace {

// Appends `n` bytes at `p`: to a string as chars (its iterator form copies one byte at a time).
void append_page_bytes(std::vector<std::uint8_t>& out, const std::uint8_t* p, std::size_t n) {
    out.insert(out.end(), p, p + n);
}
void append_page_bytes(std::string& out, const std::uint8_t* p, std::size_t n) {
    out.append(reinterpret_cast<const char*>(p), n);
}

template <typename Bytes>
int follow_chain(Bytes& out, uni::fileio& file, std::uint32_t first_page, std::uint32_t page_size,
                 std::uint64_t needed, std::uint32_t usable) {
    // `page_size` must come back unchanged from page_size_from_field, so a size no header field
    // names is refused.
    if (!file.is_open() || page_size == 0 || page_size_from_field(page_size) != page_size) return 0;
    // A usable size of 0 or one above the page size falls back to the whole page.
    if (usable == 0 || usable > page_size) usable = page_size;
    // Each page must carry bytes past its link, or no chain could append anything.
    if (usable <= kOverflowLinkSize) return 0;
    const std::uint64_t file_size = file.size();
    const std::uint64_t page_count = file_size / page_size;
    std::vector<std::uint8_t> page(page_size);
    std::set<std::uint32_t> visited;
    std::uint64_t appended = 0;
    int result = 0;
    // With usable 4096 and a 4-byte link each page adds 4092 bytes; `needed` 10000 stops after the
    // third page (12276 bytes). `needed` 0 follows the chain to its end. The result is 1 once any
    // page is appended, even when the chain ends short of `needed`.
    for (std::uint32_t p = first_page; p != 0;) {
        if (p > page_count || !visited.insert(p).second) break;
        if (!read_file_exact(file, page_offset(p, page_size), page_size, page.data())) break;
        // The page is checked before its bytes are appended, so a damaged page adds nothing and
        // ends the chain.
        if (!overflow_page_fits(page.data(), page.size(), page_size)) break;  // the link was damaged
        append_page_bytes(out, page.data() + kOverflowLinkSize, usable - kOverflowLinkSize);
        appended += usable - kOverflowLinkSize;
        result = 1;
        if (needed != 0 && appended >= needed) break;
        std::uint32_t next = 0;
        (void)read_be32(byte_view(page.data(), page.size()), 0, &next);
        p = next;
    }
    return result;
}

}  // namespace

int follow_overflow_chain(std::vector<std::uint8_t>& out, uni::fileio& file, std::uint32_t first_page,
                          std::uint32_t page_size, std::uint64_t needed, std::uint32_t usable) {
    return follow_chain(out, file, first_page, page_size, needed, usable);
}

int follow_overflow_chain(std::string& out, uni::fileio& file, std::uint32_t first_page,
                          std::uint32_t page_size, std::uint64_t needed, std::uint32_t usable) {
    return follow_chain(out, file, first_page, page_size, needed, usable);
}
