// The selk executable on the page map every form shares: the rows a bad link of the committed state cuts off
// come back, recovered, from where that state's bytes of their leaf lie (a frame of the log, or the main
// file), a page a tree keeps is never carved as a free page whatever the free list says, and a free list that
// loops is said.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "companion_fixtures.h"
#include "driver_checks.h"
#include "io/fileio.h"
#include "notification_db_fixtures.h"
#include "param_cases.h"
#include "sqlite_format/journal.h"
#include "sqlite_format/wal_fixtures.h"
#include "tree_bytes.h"

namespace {

namespace fx = notification_fixtures;
using namespace tree_bytes;

constexpr std::size_t kPage = 512;
constexpr std::size_t kFrame = 24 + kPage;

// The Order and the "src" label of every row of a "-csv -all_fields" report.
std::vector<std::pair<std::string, std::string>> rows_by_label(const std::string& out) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::string& row : driver_checks::data_rows(out)) {
        const std::vector<std::string> cells = split(row, ",");
        if (cells.size() < 17) continue;
        const std::size_t src = cells[16].find("\"src\":\"");
        const std::string label = src == std::string::npos ? "" : cells[16].substr(src + 7);
        rows.emplace_back(cells[8], label.substr(0, label.find('"')));
    }
    return rows;
}

// The rowids of the table leaf `page` (a page's bytes).
std::set<std::uint64_t> leaf_rowids(const std::vector<std::uint8_t>& page) {
    std::set<std::uint64_t> rowids;
    for (std::size_t i = 0; i < be16(page, 3); ++i) {
        std::size_t length = 0;
        rowids.insert(varint(page, rowid_at(page, 0, i, &length), &length));
    }
    return rowids;
}

// A database of 512-byte pages with the notification tables: 1500 notifications in the file, then, in log
// mode, 300 more in six commits, each also rewriting a row of the upper half, so that the log holds the
// newest versions of the trees' right-hand pages and leaves the file does not have. Copied with its log
// while the writer is open.
void make_logged_db(const fx::temp_dir& work, const std::string& db) {
    const std::string live = work.file("live.db");
    sqlite3* h = fx::open_db(live);
    ASSERT_NE(h, nullptr);
    fx::exec(h, "PRAGMA page_size=512;");
    fx::create_tables(h);
    fx::insert_handler(h, 1, "Contoso.App1_8wekyb3d8bbwe!App");
    fx::exec(h, "BEGIN;");
    for (int i = 1; i <= 1800; ++i) {
        if (i == 1501) fx::exec(h, "COMMIT; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; BEGIN;");
        fx::insert_notification(h, 10 * i, i, 1, "toast", "<toast>n" + std::to_string(i) + "</toast>");
        if (i > 1500 && i % 50 == 0)
            fx::exec(h, "UPDATE Notification SET Tag = 'again' WHERE [Order] = " +
                            std::to_string(10 * (i - 700)) + "; COMMIT; BEGIN;");
    }
    fx::exec(h, "COMMIT;");
    ASSERT_TRUE(fx::copy_file(live, db) && fx::copy_file(live + "-wal", db + "-wal"));
    sqlite3_close(h);
}

// Each form's rows of `db` by label, and its exit status and standard error.
struct form_run {
    std::vector<std::pair<std::string, std::string>> rows;
    selk_process::result got;
};
form_run run_in(const std::string& db, const std::vector<std::string>& form) {
    form_run r;
    r.got = run_form(db, form);
    r.rows = rows_by_label(r.got.out);
    return r;
}

}  // namespace

// A link of the log's newest committed frame of an interior page set to name a sibling leaf: the rows of the
// leaf it named before, which no sound link of the committed state reaches, come back in "-incl_slack" from
// where their bytes lie: the log's frame of the leaf ("wal file valid page"), or the main file where the log
// holds none ("main db slack"); "-carve", which reads the file without the log, has them as before.
TEST(PageMap, RowsABadLinkOfTheLogCutsOffComeBackFromWhereTheirBytesLie) {
    fx::temp_dir work;
    const std::string sound_db = work.file("sound.db");
    ASSERT_NO_FATAL_FAILURE(make_logged_db(work, sound_db));
    const std::vector<std::uint8_t> file = fx::read_all(sound_db),
                                    sound_log = fx::read_all(sound_db + "-wal");
    const std::vector<std::string> library = orders_of(sound_db);
    ASSERT_EQ(library.size(), 1800u);
    // The newest frame of each page.
    std::vector<std::size_t> newest(file.size() / kPage + sound_log.size() / kFrame + 2, 0);
    for (std::size_t f = 32; f + kFrame <= sound_log.size(); f += kFrame) newest.at(be32(sound_log, f)) = f;
    struct cut_case {
        const char* name;
        bool in_log;  // the leaf cut off lies in a frame of the log (else in the main file alone)
        const char* label;
    };
    const cut_case cases[] = {{"a leaf only the log holds", true, "wal file valid page"},
                              {"a leaf of the main file the log does not supersede", false, "main db slack"}};
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A child of an interior page's newest frame that lies where the case says, set to its right-hand
        // sibling.
        std::size_t interior = 0, i = 0;
        interior_links links;
        for (std::size_t f = 32; interior == 0 && f + kFrame <= sound_log.size(); f += kFrame) {
            if (sound_log.at(f + 24) != 5 || newest[be32(sound_log, f)] != f ||
                be32(sound_log, f) == root_of(sound_db, "Notification"))
                continue;
            links = links_of(std::vector<std::uint8_t>(sound_log.begin() + static_cast<long>(f + 24),
                                                       sound_log.begin() + static_cast<long>(f + kFrame)),
                             1, kPage);
            for (i = 0; i + 1 < links.child.size(); ++i)
                if ((newest.at(links.child[i]) != 0) == c.in_log) {
                    interior = f + 24;
                    break;
                }
        }
        ASSERT_NE(interior, 0u) << "no interior page of the log names such a leaf";
        const std::uint32_t leaf = links.child[i];
        const std::vector<std::uint8_t> bytes =
            c.in_log ? std::vector<std::uint8_t>(sound_log.begin() + static_cast<long>(newest[leaf] + 24),
                                                 sound_log.begin() + static_cast<long>(newest[leaf] + kFrame))
                     : std::vector<std::uint8_t>(file.begin() + static_cast<long>((leaf - 1) * kPage),
                                                 file.begin() + static_cast<long>(leaf * kPage));
        ASSERT_EQ(bytes.at(0), 13);
        const std::set<std::uint64_t> cut = leaf_rowids(bytes);
        std::vector<std::uint8_t> log = sound_log;
        put32(log, interior + links.at[i], links.child[i + 1]);
        reader_fixtures::reseal_wal(log);
        const std::string db = work.file(c.in_log ? "log_leaf.db" : "file_leaf.db");
        ASSERT_TRUE(fx::write_all(db, file) && fx::write_all(db + "-wal", log));
        std::vector<std::string> live;
        for (const std::string& order : library)
            if (cut.count(std::stoull(order)) == 0) live.push_back(order);
        for (const std::vector<std::string>& form : kForms) {
            SCOPED_TRACE(form_name(form));
            const form_run r = run_in(db, form);
            std::vector<std::string> printed_live;
            std::set<std::uint64_t> recovered;
            for (const auto& row : r.rows) {
                if (row.second == "sqlite lib" || row.second == "carve main")
                    printed_live.push_back(row.first);
                if (cut.count(std::stoull(row.first)) != 0 &&
                    (form.empty() || form[0] == "-carve" || row.second == c.label))
                    recovered.insert(std::stoull(row.first));
            }
            if (form.empty() || form[0] == "-incl_slack") {
                EXPECT_EQ(r.got.status, 255);
                EXPECT_NE(r.got.err.find("child page number " + std::to_string(links.child[i + 1])),
                          std::string::npos)
                    << r.got.err;
                EXPECT_EQ(printed_live, live);
            }
            // Every cut-off row comes back where rows are recovered; none in the default form.
            EXPECT_EQ(recovered, form.empty() ? std::set<std::uint64_t>() : cut);
        }
    }
}

