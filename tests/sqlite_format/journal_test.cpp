/*
 * Tests the readers of SQLite rollback journals and the hot-journal verdict built on them.
 * Journals come either from byte builders (make_journal, add_segment, naming), which write
 * headers, records, checksums and a trailing super-journal name, or from a real database caught
 * mid-transaction by copying it and its journal before the ROLLBACK. parse_rollback_journal is
 * checked for its page-number-to-offset map and page size, read_rollback_journal for its segments,
 * records and played flags, and read_super_journal_name for the name at the journal's end.
 * database_source is checked for its verdict, its rolled-back view and its uncommitted-page map.
 * Every hand-made case is written to one temporary path and reopened, so the cases run one after
 * another.
 */
#include "sqlite_format/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "io/fileio.h"
#include "reader_fixtures.h"
#include "sqlite_format/database_source.h"

using namespace reader_fixtures;

namespace {

// A journal header with a live magic, then `records` page records of `page_size` bytes.
std::vector<std::uint8_t> make_journal(std::uint32_t page_size, std::uint32_t records) {
    // The header takes one 512-byte block, so the first record starts at 512. Its fields are
    // stored big-endian at offsets 8 to 24.
    std::vector<std::uint8_t> b(512, 0);
    const std::uint8_t magic[8] = {0xD9, 0xD5, 0x05, 0xF9, 0x20, 0xA1, 0x63, 0xD7};
    std::copy(magic, magic + 8, b.begin());
    put_be32(b, 8, records);
    put_be32(b, 12, 0x12345678);  // nonce
    put_be32(b, 16, 10);          // initial size in pages
    put_be32(b, 20, 512);         // sector size
    put_be32(b, 24, page_size);
    for (std::uint32_t k = 0; k < records; ++k) {
        const std::size_t at = b.size();
        // A record is page_size + 8 bytes, filled with k + 1: the 4-byte page number (overwritten
        // next with k + 2), the image, and 4 trailing bytes that hold fill rather than a real
        // checksum. For page_size 1024, record 0 is page 2 at 512, with its image at 516.
        b.resize(at + page_size + 8, static_cast<std::uint8_t>(k + 1));
        put_be32(b, at, k + 2);
    }
    return b;
}

// Writes `bytes` to t.db-journal in `dir` and parses them. It returns -1 when the file cannot be
// opened, else the parser's result; `pages` and `page_size` are passed through for the parser to
// fill.
int parse_bytes(const temp_dir& dir, const std::vector<std::uint8_t>& bytes, journal_page_map& pages,
                std::uint32_t& page_size) {
    const std::string p = dir.file("t.db-journal");
    write_all(p, bytes);
    uni::fileio f;
    if (!f.open(p, false, false, false)) return -1;
    return parse_rollback_journal(pages, page_size, f);
}

// Whether the journal beside the database of `source` is rolled back as every reader takes it: hot, or
// unknown.
bool rolls_back(const database_source& source) {
    // Only not_hot skips the rollback; a journal_hotness of unknown is rolled back as a hot one
    // is.
    return source.journal().hotness != journal_hotness::not_hot;
}

// The state the hot journal of `source` rolls the database back to, read whole; 0 (and empty) where it rolls
// nothing back.
int rolled_back_image(std::vector<std::uint8_t>& image, const database_source& source) {
    // Clears first so that a 0 result always leaves `image` empty. The && means open_view is tried
    // only when the source says its journal rolls back.
    image.clear();
    uni::fileio state;
    return source.journal_rolls_back() && source.open_view(database_view::own, state)
               ? read_whole_file(image, state)
               : 0;
}

}  // namespace

// Three records of 1024 bytes make 512 + 3 × 1032 = 3608 bytes, with images at 516, 1548 and 2580.
TEST(ParseRollbackJournal, record_ending_at_the_file_end_is_read) {
    temp_dir dir;
    auto b = make_journal(1024, 3);
    ASSERT_EQ(b.size(), 512u + 3 * 1032);
    journal_page_map pages;
    std::uint32_t ps = 1024;
    ASSERT_EQ(parse_bytes(dir, b, pages, ps), 1);
    EXPECT_EQ(pages, (journal_page_map{{2, 516}, {3, 516 + 1032}, {4, 516 + 2 * 1032}}));
    // One byte short and the third record is not whole.
    b.pop_back();
    // The third record would end at 2580 + 1024 + 4 = 3608, past the 3607 bytes now left. Its
    // trailing 4 bytes are needed too, so only two pages are mapped while the result stays 1.
    ASSERT_EQ(parse_bytes(dir, b, pages, ps), 1);
    EXPECT_EQ(pages.size(), 2u);
}

