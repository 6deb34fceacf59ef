// The selk executable on damaged b-trees and files cut short: every form (the library's, "-carve" and
// "-incl_slack") gives the same verdict on the same file: it names the table, the page and why on standard
// error and exits 255, prints no schema row as a notification, no rowid twice as a live row and no value read
// through a damaged overflow chain as if whole; and the handlers are read whatever becomes of the
// notification read.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "damage_db.h"
#include "driver_checks.h"
#include "notification_db_fixtures.h"
#include "param_cases.h"
#include "selk_process.h"
#include "sqlite_format/btree.h"
#include "tree_bytes.h"

namespace {

namespace fx = notification_fixtures;
using namespace tree_bytes;
using selk_process::run;
using selk_process::split;
using namespace damage_db;

constexpr int kNoCut = -1;

// A cell of a table leaf: its page, its offset in the page, and its payload length and that varint's size.
struct leaf_cell {
    std::uint32_t page = 0;
    std::size_t at = 0;
    std::uint64_t payload = 0;
    std::size_t length = 0;
};

// The cell of the notification table whose rowid is `order`.
leaf_cell cell_of(const std::vector<std::uint8_t>& b, std::uint32_t root, std::int64_t order) {
    std::vector<std::uint32_t> pages = {root};
    while (!pages.empty()) {
        const std::uint32_t page = pages.back();
        pages.pop_back();
        const std::size_t p = (page - 1) * kPage;
        const std::size_t cells = be16(b, p + 3);
        if (b.at(p) == 5) {
            for (std::size_t i = 0; i < cells; ++i) pages.push_back(be32(b, p + be16(b, p + 12 + 2 * i)));
            pages.push_back(be32(b, p + 8));
            continue;
        }
        for (std::size_t i = 0; i < cells; ++i) {
            leaf_cell c;
            c.page = page;
            c.at = be16(b, p + 8 + 2 * i);
            c.payload = varint(b, p + c.at, &c.length);
            std::size_t n = 0;
            if (static_cast<std::int64_t>(varint(b, p + c.at + c.length, &n)) == order) return c;
        }
    }
    return leaf_cell();
}

// The first overflow page of an overflowing cell (local part as the format splits a 4 KiB page).
std::size_t overflow_link_at(const std::vector<std::uint8_t>& b, const leaf_cell& c) {
    const std::uint64_t u = kPage, x = u - 35, m = (u - 12) * 32 / 255 - 23;
    const std::uint64_t k = m + (c.payload - m) % (u - 4);
    std::size_t rowid = 0;
    (void)varint(b, (c.page - 1) * kPage + c.at + c.length, &rowid);
    return (c.page - 1) * kPage + c.at + c.length + rowid + (k <= x ? k : m);
}

// The record of an overflowing cell as far as its page holds it.
std::string record_bytes(const std::vector<std::uint8_t>& b, const leaf_cell& c) {
    std::size_t rowid = 0;
    const std::size_t record = (c.page - 1) * kPage + c.at + c.length;
    (void)varint(b, record, &rowid);
    return std::string(b.begin() + static_cast<long>(record + rowid),
                       b.begin() + static_cast<long>(overflow_link_at(b, c)));
}

// The Payload printed for the live row of Order `order` ("" when there is none).
std::string printed_payload(const std::string& out, int order) {
    for (const std::string& row : driver_checks::data_rows(out)) {
        const std::vector<std::string> cells = split(row, ",");
        if (cells.size() > 22 && cells[8] == std::to_string(order) &&
            (cells[16].find("\"sqlite lib\"") != std::string::npos ||
             cells[16].find("\"carve main\"") != std::string::npos))
            return cells[22];
    }
    return std::string();
}

// make_damage_db's database and the places in it that the damage cases below change.
struct tree_db {
    fx::temp_dir dir{"tree"};
    std::vector<std::uint8_t> intact;
    std::uint32_t root = 0, handlers = 0;
    std::size_t r = 0;  // the file offset of the notification table's root
    leaf_cell long_row, huge_row, small_row;
    std::uint32_t chain = 0;  // the long row's first overflow page
    std::uint32_t pages = 0;
    std::vector<std::uint32_t> huge_chain;
    // The root's first key; the last rowid of the child before it, the first of the child after it and the
    // key after; cell 1 of the first leaf.
    std::size_t key_at = 0, key_length = 0;
    std::string low;
    std::uint64_t high = 0;
    std::size_t next_leaf = 0, last_rowid = 0, first_rowid = 0;
    std::size_t rowid_0 = 0, rowid_1 = 0, length_0 = 0;
};

void make_tree(tree_db* d) {
    const std::string intact_path = d->dir.file("intact.db");
    make_damage_db(intact_path);
    d->root = root_of(intact_path, "Notification");
    d->handlers = root_of(intact_path, "NotificationHandler");
    d->intact = fx::read_all(intact_path);
    const std::vector<std::uint8_t>& intact = d->intact;
    const std::size_t r = d->r = (d->root - 1) * kPage;
    ASSERT_EQ(intact.at(r), 5) << "the notification table has more than one leaf";
    d->long_row = cell_of(intact, d->root, 200 + kLongRow);
    d->huge_row = cell_of(intact, d->root, 200 + kHugeRow);
    ASSERT_GT(d->long_row.payload, 9000u);
    ASSERT_EQ(d->huge_row.length, 3u);
    d->small_row = cell_of(intact, d->root, 200);
    ASSERT_EQ(d->small_row.length, 1u);
    ASSERT_EQ(intact.at(r + 3), 0);
    ASSERT_GT(intact.at(r + 4), 2) << "the root has several cells";
    const std::size_t first_overflow = overflow_link_at(intact, d->long_row);
    d->chain = be32(intact, first_overflow);
    d->pages = static_cast<std::uint32_t>(intact.size() / kPage);
    std::vector<std::uint32_t>& huge_chain = d->huge_chain;
    huge_chain = {be32(intact, overflow_link_at(intact, d->huge_row))};
    while (be32(intact, (huge_chain.back() - 1) * kPage) != 0)
        huge_chain.push_back(be32(intact, (huge_chain.back() - 1) * kPage));
    ASSERT_GT(huge_chain.size(), 2u);
    std::size_t length = 0;
    d->key_at = r + be16(intact, r + 12) + 4;
    d->low = std::to_string(varint(intact, d->key_at, &d->key_length));
    d->high = varint(intact, r + be16(intact, r + 14) + 4, &length);
    const std::size_t before_leaf = (be32(intact, d->key_at - 4) - 1) * kPage;
    d->last_rowid = rowid_at(intact, before_leaf, be16(intact, before_leaf + 3) - 1, &length);
    ASSERT_EQ(length, d->key_length);
    d->next_leaf = (be32(intact, r + be16(intact, r + 14)) - 1) * kPage;
    d->first_rowid = rowid_at(intact, d->next_leaf, 0, &length);
    ASSERT_EQ(length, d->key_length);
    const std::size_t small_leaf = (d->small_row.page - 1) * kPage;
    ASSERT_EQ(be16(intact, small_leaf + 8), d->small_row.at) << "Order 200 is cell 0 of its leaf";
    d->rowid_0 = rowid_at(intact, small_leaf, 0, &d->length_0);
    d->rowid_1 = rowid_at(intact, small_leaf, 1, &length);
    ASSERT_EQ(length, d->length_0);
}

// A kind of damage to a tree_db's file.
struct damage_case {
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::uint32_t page;          // the page the damage is told on
    int cut;                     // the row whose overflow chain is damaged (kNoCut: none)
    std::uint64_t sound = 0;     // the pages of its chain that are its own: only their bytes are printed
    const char* kept = nullptr;  // the Order of a sound row beside the damage, printed in every form
    std::string said = std::string();  // what is said of the damage, in every form
};

// A case of the test below: its name, and its damage to a tree_db.
struct damage_row {
    const char* name;
    damage_case (*of)(const tree_db& d);
};

const damage_row kDamageRows[] = {
    {"right child 1",
     [](const tree_db& d) {
         return damage_case{[&d](std::vector<std::uint8_t>& b) { put32(b, d.r + 8, 1); }, d.root, kNoCut};
     }},
    {"right child self",
     [](const tree_db& d) {
         return damage_case{[&d](std::vector<std::uint8_t>& b) { put32(b, d.r + 8, d.root); }, d.root,
                            kNoCut};
     }},
    {"right child another root",
     [](const tree_db& d) {
         return damage_case{[&d](std::vector<std::uint8_t>& b) { put32(b, d.r + 8, d.handlers); }, d.root,
                            kNoCut};
     }},
    {"first child the right child",
     [](const tree_db& d) {
         return damage_case{
             [&d](std::vector<std::uint8_t>& b) { put32(b, d.r + be16(b, d.r + 12), be32(b, d.r + 8)); },
             d.root, kNoCut};
     }},
    {"overflow chain to itself",
     [](const tree_db& d) {
         return damage_case{[&d](std::vector<std::uint8_t>& b) { put32(b, (d.chain - 1) * kPage, d.chain); },
                            d.long_row.page, kLongRow, 1};
     }},
    {"overflow chain past the end",
     [](const tree_db& d) {
         return damage_case{
             [&d](std::vector<std::uint8_t>& b) { put32(b, (d.chain - 1) * kPage, d.pages + 40); },
             d.long_row.page, kLongRow, 1};
     }},
    {"overflow chain to page 1",
     [](const tree_db& d) {
         return damage_case{[&d](std::vector<std::uint8_t>& b) { put32(b, (d.chain - 1) * kPage, 1); },
                            d.long_row.page, kLongRow, 1};
     }},
    // 0xffff7f: 2,097,151 bytes, more than all the file's pages hold.
    {"huge payload length",
     [](const tree_db& d) {
         return damage_case{[&d](std::vector<std::uint8_t>& b) {
                                const std::size_t at = (d.huge_row.page - 1) * kPage + d.huge_row.at;
                                b.at(at) = 0xff;
                                b.at(at + 1) = 0xff;
                                b.at(at + 2) = 0x7f;
                            },
                            d.huge_row.page, kNoCut};
     }},
    // Found by a sweep of random damage that PRAGMA quick_check judged: cells and children hidden, a cell
    // shrunk, which the library reads past without a word.
    {"cell count of the root cut short",
     [](const tree_db& d) {
         return damage_case{[&d](std::vector<std::uint8_t>& b) { b.at(d.r + 4) = 1; }, d.root, kNoCut};
     }},
    {"cell count of a leaf cut short",
     [](const tree_db& d) {
         return damage_case{
             [&d](std::vector<std::uint8_t>& b) { b.at((d.small_row.page - 1) * kPage + 4) -= 2; },
             d.small_row.page, kNoCut};
     }},
    {"payload length shrunk",
     [](const tree_db& d) {
         return damage_case{[&d](std::vector<std::uint8_t>& b) {
                                b.at((d.small_row.page - 1) * kPage + d.small_row.at) -= 7;
                            },
                            d.small_row.page, kNoCut};
     }},
    // 8f ff ff 7f over the payload length and rowid of a cell near the end of its page: the library gives
    // an all-empty row.
    {"payload length past the page",
     [](const tree_db& d) {
         return damage_case{[&d](std::vector<std::uint8_t>& b) {
                                const std::size_t at = (d.small_row.page - 1) * kPage + d.small_row.at;
                                b.at(at) = 0x8f;
                                b.at(at + 1) = b.at(at + 2) = 0xff;
                                b.at(at + 3) = 0x7f;
                            },
                            d.small_row.page, kNoCut};
     }},
    {"an index's type byte on the root",
     [](const tree_db& d) {
         return damage_case{[&d](std::vector<std::uint8_t>& b) { b.at(d.r) = 2; }, d.root, kNoCut};
     }},
    // The library gives Order 200 twice; the repeat is not printed, the cell it repeats is.
    {"cell pointer repeated",
     [](const tree_db& d) {
         return damage_case{[&d](std::vector<std::uint8_t>& b) {
                                const std::size_t array = (d.small_row.page - 1) * kPage + 8;
                                b.at(array + 2) = b.at(array);
                                b.at(array + 3) = b.at(array + 1);
                            },
                            d.small_row.page, kNoCut, 0, "200"};
     }},
    // The rowid of a child's first cell on the key that bounds it from below (the last row of the child
    // before it set to the key as well, as the row the key came from, since deleted), and the rowid of a
    // leaf's cell 1 on that of its cell 0: the library prints the Order twice.
    {"rowid on its parent's key",
     [](const tree_db& d) {
         return damage_case{[&d](std::vector<std::uint8_t>& b) {
                                for (const std::size_t at : {d.last_rowid, d.first_rowid})
                                    std::copy_n(d.intact.begin() + static_cast<long>(d.key_at), d.key_length,
                                                b.begin() + static_cast<long>(at));
                            },
                            static_cast<std::uint32_t>(d.next_leaf / kPage + 1),
                            kNoCut,
                            0,
                            d.low.c_str(),
                            "cell 0 skipped: its rowid " + d.low + " is out of order: page " +
                                std::to_string(d.root) + " gives this page the rowids above " + d.low +
                                " up to " + std::to_string(d.high)};
     }},
    {"rowid repeated by the next cell",
     [](const tree_db& d) {
         return damage_case{[&d](std::vector<std::uint8_t>& b) {
                                std::copy_n(d.intact.begin() + static_cast<long>(d.rowid_0), d.length_0,
                                            b.begin() + static_cast<long>(d.rowid_1));
                            },
                            d.small_row.page,
                            kNoCut,
                            0,
                            "200",
                            "cell 1 skipped: its rowid 200 does not follow rowid 200 of the cell before it"};
     }},
    // The huge row's chain runs into the long row's: its last page but one links to the long row's first
    // overflow page, which links on. Whichever row is walked first, the huge row's own pages are all but
    // its last.
    {"overflow chain into another row's",
     [](const tree_db& d) {
         return damage_case{[&d](std::vector<std::uint8_t>& b) {
                                put32(b, (d.huge_chain[d.huge_chain.size() - 2] - 1) * kPage, d.chain);
                            },
                            d.huge_row.page, kHugeRow, d.huge_chain.size() - 1};
     }},
};

// make_damage_db's database, made once for the cases a test program runs.
class EveryFormSaysTheDamage : public made_once<damage_row, tree_db, make_tree> {};

// Each kind of damage the library reads past without a word: in every form the run says the table, the page
// and why and exits 255, prints no schema row and no rowid twice as a live row, and of a row whose overflow
// chain is damaged only the bytes of its own pages.
TEST_P(EveryFormSaysTheDamage, AndPrintsNoForeignOrRepeatedRow) {
    const tree_db& d = *made_;
    const damage_case c = GetParam().of(d);
    const std::string name = GetParam().name;
    std::vector<std::uint8_t> bytes = d.intact;
    c.damage(bytes);
    const std::string db = d.dir.file(name + ".db");
    ASSERT_TRUE(fx::write_all(db, bytes));
    // Of a row whose chain is damaged: the payload bytes read (those on its page and on the sound pages
    // of its chain), and the record's bytes before its Payload.
    const leaf_cell& cut = c.cut == kLongRow ? d.long_row : d.huge_row;
    const std::string local = record_bytes(d.intact, cut);
    const std::size_t read = local.size() + c.sound * (kPage - 4);
    const std::size_t before = local.find("<toast>");
    for (const std::vector<std::string>& form : kForms) {
        const selk_process::result got = run_form(db, form);
        const std::string label = name + " " + form_name(form);
        EXPECT_EQ(got.status, 255) << label;
        EXPECT_NE(got.err.find("prob reading table notification of " + db + ": page " +
                               std::to_string(c.page) + " ("),
                  std::string::npos)
            << label << ": " << got.err;
        EXPECT_EQ(got.out.find("CREATE TABLE"), std::string::npos) << label;
        const std::vector<std::string> orders = live_orders(got.out);
        EXPECT_EQ(std::set<std::string>(orders.begin(), orders.end()).size(), orders.size()) << label;
        EXPECT_FALSE(orders.empty()) << label;
        if (c.kept != nullptr) {
            EXPECT_NE(std::find(orders.begin(), orders.end(), c.kept), orders.end()) << label;
        }
        if (!c.said.empty()) {
            EXPECT_NE(got.err.find(c.said), std::string::npos) << label << ": " << got.err;
        }
        // No row is printed with bytes of another (a chain not followed at all is marked); a row whose
        // chain is damaged, with its own bytes up to where its chain stops being its own.
        for (const int row : {kLongRow, kHugeRow}) {
            std::string printed = printed_payload(got.out, 200 + row);
            const std::string marker = kOverflowSkippedMarker;
            if (printed.size() >= marker.size() && printed.substr(printed.size() - marker.size()) == marker)
                printed.resize(printed.size() - marker.size());
            EXPECT_EQ(payload_of(row).compare(0, printed.size(), printed), 0) << label << ": row " << row;
        }
        if (c.cut != kNoCut) {
            const std::string printed = printed_payload(got.out, 200 + c.cut);
            EXPECT_TRUE(printed == payload_of(c.cut).substr(0, read - before))
                << label << ": " << printed.size() << " bytes printed where " << read - before
                << " are the row's own";
            EXPECT_NE(got.err.find(": " + std::to_string(read) + " of its " + std::to_string(cut.payload) +
                                   " payload bytes are read\n"),
                      std::string::npos)
                << label << ": " << got.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(DamagedTree, EveryFormSaysTheDamage, ::testing::ValuesIn(kDamageRows),
                         by_row_name());

// A file cut short by one byte: every form says which page is partial and that the file is short, and exits
// 255; the own reader reads every cell that lies wholly in the bytes that are there, the library's form too.
// Beside a hot journal whose committed state explains the size nothing is said.
TEST(DamagedTree, AFileCutShortIsSaidAndOnlyItsWholeCellsRead) {
    fx::temp_dir dir("cut");
    const std::string intact_path = dir.file("intact.db");
    make_damage_db(intact_path, false);
    std::vector<std::uint8_t> bytes = fx::read_all(intact_path);
    const std::size_t pages = bytes.size() / kPage;
    bytes.pop_back();
    const std::string db = dir.file("cut.db");
    ASSERT_TRUE(fx::write_all(db, bytes));
    const std::string said = "prob reading " + db + ": page " + std::to_string(pages) +
                             " is partial: the file is cut short: it holds " + std::to_string(bytes.size()) +
                             " bytes where its header counts " + std::to_string(pages) +
                             " pages of 4096 bytes\n";
    for (const std::vector<std::string>& form : kForms) {
        const selk_process::result got = run_form(db, form);
        EXPECT_EQ(got.status, 255) << form_name(form);
        EXPECT_NE(got.err.find(said), std::string::npos) << form_name(form) << ": " << got.err;
        // The last byte of the file is the last byte of the first cell written to the last page.
        EXPECT_NE(
            got.err.find("page " + std::to_string(pages) + " (leaf page, file offset " +
                         std::to_string((pages - 1) * kPage) + ") cell 0 skipped: it runs past the end"),
            std::string::npos)
            << form_name(form) << ": " << got.err;
        EXPECT_EQ(live_orders(got.out).size(), 133u) << form_name(form);
    }

    // Beside a log the committed state decides: a checkpoint that wrote page 1 (which counts the pages the
    // log added) and stopped leaves the file shorter than its header, but the log holds the pages it lacks.
    const std::string live = dir.file("wal_live.db");
    sqlite3* h = fx::open_db(live);
    ASSERT_NE(h, nullptr);
    fx::exec(h, "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    fx::create_tables(h);
    fx::insert_handler(h, 68, "Contoso.Mail_8wekyb3d8bbwe!App");
    fx::exec(h, "PRAGMA wal_checkpoint(TRUNCATE);");
    for (int i = 0; i < 40; ++i)
        fx::insert_notification(h, 200 + i, 300 + i, 68, "toast",
                                "<toast>" + std::string(900, 'w') + "</toast>");
    const std::string wal_db = dir.file("wal.db");
    std::vector<std::uint8_t> main_file = fx::read_all(live);
    const std::vector<std::uint8_t> log = fx::read_all(live + "-wal");
    ASSERT_TRUE(fx::copy_file(live + "-wal", wal_db + "-wal"));
    sqlite3_close(h);
    std::size_t page1 = 0;
    for (std::size_t f = 32; f + 24 + kPage <= log.size(); f += 24 + kPage)
        if (be32(log, f) == 1) page1 = f + 24;
    ASSERT_NE(page1, 0u);
    std::copy(log.begin() + static_cast<long>(page1), log.begin() + static_cast<long>(page1 + kPage),
              main_file.begin());
    ASSERT_GT(be32(main_file, 28) * kPage, main_file.size())
        << "the header counts more pages than the file has";
    ASSERT_TRUE(fx::write_all(wal_db, main_file));
    for (const std::vector<std::string>& form : kForms) {
        std::vector<std::string> args = {"-db", wal_db, "-quiet", "-csv", "-all_fields"};
        args.insert(args.end(), form.begin(), form.end());
        const selk_process::result got = run(args);
        EXPECT_EQ(got.status, 0) << form_name(form) << ": " << got.err;
        // "-carve" reads the main file, and says that the log beside it commits pages.
        EXPECT_EQ(got.err, form == kForms[1] ? driver_checks::log_beside_note(wal_db) : "")
            << form_name(form);
    }
}

// Damage at the edge of what is there, in every form: a row whose last overflow page the end of the file cuts
// (its bytes up to its last whole page printed, the cut said), and a cell that runs into the bytes reserved
// at the end of its page (skipped, as the library would read it from past the page).
TEST(DamagedTree, ACellOrChainPastWhatItsPageOrFileHoldsIsSaidAndOnlyItsBytesRead) {
    fx::temp_dir dir("edge");
    struct edge_case {
        std::string name;
        std::string db;
        std::string said;          // in standard error
        std::size_t rows = 0;      // the live rows printed
        int cut = 0;               // the Order of the row cut short, 0: none
        std::string printed = {};  // its Payload as printed
    };
    std::vector<edge_case> cases;
    {
        // Four rows on 4 KiB pages, the last one's 10 KB on two overflow pages, the second the file's last.
        edge_case c{"the last overflow page cut", dir.file("chain.db"), ""};
        sqlite3* h = fx::open_db(c.db);
        ASSERT_NE(h, nullptr);
        fx::exec(h, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE;");
        fx::create_tables(h);
        fx::insert_handler(h, 68, "Contoso.Mail_8wekyb3d8bbwe!App");
        const std::string long_payload = "<toast>" + std::string(10000, 'z') + "</toast>";
        for (int i = 0; i < 4; ++i)
            fx::insert_notification(h, 200 + i, 300 + i, 68, "toast", i == 3 ? long_payload : payload_of(i));
        sqlite3_close(h);
        std::vector<std::uint8_t> bytes = fx::read_all(c.db);
        const leaf_cell row = cell_of(bytes, root_of(c.db, "Notification"), 203);
        const std::uint32_t first = be32(bytes, overflow_link_at(bytes, row));
        ASSERT_EQ(be32(bytes, (first - 1) * kPage), bytes.size() / kPage) << "the chain ends the file";
        bytes.resize(bytes.size() - kPage + 2000);
        ASSERT_TRUE(fx::write_all(c.db, bytes));
        const std::string local = record_bytes(bytes, row);
        const std::size_t read = local.size() + kPage - 4;
        c.said = " cut short: its overflow chain from page " + std::to_string(first) + " reaches page " +
                 std::to_string(first + 1) + ", which the file does not hold whole: " + std::to_string(read) +
                 " of its " + std::to_string(row.payload) + " payload bytes are read\n";
        c.rows = 4;
        c.cut = 203;
        c.printed = long_payload.substr(0, read - local.find("<toast>"));
        cases.push_back(c);
    }
    {
        // Twelve rows on one leaf of 1 KiB pages with 32 bytes reserved; cell 0's payload length raised so
        // that the cell ends 10 bytes into them.
        edge_case c{"a cell into the reserved bytes", dir.file("reserved.db"), ""};
        sqlite3* h = fx::open_db(c.db);
        ASSERT_NE(h, nullptr);
        int reserved = 32;
        fx::exec(h, "PRAGMA page_size=1024; PRAGMA journal_mode=DELETE;");
        ASSERT_EQ(sqlite3_file_control(h, "main", SQLITE_FCNTL_RESERVE_BYTES, &reserved), SQLITE_OK);
        fx::create_tables(h);
        for (int i = 0; i < 12; ++i) fx::insert_notification(h, 200 + i, 300 + i, 68, "toast", "<t/>");
        sqlite3_close(h);
        std::vector<std::uint8_t> bytes = fx::read_all(c.db);
        const std::size_t leaf = (root_of(c.db, "Notification") - 1) * 1024;
        ASSERT_EQ(bytes.at(leaf), 0x0D) << "one leaf";
        ASSERT_EQ(be16(bytes, leaf + 3), 12u);
        const std::size_t ptr = be16(bytes, leaf + 8);
        std::size_t length = 0, rowid = 0;
        const std::uint64_t payload = varint(bytes, leaf + ptr, &length);
        (void)varint(bytes, leaf + ptr + length, &rowid);
        ASSERT_EQ(ptr + length + rowid + payload, 1024u - 32u) << "cell 0 ends the usable bytes";
        ASSERT_EQ(length, 1u);
        bytes.at(leaf + ptr) = static_cast<std::uint8_t>(payload + 10);
        ASSERT_LT(bytes.at(leaf + ptr), 0x80);
        ASSERT_TRUE(fx::write_all(c.db, bytes));
        c.said = ") cell 0 skipped: its payload of " + std::to_string(payload + 10) +
                 " bytes at page offset " + std::to_string(ptr) + " runs past the end of the page\n";
        c.rows = 11;
        cases.push_back(c);
    }
    for (const edge_case& c : cases)
        for (const std::vector<std::string>& form : kForms) {
            SCOPED_TRACE(c.name + ", " + form_name(form));
            const selk_process::result got = run_form(c.db, form);
            EXPECT_EQ(got.status, 255);
            EXPECT_NE(got.err.find(c.said), std::string::npos) << got.err;
            EXPECT_EQ(live_orders(got.out).size(), c.rows);
            if (c.cut != 0) {
                EXPECT_EQ(printed_payload(got.out, c.cut), c.printed);
            }
        }
}

// Beside a log that commits pages the library's form reads a damaged table with the own walk in the committed
// state, every page of the log's last commit laid over the file: a leaf of the main file whose cell 1 repeats
// cell 0's rowid costs that cell alone, the rows the log added are all there, and the damage is all it says.
TEST(DamagedTree, BesideALogADamagedTableIsWalkedInTheCommittedState) {
    fx::temp_dir work, dir("log");
    const std::string live = work.file("live.db"), db = dir.file("log.db");
    sqlite3* h = fx::open_db(live);
    ASSERT_NE(h, nullptr);
    fx::exec(h, "PRAGMA page_size=4096; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    fx::create_tables(h);
    fx::insert_handler(h, 68, "Contoso.Mail_8wekyb3d8bbwe!App");
    fx::exec(h, "BEGIN;");
    for (int i = 0; i < 100; ++i) fx::insert_notification(h, 200 + i, 300 + i, 68, "toast", payload_of(i));
    fx::exec(h, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE); BEGIN;");
    for (int i = 100; i < 200; ++i) fx::insert_notification(h, 200 + i, 300 + i, 68, "toast", payload_of(i));
    fx::exec(h, "COMMIT;");
    ASSERT_TRUE(fx::copy_file(live, db));
    ASSERT_TRUE(fx::copy_file(live + "-wal", db + "-wal"));
    const std::vector<std::string> library = orders_of(live);
    sqlite3_close(h);
    ASSERT_EQ(library.size(), 200u);
    std::vector<std::uint8_t> bytes = fx::read_all(db);
    const std::size_t r = (root_of(db, "Notification") - 1) * kPage;
    ASSERT_EQ(bytes.at(r), 5) << "the checkpointed table has more than one leaf";
    const std::size_t leaf = (be32(bytes, r + be16(bytes, r + 12)) - 1) * kPage;
    std::size_t length_0 = 0, length_1 = 0;
    const std::size_t rowid_0 = rowid_at(bytes, leaf, 0, &length_0);
    const std::size_t rowid_1 = rowid_at(bytes, leaf, 1, &length_1);
    ASSERT_EQ(length_0, length_1);
    std::copy_n(bytes.begin() + static_cast<long>(rowid_0), length_0,
                bytes.begin() + static_cast<long>(rowid_1));
    ASSERT_TRUE(fx::write_all(db, bytes));
    std::vector<std::string> expected = library;
    expected.erase(expected.begin() + 1);
    const std::string said = "prob reading table notification of " + db + ": page " +
                             std::to_string(leaf / kPage + 1) + " (leaf page, file offset " +
                             std::to_string(leaf) + ") cell 1 skipped: its rowid " + library[0] +
                             " does not follow rowid " + library[0] + " of the cell before it\n";
    for (const std::vector<std::string>& form : {kForms[0], kForms[2]}) {
        const selk_process::result got = run_form(db, form);
        EXPECT_EQ(got.status, 255) << form_name(form);
        EXPECT_EQ(got.err, said) << form_name(form);
        EXPECT_EQ(live_orders(got.out), expected) << form_name(form);
    }
}

// The notification read cannot even start: the handlers, push channels and settings are read all the same,
// so that every row recovery finds is joined with its handler, as "-carve" joins it.
TEST(DamagedTree, TheOtherTablesAreReadWhenTheNotificationReadCannotStart) {
    fx::temp_dir dir("start");
    const std::string intact_path = dir.file("bench.db");
    const selk_process::result made =
        run({intact_path, "3000"}, std::string(),
            selk_process::build_root() + "/notifications/tools/selk_make_bench_db");
    ASSERT_EQ(made.status, 0) << made.err;
    const std::vector<std::uint8_t> intact = fx::read_all(intact_path);
    const std::uint32_t root = root_of(intact_path, "Notification");
    const std::size_t r = (root - 1) * kPage;
    ASSERT_EQ(intact.at(r), 5);
    const std::size_t first_cell = r + be16(intact, r + 12);
    const std::size_t first_leaf = (be32(intact, first_cell) - 1) * kPage;
    struct damage {
        const char* name;
        std::size_t at;
        bool child;  // a child pointer set to 0x7fffffff, else a page's type byte to 0x44
    };
    for (const damage& d : {damage{"first child past the end", first_cell, true},
                            damage{"first leaf no b-tree page", first_leaf, false}}) {
        std::vector<std::uint8_t> bytes = intact;
        if (d.child) {
            put32(bytes, d.at, 0x7fffffff);
        } else {
            bytes.at(d.at) = 0x44;
        }
        const std::string db = dir.file(std::string(d.name) + ".db");
        ASSERT_TRUE(fx::write_all(db, bytes));
        for (const char* form : {"-incl_slack", "-carve"}) {
            const selk_process::result got = run({"-db", db, "-quiet", "-csv", form});
            EXPECT_EQ(got.status, 255) << d.name << " " << form;
            const std::vector<std::string> rows = driver_checks::data_rows(got.out);
            EXPECT_GT(rows.size(), 2900u) << d.name << " " << form;
            std::size_t unjoined = 0;
            for (const std::string& row : rows) unjoined += split(row, ",").at(7).empty() ? 1 : 0;
            EXPECT_EQ(unjoined, 0u) << d.name << " " << form;
        }
    }
}

// A record whose header needs more bytes than its payload length gives (the Payload's serial type raised by
// 20: ten bytes more): every form says the cell damaged and exits 255, and the forms that read the table with
// the own walk print its row, its values read as the bytes stand.
TEST(DamagedTree, ARecordThatNeedsMoreThanItsPayloadIsSaidDamagedAndPrinted) {
    fx::temp_dir dir("record");
    const std::string db = dir.file("record.db");
    make_damage_db(db);
    std::vector<std::uint8_t> bytes = fx::read_all(db);
    const leaf_cell row = cell_of(bytes, root_of(db, "Notification"), 200);
    const std::size_t leaf = (row.page - 1) * kPage;
    ASSERT_EQ(be16(bytes, leaf + 8), row.at) << "Order 200 is cell 0 of its leaf";
    // The record's header: its size, then a serial type for each column, the Payload's the sixth.
    std::size_t length = 0;
    std::size_t at = rowid_at(bytes, leaf, 0, &length) + length;
    for (int column = 0; column < 6; ++column) {
        (void)varint(bytes, at, &length);
        at += length;
    }
    ASSERT_EQ(varint(bytes, at, &length), 12 + 2 * payload_of(0).size());
    bytes.at(at) += 20;
    ASSERT_LT(bytes.at(at), 0x80);
    ASSERT_TRUE(fx::write_all(db, bytes));
    const std::string said = "prob reading table notification of " + db + ": page " +
                             std::to_string(row.page) + " (leaf page, file offset " + std::to_string(leaf) +
                             ") cell 0 damaged: its record at page offset " + std::to_string(row.at) +
                             " needs " + std::to_string(row.payload + 10) +
                             " bytes where its payload length is " + std::to_string(row.payload) +
                             " (its values are read as the bytes stand)\n";
    for (const std::vector<std::string>& form : kForms) {
        const selk_process::result got = run_form(db, form);
        EXPECT_EQ(got.status, 255) << form_name(form);
        EXPECT_NE(got.err.find(said), std::string::npos) << form_name(form) << ": " << got.err;
        if (form.empty()) continue;  // the library refuses the table at its first row
        const std::vector<std::string> orders = live_orders(got.out);
        EXPECT_EQ(orders.size(), 134u) << form_name(form);
        EXPECT_NE(std::find(orders.begin(), orders.end(), "200"), orders.end()) << form_name(form);
    }
}

// Damage in the handler table (its root's right child set to page 1): every form names the table, the page
// and why and exits 255, and prints every notification, joined with its handler but where the handler lay on
// the leaf that is lost.
TEST(DamagedTree, DamageInTheHandlerTableIsSaidInEveryForm) {
    fx::temp_dir dir("handlers");
    const std::string db = dir.file("handlers.db");
    sqlite3* h = fx::open_db(db);
    ASSERT_NE(h, nullptr);
    fx::exec(h, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE;");
    fx::create_tables(h);
    fx::exec(h, "BEGIN;");
    for (int i = 1; i <= 300; ++i)
        fx::insert_handler(h, i, "Contoso.App" + std::to_string(i) + "_8wekyb3d8bbwe!App");
    std::size_t notifications = 0;
    for (int i = 1; i <= 300; i += 7, ++notifications)
        fx::insert_notification(h, i, 1000 + i, i, "toast", "<toast/>");
    fx::exec(h, "COMMIT;");
    sqlite3_close(h);
    std::vector<std::uint8_t> bytes = fx::read_all(db);
    const std::uint32_t root = root_of(db, "NotificationHandler");
    const std::size_t r = (root - 1) * kPage;
    ASSERT_EQ(bytes.at(r), 5) << "the handler table has more than one leaf";
    // The handlers above the root's last key lie on its right child.
    std::size_t length = 0;
    const std::uint64_t last =
        varint(bytes, r + be16(bytes, r + 12 + 2 * (be16(bytes, r + 3) - 1)) + 4, &length);
    ASSERT_LT(last, 295u);
    put32(bytes, r + 8, 1);
    ASSERT_TRUE(fx::write_all(db, bytes));
    const std::string said = "prob reading table notificationhandler of " + db + ": page " +
                             std::to_string(root) + " (interior page, file offset " + std::to_string(r) +
                             ") skipped: child page number 1 is page 1, the root of the schema table\n";
    for (const std::vector<std::string>& form : kForms) {
        const selk_process::result got = run_form(db, form);
        EXPECT_EQ(got.status, 255) << form_name(form);
        EXPECT_NE(got.err.find(said), std::string::npos) << form_name(form) << ": " << got.err;
        const std::vector<std::string> rows = driver_checks::data_rows(got.out);
        EXPECT_EQ(rows.size(), notifications) << form_name(form);
        for (const std::string& row : rows) {
            const std::vector<std::string> cells = split(row, ",");
            ASSERT_GT(cells.size(), 8u) << row;
            const std::uint64_t order = std::stoull(cells[8]);
            EXPECT_EQ(cells[7], order <= last ? "Contoso.App" + cells[8] : "")
                << form_name(form) << ": " << row;
        }
    }
}

// Neither a tree no form reads nor the free list ever takes a page of the notification table, nor another
// table the run reads: an index walked before the notification table whose right child is set to a leaf of
// it, a free list that lists one of its leaves or overflow pages, cost no row in any form, and each is said
// as its own damage in a note, the exit status left as it is. Where two tables that are read link to one
// leaf, it is the one's whose keys its rowids fit: the handler table's link to a notification leaf is the
// handler table's damage, and the notification table's link to a handler leaf the notification table's, each
// said as such, costing only the rows below the damaged link.
TEST(DamagedTree, ATreeNoFormReadsNeverTakesAPageOfATableThatIs) {
    fx::temp_dir dir("index");
    const std::string db = dir.file("index.db");
    sqlite3* h = fx::open_db(db);
    ASSERT_NE(h, nullptr);
    fx::exec(h, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE; PRAGMA secure_delete=OFF;");
    fx::exec(h, fx::handler_table_sql());
    fx::exec(h, "CREATE UNIQUE INDEX [byHandlerName] ON [NotificationHandler] ([PrimaryId]);");
    fx::exec(h, fx::notification_table_sql());
    fx::exec(h, "CREATE TABLE Scratch(b BLOB); BEGIN;");
    for (int i = 1; i <= 300; ++i)
        fx::insert_handler(h, i, "Contoso.App" + std::to_string(i) + "_8wekyb3d8bbwe!App");
    for (int i = 1; i <= 300; ++i)
        fx::insert_notification(h, i, 1000 + i, i, "toast",
                                "<toast>" + std::string(i == 300 ? 9000 : 100, 'n') + "</toast>");
    fx::exec(h, "INSERT INTO Scratch SELECT zeroblob(3000) FROM Notification LIMIT 20; COMMIT;");
    fx::exec(h, "DROP TABLE Scratch;");  // its pages make the free list
    sqlite3_close(h);
    const std::vector<std::uint8_t> sound = fx::read_all(db);
    const std::size_t index = (root_of(db, "byHandlerName") - 1) * kPage;
    const std::size_t handlers = (root_of(db, "NotificationHandler") - 1) * kPage;
    const std::uint32_t notifications = root_of(db, "Notification");
    const std::size_t table = (notifications - 1) * kPage;
    const std::size_t trunk = (be32(sound, 32) - 1) * kPage;
    ASSERT_EQ(sound.at(index), 2) << "the index has more than one leaf";
    ASSERT_EQ(sound.at(handlers), 5) << "the handler table has more than one leaf";
    ASSERT_EQ(sound.at(table), 5) << "the notification table has more than one leaf";
    ASSERT_GT(be32(sound, trunk + 4), 0u) << "the free list has leaves";
    const std::uint32_t leaf = be32(sound, table + be16(sound, table + 12));  // the table's first leaf
    const std::uint32_t overflow = be32(sound, overflow_link_at(sound, cell_of(sound, notifications, 300)));
    const std::uint32_t handler_leaf = be32(sound, handlers + be16(sound, handlers + 12));
    // The rows of each table's right-most leaf, which a damaged right child loses, and of the handler
    // table's first, all of whose rowids the notification table's first leaf holds too.
    const std::size_t last_handlers = be16(sound, (be32(sound, handlers + 8) - 1) * kPage + 3);
    const std::size_t last_notifications = be16(sound, (be32(sound, table + 8) - 1) * kPage + 3);
    const std::size_t first_handlers = be16(sound, (handler_leaf - 1) * kPage + 3);
    const std::size_t first_link = handlers + be16(sound, handlers + 12);
    ASSERT_GE(first_handlers, be16(sound, (leaf - 1) * kPage + 3)) << "the keys of either link fit the leaf";
    const std::vector<std::string> library = orders_of(db);
    ASSERT_EQ(library.size(), 300u);
    const std::string note = "note: DB: damage that costs no row: ";
    struct link_case {
        const char* name;
        std::size_t at;  // the link set to `page`
        std::uint32_t page;
        std::string said;  // on standard error in every form, "DB" for the evidence
        int status;
        std::size_t lost = 0;     // the library's last rows not printed
        std::size_t unnamed = 0;  // printed rows whose handler is lost
    };
    const link_case cases[] = {
        {"the index's right child", index + 8, leaf,
         note + "byHandlerName: page " + std::to_string(index / kPage + 1) + " (interior page, file offset " +
             std::to_string(index) + "): child page number " + std::to_string(leaf) +
             ", a page of Notification\n",
         0},
        {"the free list's first leaf", trunk + 8, leaf,
         note + "the free list: trunk page " + std::to_string(trunk / kPage + 1) + " lists page " +
             std::to_string(leaf) + ", a page of Notification\n",
         0},
        {"the free list's first trunk", 32, leaf,
         note + "the free list: the database header names trunk page " + std::to_string(leaf) +
             ", a page of Notification\n",
         0},
        {"the free list's first leaf, an overflow page", trunk + 8, overflow,
         note + "the free list: trunk page " + std::to_string(trunk / kPage + 1) + " lists page " +
             std::to_string(overflow) + ", an overflow page of Notification\n",
         0},
        {"the handler table's right child", handlers + 8, leaf,
         "prob reading table notificationhandler of DB: page " + std::to_string(handlers / kPage + 1) +
             " (interior page, file offset " + std::to_string(handlers) + ") skipped: child page number " +
             std::to_string(leaf) + " is a page of Notification\n",
         255, 0, last_handlers},
        // Both links give keys the leaf's rowids fit: the notification table, read first, keeps it.
        {"the handler table's first child", first_link, leaf,
         "prob reading table notificationhandler of DB: page " + std::to_string(handlers / kPage + 1) +
             " (interior page, file offset " + std::to_string(first_link) + ") skipped: child page number " +
             std::to_string(leaf) + " is a page of Notification\n",
         255, 0, first_handlers},
        {"the notification table's right child", table + 8, handler_leaf,
         "prob reading table notification of DB: page " + std::to_string(notifications) +
             " (interior page, file offset " + std::to_string(table) + ") skipped: child page number " +
             std::to_string(handler_leaf) + " is a page of NotificationHandler\n",
         255, last_notifications, 0},
    };
    for (const link_case& c : cases) {
        std::vector<std::uint8_t> bytes = sound;
        put32(bytes, c.at, c.page);
        ASSERT_TRUE(fx::write_all(db, bytes));
        std::string said = c.said;
        said.replace(said.find("DB"), 2, db);
        for (const std::vector<std::string>& form : kForms) {
            SCOPED_TRACE(std::string(c.name) + ", " + form_name(form));
            const selk_process::result got = run_form(db, form);
            EXPECT_EQ(got.status, c.status) << got.err;
            EXPECT_EQ(got.err, said);
            const std::vector<std::string> orders = live_orders(got.out);
            EXPECT_EQ(orders, std::vector<std::string>(library.begin(), library.end() - c.lost));
            const auto rows = live_rows(got.out);
            const auto named =
                std::count_if(rows.begin(), rows.end(), [](const std::vector<std::string>& cells) {
                    return std::any_of(cells.begin(), cells.end(),
                                       [](const std::string& cell) { return cell.find("Contoso.App") == 0; });
                });
            EXPECT_EQ(static_cast<std::size_t>(named), orders.size() - c.unnamed);
        }
    }
}

}  // namespace

// A record whose header claims more than its payload for one column (the Payload a blob near 2^63 bytes, or
// of serial type 2^31 - 1, the last column a text of 2^31 bytes): every form says the cell damaged with its
// page and cell and exits 255, and prints every live row, the damaged one with what decodes of it; where the
// library breaks off at it, the rows after it come from the own walk of the same bytes ("carve main").
TEST(DamagedTree, AHeaderThatClaimsMoreThanItsPayloadIsSaidAndTheRowsAfterItRead) {
    fx::temp_dir dir("claims");
    const std::string intact = dir.file("intact.db");
    {
        sqlite3* h = fx::open_db(intact);
        ASSERT_NE(h, nullptr);
        fx::exec(h, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE;");
        fx::create_tables(h);
        fx::insert_handler(h, 68, "Contoso.Mail_8wekyb3d8bbwe!App");
        // The last row's handler has a name longer than the padded name column.
        fx::insert_handler(h, 69, "Northwind.Traders.Notification.Service_8wekyb3d8bbwe!App");
        for (int i = 0; i < 12; ++i)
            fx::insert_notification(h, 200 + i, 300 + i, i == 11 ? 69 : 68, "toast", payload_of(i));
        sqlite3_close(h);
    }
    const std::vector<std::uint8_t> sound = fx::read_all(intact);
    const std::vector<std::string> library = orders_of(intact);
    struct claim_case {
        const char* name;
        int order;                       // the row whose header is changed
        std::size_t column;              // whose serial type is set
        std::vector<std::uint8_t> type;  // its varint
    };
    const std::vector<std::uint8_t> near_2_63 = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfe};
    const claim_case cases[] = {
        {"a Payload of nearly 2^63 bytes", 205, 5, near_2_63},
        {"a Payload of serial type 2^31 - 1", 205, 5, {0x87, 0xff, 0xff, 0xff, 0x7f}},
        {"a last column of 2^31 bytes", 205, 13, {0x90, 0x80, 0x80, 0x80, 0x0d}},
        // The library fails before its first row: the own walk reads the whole table.
        {"a Payload of nearly 2^63 bytes in the first row", 200, 5, near_2_63},
    };
    for (const claim_case& c : cases) {
        const leaf_cell row = cell_of(sound, root_of(intact, "Notification"), c.order);
        ASSERT_NE(row.page, 0u);
        std::size_t rowid = 0;
        (void)varint(sound, (row.page - 1) * kPage + row.at + row.length, &rowid);
        const std::size_t record = (row.page - 1) * kPage + row.at + row.length + rowid;
        // The header with the column's type replaced, the record's length kept: its last bytes give way.
        std::vector<std::uint8_t> bytes = sound;
        std::size_t length = 0;
        const std::size_t header = varint(sound, record, &length);
        ASSERT_EQ(length, 1u);
        std::vector<std::vector<std::uint8_t>> types;
        for (std::size_t at = record + 1; at < record + header; at += length) {
            (void)varint(sound, at, &length);
            types.emplace_back(sound.begin() + static_cast<long>(at),
                               sound.begin() + static_cast<long>(at + length));
        }
        ASSERT_EQ(types.size(), 14u);
        const std::size_t grown = c.type.size() - types[c.column].size();
        types[c.column] = c.type;
        std::vector<std::uint8_t> rebuilt = {static_cast<std::uint8_t>(header + grown)};
        for (const std::vector<std::uint8_t>& t : types) rebuilt.insert(rebuilt.end(), t.begin(), t.end());
        rebuilt.insert(rebuilt.end(), sound.begin() + static_cast<long>(record + header),
                       sound.begin() + static_cast<long>(record + row.payload - grown));
        std::copy(rebuilt.begin(), rebuilt.end(), bytes.begin() + static_cast<long>(record));
        const std::string db = dir.file("claim.db");
        ASSERT_TRUE(fx::write_all(db, bytes));
        const std::string said = "prob reading table notification of " + db + ": page " +
                                 std::to_string(row.page) + " (leaf page, file offset " +
                                 std::to_string((row.page - 1) * kPage) + ") cell " +
                                 std::to_string(c.order - 200) + " damaged: its record at page offset " +
                                 std::to_string(row.at) + " needs ";
        for (const std::vector<std::string>& form : kForms) {
            SCOPED_TRACE(std::string(c.name) + ", " + form_name(form));
            const selk_process::result got = run_form(db, form);
            EXPECT_EQ(got.status, 255);
            EXPECT_NE(got.err.find(said), std::string::npos) << got.err;
            EXPECT_EQ(live_orders(got.out), library);
            for (const std::vector<std::string>& cells : live_rows(got.out)) {
                const bool own = cells[16].find("\"carve main\"") != std::string::npos;
                // The library's rows end where it breaks off; the own walk's begin with the damaged one.
                EXPECT_EQ(own, form == kForms[1] || std::stoi(cells[8]) >= c.order) << cells[8];
                if (std::stoi(cells[8]) == c.order) {
                    EXPECT_EQ(cells[6], "toast");
                }
            }
        }
        // The padded form: what was read from where is said (not that the table cannot be read), and the own
        // walk's rows widen the name column as the library's do.
        SCOPED_TRACE(c.name);
        const selk_process::result got = run({"-db", db, "-quiet"});
        const std::string gave = c.order == 200
                                     ? "no row of it: the whole table is read"
                                     : std::to_string(c.order - 200) + " rows of it: the rest is read";
        EXPECT_NE(got.err.find(": the library gave " + gave +
                               " by the own reader in the state the library reads (\"carve main\")\n"),
                  std::string::npos)
            << got.err;
        EXPECT_EQ(got.err.find("cannot be read"), std::string::npos) << got.err;
        const std::vector<std::string> rows = driver_checks::data_rows(got.out);
        ASSERT_EQ(rows.size(), library.size());
        const std::string longest = split(rows.back(), " | ").at(7);
        EXPECT_EQ(longest, "Northwind.Traders.Notification.Service");
        for (const std::string& row : rows) EXPECT_EQ(split(row, " | ").at(7).size(), longest.size()) << row;
    }
}

// The widths test's handler RecordIds: stored as the constants 0 and 1, then in 1, 2, 3, 4, 6 and 8 bytes.
const std::int64_t kWidthIds[] = {0, 1, 100, 300, 40000, 9000000, 1LL << 40, 1LL << 60};
const char* const kWidthNames[] = {"0", "1", "1 byte", "2 bytes", "3 bytes", "4 bytes", "6 bytes", "8 bytes"};
constexpr int kWidthRounds = 17;

// The payload of notification `order` of make_widths_db, padded so that a freed cell keeps its header.
std::string width_payload(int order) {
    return "<toast><text>row " + std::to_string(order) + "</text>" + std::string(120, ' ') + "</toast>";
}

// A handler of each width and kWidthRounds rounds of one notification for each in turn (Order from 1, Tag
// and Group empty texts as Windows writes them), every fourth round deleted again.
void make_widths_db(const std::string& path) {
    sqlite3* db = fx::open_db(path);
    ASSERT_NE(db, nullptr);
    fx::exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE;");
    fx::create_tables(db);
    std::string sql = "BEGIN;";
    for (int w = 0; w < 8; ++w)
        sql += "INSERT INTO NotificationHandler(RecordId, PrimaryId, CreatedTime) VALUES(" +
               std::to_string(kWidthIds[w]) + ", 'Contoso.App" + std::to_string(w) +
               "', '2020-12-11 19:09:13');";
    for (int order = 1; order <= 8 * kWidthRounds; ++order)
        sql +=
            "INSERT INTO Notification([Order], Id, HandlerId, Type, Payload, Tag, [Group], ExpiryTime, "
            "ArrivalTime, PayloadType) VALUES(" +
            std::to_string(order) + ", " + std::to_string(order) + ", " +
            std::to_string(kWidthIds[(order - 1) % 8]) + ", 'toast', CAST('" + width_payload(order) +
            "' AS BLOB), '', '', 132521873530000000, 132521873530000000, 'Xml');";
    fx::exec(db, sql + "COMMIT; DELETE FROM Notification WHERE ([Order] - 1) / 8 % 4 = 1;");
    sqlite3_close(db);
}

// Every notification comes back, whatever width its HandlerId is stored in: the deleted ones from the free
// space, and those of a leaf a damaged link cuts off from the pages no walk reaches.
TEST(DamagedTree, EveryRowComesBackWhateverTheWidthOfItsHandlerId) {
    fx::temp_dir dir("widths");
    const std::string intact = dir.file("widths.db");
    make_widths_db(intact);
    const std::vector<std::uint8_t> sound = fx::read_all(intact);
    for (int order = 1; order <= 8 * kWidthRounds; ++order) {
        const std::string text = width_payload(order);
        ASSERT_NE(std::search(sound.begin(), sound.end(), text.begin(), text.end()), sound.end())
            << "row " << order << " stands in the file";
    }
    std::vector<std::uint8_t> bytes = sound;
    const interior_links root = links_of(sound, root_of(intact, "Notification"), kPage);
    ASSERT_GT(root.at.size(), 2u);
    put32(bytes, root.at[1], 9999);
    const std::string cut = dir.file("cut.db");
    ASSERT_TRUE(fx::write_all(cut, bytes));
    for (const std::string& db : {intact, cut}) {
        for (const char* form : {"-incl_slack", "-carve"}) {
            const std::string out = run_form(db, {form}).out;
            // The rows printed of each width (a row moved when a page split may be printed twice: its old
            // copy is in the free space too).
            std::string table, want;
            for (int w = 0; w < 8; ++w) {
                int printed = 0;
                for (int order = w + 1; order <= 8 * kWidthRounds; order += 8)
                    printed +=
                        out.find("<text>row " + std::to_string(order) + "</text>") != std::string::npos;
                table += std::string(kWidthNames[w]) + ": " + std::to_string(printed) + "\n";
                want += std::string(kWidthNames[w]) + ": " + std::to_string(kWidthRounds) + "\n";
            }
            EXPECT_EQ(table, want) << db << " " << form;
        }
    }
}