namespace {

// The rows of a report by Order: live ("sqlite lib" or "carve main") with the handler each names, and the
// labels of those recovered.
struct report_rows {
    std::map<std::string, std::string> live;  // Order -> its handler's name
    std::multiset<std::pair<std::string, std::string>> recovered;
};
report_rows rows_of(const std::string& out) {
    report_rows r;
    const std::vector<std::pair<std::string, std::string>> labelled = rows_by_label(out);
    const std::vector<std::string> rows = driver_checks::data_rows(out);
    for (std::size_t i = 0, k = 0; i < rows.size(); ++i) {
        const std::vector<std::string> cells = split(rows[i], ",");
        if (cells.size() < 17) continue;
        const auto& row = labelled.at(k++);
        if (row.second == "sqlite lib" || row.second == "carve main")
            r.live[row.first] = cells[7];
        else
            r.recovered.insert(row);
    }
    return r;
}

// The page offset of the first overflow page number of the table leaf cell at page offset `cell`, of a page
// of `usable` bytes; 0 where its payload lies whole on the page.
std::size_t overflow_link_at(const std::vector<std::uint8_t>& page, std::size_t cell, std::size_t usable,
                             std::size_t* local) {
    std::size_t n = 0, m = 0;
    const std::uint64_t payload = varint(page, cell, &n);
    (void)varint(page, cell + n, &m);
    const std::size_t most = usable - 35, least = (usable - 12) * 32 / 255 - 23;
    const std::size_t k = least + static_cast<std::size_t>((payload - least) % (usable - 4));
    *local = payload <= most ? static_cast<std::size_t>(payload) : k <= most ? k : least;
    return payload <= most ? 0 : cell + n + m + *local;
}

// A database of 512-byte pages in log mode, every page in the log: 40 handlers, so that the handler table
// has leaves below its root, and 200 notifications. Copied with its log while the writer is open.
void make_log_only_db(const fx::temp_dir& work, const std::string& db) {
    const std::string live = work.file("log_live.db");
    sqlite3* h = fx::open_db(live);
    ASSERT_NE(h, nullptr);
    fx::exec(h, "PRAGMA page_size=512; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; BEGIN;");
    fx::create_tables(h);
    for (int i = 1; i <= 40; ++i)
        fx::insert_handler(h, i, "Contoso.App" + std::to_string(i) + "_8wekyb3d8bbwe!App");
    for (int i = 1; i <= 200; ++i)
        fx::insert_notification(h, i, i, i % 40 + 1, "toast", "<toast>n" + std::to_string(i) + "</toast>");
    fx::exec(h, "COMMIT;");
    ASSERT_TRUE(fx::copy_file(live, db) && fx::copy_file(live + "-wal", db + "-wal"));
    sqlite3_close(h);
}

}  // namespace