// The caller passes 4096 but the header says 1024. The parser overwrites the size and steps
// records by 1032, so the second entry sits at 516 + 1032.
TEST(ParseRollbackJournal, journal_page_size_replaces_the_callers) {
    temp_dir dir;
    auto b = make_journal(1024, 4);
    journal_page_map pages;
    std::uint32_t ps = 4096;
    ASSERT_EQ(parse_bytes(dir, b, pages, ps), 1);
    EXPECT_EQ(ps, 1024u);
    ASSERT_EQ(pages.size(), 4u);
    EXPECT_EQ(std::next(pages.begin())->second, 516u + 1032);
}

// With the magic zeroed, the journal is taken only if the first record's page number is plausible.
// 0 and 0x200000 are refused, while 0x1FFFFF passes; the tests need nothing more of that number.
TEST(ParseRollbackJournal, zeroed_header_needs_a_plausible_first_page) {
    temp_dir dir;
    auto b = make_journal(512, 3);
    std::fill(b.begin(), b.begin() + 8, 0);
    journal_page_map pages;
    std::uint32_t ps = 0;
    put_be32(b, 512, 0);
    EXPECT_EQ(parse_bytes(dir, b, pages, ps), 0);
    EXPECT_TRUE(pages.empty());
    put_be32(b, 512, 0x1FFFFF);
    EXPECT_EQ(parse_bytes(dir, b, pages, ps), 1);
    // The first record now holds page 0x1FFFFF, the second page 3 and the third page 4, so page 3
    // is expected first.
    EXPECT_EQ(pages.begin()->first, 3u);  // the records as stored; the first one's number is 0x1FFFFF
    EXPECT_EQ(pages.count(0x1FFFFF), 1u);
    put_be32(b, 512, 0x200000);
    EXPECT_EQ(parse_bytes(dir, b, pages, ps), 0);
}

TEST(ParseRollbackJournal, short_and_refused_journals) {
    temp_dir dir;
    // A header alone is kept at 512 bytes plus 3 bytes, too few for any record; 511 bytes cannot
    // hold the header itself.
    auto b = make_journal(1024, 0);
    b.resize(515);
    journal_page_map pages;
    std::uint32_t ps = 1024;
    EXPECT_EQ(parse_bytes(dir, b, pages, ps), 0);  // the header passes, no record
    EXPECT_TRUE(pages.empty());
    b.resize(511);
    EXPECT_EQ(parse_bytes(dir, b, pages, ps), 0);
    // Page sizes that are not a power of two from 512 to 65536 are refused (0 stands for the database's).
    for (std::uint32_t bad : {1u, 100u, 1000u, 131072u}) {
        auto j = make_journal(1024, 3);
        // Offset 24 is the header's page-size field. Each bad value makes the whole journal
        // refused, leaving no pages even though the records are intact.
        put_be32(j, 24, bad);
        std::uint32_t in = 1024;
        EXPECT_EQ(parse_bytes(dir, j, pages, in), 0) << bad;
        EXPECT_TRUE(pages.empty());
    }
    // A fileio that was never opened is refused with 0.
    uni::fileio closed;
    EXPECT_EQ(parse_rollback_journal(pages, ps, closed), 0);
}

TEST(ParseRollbackJournal, hot_journal_holds_the_pages_before_the_transaction) {
    temp_dir dir;
    const std::string live = dir.file("live.db");
    std::string sql = "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);";
    sql +=
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 200) "
        "INSERT INTO t SELECT x, 'before ' || x FROM c;";
    make_db(live, 1024, sql);
    const auto before = read_all(live);
    sqlite3* db = open_db(live);
    ASSERT_NE(db, nullptr);
    // journal_mode=DELETE makes SQLite keep a live.db-journal file while the transaction is open.
    // The journal is read before the ROLLBACK removes it.
    exec(db, "PRAGMA secure_delete=OFF; PRAGMA journal_mode=DELETE;");
    exec(db, "BEGIN; UPDATE t SET v = 'after ' || id;");
    const auto journal = read_all(live + "-journal");
    exec(db, "ROLLBACK;");
    sqlite3_close(db);
    ASSERT_GT(journal.size(), 512u);
    const std::string copy = dir.file("copy.db-journal");
    write_all(copy, journal);
    uni::fileio f;
    ASSERT_TRUE(f.open(copy, false, false, false));
    journal_page_map pages;
    std::uint32_t ps = 0;
    // ps goes in as 0, and the header must supply 1024.
    ASSERT_EQ(parse_rollback_journal(pages, ps, f), 1);
    EXPECT_EQ(ps, 1024u);
    ASSERT_GT(pages.size(), 2u);
    // Page n starts at byte (n - 1) × 1024 of the database, so page 3's image is compared with
    // bytes 2048 to 3071 of the file before the update.
    for (const auto& p : pages) {
        ASSERT_GE(p.first, 1u);
        ASSERT_LE(p.first * 1024, before.size());
        ASSERT_LE(p.second + 1024, journal.size());
        // Each image is the page as it was before the update.
        EXPECT_TRUE(std::equal(journal.begin() + static_cast<long>(p.second),
                               journal.begin() + static_cast<long>(p.second) + 1024,
                               before.begin() + static_cast<long>((p.first - 1) * 1024)))
            << "page " << p.first;
    }
}

