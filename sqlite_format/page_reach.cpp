#include "sqlite_format/page_reach.h"

#include <algorithm>

#include "sqlite_format/btree.h"
#include "sqlite_format/database_source.h"
#include "sqlite_format/file_map.h"
#include "sqlite_format/format.h"
#include "sqlite_format/layout.h"
#include "sqlite_format/schema_reader.h"
#include "sqlite_format/tree_cells.h"
#include "sqlite_format/tree_check.h"
#include "sqlite_format/wal.h"

namespace {

// The pages of a state of `pages` pages that its owners leave to nobody and that no overflow chain of a cell
// of a tree's page reaches: each tree page is read in page order (one a walk took unread that reads as no
// b-tree page is reached by nothing that reads), and each chain followed while its pages are nobody's and
// read as no b-tree page.
class chain_reach {
  public:
    chain_reach(const database_bytes& bytes, const database_header& header, std::uint64_t pages,
                const page_values& owners)
        : bytes_(bytes),
          page_size_(header.page_size),
          reserved_(header.reserved),
          pages_(pages),
          owners_(owners),
          marks_(static_cast<std::size_t>(pages) + 1, 0),
          buf_(header.page_size) {}

    void follow_every_chain() {
        for (std::uint64_t page = 1; page <= pages_; ++page) {
            const std::uint32_t code = owners_.get(page);
            if (code < kOwnerFirstTree || (code & kOwnerOverflow) != 0 || code == kOwnerPointerMap) continue;
            btree_page_header head;
            if (!read_page(page, head)) {
                marks_[page] = kNoTreePage;
                continue;
            }
            if (head.type == kPageTableInterior) continue;
            const byte_view view(buf_.data(), buf_.size());
            for (std::size_t i = 0; i < head.cell_count; ++i) {
                std::uint16_t at = 0;
                if (!read_be16(view, head.cell_pointers() + 2 * i, &at)) break;
                if (at >= buf_.size()) continue;
                std::uint32_t first = 0;
                std::uint64_t pages = 0;
                if (cell_overflow_chain(buf_.data(), buf_.size(), head.type, at, page_size_, reserved_,
                                        &first, &pages))
                    chain_.push_back(first);
            }
            for (const std::uint32_t first : chain_) follow(first);
            chain_.clear();
        }
    }

    bool reached(std::uint64_t page) const {
        return marks_[page] == kReached || marks_[page] == kChained ||
               (owners_.get(page) != kOwnerNobody && marks_[page] != kNoTreePage);
    }
    void set_aside(std::uint64_t page) {
        if (page != 0 && page <= pages_) marks_[page] = kReached;
    }

  private:
    // Page `page` into buf_ with its b-tree header: false where it is no sound b-tree page.
    bool read_page(std::uint64_t page, btree_page_header& head) {
        if (!read_start(page, buf_.data(), page_size_)) return false;
        return read_btree_page_header(head, buf_.data(), buf_.size(),
                                      btree_header_offset(buf_.data(), buf_.size()),
                                      page_size_) == page_header_verdict::sound;
    }

    void follow(std::uint64_t page) {
        while (page != 0 && page <= pages_ && !reached(page)) {
            if (!read_start(page, head_, sizeof head_)) return;
            if (!overflow_page_fits(head_, sizeof head_, page_size_)) return;  // the link was damaged
            marks_[page] = kChained;
            std::uint32_t next = 0;
            (void)read_be32(byte_view(head_, sizeof head_), 0, &next);
            page = next;
        }
    }

    // The first `length` bytes of page `page` of the state into `out`, straight from the file or the log's
    // frame that holds it; false where the state does not hold that much of it.
    bool read_start(std::uint64_t page, std::uint8_t* out, std::uint32_t length) const {
        uni::fileio* from = bytes_.file;
        std::uint64_t offset = (page - 1) * page_size_;
        if (bytes_.frames != nullptr && bytes_.log != nullptr) {
            const auto frame = bytes_.frames->find(page);
            if (frame != bytes_.frames->end()) {
                from = bytes_.log;
                offset = frame->second + kWalFrameHeaderSize;
            }
        }
        return from != nullptr && read_file_exact(*from, offset, length, out);
    }