namespace {

struct link_case {
    const char* name;
    bool logged;     // a case of the log-mode database (its log's byte `at` set to `page`)
    std::size_t at;  // set to `page`
    std::uint32_t page;
    std::string said;             // what every form says first; the own reader's whole word
    int status;                   // the exit of every form
    std::set<std::uint64_t> cut;  // the Orders no sound link reaches any more
    bool reserved = false;        // a case of the database with reserved bytes
};

// The databases every link case damages, made once for them all.
struct link_world {
    fx::temp_dir work;
    std::vector<std::uint8_t> sound, log_file, sound_log;  // the file, and the log-mode database's files
    std::vector<std::uint8_t> reserved;                    // the database with reserved bytes
    std::vector<link_case> cases;
    std::vector<report_rows> sound_runs[3];  // each form's rows of the sound file, log-mode and reserved ones
};

void make_link_world(link_world* made) {
    link_world& w = *made;
    fx::temp_dir& work = w.work;
    // The sound file, of pages of `page_size` bytes, `reserved` of them reserved at each page's end.
    const auto make_free_db = [](const std::string& path, int page_size, int reserved) {
        sqlite3* h = fx::open_db(path);
        ASSERT_NE(h, nullptr);
        fx::exec(h, "PRAGMA page_size=" + std::to_string(page_size) +
                        "; PRAGMA journal_mode=DELETE; PRAGMA secure_delete=OFF;");
        if (reserved != 0) {
            ASSERT_EQ(sqlite3_file_control(h, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserved), SQLITE_OK);
        }
        fx::create_tables(h);
        fx::insert_handler(h, 1, "Contoso.App1_8wekyb3d8bbwe!App");
        fx::exec(h, "CREATE TABLE Scratch(b BLOB); BEGIN;");
        for (int i = 1; i <= 1200; ++i)
            fx::insert_notification(h, i, i, 1, "toast",
                                    "<toast>n" + std::to_string(i) + " padding</toast>" +
                                        (i == 600 ? std::string(3000, 'x') : std::string()));
        fx::exec(h, "INSERT INTO Scratch SELECT zeroblob(3000) FROM Notification LIMIT 20; COMMIT;");
        fx::exec(h, "DROP TABLE Scratch; DELETE FROM Notification WHERE [Order] <= 60;");
        sqlite3_close(h);
    };
    const std::string sound_db = work.file("free.db"), reserved_db = work.file("reserved.db");
    ASSERT_NO_FATAL_FAILURE(make_free_db(sound_db, 1024, 0));
    // The same on 4 KiB pages with 8 bytes reserved: its trunk holds 1020 entries, and its reserved bytes,
    // which no reader reads, the page numbers of the notification root's last two leaves.
    ASSERT_NO_FATAL_FAILURE(make_free_db(reserved_db, 4096, 8));
    w.reserved = fx::read_all(reserved_db);
    const std::uint32_t reserved_trunk = be32(w.reserved, 32);
    const std::size_t reserved_at = (reserved_trunk - 1) * 4096;
    ASSERT_LT(be32(w.reserved, reserved_at + 4), 1020u);
    const std::vector<std::uint32_t> leaves =
        links_of(w.reserved, root_of(reserved_db, "Notification"), 4096).child;
    ASSERT_GE(leaves.size(), 2u);
    put32(w.reserved, reserved_at + 4088, leaves[leaves.size() - 2]);
    put32(w.reserved, reserved_at + 4092, leaves.back());
    ASSERT_TRUE(fx::write_all(reserved_db, w.reserved));
    const std::string log_db = work.file("logged.db");
    ASSERT_NO_FATAL_FAILURE(make_log_only_db(work, log_db));
    w.sound = fx::read_all(sound_db);
    const std::vector<std::uint8_t>& sound = w.sound;
    const std::uint32_t trunk = be32(sound, 32);
    const std::size_t trunk_at = (trunk - 1) * 1024;
    ASSERT_GT(be32(sound, trunk_at + 4), 1u) << "the free list has leaves";
    const std::uint32_t first_leaf = be32(sound, trunk_at + 8);
    const std::uint32_t notification_root = root_of(sound_db, "Notification");
    const interior_links root = links_of(sound, notification_root, 1024);
    const std::uint32_t leaf = root.child.at(1), last_leaf = root.child.back();
    ASSERT_EQ(sound.at((leaf - 1) * 1024), 13);
    // A free-list leaf that reads as a table leaf, and one that reads as no b-tree page.
    std::uint32_t free_leaf = 0, free_overflow = 0;
    for (std::uint32_t i = 0; i < be32(sound, trunk_at + 4); ++i) {
        const std::uint32_t page = be32(sound, trunk_at + 8 + 4 * i);
        const std::uint8_t type = sound.at((page - 1) * 1024);
        if (type == 13) free_leaf = page;
        if (type == 0) free_overflow = page;
    }
    ASSERT_TRUE(free_leaf != 0 && free_overflow != 0);
    // The cell of Order 600, its first overflow page number and the bytes on its leaf.
    std::size_t chain_link = 0, chain_cell = 0, local = 0;
    std::uint32_t chain_leaf = 0;
    for (std::uint32_t page = 2; chain_link == 0 && page <= sound.size() / 1024; ++page) {
        const std::vector<std::uint8_t> bytes(sound.begin() + static_cast<long>((page - 1) * 1024),
                                              sound.begin() + static_cast<long>(page * 1024));
        if (bytes[0] != 13 || page == free_leaf || leaf_rowids(bytes).count(600) == 0) continue;
        for (std::size_t i = 0; i < be16(bytes, 3); ++i) {
            std::size_t length = 0;
            if (varint(bytes, rowid_at(bytes, 0, i, &length), &length) != 600) continue;
            chain_link = overflow_link_at(bytes, be16(bytes, 8 + 2 * i), 1024, &local);
            chain_cell = i;
            chain_leaf = page;
        }
    }
    ASSERT_NE(chain_link, 0u) << "Order 600 has an overflow chain";
    const std::size_t chain_at = (chain_leaf - 1) * 1024 + chain_link;
    const std::uint32_t first_overflow = be32(sound, chain_at);
    std::size_t payload_length = 0;
    {
        const std::size_t cell =
            (chain_leaf - 1) * 1024 + be16(sound, (chain_leaf - 1) * 1024 + 8 + 2 * chain_cell);
        payload_length = static_cast<std::size_t>(varint(sound, cell, &payload_length));
    }
    const std::set<std::uint64_t> last_rows =
        leaf_rowids(std::vector<std::uint8_t>(sound.begin() + static_cast<long>((last_leaf - 1) * 1024),
                                              sound.begin() + static_cast<long>(last_leaf * 1024)));
    // The log: the newest frame of page 1 and of the handler table's root, whose right child is a leaf.
    w.log_file = fx::read_all(log_db);
    w.sound_log = fx::read_all(log_db + "-wal");
    const std::vector<std::uint8_t>& sound_log = w.sound_log;
    std::size_t page1_frame = 0, handler_frame = 0;
    const std::uint32_t handler_root = root_of(log_db, "NotificationHandler");
    for (std::size_t f = 32; f + kFrame <= sound_log.size(); f += kFrame) {
        if (be32(sound_log, f) == 1) page1_frame = f + 24;
        if (be32(sound_log, f) == handler_root) handler_frame = f + 24;
    }
    ASSERT_TRUE(page1_frame != 0 && handler_frame != 0);
    ASSERT_EQ(sound_log.at(page1_frame + 100), 5) << "the schema root is an interior page";
    ASSERT_EQ(sound_log.at(handler_frame), 5) << "the handler table has leaves";
    const std::uint32_t handler_leaf = be32(sound_log, handler_frame + 8);

    const std::string note = "note: DB: damage that costs no row: ";
    const std::string table = "prob reading table notification of DB: ";
    const std::string ovf = std::to_string(free_overflow), trunk_page = std::to_string(trunk);
    w.cases = {
        {"a free-list leaf naming a notification leaf",
         false,
         trunk_at + 8,
         leaf,
         note + "the free list: trunk page " + trunk_page + " lists page " + std::to_string(leaf) +
             ", a page of Notification\n",
         0,
         {}},
        {"the first trunk naming itself",
         false,
         trunk_at,
         trunk,
         note + "the free list: trunk page " + trunk_page + " names trunk page " + trunk_page +
             ", a page the free list reached before (a second reference)\n",
         0,
         {}},
        {"a free-list leaf listed twice",
         false,
         trunk_at + 12,
         first_leaf,
         note + "the free list: trunk page " + trunk_page + " lists page " + std::to_string(first_leaf) +
             ", a page the free list reached before (a second reference)\n",
         0,
         {}},
        {"a free-list leaf naming the first page of a live chain",
         false,
         trunk_at + 8,
         first_overflow,
         note + "the free list: trunk page " + trunk_page + " lists page " + std::to_string(first_overflow) +
             ", an overflow page of Notification\n",
         0,
         {}},
        {"a trunk whose leaf count says 2000",
         false,
         trunk_at + 4,
         2000,
         note + "the free list: trunk page " + trunk_page +
             " counts 2000 leaf pages, more than the 254 it can hold: the entries it holds are read\n",
         0,
         {}},
        {"a trunk of a database with reserved bytes whose leaf count says 1022",
         false,
         reserved_at + 4,
         1022,
         note + "the free list: trunk page " + std::to_string(reserved_trunk) +
             " counts 1022 leaf pages, more than the 1020 it can hold: the entries it holds are read\n",
         0,
         {},
         true},
        {"a live row's overflow link naming a free-list leaf",
         false,
         chain_at,
         free_overflow,
         table + "page " + std::to_string(chain_leaf) + " (leaf page, file offset " +
             std::to_string((chain_leaf - 1) * 1024) + ") cell " + std::to_string(chain_cell) +
             " cut short: its overflow chain from page " + ovf + " reaches page " + ovf +
             ", a page of the free list: " + std::to_string(local) + " of its " +
             std::to_string(payload_length) + " payload bytes are read\n",
         255,
         {}},
        {"the notification root's right child naming a free-list leaf", false,
         (notification_root - 1) * 1024 + 8, free_leaf,
         table + "page " + std::to_string(notification_root) + " (interior page, file offset " +
             std::to_string((notification_root - 1) * 1024) + ") skipped: child page number " +
             std::to_string(free_leaf) + " is a page of the free list\n",
         255, last_rows},
        {"the schema root's right child in the log naming a handler leaf",
         true,
         page1_frame + 108,
         handler_leaf,
         note + "the schema table: page 1 (interior page, offset " + std::to_string(page1_frame) +
             " of frame " + std::to_string((page1_frame - 24 - 32) / (24 + 1024) + 1) +
             " of the -wal): child page number " + std::to_string(handler_leaf) +
             ", a page of NotificationHandler\n",
         0,
         {}},
    };
    std::vector<report_rows>* sound_runs = w.sound_runs;
    for (const std::vector<std::string>& form : kForms) {
        sound_runs[0].push_back(rows_of(run_in(sound_db, form).got.out));
        sound_runs[1].push_back(rows_of(run_in(log_db, form).got.out));
        sound_runs[2].push_back(rows_of(run_in(reserved_db, form).got.out));
    }
    ASSERT_EQ(sound_runs[1][0].live.size(), 200u);
    ASSERT_GE(sound_runs[0][2].recovered.size(), 40u)
        << "the deleted notifications come back from the free list";
}

class PageMapLinks : public made_once<int, link_world, make_link_world> {};

}  // namespace