namespace {

// The same nonce is written to every header and seeds every checksum, so both agree.
constexpr std::uint32_t kNonce = 0x12345678;

// The checksum SQLite stores after a page image.
std::uint32_t checksum(std::uint32_t nonce, const std::uint8_t* page, std::uint32_t page_size) {
    // The sum starts at the nonce and adds the image bytes at page_size - 200, page_size - 400 and
    // so on while the index stays above 0. For 512 that is bytes 312 and 112; for 1024 it is bytes
    // 824, 624, 424, 224 and 24.
    std::uint32_t sum = nonce;
    for (std::int64_t i = static_cast<std::int64_t>(page_size) - 200; i > 0; i -= 200) sum += page[i];
    return sum;
}

// Appends one segment at the next multiple of `sector`: a header stating `count` records (the magic, or
// eight zero bytes), then a record per page number in `pages`, its image filled with the number's low byte.
void add_segment(std::vector<std::uint8_t>& b, std::uint32_t sector, std::uint32_t page_size,
                 std::uint32_t count, const std::vector<std::uint32_t>& pages, bool magic = true) {
    // Rounds up to the next sector boundary. After a 512-byte header and two 520-byte records the
    // size is 1552, so the next segment starts at 2048.
    const std::size_t at = (b.size() + sector - 1) / sector * sector;
    // The header fills a whole zeroed sector, so the records begin at at + sector.
    b.resize(at + sector, 0);
    const std::uint8_t live[8] = {0xD9, 0xD5, 0x05, 0xF9, 0x20, 0xA1, 0x63, 0xD7};
    // Without `magic`, the first eight bytes stay zero, which the readers take as a header not yet
    // synced or disowned.
    if (magic) std::copy(live, live + 8, b.begin() + static_cast<long>(at));
    put_be32(b, at + 8, count);
    put_be32(b, at + 12, kNonce);
    put_be32(b, at + 16, 10);  // initial size in pages
    put_be32(b, at + 20, sector);
    put_be32(b, at + 24, page_size);
    for (std::uint32_t page : pages) {
        const std::size_t r = b.size();
        b.resize(r + page_size + 8, static_cast<std::uint8_t>(page));
        put_be32(b, r, page);
        // The checksum is taken over the image just written, which is filled with the page's low
        // byte, and stored right after it.
        put_be32(b, r + 4 + page_size, checksum(kNonce, b.data() + r + 4, page_size));
    }
}

}  // namespace

