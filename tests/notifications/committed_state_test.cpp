// The selk executable on the state each form reads beside a log and a hot journal: the library's form checks
// and reads the committed state (the rollback's pages under the log's, the rest after a break-off from the
// same bytes), "-carve" checks the trees it walks (the main file, or the log's image with the log's page 1),
// and the committed header is the log's page 1 where the log commits one, the rollback's where it does not.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "companion_fixtures.h"
#include "driver_checks.h"
#include "notification_db_fixtures.h"
#include "sqlite_format/wal_fixtures.h"
#include "tree_bytes.h"

namespace {

namespace fx = notification_fixtures;
namespace cf = companion_fixtures;
using namespace tree_bytes;

constexpr std::size_t kFrameHeader = 24;

// The offset in `log` (pages of `page_size` bytes) of the last frame of `page`; 0 when it holds none.
std::size_t last_frame(const std::vector<std::uint8_t>& log, std::uint32_t page, std::size_t page_size) {
    std::size_t at = 0;
    for (std::size_t f = 32; f + kFrameHeader + page_size <= log.size(); f += kFrameHeader + page_size)
        if (be32(log, f) == page) at = f;
    return at;
}

// A database in write-ahead-log mode (4 KiB pages): three handlers and the notifications of Orders 1 to
// `checkpointed` in the file, those up to `logged` committed to the log in one transaction, each payload
// long enough for a serial type of two bytes. Without `file_tables` only the handler table is checkpointed;
// `then` is committed to the log after the rows; without `handlers` there is no handler table. Copied with
// its log while the writer is open; the notification table's root page in *root.
void make_log_db(const fx::temp_dir& work, const std::string& db, std::uint32_t* root, int checkpointed,
                 int logged, bool file_tables = true, const std::string& then = "", bool handlers = true) {
    const std::string live = work.file(db.substr(db.rfind('/') + 1) + ".live");
    sqlite3* h = fx::open_db(live);
    ASSERT_NE(h, nullptr);
    fx::exec(h, "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    if (handlers) fx::exec(h, fx::handler_table_sql());
    if (!file_tables) fx::exec(h, "PRAGMA wal_checkpoint(TRUNCATE);");
    fx::exec(h, fx::settings_table_sql());
    fx::exec(h, fx::notification_table_sql());
    for (int i = 1; handlers && i <= 3; ++i)
        fx::insert_handler(h, 67 + i, "Contoso.App" + std::to_string(i) + "!App");
    for (int i = 1; i <= logged; ++i) {
        if (i == 1 || i == checkpointed + 1) fx::exec(h, "BEGIN;");
        fx::insert_notification(h, i, 1000 + i, 67 + i % 3 + 1, "toast",
                                "<toast>row " + std::to_string(i) + " " + std::string(60, 'p') + "</toast>");
        if (i == checkpointed || i == logged) fx::exec(h, "COMMIT;");
        if (i == checkpointed && file_tables) fx::exec(h, "PRAGMA wal_checkpoint(TRUNCATE);");
    }
    if (!then.empty()) fx::exec(h, then);
    ASSERT_TRUE(fx::copy_file(live, db) && fx::copy_file(live + "-wal", db + "-wal"));
    *root = root_of(live, "Notification");
    ASSERT_EQ(root_of(live, "NotificationHandler"), handlers ? 2u : 0u);
    sqlite3_close(h);
}

// The rows of a "-csv -all_fields" report by their "src" label, as "label: rows" lines in label order, then
// how many of Orders `from` to `orders` are not live and how many of those are printed nowhere.
std::string rows_by_label(const std::string& out, int from, int orders) {
    std::map<std::string, std::size_t> count;
    std::set<int> live, printed;
    for (const std::string& row : driver_checks::data_rows(out)) {
        const std::vector<std::string> cells = selk_process::split(row, ",");
        if (cells.size() < 17) continue;
        const std::size_t src = cells[16].find("\"src\":\"");
        const std::string label = src == std::string::npos ? "" : cells[16].substr(src + 7);
        ++count[label.substr(0, label.find('"'))];
        printed.insert(std::stoi(cells[8]));
        if (label.rfind("carve main", 0) == 0 || label.rfind("sqlite lib", 0) == 0)
            live.insert(std::stoi(cells[8]));
    }
    std::string text;
    for (const auto& entry : count) text += entry.first + ": " + std::to_string(entry.second) + "\n";
    int not_live = 0, nowhere = 0;
    for (int order = from; order <= orders; ++order) {
        not_live += live.count(order) == 0 ? 1 : 0;
        nowhere += printed.count(order) == 0 ? 1 : 0;
    }
    if (not_live != 0)
        text +=
            "not live: " + std::to_string(not_live) + ", printed nowhere: " + std::to_string(nowhere) + "\n";
    return text;
}

// The first child link of the interior page at offset `page_at` of `b` set to `child`.
void relink_first_child(std::vector<std::uint8_t>& b, std::size_t page_at, std::uint32_t child) {
    put32(b, page_at + be16(b, page_at + 12), child);
}

struct state_case {
    std::string name;
    std::string db;
    std::vector<std::string> form;
    std::size_t rows;  // the data rows of its "-csv -all_fields" report
    int status;
    std::string said;         // on standard error ("": nothing at all)
    std::string labels = "";  // where not empty: rows_by_label of the report, for Orders `from` to `orders`
    int orders = 0;
    int from = 1;
    int in_log = -1;  // where not -1: the live rows whose DB cell names the -wal
};

TEST(CommittedState, EachFormChecksAndReadsTheStateItReads) {
    fx::temp_dir work;
    fx::temp_dir dir;
    std::vector<state_case> cases;
    {
        // A hot journal, and beside it a log whose one commit holds page 1 and the notification root with
        // its first child link set to its second child: the rollback's pages lie under the log's.
        const fx::temp_dir hot_work;
        const std::string db = dir.file("hot_damaged_log.db");
        ASSERT_NO_FATAL_FAILURE(cf::make_hot_evidence(hot_work, db));
        const std::string committed = hot_work.file("hot_live.db");
        std::vector<std::uint8_t> log = cf::log_over(hot_work, committed, "PRAGMA user_version=7;");
        ASSERT_EQ(log.size(), 32u + kFrameHeader + 1024) << "one frame, of page 1";
        const std::uint32_t root = root_of(committed, "Notification");
        const std::vector<std::uint8_t> state = fx::read_all(committed);
        std::vector<std::uint8_t> frame(log.begin() + 32, log.end());
        std::copy_n(state.begin() + (root - 1) * 1024, 1024, frame.begin() + kFrameHeader);
        relink_first_child(frame, kFrameHeader, links_of(state, root, 1024).child.at(1));
        put32(frame, 0, root);
        // Its damage is named where its bytes lie: the link's cell in the log's second frame.
        const std::size_t link = log.size() + kFrameHeader + be16(frame, kFrameHeader + 12);
        put32(log, 36, 0);  // page 1's frame is no longer the commit
        log.insert(log.end(), frame.begin(), frame.end());
        reader_fixtures::reseal_wal(log);
        ASSERT_TRUE(fx::write_all(db + "-wal", log));
        cases.push_back({"beside a hot journal a log of a damaged root",
                         db,
                         {},
                         189,
                         255,
                         "prob reading table notification of " + db + ": page " + std::to_string(root) +
                             " (interior page, offset " + std::to_string(link) + " of frame 2 of the -wal)"});
        // The rows of the leaf the link named, whose committed bytes lie in the journal alone, come back from
        // its image there.
        cases.push_back(
            {"beside a hot journal a log of a damaged root, carved",
             db,
             {"-incl_slack"},
             679,
             255,
             "prob reading table notification of " + db + ": page " + std::to_string(root),
             "carve journal: 210\ncarve main: 189\nmain db page to be overwritten from wal: 9\n"
             "main db slack: 261\nwal file slack in valid page: 10\nnot live: 11, printed nowhere: 0\n",
             399,
             200});
    }
    {
        // A hot journal alone: "-carve" reads the rolled-back state, whose pages the transaction wrote lie in
        // the journal's page images.
        const fx::temp_dir hot_work;
        const std::string db = dir.file("hot.db");
        ASSERT_NO_FATAL_FAILURE(cf::make_hot_evidence(hot_work, db));
        cases.push_back({"-carve beside a hot journal",
                         db,
                         {"-carve"},
                         680,
                         0,
                         "",
                         "carve journal: 210\ncarve main: 200\nmain db slack: 270\n",
                         399,
                         200});
    }
    {
        // A schema the log commits alone: a VACUUM after a checkpoint moved every root down a page (the table
        // dropped before it held page 2), and deleted Order 3. The library reads its 49 rows through the
        // log's schema; so must the check of the trees.
        const std::string live = work.file("vacuumed.live"), db = dir.file("vacuumed.db");
        sqlite3* h = fx::open_db(live);
        ASSERT_NE(h, nullptr);
        fx::exec(h,
                 "PRAGMA page_size=1024; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                 "CREATE TABLE scratch(x); INSERT INTO scratch VALUES(zeroblob(3000));");
        fx::create_tables(h);
        fx::insert_handler(h, 68, "Contoso.Mail_8wekyb3d8bbwe!App");
        for (int i = 1; i <= 50; ++i)
            fx::insert_notification(h, i, 100 + i, 68, "toast", "<toast>row</toast>");
        fx::exec(h,
                 "PRAGMA wal_checkpoint(TRUNCATE); DROP TABLE scratch; DELETE FROM Notification WHERE "
                 "[Order] = 3; VACUUM;");
        ASSERT_TRUE(fx::copy_file(live, db) && fx::copy_file(live + "-wal", db + "-wal"));
        sqlite3_close(h);
        const std::string file_alone = work.file("vacuumed_file.db");
        ASSERT_TRUE(fx::copy_file(db, file_alone));
        ASSERT_NE(root_of(file_alone, "Notification"), root_of(live, "Notification"))
            << "the file's are stale";
        cases.push_back({"a schema the log commits alone", db, {}, 49, 0, ""});
    }
    {
        // 50 rows in the file, 50 in the log; row 80's Payload type (in a log frame) claims 8,185 bytes, its
        // record's length kept: the library breaks off at row 80, the rest read from its bytes.
        const std::string db = dir.file("break_off.db");
        std::uint32_t root = 0;
        ASSERT_NO_FATAL_FAILURE(make_log_db(work, db, &root, 50, 100));
        std::vector<std::uint8_t> log = fx::read_all(db + "-wal");
        std::size_t claimed = 0;
        for (std::size_t f = 32; f + kFrameHeader + 4096 <= log.size(); f += kFrameHeader + 4096) {
            const std::size_t p = f + kFrameHeader;
            for (std::size_t i = 0; log.at(p) == 0x0D && i < be16(log, p + 3); ++i) {
                std::size_t length = 0;
                const std::size_t rowid = rowid_at(log, p, i, &length);
                // The record's header size, then the types of Order, Id, HandlerId, ActivityId and Type.
                if (varint(log, rowid, &length) == 80) claimed = rowid + length + 6;
            }
        }
        ASSERT_NE(claimed, 0u);
        ASSERT_GE(log.at(claimed), 0x80) << "a Payload type of two bytes";
        log.at(claimed) = 0xFF;  // 16382: a blob of 8,185 bytes
        log.at(claimed + 1) = 0x7E;
        reader_fixtures::reseal_wal(log);
        ASSERT_TRUE(fx::write_all(db + "-wal", log));
        cases.push_back({"the rest after a break-off in the log",
                         db,
                         {},
                         100,
                         255,
                         "prob reading table notification of " + db + ": "});
    }
    {
        // 100 rows in the file, 100 in the log (with a newer, sound root); the file's root's first child
        // link set to the handler table's root leaf: "-carve" walks the file, and checks it.
        const std::string db = dir.file("carve_file.db");
        std::uint32_t root = 0;
        ASSERT_NO_FATAL_FAILURE(make_log_db(work, db, &root, 100, 200));
        std::vector<std::uint8_t> file = fx::read_all(db);
        relink_first_child(file, (root - 1) * 4096, 2);
        ASSERT_TRUE(fx::write_all(db, file));
        cases.push_back({"-carve of a damaged file beside a log",
                         db,
                         {"-carve"},
                         288,
                         255,
                         "child page number 2 is the root page of NotificationHandler"});
    }
    {
        // The committed header beside a hot journal and a log is the log's page 1 where the log commits
        // one, else the rollback's. A log of its header alone beside a file whose page 1 the pager spilled
        // (counting more pages than the file holds, for a change counter one up): the library reads the
        // rollback's 200 rows.
        const fx::temp_dir hot_work;
        const std::string db = dir.file("spilled_page_1.db");
        ASSERT_NO_FATAL_FAILURE(cf::make_hot_evidence(hot_work, db));
        const std::vector<std::uint8_t> log =
            cf::log_over(hot_work, hot_work.file("hot_live.db"), "PRAGMA user_version=7;");
        ASSERT_TRUE(fx::write_all(db + "-wal", std::vector<std::uint8_t>(log.begin(), log.begin() + 32)));
        std::vector<std::uint8_t> file = fx::read_all(db);
        put32(file, 28, static_cast<std::uint32_t>(file.size() / 1024 + 5));
        put32(file, 24, be32(file, 24) + 1);
        put32(file, 92, be32(file, 24));
        ASSERT_TRUE(fx::write_all(db, file));
        EXPECT_EQ(cf::library_reads(db, "SELECT count(*) FROM Notification;"), 200);
        cases.push_back({"a spilled page 1 beside a log of its header alone", db, {}, 200, 0, ""});
    }
    {
        // A free list in the committed state, and a log whose one commit of 200 rows takes every free page:
        // its page 1 names no trunk.
        const fx::temp_dir hot_work;
        const std::string db = dir.file("free_list_taken.db");
        ASSERT_NO_FATAL_FAILURE(cf::make_hot_evidence(
            hot_work, db, 1024, false,
            "CREATE TABLE scratch(x); INSERT INTO scratch VALUES(zeroblob(6000)); DROP TABLE scratch;"));
        const std::string committed = hot_work.file("hot_live.db");
        ASSERT_NE(be32(fx::read_all(committed), 32), 0u) << "a free list";
        const std::vector<std::uint8_t> log = cf::log_over(
            hot_work, committed,
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 199) INSERT INTO "
            "Notification([Order], Id, HandlerId, Type, Payload, PayloadType) SELECT 1000 + i, 2000 + i, 68, "
            "'toast', CAST('<toast>logged ' || i || '</toast>' AS BLOB), 'Xml' FROM n;");
        const std::size_t page_1 = last_frame(log, 1, 1024);
        ASSERT_NE(page_1, 0u);
        ASSERT_EQ(be32(log, page_1 + kFrameHeader + 32), 0u) << "no free list left";
        ASSERT_TRUE(fx::write_all(db + "-wal", log));
        EXPECT_EQ(cf::library_reads(db, "SELECT count(*) FROM Notification;"), 400);
        cases.push_back({"a log that takes every free page", db, {}, 400, 0, ""});
    }
    for (const bool current : {true, false}) {
        // Page 1 and the handler table in the file, the rest only in the log; the file's page 1 zeroed past
        // its header, so that "-carve" reads the log's image; there the notification root's first child
        // link set to the handler root leaf. Without `current` the log's page 1 counts its pages for another
        // change counter.
        const std::string db = dir.file(current ? "image.db" : "image_stale_count.db");
        std::uint32_t root = 0;
        ASSERT_NO_FATAL_FAILURE(make_log_db(work, db, &root, 0, 290, false));
        std::vector<std::uint8_t> file = fx::read_all(db), log = fx::read_all(db + "-wal");
        ASSERT_EQ(file.size(), 2u * 4096);
        std::fill(file.begin() + 100, file.begin() + 4096, 0);
        const std::size_t at = last_frame(log, root, 4096) + kFrameHeader;
        ASSERT_EQ(log.at(at), 5) << "an interior root";
        const std::string place = "(interior page, offset " + std::to_string(at + be16(log, at + 12)) +
                                  " of frame " + std::to_string((at - 32) / (kFrameHeader + 4096) + 1) +
                                  " of the -wal)";
        relink_first_child(log, at, 2);
        if (!current) put32(log, last_frame(log, 1, 4096) + kFrameHeader + 92, 12345);
        reader_fixtures::reseal_wal(log);
        ASSERT_TRUE(fx::write_all(db, file) && fx::write_all(db + "-wal", log));
        // 262 live rows, the 28 below the link it replaced from the log's frame of their leaf, which no sound
        // link reaches, and 28 from the slack of the log's frames.
        cases.push_back(
            {std::string("-carve of the log's image") + (current ? "" : ", its count stale"),
             db,
             {"-carve"},
             318,
             255,
             "prob reading table notification of " + db + ": page " + std::to_string(root) + " " + place});
    }
    for (const bool cut : {false, true}) {
        // 100 rows checkpointed into the file, 200 more in the log; the file's page 1 zeroed past its header:
        // "-carve" reads the log's image, each page from where its bytes lie, the leaves only the file holds
        // included. With `cut` the first child link of the log's root set to its second child: the rows of
        // the leaf it named, which only the file holds, come back from there.
        const std::string db = dir.file(cut ? "image_cut_file_leaf.db" : "image_over_file.db");
        std::uint32_t root = 0;
        ASSERT_NO_FATAL_FAILURE(make_log_db(work, db, &root, 100, 300));
        std::vector<std::uint8_t> file = fx::read_all(db), log = fx::read_all(db + "-wal");
        std::fill(file.begin() + 100, file.begin() + 4096, 0);
        const std::size_t at = last_frame(log, root, 4096) + kFrameHeader;
        ASSERT_EQ(log.at(at), 5) << "an interior root";
        const std::uint32_t first = be32(log, at + be16(log, at + 12));
        ASSERT_EQ(last_frame(log, first, 4096), 0u) << "its first leaf in the file alone";
        if (cut) relink_first_child(log, at, be32(log, at + be16(log, at + 14)));
        reader_fixtures::reseal_wal(log);
        ASSERT_TRUE(fx::write_all(db, file) && fx::write_all(db + "-wal", log));
        if (!cut) {
            EXPECT_EQ(cf::library_reads(db, "SELECT count(*) FROM Notification;"), 300);
            cases.push_back({"-carve of the log's image over the file's pages",
                             db,
                             {"-carve"},
                             372,
                             0,
                             "",
                             "carve main from wal data: 300\nmain db page to be overwritten from wal: 44\n"
                             "wal file slack in valid page: 28\n",
                             300});
        } else {
            cases.push_back(
                {"-carve of the log's image cut off from a leaf of the file",
                 db,
                 {"-carve"},
                 372,
                 255,
                 "prob reading table notification of " + db + ": page " + std::to_string(root),
                 "carve main from wal data: 272\nmain db page to be overwritten from wal: 44\n"
                 "main db slack: 28\nwal file slack in valid page: 28\nnot live: 28, printed nowhere: 0\n",
                 300});
        }
    }
    {
        // 300 rows checkpointed into the file; Order 5 updated and 100 rows added in the log; the file's
        // page 1 zeroed past its header: "-carve" reads the log's image, its first leaf from the log, the
        // leaves after it from the file. Each row names the file its bytes lie in: the -wal 154 of them.
        const std::string db = dir.file("image_first_leaf_logged.db");
        std::uint32_t root = 0;
        ASSERT_NO_FATAL_FAILURE(make_log_db(work, db, &root, 300, 400, true,
                                            "UPDATE Notification SET Tag = 'again' WHERE [Order] = 5;"));
        std::vector<std::uint8_t> file = fx::read_all(db);
        std::fill(file.begin() + 100, file.begin() + 4096, 0);
        ASSERT_TRUE(fx::write_all(db, file));
        cases.push_back({"-carve of the log's image, its first leaf from the log",
                         db,
                         {"-carve"},
                         510,
                         0,
                         "",
                         "carve main from wal data: 400\nmain db page to be overwritten from wal: 82\n"
                         "wal file slack in valid page: 28\n",
                         400,
                         1,
                         154});
    }
    {
        // No handler table; 400 rows checkpointed into the file, Orders 50 to 350 deleted in the log: the
        // tables cannot be found, and the carve takes the run's verdict of the file "-carve" reads, where the
        // leaves of the deleted rows (the committed state's free pages) are live: none is carved whole.
        const std::string db = dir.file("no_handlers.db");
        std::uint32_t root = 0;
        ASSERT_NO_FATAL_FAILURE(make_log_db(
            work, db, &root, 400, 400, true,
            "PRAGMA secure_delete=OFF; DELETE FROM Notification WHERE [Order] BETWEEN 50 AND 350;", false));
        // The log without the frames of the free-list leaves the deletion made, as a writer that leaves the
        // free pages it need not write: their bytes lie in the file alone.
        std::vector<std::uint8_t> log = fx::read_all(db + "-wal");
        const std::size_t frame = kFrameHeader + 4096, page_1 = last_frame(log, 1, 4096) + kFrameHeader;
        const std::uint32_t trunk = be32(log, page_1 + 32), commit = be32(log, log.size() - frame + 4);
        const std::size_t trunk_at = last_frame(log, trunk, 4096) + kFrameHeader;
        ASSERT_NE(trunk_at, kFrameHeader) << "the trunk is in the log";
        std::set<std::uint32_t> freed;
        for (std::uint32_t i = 0; i < be32(log, trunk_at + 4); ++i)
            freed.insert(be32(log, trunk_at + 8 + 4 * i));
        std::vector<std::uint8_t> kept(log.begin(), log.begin() + 32);
        for (std::size_t f = 32; f + frame <= log.size(); f += frame)
            if (freed.count(be32(log, f)) == 0)
                kept.insert(kept.end(), log.begin() + f, log.begin() + f + frame);
        ASSERT_LT(kept.size(), log.size());
        put32(kept, kept.size() - frame + 4, commit);
        reader_fixtures::reseal_wal(kept);
        ASSERT_TRUE(fx::write_all(db + "-wal", kept));
        cases.push_back({"-carve where the tables cannot be found",
                         db,
                         {"-carve"},
                         278,
                         255,
                         "its schema lists no table notificationhandler",
                         "main db page to be overwritten from wal: 139\nwal file valid page: 139\n"
                         "not live: 400, printed nowhere: 256\n",
                         400});
    }
    for (const state_case& c : cases) {
        SCOPED_TRACE(c.name);
        const selk_process::result r = run_form(c.db, c.form);
        EXPECT_EQ(driver_checks::data_rows(r.out).size(), c.rows);
        // Every record offset lies in the file whose bytes it points at: the one the "DB" cell names (the
        // -wal for a row read from a frame of the log, the -journal for one read from a page image of a hot
        // journal), the -journal for "carve journal". A live row's offset is its cell's, which holds its
        // rowid.
        const std::vector<std::string> header = split(selk_process::lines(r.out).at(3), ",");
        const std::size_t db_cell =
            static_cast<std::size_t>(std::find(header.begin(), header.end(), "DB") - header.begin());
        std::map<std::string, std::vector<std::uint8_t>> files;
        std::string misplaced;  // the first live row whose cell is not at its offset
        int in_log = 0;
        for (const std::string& row : driver_checks::data_rows(r.out)) {
            const std::vector<std::string> cells = split(row, ",");
            const std::size_t at = cells.at(16).find("\"record offset\":\"0x");
            if (at == std::string::npos || cells.size() <= db_cell) continue;
            const bool journal = cells[16].find("\"carve journal\"") != std::string::npos;
            const std::string file = cells[db_cell] + (journal ? "-journal" : "");
            if (files.count(file) == 0) files[file] = fx::read_all(file);
            const std::vector<std::uint8_t>& bytes = files[file];
            const std::size_t offset = std::stoull(cells[16].substr(at + 19), nullptr, 16);
            ASSERT_LT(offset, bytes.size()) << row;
            if (cells[16].find("\"carve main") == std::string::npos) continue;
            in_log += file == c.db + "-wal" ? 1 : 0;
            std::size_t length = 0;
            (void)varint(bytes, offset, &length);
            if (misplaced.empty() && std::to_string(varint(bytes, offset + length, &length)) != cells[8])
                misplaced = row;
        }
        EXPECT_EQ(misplaced, "");
        if (c.in_log != -1) {
            EXPECT_EQ(in_log, c.in_log);
        }
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.labels.empty()) {
            EXPECT_EQ(rows_by_label(r.out, c.from, c.orders), c.labels);
        }
        if (c.said.empty()) {
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        }
    }
}

}  // namespace