// Every link is judged as a claim on the page it names, and the one that fits nothing is the damage, said
// where it belongs, each case in every form. A database of 1 KiB pages with 1200 notifications, one with an
// overflow chain, and a free list of a dropped table's pages and of the leaves of 60 deleted notifications:
//  - a free-list leaf entry set to a live notification leaf, or to the first page of the live row's chain:
//    the free list's damage, said in a note; the rows print once, live, never again as free-page rows;
//  - the first trunk naming itself, or a leaf it lists twice: the free list's damage, in a note;
//  - a trunk whose leaf count says 2000: the entries it holds are read, the count said in a note, and the
//    deleted records of its leaves come back as they do with the count intact;
//  - the same at 4 KiB pages with 8 bytes reserved, a count of 1022 where the trunk holds 1020: the bytes
//    reserved, where two live leaves' page numbers lie, are no entries;
//  - the live row's overflow link set to a free-list leaf (an old overflow page whose chain runs on through
//    the free list): the chain's damage, its row cut there; the free list keeps its page;
//  - the notification root's right child set to a free-list leaf that reads as a table leaf whose keys do
//    not fit: the tree's link is the damage, the leaf it named before cut off (its rows come back, recovered,
//    where rows are recovered), no row of the free page taken live.
// A log-mode database whose pages all lie in the log: the schema root's right child in the log's page-1 frame
// set to a leaf of the handler table: the page's records are handler records, so the schema table's link is
// the damaged one (said in a note), and every notification prints with its handler.
TEST_P(PageMapLinks, EachLinkIsJudgedAndTheOneThatFitsNothingIsTheDamage) {
    link_world& w = *made_;
    ASSERT_EQ(w.cases.size(), 9u) << "one instance a case";
    const link_case& c = w.cases[static_cast<std::size_t>(GetParam())];
    const std::string db = w.work.file(c.logged ? "damaged_log.db" : "damaged.db");
    if (c.logged) {
        std::vector<std::uint8_t> log = w.sound_log;
        put32(log, c.at, c.page);
        reader_fixtures::reseal_wal(log);
        ASSERT_TRUE(fx::write_all(db, w.log_file) && fx::write_all(db + "-wal", log));
    } else {
        std::vector<std::uint8_t> bytes = c.reserved ? w.reserved : w.sound;
        put32(bytes, c.at, c.page);
        ASSERT_TRUE(fx::write_all(db, bytes));
    }
    std::string said = c.said;
    said.replace(said.find("DB"), 2, db);
    // Beside a log that commits page 1 alone, each case of the file reads alike: the run's one verdict
    // of the state it reads is the carver's.
    std::vector<std::uint8_t> log;
    if (!c.logged) {
        log = companion_fixtures::log_over(w.work, db, "PRAGMA user_version=7;");
        ASSERT_EQ(log.size(), 32u + 24 + (c.reserved ? 4096 : 1024)) << "one frame, of page 1";
    }
    for (std::size_t f = 0; f < kForms.size(); ++f) {
        SCOPED_TRACE(std::string(c.name) + ", " + form_name(kForms[f]));
        const form_run r = run_in(db, kForms[f]);
        if (!c.logged) {
            ASSERT_TRUE(fx::write_all(db + "-wal", log));
            const form_run beside = run_in(db, kForms[f]);
            (void)std::remove((db + "-wal").c_str());
            EXPECT_EQ(beside.got.status, r.got.status) << beside.got.err;
            EXPECT_EQ(beside.rows, r.rows);
            // "-carve" notes the log it reads the file without.
            EXPECT_NE(beside.got.err.find(r.got.err), std::string::npos) << beside.got.err;
            if (f != 1) {
                EXPECT_EQ(beside.got.err, r.got.err);
            }
        }
        // Beside the log the library refuses the schema whose leaf holds handler records: its words
        // follow, and the tables are read by the own reader. The log's slack there holds a cut handler
        // record, whose time "-carve" notes after the damage.
        const bool library = c.logged && f != 1;
        EXPECT_EQ(r.got.status, library ? 255 : c.status) << r.got.err;
        EXPECT_EQ(c.logged ? r.got.err.substr(0, said.size()) : r.got.err, said);
        // The sound file's rows, each live one with its handler, but those cut off: printed recovered
        // where rows are recovered, never live.
        const report_rows got = rows_of(r.got.out);
        report_rows want = w.sound_runs[c.logged ? 1 : c.reserved ? 2 : 0][f];
        for (const std::uint64_t order : c.cut) {
            ASSERT_EQ(want.live.erase(std::to_string(order)), 1u) << order;
            if (f != 0) want.recovered.emplace(std::to_string(order), "main db slack");
        }
        EXPECT_EQ(got.live, want.live);
        EXPECT_EQ(got.recovered, want.recovered);
    }
}

// Each link case by its name.
std::string link_case_name(const ::testing::TestParamInfo<int>& info) {
    static const char* const kNames[] = {"free_leaf_naming_a_notification_leaf",
                                         "first_trunk_naming_itself",
                                         "free_leaf_listed_twice",
                                         "free_leaf_naming_a_live_chain",
                                         "trunk_counting_2000",
                                         "trunk_counting_1022_with_reserved_bytes",
                                         "overflow_link_naming_a_free_leaf",
                                         "root_right_child_naming_a_free_leaf",
                                         "schema_link_in_the_log"};
    return kNames[info.param];
}

INSTANTIATE_TEST_SUITE_P(EveryLink, PageMapLinks, ::testing::Range(0, 9), link_case_name);

namespace {

// An auto-vacuum database of 1 KiB pages (its pointer map at page 2) with 200 notifications, two deleted from
// one leaf (payload lengths and rowids of two bytes each, so that a free block's header leaves their records
// whole), written at `path`; `leaf` is that leaf's page number.
void make_auto_vacuum_db(const std::string& path, std::uint32_t* leaf) {
    sqlite3* h = fx::open_db(path);
    ASSERT_NE(h, nullptr);
    fx::exec(h, "PRAGMA page_size=1024; PRAGMA auto_vacuum=FULL; PRAGMA secure_delete=OFF;");
    fx::create_tables(h);
    fx::insert_handler(h, 1, "Contoso.App1_8wekyb3d8bbwe!App");
    fx::exec(h, "BEGIN;");
    for (int i = 1; i <= 200; ++i)
        fx::insert_notification(h, i, i, 1, "toast",
                                "<toast>n" + std::to_string(i) + std::string(90, 'p') + "</toast>");
    fx::exec(h, "COMMIT; DELETE FROM Notification WHERE [Order] IN (150, 151);");
    sqlite3_close(h);
    const std::vector<std::uint8_t> sound = fx::read_all(path);
    ASSERT_NE(be32(sound, 52), 0u) << "auto-vacuum";
    ASSERT_EQ(sound.at(1024 + 0), 1) << "page 2 is the pointer map, its first entry page 3's, a root";
    const interior_links root = links_of(sound, root_of(path, "Notification"), 1024);
    std::size_t child = 0;
    while (child < root.keys.size() && root.keys[child] < 150) ++child;
    *leaf = root.child.at(child);
}

}  // namespace