TEST(ReadRollbackJournal, segments_are_read_each_at_its_sector) {
    struct journal_case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint32_t> pages;  // in file order
        // Each record gets one character of `played`, in the same order as `pages`.
        std::string played;                // per record: P played back by a rollback, - not
    };
    std::vector<journal_case> cases;
    auto add = [&](const char* name, std::vector<std::uint8_t> bytes, std::vector<std::uint32_t> pages,
                   std::string played) {
        cases.push_back({name, std::move(bytes), std::move(pages), std::move(played)});
    };
    std::vector<std::uint8_t> b;
    // The segments start at 0, 2048 and 3584. The last has a count of 0, so its records are read
    // to the file's end but none is played.
    add_segment(b, 512, 512, 2, {2, 3});
    add_segment(b, 512, 512, 1, {4});
    add_segment(b, 512, 512, 0, {5, 6});
    add("counted segments, then a last one not yet synced up to the end", b, {2, 3, 4, 5, 6}, "PPP--");
    b.clear();
    add_segment(b, 512, 512, 1, {2});
    add_segment(b, 512, 512, 1, {3});
    // The second segment's header starts at 1536, since 512 + 520 = 1032 rounds up to 1536.
    // Clearing byte 1536 breaks its magic, and page 3 is not even listed.
    b[1536] = 0;  // a stale header SQLite disowned by zeroing its first byte
    add("a header without the magic ends the segments", b, {2}, "P");
    b.clear();
    add_segment(b, 512, 512, 1, {2});
    // Bare 520-byte records with no real checksum follow the last counted segment. They are
    // listed, but none is played.
    for (std::uint32_t page : {8u, 9u}) {
        const std::size_t r = b.size();
        b.resize(r + 520, static_cast<std::uint8_t>(page));
        put_be32(b, r, page);
    }
    add("records an older transaction left after the last segment", b, {2, 8, 9}, "P--");
    b.clear();
    add_segment(b, 512, 512, 1, {2});
    add_segment(b, 512, 512, 0, {3, 4}, false);
    add("a header written but not yet synced", b, {2, 3, 4}, "P--");
    b.clear();
    // Here, with 1024-byte pages, a count of 0xFFFFFFFF takes every record up to the end and plays
    // all three.
    add_segment(b, 512, 1024, 0xFFFFFFFFu, {2, 3, 4});
    add("a count of -1 runs to the end", b, {2, 3, 4}, "PPP");
    b.clear();
    add_segment(b, 512, 512, 0x7FFFFFFFu, {2, 3});
    add("a count past the end of the file", b, {2, 3}, "PP");
    b.clear();
    // Records start at 4096. Three of 1032 bytes end at 7192, so the second header sits at 8192.
    add_segment(b, 4096, 1024, 3, {2, 3, 4});
    add_segment(b, 4096, 1024, 1, {5});
    add("sectors of 4096 bytes", b, {2, 3, 4, 5}, "PPPP");
    b.clear();
    // A segment of count 0 with no records takes 0..512, so the next, synced header follows at
    // 512.
    add_segment(b, 512, 512, 0, {});
    add_segment(b, 512, 512, 1, {7});
    add("an empty segment before a synced header", b, {7}, "P");
    b.clear();
    add_segment(b, 512, 512, 3, {2, 3, 4});
    // The second record starts at 512 + 520 and its image 4 bytes later. Byte 312 is summed for
    // 512-byte pages, so the stored checksum no longer matches, and this record and the one after
    // it are not played.
    b[512 + 520 + 4 + 312] ^= 1;  // a byte the checksum adds
    add("a checksum that does not match ends the playback", b, {2, 3, 4}, "P--");
    b.clear();
    // The initial size is 10 pages, so page 11 is skipped. Page 0 then ends the playback, and page
    // 4 after it is not played.
    add_segment(b, 512, 512, 4, {2, 11, 0, 4});
    add("past the initial size skipped, page 0 ends the playback", b, {2, 11, 0, 4}, "P---");
    b.clear();
    add_segment(b, 512, 512, 0, {2, 3}, false);
    add("a first header not yet synced plays nothing", b, {2, 3}, "--");
    b.clear();
    add_segment(b, 512, 512, 2, {2, 3});
    // Offset 20 is the sector-size field. With 100, the records are still found at 512, where they
    // lie, but none is played.
    put_be32(b, 20, 100);
    add("a sector size SQLite cannot have: records after 512 bytes, nothing played", b, {2, 3}, "--");

    temp_dir dir;
    const std::string p = dir.file("t.db-journal");
    // Every case rewrites the same path. The checks tie each record to its bytes: the page number
    // sits 4 bytes before the image, the image's last byte is the page's low byte, and the 4
    // checksum bytes after the image lie inside the file.
    for (const journal_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_all(p, c.bytes));
        uni::fileio f;
        ASSERT_TRUE(f.open(p, false, false, false));
        rollback_journal j;
        EXPECT_EQ(read_rollback_journal(j, f), 1);
        std::vector<std::uint32_t> pages;
        std::string played;
        for (const journal_record& r : j.records) {
            pages.push_back(r.page);
            played += r.played ? 'P' : '-';
            // Each image is where its record put it, and whole inside the file.
            ASSERT_LE(r.image_offset + j.page_size + 4, c.bytes.size());
            EXPECT_EQ(get_be32(c.bytes, r.image_offset - 4), r.page);
            EXPECT_EQ(c.bytes[r.image_offset + j.page_size - 1], static_cast<std::uint8_t>(r.page));
        }
        EXPECT_EQ(pages, c.pages);
        EXPECT_EQ(played, c.played);
    }
}