    const database_bytes& bytes_;
    const std::uint32_t page_size_;
    const std::uint8_t reserved_;
    const std::uint64_t pages_;
    const page_values& owners_;
    static constexpr std::uint8_t kReached = 1;     // set aside by the format
    static constexpr std::uint8_t kNoTreePage = 2;  // a tree's page that reads as no b-tree page
    static constexpr std::uint8_t kChained = 3;     // reached by an overflow chain
    std::vector<std::uint8_t> marks_;
    std::vector<std::uint8_t> buf_;
    std::vector<std::uint32_t> chain_;
    std::uint8_t head_[kOverflowRuleBytes] = {};
};

// Whether page 1 of `view` binds as a b-tree page, read through `state` (opened on the view).
bool page_one_binds(uni::fileio& state, const database_source& source, database_view view) {
    const std::uint32_t page_size = source.header_of(view).page_size;
    std::vector<std::uint8_t> page(page_size);
    sqlite_page bound;
    return page_size != 0 && source.open_view(view, state) &&
           read_file_exact(state, 0, page_size, page.data()) &&
           bind_sqlite_page(bound, page.data(), page.size(), page_size, 0);
}

}  // namespace

int check_unread_trees(database_verdict& out, const database_source& source, database_view view,
                       unsigned threads) {
    out = database_verdict();
    uni::fileio state;
    if (!page_one_binds(state, source, view)) return 0;
    std::vector<std::uint32_t> roots;
    (void)read_schema_roots(roots, state, source.header_of(view).page_size);
    std::vector<listed_tree> trees;
    for (const std::uint32_t root : roots) trees.push_back(listed_tree{root, std::string(), false});
    return check_database_trees(out, source, view, trees, threads);
}

int reach_state(state_reach& out, const database_source& source, const database_verdict& verdict) {
    out = state_reach();
    const database_view view = verdict.view;
    const database_header& header = source.header_of(view);
    if (!header.magic || header.page_size == 0) return 0;
    const std::uint32_t page_size = header.page_size;
    {
        uni::fileio state;
        if (!page_one_binds(state, source, view)) return 0;
    }
    committed_state opened;
    if (!open_committed_state(opened, source, view)) return 0;
    const database_bytes bytes = opened.bytes();
    if (bytes.file == nullptr) return 0;
    // Where each page's bytes lie: the log's committed frame of it, a hot journal's image of it, or the
    // main file (of the log's image, page 1 alone where the file's page size is not the image's).
    const bool log =
        view == database_view::log_image || (view == database_view::committed && source.log_commits());
    const wal_frame_map* frames = log ? &source.log_frames() : nullptr;
    const bool journal =
        source.journal_rolls_back() && (view == database_view::own || view == database_view::committed);
    const std::uint64_t file_pages = source.file_size() / page_size;
    std::uint64_t pages = file_pages;
    if (frames != nullptr && !frames->empty()) pages = std::max(pages, frames->rbegin()->first);
    pages = std::min<std::uint64_t>(pages, std::max<std::uint64_t>(verdict.pages, file_pages));
    chain_reach reach(bytes, header, pages, verdict.owners);
    // Pages the format sets aside: the lock-byte page, and with auto-vacuum the pointer-map pages (page 2
    // and one after every run of pages one map page describes; one moves past the lock-byte page).
    const std::uint64_t lock_page = kLockByteOffset / page_size + 1;
    reach.set_aside(lock_page);
    for (std::uint64_t p = 2; header.pointer_maps && p <= pages; ++p)
        if (header.pointer_map_page(p)) reach.set_aside(p);
    reach.follow_every_chain();
    out.pages = pages;
    std::vector<bool> in_journal;
    if (journal)
        for (const journal_record& r : source.journal_records().records)
            if (r.played && r.page <= pages) {
                in_journal.resize(static_cast<std::size_t>(pages) + 1, false);
                in_journal[r.page] = true;
            }
    for (std::uint64_t p = 1; p <= pages; ++p) {
        // Where the state's bytes of the page lie.
        bool in_file = p <= file_pages && !(p < in_journal.size() && in_journal[p]);
        const auto frame = frames != nullptr ? frames->find(p) : wal_frame_map::const_iterator();
        if (frames != nullptr && frame != frames->end())
            in_file = false;
        else if (view == database_view::log_image && p != 1 && source.header().page_size != page_size)
            continue;
        if (in_file && verdict.owners.get(p) == kOwnerFreeList) out.free.push_back((p - 1) * page_size);
        if (reach.reached(p)) continue;
        if (frames != nullptr && frame != frames->end())
            out.frames.push_back(frame->second);
        else if (in_file)
            out.main.push_back((p - 1) * page_size);
    }
    return 1;
}