// The auto-vacuum database (make_auto_vacuum_db). Its pointer-map page given random bytes, one wrong parent,
// or the bytes of the leaf with deleted rows: every form says the map's damage in a note, exits 0 and prints
// the sound file's rows, the deleted ones once.
TEST(PageMap, APointerMapPageIsAKindOfItsOwn) {
    fx::temp_dir work;
    const std::string sound_db = work.file("vacuum.db");
    std::uint32_t leaf = 0;  // the leaf that held the deleted rows
    ASSERT_NO_FATAL_FAILURE(make_auto_vacuum_db(sound_db, &leaf));
    const std::vector<std::uint8_t> sound = fx::read_all(sound_db);
    const interior_links root = links_of(sound, root_of(sound_db, "Notification"), 1024);
    const std::size_t entry = 1024 + 5 * (leaf - 3);  // the leaf's entry: a b-tree page below the root
    ASSERT_EQ(sound.at(entry), 5);
    const std::string note =
        "note: DB: damage that costs no row: the pointer map: page 2 (file offset 1024) ";
    struct map_case {
        const char* name;
        std::vector<std::uint8_t> page;  // page 2's new bytes
        std::string said;                // the start of what every form says, one line
    };
    std::vector<std::uint8_t> random(1024);
    std::uint32_t seed = 12345;
    for (std::uint8_t& b : random) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
    std::vector<std::uint8_t> parent(sound.begin() + 1024, sound.begin() + 2048);
    put32(parent, entry - 1024 + 1, 1);
    const map_case cases[] = {
        {"random bytes", random, note + "says page 3 is "},
        {"a wrong parent", parent,
         note + "says page " + std::to_string(leaf) +
             " is a b-tree page below page 1, where it is a page of " + "Notification below page " +
             std::to_string(root_of(sound_db, "Notification")) + "\n"},
        {"a leaf's bytes",
         std::vector<std::uint8_t>(sound.begin() + (leaf - 1) * 1024, sound.begin() + leaf * 1024),
         note + "says page 3 is of type 13 "},
    };
    std::vector<form_run> sound_runs;
    for (const std::vector<std::string>& form : kForms) sound_runs.push_back(run_in(sound_db, form));
    ASSERT_EQ(std::count(sound_runs[2].rows.begin(), sound_runs[2].rows.end(),
                         std::make_pair(std::string("0"), std::string("main db slack"))),
              2)
        << "the deleted rows come back once each (their rowids lost under the free block's header)";
    for (const map_case& c : cases) {
        std::vector<std::uint8_t> bytes = sound;
        std::copy(c.page.begin(), c.page.end(), bytes.begin() + 1024);
        const std::string db = work.file("map.db");
        ASSERT_TRUE(fx::write_all(db, bytes));
        std::string said = c.said;
        said.replace(said.find("DB"), 2, db);
        for (std::size_t f = 0; f < kForms.size(); ++f) {
            SCOPED_TRACE(std::string(c.name) + ", " + form_name(kForms[f]));
            const form_run r = run_in(db, kForms[f]);
            EXPECT_EQ(r.got.status, 0) << r.got.err;
            EXPECT_EQ(r.got.err.substr(0, said.size()), said);
            EXPECT_EQ(std::count(r.got.err.begin(), r.got.err.end(), '\n'), 1) << r.got.err;
            EXPECT_EQ(r.rows, sound_runs[f].rows);
        }
    }
    // A child link of the notification root set to the map page: the link is the tree's damage, and no walk
    // reads the map page as a page of the tree.
    {
        std::vector<std::uint8_t> bytes = sound;
        put32(bytes, root.at.at(0), 2);
        const std::string db = work.file("link.db");
        ASSERT_TRUE(fx::write_all(db, bytes));
        const form_run r = run_in(db, {});
        EXPECT_EQ(r.got.status, 255);
        EXPECT_NE(r.got.err.find(": child page number 2 is a pointer-map page\n"), std::string::npos)
            << r.got.err;
    }
    // The same wrong parent in the log's committed frame of the map page (a row with an overflow chain
    // rewrites it): the note names the frame whose bytes it read.
    const std::string live = work.file("logged.db"), db = work.file("logged_copy.db");
    ASSERT_TRUE(fx::copy_file(sound_db, live));
    sqlite3* h = fx::open_db(live);
    ASSERT_NE(h, nullptr);
    fx::exec(h, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    fx::insert_notification(h, 201, 201, 1, "toast", "<toast>" + std::string(3000, 'p') + "</toast>");
    ASSERT_TRUE(fx::copy_file(live, db) && fx::copy_file(live + "-wal", db + "-wal"));
    sqlite3_close(h);
    std::vector<std::uint8_t> log = fx::read_all(db + "-wal");
    std::size_t frame = 0;
    for (std::size_t f = 32; f + 24 + 1024 <= log.size(); f += 24 + 1024)
        if (be32(log, f) == 2) frame = f;
    ASSERT_NE(frame, 0u) << "the log holds the map page";
    ASSERT_EQ(log.at(frame + 24 + entry - 1024), 5);
    put32(log, frame + 24 + entry - 1024 + 1, 1);
    reader_fixtures::reseal_wal(log);
    ASSERT_TRUE(fx::write_all(db + "-wal", log));
    const form_run r = run_in(db, {});
    EXPECT_EQ(r.got.status, 0);
    EXPECT_EQ(r.got.err, "note: " + db + ": damage that costs no row: the pointer map: page 2 (offset " +
                             std::to_string(frame + 24) + " of frame " +
                             std::to_string((frame - 32) / (24 + 1024) + 1) + " of the -wal) says page " +
                             std::to_string(leaf) + " is a b-tree page below page 1, where it is a page of " +
                             "Notification below page " + std::to_string(root_of(sound_db, "Notification")) +
                             "\n");
    // That frame, and the file's page 2 it replaces, given the leaf's bytes (its deleted rows in free
    // blocks): neither is carved, in any form.
    std::vector<form_run> logged_runs;
    for (const std::vector<std::string>& form : kForms) logged_runs.push_back(run_in(db, form));
    std::vector<std::uint8_t> bytes = fx::read_all(db);
    std::copy(sound.begin() + (leaf - 1) * 1024, sound.begin() + leaf * 1024, bytes.begin() + 1024);
    std::copy(sound.begin() + (leaf - 1) * 1024, sound.begin() + leaf * 1024, log.begin() + frame + 24);
    reader_fixtures::reseal_wal(log);
    ASSERT_TRUE(fx::write_all(db, bytes) && fx::write_all(db + "-wal", log));
    for (std::size_t f = 0; f < kForms.size(); ++f) {
        SCOPED_TRACE("the leaf's bytes in the logged map page, " + form_name(kForms[f]));
        const form_run leafy = run_in(db, kForms[f]);
        EXPECT_EQ(leafy.got.status, 0) << leafy.got.err;
        EXPECT_EQ(leafy.rows, logged_runs[f].rows);
    }
}

namespace {

// Copies the database `from` with the companions beside it to `to`.
bool copy_evidence(const std::string& from, const std::string& to) {
    for (const char* companion : {"", "-journal", "-wal"})
        if (fx::exists(from + companion) && !fx::copy_file(from + companion, to + companion)) return false;
    return true;
}

// The offset of the first image of page `page` that the rollback of the journal `path` plays; 0 for none.
std::size_t played_image(const std::string& path, std::uint32_t page) {
    rollback_journal read;
    uni::fileio file;
    if (!file.open(path, false, false, false) || !read_rollback_journal(read, file)) return 0;
    for (const journal_record& r : read.records)
        if (r.page == page && r.played) return static_cast<std::size_t>(r.image_offset);
    return 0;
}

// What the rollback sums of a journal's page image, besides its segment's nonce: the bytes at P - 200,
// P - 400, ... above 0.
std::uint32_t rollback_share(const std::uint8_t* image, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::ptrdiff_t i = static_cast<std::ptrdiff_t>(size) - 200; i > 0; i -= 200) sum += image[i];
    return sum;
}

// Gives the first image of page `page` that the rollback of the journal `path` plays the bytes `image`, its
// checksum moved by what they change, so that the rollback still plays it. False where it plays none.
bool put_journal_image(const std::string& path, std::uint32_t page, const std::vector<std::uint8_t>& image) {
    std::vector<std::uint8_t> journal = fx::read_all(path);
    const std::size_t at = played_image(path, page), sum_at = at + image.size();
    if (at == 0 || sum_at + 4 > journal.size()) return false;
    const std::uint32_t was = rollback_share(journal.data() + at, image.size());
    std::copy(image.begin(), image.end(), journal.begin() + static_cast<std::ptrdiff_t>(at));
    put32(journal, sum_at, be32(journal, sum_at) - was + rollback_share(image.data(), image.size()));
    return fx::write_all(path, journal);
}

}  // namespace