TEST(ReadRollbackJournal, journal_of_many_segments_rolls_back_to_the_file_before_the_transaction) {
    temp_dir dir;
    const std::string live = dir.file("live.db");
    // 3000 rows of over 80 bytes each, in 1024-byte pages, spread the table over far more pages
    // than the 10-page cache set below.
    make_db(live, 1024,
            "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 3000) "
            "INSERT INTO t SELECT x, printf('before %d %.80c', x, '.') FROM c;");
    const auto before = read_all(live);
    const std::string db_copy = dir.file("copy.db");
    sqlite3* db = open_db(live);
    ASSERT_NE(db, nullptr);
    // A cache of a few pages spills again and again, and each spill starts a segment.
    exec(db, "PRAGMA cache_size=10; BEGIN; UPDATE t SET v = printf('after %d %.120c', id, '*');");
    exec(db, "INSERT INTO t SELECT id + 3000, v FROM t WHERE id <= 500;");
    // The copies are taken while the transaction is open, so copy.db holds uncommitted pages and
    // its journal holds their earlier state.
    ASSERT_TRUE(copy_file(live, db_copy));
    ASSERT_TRUE(copy_file(live + "-journal", db_copy + "-journal"));
    exec(db, "ROLLBACK;");
    sqlite3_close(db);
    // The copy must differ from the earlier file, so that the later match can only come from the
    // rollback.
    ASSERT_NE(read_all(db_copy), before);

    uni::fileio f;
    ASSERT_TRUE(f.open(db_copy + "-journal", false, false, false));
    rollback_journal j;
    ASSERT_EQ(read_rollback_journal(j, f), 1);
    EXPECT_GT(j.segments, 2u);
    // The header's initial size in pages, times 1024, must equal the length of the file before the
    // transaction.
    EXPECT_EQ(j.initial_pages * 1024ull, before.size());
    const auto journal = read_all(db_copy + "-journal");
    std::set<std::uint32_t> seen;
    for (const journal_record& r : j.records) {
        ASSERT_GE(r.page, 1u);
        ASSERT_LE(r.page * 1024ull, before.size());
        // insert returns false for a page already seen, so a page journaled in two segments fails
        // here.
        EXPECT_TRUE(seen.insert(r.page).second) << "page " << r.page << " twice";
        // Every record of every segment is the page as it was before the transaction.
        EXPECT_TRUE(std::equal(journal.begin() + static_cast<long>(r.image_offset),
                               journal.begin() + static_cast<long>(r.image_offset) + 1024,
                               before.begin() + static_cast<long>((r.page - 1) * 1024)))
            << "page " << r.page << " segment " << r.segment;
    }
    const auto source = open_source(db_copy);
    EXPECT_TRUE(rolls_back(*source));
    std::vector<std::uint8_t> image;
    // The own view of a source whose journal is hot is the database with the journal played back.
    // It must equal the file before the transaction, byte for byte.
    ASSERT_EQ(rolled_back_image(image, *source), 1);
    EXPECT_TRUE(image == before);
}

TEST(ReadRollbackJournal, only_a_live_journal_beside_a_rollback_mode_database_is_hot) {
    temp_dir dir;
    const std::string db = dir.file("h.db");
    make_db(db, 1024, "CREATE TABLE t(v); INSERT INTO t VALUES('x');");
    const auto db_bytes = read_all(db);
    std::vector<std::uint8_t> journal;
    // One segment with a single record for page 1. Its 1024-byte image is filled with byte 1, and
    // the header states an initial size of 10 pages.
    add_segment(journal, 512, 1024, 1, {1});
    struct hot_case {
        const char* name;
        std::vector<std::uint8_t> db;
        std::vector<std::uint8_t> journal;
        bool hot;
    };
    std::vector<hot_case> cases = {{"live journal", db_bytes, journal, true},
                                   {"empty journal", db_bytes, {}, false}};
    auto zeroed = journal;
    // Zeroing the journal's first eight bytes removes its magic, while its records stay in place.
    std::fill(zeroed.begin(), zeroed.begin() + 8, 0);
    cases.push_back({"magic zeroed: the transaction committed", db_bytes, zeroed, false});
    auto wal = db_bytes;
    wal[18] = wal[19] = 2;
    cases.push_back({"database in write-ahead-log mode", wal, journal, false});
    // An empty database file makes even a live journal not hot.
    cases.push_back({"empty database", {}, journal, false});
    for (const hot_case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(write_all(db, c.db));
        ASSERT_TRUE(write_all(db + "-journal", c.journal));
        const auto source = open_source(db);
        EXPECT_EQ(rolls_back(*source), c.hot);
        std::vector<std::uint8_t> image;
        EXPECT_EQ(rolled_back_image(image, *source), c.hot ? 1 : 0);
        uni::fileio mem;
        EXPECT_EQ(source->journal_rolls_back() && source->open_view(database_view::own, mem), c.hot);
        if (c.hot) {
            // Page 1 comes from the journal; the image is the size before the transaction.
            ASSERT_EQ(image.size(), 10u * 1024);
            EXPECT_EQ(image[0], 1);
            EXPECT_EQ(mem.size(), image.size());
        }
    }
    // For a database that does not exist the verdict is not hot, so nothing is rolled back.
    EXPECT_FALSE(rolls_back(*open_source(dir.file("absent.db"))));
}