// The companions of the auto-vacuum database (make_auto_vacuum_db), each with a pointer-map page given the
// bytes of the leaf with deleted rows: an older frame of the map page in the log, which a later one
// supersedes; beside a hot journal, the journal's image of the map page (beside a file whose header names no
// map pages: the journal's image of page 1, the header before the transaction, says what page 2 is), and
// the file's map page that the transaction which never committed wrote. No row comes from them: every form
// prints the rows it prints without those bytes. And a database in log mode turned auto-vacuum by a VACUUM:
// the log's frame of page 2 before it, a leaf of notifications under a header without map pages, is carved.
TEST(PageMap, NoPointerMapPageOfACompanionIsCarved) {
    fx::temp_dir work;
    const std::string sound_db = work.file("vacuum.db");
    std::uint32_t leaf = 0;
    ASSERT_NO_FATAL_FAILURE(make_auto_vacuum_db(sound_db, &leaf));
    const std::vector<std::uint8_t> sound = fx::read_all(sound_db);
    const std::vector<std::uint8_t> leafy(sound.begin() + (leaf - 1) * 1024, sound.begin() + leaf * 1024);
    // Two rows with overflow chains, each in a transaction of its own: the log holds two frames of the map
    // page. Copied with its log while the writer is open.
    const std::string logged = work.file("logged.db"), live = work.file("logged_live.db");
    ASSERT_TRUE(fx::copy_file(sound_db, live));
    sqlite3* h = fx::open_db(live);
    ASSERT_NE(h, nullptr);
    fx::exec(h, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    for (int i = 201; i <= 202; ++i)
        fx::insert_notification(h, i, i, 1, "toast", "<toast>" + std::string(3000, 'p') + "</toast>");
    ASSERT_TRUE(fx::copy_file(live, logged) && fx::copy_file(live + "-wal", logged + "-wal"));
    sqlite3_close(h);
    std::vector<std::uint8_t> log = fx::read_all(logged + "-wal");
    std::vector<std::size_t> map_frames;
    for (std::size_t f = 32; f + 24 + 1024 <= log.size(); f += 24 + 1024)
        if (be32(log, f) == 2) map_frames.push_back(f + 24);
    ASSERT_GE(map_frames.size(), 2u) << "an older frame of the map page";
    std::copy(leafy.begin(), leafy.end(), log.begin() + static_cast<std::ptrdiff_t>(map_frames[0]));
    reader_fixtures::reseal_wal(log);
    const std::string log_map = work.file("log_map.db");
    ASSERT_TRUE(fx::copy_file(logged, log_map) && fx::write_all(log_map + "-wal", log));
    // A hot journal of a transaction that adds pages, and so rewrites the map page; the same with the file's
    // header saying no auto-vacuum.
    const std::string hot = work.file("hot.db"), hot_off = work.file("hot_off.db");
    ASSERT_NO_FATAL_FAILURE(
        companion_fixtures::make_hot_evidence(work, hot, 1024, false, "PRAGMA auto_vacuum=FULL; VACUUM;"));
    ASSERT_NE(played_image(hot + "-journal", 1), 0u) << "the journal holds the header before the transaction";
    std::vector<std::uint8_t> file = fx::read_all(hot);
    ASSERT_NE(be32(file, 52), 0u);
    put32(file, 52, 0);
    ASSERT_TRUE(copy_evidence(hot, hot_off) && fx::write_all(hot_off, file));
    const std::string journal_map = work.file("journal_map.db"), file_map = work.file("file_map.db");
    ASSERT_TRUE(copy_evidence(hot_off, journal_map) && copy_evidence(hot, file_map));
    ASSERT_TRUE(put_journal_image(journal_map + "-journal", 2, leafy));
    file = fx::read_all(file_map);
    std::copy(leafy.begin(), leafy.end(), file.begin() + 1024);
    ASSERT_TRUE(fx::write_all(file_map, file));
    struct map_case {
        const char* name;
        std::string sound;  // the evidence as written
        std::string db;     // the same with the leaf's bytes in a map page of a companion
    };
    const map_case cases[] = {{"an older frame of the map page in the log", logged, log_map},
                              {"the journal's image of the map page", hot_off, journal_map},
                              {"the map page the uncommitted transaction wrote", hot, file_map}};
    for (const map_case& c : cases) {
        for (const std::vector<std::string>& form : kForms) {
            SCOPED_TRACE(std::string(c.name) + ", " + form_name(form));
            const form_run was = run_in(c.sound, form), got = run_in(c.db, form);
            EXPECT_EQ(got.got.status, was.got.status) << got.got.err;
            EXPECT_EQ(got.rows, was.rows);
        }
    }
    // A journal that rolls nothing back (the super-journal it names is gone: the commit was done) whose
    // image of page 1, the state before its transaction, has no map pages, beside a file that has (as a
    // VACUUM that turned auto-vacuum on leaves it): its image of page 2 is a leaf of that state, carved.
    const std::string done = work.file("done.db");
    ASSERT_TRUE(copy_evidence(hot, done));
    const std::vector<std::uint8_t> done_journal = fx::read_all(done + "-journal");
    const std::size_t first = played_image(done + "-journal", 1);
    ASSERT_NE(first, 0u);
    std::vector<std::uint8_t> page1(done_journal.begin() + static_cast<std::ptrdiff_t>(first),
                                    done_journal.begin() + static_cast<std::ptrdiff_t>(first + 1024));
    put32(page1, 52, 0);
    ASSERT_TRUE(put_journal_image(done + "-journal", 1, page1) &&
                put_journal_image(done + "-journal", 2, leafy));
    ASSERT_NO_FATAL_FAILURE(companion_fixtures::name_super_journal(done, "done-mj"));
    std::set<std::string> carved;
    for (const auto& row : run_in(done, kForms[1]).rows)
        if (row.second == "carve journal") carved.insert(row.first);
    for (const std::uint64_t rowid : leaf_rowids(leafy))
        EXPECT_EQ(carved.count(std::to_string(rowid)), 1u) << "row " << rowid << " of the journal's page 2";
    // A database in log mode: its Notification table made first (its root is page 2), a row deleted in the
    // log, then turned auto-vacuum, and a push channel with an overflow chain written after, which rewrites
    // the map page. The log's frame of page 2 before the VACUUM is a leaf of a database without map pages;
    // the VACUUM's frame of the map page, superseded, is given the leaf's bytes. Copied with its log while
    // the writer is open.
    const std::string vacuumed = work.file("vacuumed.db"), vacuum_live = work.file("vacuum_live.db");
    h = fx::open_db(vacuum_live);
    ASSERT_NE(h, nullptr);
    fx::exec(h, std::string("PRAGMA page_size=1024; BEGIN;") + fx::notification_table_sql() +
                    fx::handler_table_sql() + fx::settings_table_sql() + fx::push_channel_table_sql());
    fx::insert_handler(h, 1, "Contoso.App1_8wekyb3d8bbwe!App");
    for (int i = 1; i <= 5; ++i)
        fx::insert_notification(h, i, i, 1, "toast", "<toast>v" + std::to_string(i) + "</toast>");
    fx::exec(h, "COMMIT; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    fx::exec(h, "DELETE FROM Notification WHERE [Order] = 3; PRAGMA auto_vacuum=FULL; VACUUM;");
    fx::exec(h, "INSERT INTO WNSPushChannel VALUES('c1', 1, printf('%.3000c', 'u'), 0, 0, 0);");
    ASSERT_TRUE(fx::copy_file(vacuum_live, vacuumed) &&
                fx::copy_file(vacuum_live + "-wal", vacuumed + "-wal"));
    sqlite3_close(h);
    log = fx::read_all(vacuumed + "-wal");
    map_frames.clear();
    std::set<std::string> before;  // the rowids of page 2's leaves before the VACUUM
    for (std::size_t f = 32; f + 24 + 1024 <= log.size(); f += 24 + 1024) {
        if (be32(log, f) != 2) continue;
        map_frames.push_back(f + 24);
        if (log.at(f + 24) != 13) continue;
        for (const std::uint64_t rowid :
             leaf_rowids(std::vector<std::uint8_t>(log.begin() + static_cast<std::ptrdiff_t>(f + 24),
                                                   log.begin() + static_cast<std::ptrdiff_t>(f + 24 + 1024))))
            before.insert(std::to_string(rowid));
    }
    ASSERT_EQ(before, (std::set<std::string>{"1", "2", "4", "5"}));
    ASSERT_GE(map_frames.size(), 3u);
    const std::size_t vacuum_map = map_frames[map_frames.size() - 2];
    ASSERT_EQ(log.at(vacuum_map), 1) << "the VACUUM's frame of page 2 is the map page";
    std::copy(leafy.begin(), leafy.end(), log.begin() + static_cast<std::ptrdiff_t>(vacuum_map));
    reader_fixtures::reseal_wal(log);
    ASSERT_TRUE(fx::write_all(vacuumed + "-wal", log));
    // The same with the committed frame of the map page given the leaf's bytes too: a page of the committed
    // state, whose header has map pages, while the file's page 2 it replaces is a leaf of the file's.
    const std::string committed_map = work.file("committed_map.db");
    std::copy(leafy.begin(), leafy.end(), log.begin() + static_cast<std::ptrdiff_t>(map_frames.back()));
    reader_fixtures::reseal_wal(log);
    ASSERT_TRUE(fx::copy_file(vacuumed, committed_map) && fx::write_all(committed_map + "-wal", log));
    for (const std::string& db : {vacuumed, committed_map}) {
        for (const std::vector<std::string>& form : {kForms[1], kForms[2]}) {
            SCOPED_TRACE("the frames of page 2 across a VACUUM, " + form_name(form) +
                         (db == vacuumed ? "" : ", the committed map page a leaf's bytes"));
            std::set<std::string> superseded, replaced, foreign;
            for (const auto& row : run_in(db, form).rows) {
                if (row.second == "wal file page superceded by new page") superseded.insert(row.first);
                if (row.second == "main db page to be overwritten from wal") replaced.insert(row.first);
                if (row.first.size() > 1 || row.first > "5") foreign.insert(row.first + " " + row.second);
            }
            EXPECT_EQ(superseded, before);
            if (form == kForms[2]) {
                EXPECT_EQ(replaced, (std::set<std::string>{"1", "2", "3", "4", "5"})) << "the file's page 2";
            }
            EXPECT_EQ(foreign, std::set<std::string>()) << "rows of the leaf's bytes in a map page";
        }
    }
}

namespace {

// What page 2 of a database without auto-vacuum is: the root of its first table, a page of a tree rooted
// elsewhere (a table made first and dropped, its page taken up again), a page of the free list (that table
// dropped after the rows went in: the list's trunk, or a leaf of it keeping its old b-tree bytes), a leaf
// of the schema table below page 1, or a leaf of an index made after.
enum class page2_use { root, reused, free_trunk, free_leaf, schema_leaf, index_leaf };

// A database of 1 KiB pages, auto-vacuum or not, with `count` notifications (payload "<toast>nN" and
// `fill` bytes); without auto-vacuum, three of the live rows of leaf page 207 (a pointer-map place of an
// auto-vacuum file) deleted after, their Orders in `deleted`, page 2 as `use` says. With `logged`, the file
// is then turned to log mode and a row and a table added in the log, which then holds a page 1 of its own
// (copied with its log while the writer is open).
void make_paged_db(const std::string& path, bool vacuum, int count, std::size_t fill,
                   std::vector<std::string>* deleted, page2_use use, bool logged = false) {
    const std::string live = logged ? path + ".live" : path;
    sqlite3* h = fx::open_db(live);
    ASSERT_NE(h, nullptr);
    fx::exec(h, std::string("PRAGMA page_size=1024; PRAGMA secure_delete=OFF; PRAGMA auto_vacuum=") +
                    (vacuum ? "FULL;" : "NONE;"));
    if (use != page2_use::root) fx::exec(h, "CREATE TABLE First(x);");
    if (use == page2_use::free_leaf || use == page2_use::index_leaf) fx::exec(h, "CREATE TABLE Second(x);");
    if (use == page2_use::schema_leaf) {
        fx::exec(h, "DROP TABLE First;");
        // Views take no page: the schema table's first split takes the free page 2 for its leaf.
        for (int v = 0; v < 4; ++v)
            fx::exec(h,
                     "CREATE VIEW Wide" + std::to_string(v) + " AS SELECT '" + std::string(300, 'w') + "';");
    }
    fx::create_tables(h);
    fx::insert_handler(h, 1, "Contoso.App1_8wekyb3d8bbwe!App");
    if (use == page2_use::reused) fx::exec(h, "DROP TABLE First;");
    fx::exec(h, "BEGIN;");
    for (int i = 1; i <= count; ++i)
        fx::insert_notification(h, i, i, 1, "toast",
                                "<toast>n" + std::to_string(i) + "p" + std::string(fill, 'p') + "</toast>");
    fx::exec(h, "COMMIT;");
    // The first page freed is the trunk, the next one a leaf of it.
    if (use == page2_use::free_leaf) fx::exec(h, "DROP TABLE Second;");
    if (use == page2_use::free_trunk || use == page2_use::free_leaf) fx::exec(h, "DROP TABLE First;");
    // Page 3 (the list's leaf) takes the index's root; page 2 (its trunk) the first page below it.
    if (use == page2_use::index_leaf)
        fx::exec(h, "DROP TABLE First; DROP TABLE Second; CREATE INDEX ByPayload ON Notification(Payload);");
    if (!vacuum) {
        const std::vector<std::uint8_t> bytes = fx::read_all(live);
        ASSERT_GT(bytes.size(), 207u * 1024);
        const std::vector<std::uint8_t> leaf(bytes.begin() + 206 * 1024, bytes.begin() + 207 * 1024);
        ASSERT_EQ(leaf.at(0), 13) << "page 207 is a leaf";
        const std::set<std::uint64_t> rowids = leaf_rowids(leaf);
        ASSERT_GE(rowids.size(), 4u);
        for (auto it = std::next(rowids.begin()); deleted->size() < 3; ++it)
            deleted->push_back(std::to_string(*it));
        fx::exec(h, "DELETE FROM Notification WHERE [Order] IN (" + (*deleted)[0] + "," + (*deleted)[1] +
                        "," + (*deleted)[2] + ");");
    }
    int page2_roots = 0;  // the trees the schema table roots at page 2
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(h, "SELECT count(*) FROM sqlite_master WHERE rootpage=2", -1, &st, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        page2_roots = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    ASSERT_EQ(page2_roots, vacuum || use != page2_use::root ? 0 : 1);
    if (logged) {
        fx::exec(h, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
        fx::insert_notification(h, count + 1, count + 1, 1, "toast",
                                "<toast>n" + std::to_string(count + 1) + "p</toast>");
        fx::exec(h, "CREATE TABLE Later(x);");
        ASSERT_TRUE(fx::copy_file(live, path) && fx::copy_file(live + "-wal", path + "-wal"));
    }
    sqlite3_close(h);
}

// The largest root page the schema table of the database at `path` names, as the library reads it.
std::uint32_t largest_root(const std::string& path) {
    sqlite3* h = fx::open_db(path);
    sqlite3_stmt* st = nullptr;
    std::uint32_t root = 0;
    if (sqlite3_prepare_v2(h, "SELECT max(rootpage) FROM sqlite_master", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        root = static_cast<std::uint32_t>(sqlite3_column_int(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(h);
    return root;
}

// The N of every "<toast>nNp" a report prints, sorted.
std::vector<std::string> printed_orders(const std::string& out) {
    std::vector<std::string> orders;
    for (std::size_t at = out.find("<toast>n"); at != std::string::npos; at = out.find("<toast>n", at + 1)) {
        const std::size_t end = out.find('p', at + 8);
        if (end != std::string::npos) orders.push_back(out.substr(at + 8, end - at - 8));
    }
    std::sort(orders.begin(), orders.end());
    return orders;
}

}  // namespace

// Whether a file is auto-vacuum is decided once, from the file, as SQLite's own check judges it, and every
// form reads by it: a file without auto-vacuum whose largest-root field says 3 (leaf page 207 a pointer-map
// place) is read whole, its deleted rows on that leaf recovered, the field said once in a note, each form's
// report that of the same file with the field 0, whatever page 2 is (a tree's root or child, the schema
// table's leaf, a page of the free list) and where the field lies in the main file beside a sound log; a
// sound auto-vacuum file of 1,200 notifications is read whole past its second pointer-map page (page 207),
// every row once, nothing said, and so is that file with a field that is not its largest root, said.
TEST(PageMap, WhetherAFileIsAutoVacuumIsDecidedFromTheFile) {
    fx::temp_dir work;
    struct form {
        std::vector<std::string> args;
        int lines;      // each row's lines: a timeline has one for each of its two times
        bool recovers;  // the deleted rows come back
    };
    const form forms[] = {{{"-db"}, 1, false},
                          {{"-db", "-csv"}, 1, false},
                          {{"-db", "-csvl2t"}, 2, false},
                          {{"-db", "-bodyfile"}, 1, false},
                          {{"-db", "-carve"}, 1, true},
                          {{"-db", "-incl_slack"}, 1, true}};
    const auto run_as = [](const form& f, const std::string& db) {
        std::vector<std::string> args = f.args;
        args.insert(args.begin() + 1, {db, "-quiet"});
        return run(args);
    };
    struct vacuum_case {
        const char* name;
        bool vacuum;
        int count;
        std::size_t fill;
        page2_use use;
        bool logged;
        // Written to bytes 52-55: a value, or -1 for one less than the file's, -2 for the largest root page
        // the schema table names (the field SQLite's check would take).
        std::int32_t field;
        const char* where;  // what the note says of the file (a pattern); none for nothing said
    };
    const char* const root = R"(page 2 \(file offset 1024\) is the root of a tree the schema table lists,)";
    const char* const child = R"(page 2 \(file offset 1024\) is named by page [0-9]+, a page of a tree the)"
                              " schema table lists,";
    const char* const leaf207 = R"(page 207 \(file offset 210944\) is named by page [0-9]+, a page of a tree)"
                                " the schema table lists,";
    const vacuum_case cases[] = {
        {"a largest-root field of 3 without auto-vacuum", false, 2399, 80, page2_use::root, false, 3, root},
        {"the same, page 2 a page of a tree whose root lies elsewhere", false, 2399, 80, page2_use::reused,
         false, 3, child},
        {"the same, page 2 the free list's trunk", false, 2399, 80, page2_use::free_trunk, false, 3, leaf207},
        {"the same, page 2 a free leaf keeping its b-tree bytes", false, 2399, 80, page2_use::free_leaf,
         false, 3, leaf207},
        {"the same, page 2 a leaf of the schema table", false, 2399, 80, page2_use::schema_leaf, false, 3,
         R"(page 2 \(file offset 1024\) is named by page 1, a page of a tree the schema table lists,)"},
        {"the same, page 2 a leaf of an index", false, 2399, 80, page2_use::index_leaf, false, 3, child},
        {"the same in log mode, the field in the main file beside a sound log", false, 2399, 80,
         page2_use::free_trunk, true, 3, leaf207},
        {"page 2 the free list's trunk, the field the largest root the schema table names", false, 2399, 80,
         page2_use::free_trunk, false, -2, leaf207},
        {"a sound auto-vacuum file", true, 1200, 148, page2_use::root, false, 0, nullptr},
        {"an auto-vacuum file whose field is one less than its largest root", true, 1200, 148,
         page2_use::root, false, -1, "the largest root page the schema table names is [0-9]+:"}};
    for (const vacuum_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string db = work.file("case" + std::to_string(&c - cases) + ".db");
        std::vector<std::string> deleted;
        ASSERT_NO_FATAL_FAILURE(make_paged_db(db, c.vacuum, c.count, c.fill, &deleted, c.use, c.logged));
        std::vector<std::string> live = orders_of(db);
        ASSERT_EQ(live.size(), static_cast<std::size_t>(c.count + (c.logged ? 1 : 0)) - deleted.size());
        std::sort(live.begin(), live.end());
        std::vector<std::uint8_t> bytes = fx::read_all(db);
        ASSERT_EQ(be32(bytes, 52) != 0, c.vacuum);
        ASSERT_GT(bytes.size(), 207u * 1024) << "past the second pointer-map place";
        std::vector<std::string> reports;  // of the sound file
        for (const form& f : forms) reports.push_back(run_as(f, db).out);
        std::string said;
        if (c.field != 0) {
            const std::uint32_t field = c.field > 0     ? static_cast<std::uint32_t>(c.field)
                                        : c.field == -1 ? be32(bytes, 52) - 1
                                                        : largest_root(db);
            put32(bytes, 52, field);
            ASSERT_TRUE(fx::write_all(db, bytes));
            const auto literal = [](const std::string& text) {
                return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
            };
            said =
                literal("note: " + db + ": damage that costs no row: the header's largest root page (bytes " +
                        "52-55) says " + std::to_string(field) + ", where ") +
                c.where + (c.vacuum ? "" : " no pointer-map page:") +
                " the file is read as no auto-vacuum file, each page as its links find it\n";
        }
        for (std::size_t f = 0; f < std::size(forms); ++f) {
            SCOPED_TRACE(forms[f].args.back());
            const selk_process::result r = run_as(forms[f], db);
            EXPECT_EQ(r.status, 0);
            // Beside a log only "-carve" reads the main file's own state, after the log's note; the others
            // read the committed state, whose page 1 is the log's.
            const bool carve = forms[f].args.back() == "-carve";
            const std::string note = !c.logged ? said
                                     : carve   ? "note: [^\n]* the log beside it[^\n]*\n" + said
                                               : "";
            EXPECT_TRUE(std::regex_match(r.err, std::regex(note))) << r.err;
            EXPECT_EQ(r.out, reports[f]);
            // Every row once (a line for each of a timeline's times); the deleted ones come back where the
            // form recovers records (beside a log, the log's copies of a row too, under their own labels).
            std::vector<std::string> expected, printed = printed_orders(r.out);
            for (int copy = 0; copy < forms[f].lines; ++copy)
                expected.insert(expected.end(), live.begin(), live.end());
            if (forms[f].recovers) expected.insert(expected.end(), deleted.begin(), deleted.end());
            std::sort(expected.begin(), expected.end());
            if (c.logged && forms[f].recovers)
                printed.erase(std::unique(printed.begin(), printed.end()), printed.end());
            EXPECT_EQ(printed, expected);
        }
    }
}