TEST(ReadRollbackJournal, page_size_of_zero_stands_for_the_databases) {
    // Older SQLite wrote 0 for the page size in every header; its rollback takes the database's page size
    // (here 1024, not the usual 4096) and plays the journal as if it were there.
    temp_dir dir;
    const std::string live = dir.file("live.db");
    make_db(live, 1024,
            "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
            "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 2000) "
            "INSERT INTO t SELECT x, printf('before %d %.80c', x, '.') FROM c;");
    const auto before = read_all(live);
    const std::string set = dir.file("set.db"), zeroed = dir.file("zeroed.db");
    sqlite3* db = open_db(live);
    ASSERT_NE(db, nullptr);
    exec(db, "PRAGMA cache_size=10; BEGIN; UPDATE t SET v = printf('after %d %.120c', id, '*');");
    exec(db, "INSERT INTO t SELECT id + 2000, v FROM t WHERE id <= 500;");
    // Both copies start from the same database and journal taken mid-transaction. Only the journal
    // of zeroed.db is edited below.
    for (const std::string& copy : {set, zeroed}) {
        ASSERT_TRUE(copy_file(live, copy));
        ASSERT_TRUE(copy_file(live + "-journal", copy + "-journal"));
    }
    exec(db, "ROLLBACK;");
    sqlite3_close(db);
    std::vector<std::uint8_t> journal = read_all(zeroed + "-journal");
    const std::uint8_t magic[8] = {0xD9, 0xD5, 0x05, 0xF9, 0x20, 0xA1, 0x63, 0xD7};
    int headers = 0;
    // Headers lie on sector boundaries, and each 512-byte boundary is tried. Only blocks that
    // start with the magic have their page-size field at +24 set to 0, after checking that it held
    // 1024.
    for (std::size_t at = 0; at + 512 <= journal.size(); at += 512) {
        if (!std::equal(magic, magic + 8, journal.begin() + static_cast<long>(at))) continue;
        ASSERT_EQ(get_be32(journal, at + 24), 1024u);
        put_be32(journal, at + 24, 0);
        ++headers;
    }
    // More than two headers must have been changed, so the zero is met in several segments and not
    // just the first.
    ASSERT_GT(headers, 2);
    ASSERT_TRUE(write_all(zeroed + "-journal", journal));

    // Passes the caller's page size for the database as the third argument; it returns -1 only if
    // the journal cannot be opened.
    auto read = [](const std::string& path, std::uint32_t db_page_size, rollback_journal& j) {
        uni::fileio f;
        return f.open(path + "-journal", false, false, false) ? read_rollback_journal(j, f, db_page_size)
                                                              : -1;
    };
    rollback_journal expected;
    ASSERT_EQ(read(set, 0, expected), 1);
    ASSERT_EQ(expected.page_size, 1024u);
    struct zero_case {
        const char* name;
        std::string db;
        std::uint32_t db_page_size;  // the page size the caller knows for the database
        bool read;                   // read as the journal whose field is set; else refused
    };
    const std::vector<zero_case> cases = {
        {"field set", set, 0, true},
        {"field set, the database's page size known", set, 1024, true},
        {"field zeroed, the database's page size known", zeroed, 1024, true},
        {"field zeroed, the database's page size unknown", zeroed, 0, false},
    };
    for (const zero_case& c : cases) {
        SCOPED_TRACE(c.name);
        rollback_journal j;
        EXPECT_EQ(read(c.db, c.db_page_size, j), c.read ? 1 : 0);
        // A refused journal must leave the result at its defaults: page size 0, no segments and no
        // records.
        EXPECT_EQ(j.page_size, c.read ? 1024u : 0u);
        EXPECT_EQ(j.segments, c.read ? expected.segments : 0u);
        EXPECT_EQ(j.records.size(), c.read ? expected.records.size() : 0u);
        for (std::size_t k = 0; k < j.records.size() && k < expected.records.size(); ++k) {
            EXPECT_EQ(j.records[k].page, expected.records[k].page) << k;
            EXPECT_EQ(j.records[k].image_offset, expected.records[k].image_offset) << k;
            EXPECT_EQ(j.records[k].played, expected.records[k].played) << k;
        }
        journal_page_map pages;
        // parse_rollback_journal gets the same caller page size. It must accept or refuse as
        // read_rollback_journal did and map one page per record.
        std::uint32_t ps = c.db_page_size;
        uni::fileio f;
        ASSERT_TRUE(f.open(c.db + "-journal", false, false, false));
        EXPECT_EQ(parse_rollback_journal(pages, ps, f), c.read ? 1 : 0);
        EXPECT_EQ(pages.size(), j.records.size());
    }
    // Beside the database, whose header gives its page size, the zeroed journal rolls back as the other.
    std::vector<std::uint8_t> image;
    // database_source takes the page size from the database's own header, so the zeroed journal is
    // played as if its field held 1024.
    const auto zeroed_source = open_source(zeroed);
    ASSERT_EQ(rolled_back_image(image, *zeroed_source), 1);
    EXPECT_TRUE(image == before);
    region_map uncommitted, expected_uncommitted;
    // The uncommitted pages mapped through either journal must be the same regions.
    ASSERT_EQ(map_uncommitted_pages(expected_uncommitted, *open_source(set), 1024), 1);
    EXPECT_EQ(map_uncommitted_pages(uncommitted, *zeroed_source, 1024), 1);
    EXPECT_EQ(uncommitted, expected_uncommitted);
}

namespace {

// `journal` as the writer of a transaction over several databases ends it: the lock-byte page's number,
// `name`, then the tail: `length` (the name's, unless given), the sum of the name's bytes taken as signed
// chars plus `sum_off`, and the magic (its last byte flipped unless `magic`).
std::vector<std::uint8_t> naming(std::vector<std::uint8_t> journal, const std::string& name,
                                 std::int64_t length = -1, std::uint32_t sum_off = 0, bool magic = true) {
    // Each byte is added as a signed char into a uint32_t that wraps, so 0xFF adds -1. The sum_off
    // argument lets a case make the checksum wrong on purpose.
    std::uint32_t sum = sum_off;
    for (const char c : name) sum += static_cast<std::uint32_t>(static_cast<signed char>(c));
    const std::size_t at = journal.size();
    journal.resize(at + 4);
    // 0x40000000 / 1024 + 1 is 1048577. It sits in the 4 bytes before the name, so the layout is
    // number, name, 4-byte length, 4-byte sum, then 8 magic bytes.
    put_be32(journal, at, 0x40000000u / 1024 + 1);
    journal.insert(journal.end(), name.begin(), name.end());
    const std::size_t tail = journal.size();
    journal.resize(tail + 8);
    put_be32(journal, tail,
             length < 0 ? static_cast<std::uint32_t>(name.size()) : static_cast<std::uint32_t>(length));
    put_be32(journal, tail + 4, sum);
    const std::uint8_t live[8] = {0xD9, 0xD5, 0x05, 0xF9,
                                  0x20, 0xA1, 0x63, static_cast<std::uint8_t>(magic ? 0xD7 : 0xD6)};
    journal.insert(journal.end(), live, live + 8);
    return journal;
}

}  // namespace

TEST(ReadSuperJournalName, the_name_is_read_from_the_end_of_the_journal_as_sqlite_reads_it) {
    const std::vector<std::uint8_t> base = make_journal(1024, 1);
    const std::string longest(kLibraryMaxPathname, 'p');
    struct name_case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string name;  // empty: none
    };
    // The name alone before the tail: it starts the file.
    const auto alone = [](std::int64_t length) {
        std::vector<std::uint8_t> b = naming({}, "/x/mj", length);
        b.erase(b.begin(), b.begin() + 4);
        return b;
    };
    const std::vector<std::uint8_t> whole = alone(5);
    const std::vector<name_case> cases = {
        {"a name", naming(base, "/evidence/db-mj1A2B"), "/evidence/db-mj1A2B"},
        {"bytes from 0x80 add as signed chars", naming(base, "/d/\xC3\xA9\xFF"), "/d/\xC3\xA9\xFF"},
        {"a zero byte ends the name", naming(base, std::string("mj\0rest", 7)), "mj"},
        {"the name as long as the longest path", naming(base, longest), longest},
        {"the name fills the file before the tail", whole, "/x/mj"},
        {"a checksum that does not match", naming(base, "/evidence/mj", -1, 1), ""},
        {"no magic", naming(base, "/evidence/mj", -1, 0, false), ""},
        {"a length of 0", naming(base, "/evidence/mj", 0), ""},
        {"a length past the start of the file", alone(6), ""},
        {"a name longer than the longest path", naming(base, longest + "p"), ""},
        {"a name that begins with a zero byte", naming(base, std::string("\0mj", 3)), ""},
        {"a journal without a name", base, ""},
        {"a file shorter than the tail", std::vector<std::uint8_t>(whole.begin() + 6, whole.end()), ""},
    };
    temp_dir dir;
    const std::string p = dir.file("t.db-journal");
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(write_all(p, c.bytes));
        uni::fileio f;
        ASSERT_TRUE(f.open(p, false, false, false));
        // The name starts as "stale" and each refusal expects it empty, so the reader must clear
        // it when it returns 0.
        std::string name = "stale";
        EXPECT_EQ(read_super_journal_name(name, f), c.name.empty() ? 0 : 1);
        EXPECT_EQ(name, c.name);
    }
}

TEST(JudgeJournal, a_super_journal_named_decides_as_in_sqlite) {
    temp_dir dir;
    // The database in a folder of its own, the current folder outside it.
    ASSERT_EQ(::mkdir(dir.file("evidence").c_str(), 0755), 0);
    const std::string db = dir.file("evidence/h.db");
    make_db(db, 1024, "CREATE TABLE t(v); INSERT INTO t VALUES('x');");
    std::vector<std::uint8_t> journal;
    add_segment(journal, 512, 1024, 1, {1});
    // Each looked for in the database's folder alone, by the last component of its name.
    const std::string there = dir.file("evidence/there"), empty = dir.file("evidence/empty"),
                      folder = dir.file("evidence/folder");
    ASSERT_TRUE(write_all(there, {'x'}));
    ASSERT_TRUE(write_all(empty, {}));
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    ASSERT_TRUE(write_all(dir.file("outside"), {'x'}));
    // The link is left dangling on purpose: it points at dir/gone, which is never created.
    ASSERT_EQ(::symlink(dir.file("gone").c_str(), dir.file("evidence/dangling").c_str()), 0);
    struct verdict_case {
        const char* what;
        std::string named;  // empty: no name
        journal_hotness hotness;
        std::string why;
    };
    const verdict_case cases[] = {
        {"no name", "", journal_hotness::hot, ""},
        {"a super-journal that is not there: committed", dir.file("gone"), journal_hotness::not_hot, ""},
        {"an empty one counts as not there", empty, journal_hotness::not_hot, ""},
        {"one there that reads", there, journal_hotness::hot, ""},
        {"a relative name, there in the database's folder", "there", journal_hotness::hot, ""},
        {"a name there only outside the database's folder", dir.file("outside"), journal_hotness::not_hot,
         ""},
        {"a relative one there only in the current folder", "outside", journal_hotness::not_hot, ""},
        {"one there that cannot be read", folder, journal_hotness::unknown, "Is a directory"},
        {"a link that leads nowhere is there, not followed", dir.file("evidence/dangling"),
         journal_hotness::unknown, "a link to " + dir.file("gone") + ": not followed"},
        // Where it lies cannot be known, nor so whether the transaction committed.
        {"a name with no last component", dir.file("evidence/"), journal_hotness::unknown,
         "its last component names no file"},
    };
    // The destructor returns to the starting folder even when an ASSERT leaves the test early, so
    // later tests do not run inside the temporary folder.
    struct back_to_cwd {
        char cwd[4096] = {};
        ~back_to_cwd() {
            if (::chdir(cwd) != 0) ADD_FAILURE() << "cannot go back to " << cwd;
        }
    } back;
    ASSERT_NE(::getcwd(back.cwd, sizeof back.cwd), nullptr);
    // Moving into the temporary folder makes the relative name "outside" resolve in the current
    // folder. A lookup that wrongly searched the current folder would find it and report the
    // journal hot.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    for (const verdict_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case writes a fresh journal of one page-1 record. The name is appended only when
        // the case has one, and the cases with none use the plain journal.
        ASSERT_TRUE(write_all(db + "-journal", c.named.empty() ? journal : naming(journal, c.named)));
        const auto source = open_source(db);
        const journal_verdict& v = source->journal();
        EXPECT_EQ(v.hotness, c.hotness);
        // The verdict keeps the name exactly as written in the journal, relative names included.
        EXPECT_EQ(v.super_journal, c.named);
        EXPECT_EQ(v.why, c.why);
        // Every reader takes the verdict: the journal is rolled back unless it is not hot.
        const bool rolled = c.hotness != journal_hotness::not_hot;
        EXPECT_EQ(rolls_back(*source), rolled);
        uni::fileio state;
        // The rolled-back view opens exactly when the verdict is anything other than not_hot.
        EXPECT_EQ(source->journal_rolls_back() && source->open_view(database_view::own, state), rolled);
        region_map uncommitted;
        // Uncommitted pages are mapped, with a result of 1, only when the journal is rolled back;
        // otherwise the result is 0.
        EXPECT_EQ(map_uncommitted_pages(uncommitted, *source, 1024), rolled ? 1 : 0);
    }
}
