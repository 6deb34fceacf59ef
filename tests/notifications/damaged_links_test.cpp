// The selk executable on links that name a page another link keeps, of their own tree or of another: every
// form reads the rows the library reads under the sound links, says the damage as the bad link's tree's, and
// tells a page of a table of narrower records by its records, depth and rowids.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "notification_db_fixtures.h"
#include "param_cases.h"
#include "selk_process.h"
#include "tree_bytes.h"

namespace {

namespace fx = notification_fixtures;
using namespace tree_bytes;

}  // namespace

namespace {

constexpr std::size_t kSmallPage = 512;
constexpr int kLinkNotifications = 1200;

// 512-byte pages, the tables as Windows declares them with the handler index, and a free list: 1000
// handlers, each with a push channel (rowid = handler) and a setting, and 1200 notifications, Order 10 to
// 12000, handler (i mod 1000) + 1; every tree but the settings' three levels deep. With `added_column` the
// handler table's last column is added after its rows were written, as an upgrade adds one (its records
// hold 9 values where it declares 10), and the Orders are 13 to 12003, so that the keys of the notification
// links cut across the handler leaves (five handlers each).
void make_link_db(const std::string& path, bool added_column = false) {
    sqlite3* h = fx::open_db(path);
    ASSERT_NE(h, nullptr);
    fx::exec(h, "PRAGMA page_size=512; PRAGMA journal_mode=DELETE;");
    fx::create_tables(h);
    if (added_column) {
        fx::exec(h, "DROP TABLE NotificationHandler;");
        std::string narrower = fx::handler_table_sql();
        narrower.replace(narrower.find(", [ContainerSid]"), std::string::npos, ");");
        fx::exec(h, narrower);
    }
    fx::exec(h, "CREATE UNIQUE INDEX [byHandlerName] ON [NotificationHandler] ([PrimaryId]);");
    fx::exec(h, "CREATE TABLE Scratch(b BLOB); BEGIN;");
    for (int i = 1; i <= 1000; ++i) {
        const std::string n = std::to_string(i);
        fx::insert_handler(h, i, "Contoso.App" + n + "_8wekyb3d8bbwe!App");
        fx::exec(h,
                 "INSERT INTO WNSPushChannel(ChannelId, HandlerId, Uri, ExpiryTime, CreatedTime) VALUES('c" +
                     n + "', " + n + ", 'https://wns.example/" + n +
                     "', 132521874959020000, 132521874959020000); INSERT INTO HandlerSettings(HandlerId, "
                     "SettingKey, Value) VALUES(" +
                     n + ", 's" + n + "', " + n + ");");
    }
    for (int i = 0; i < kLinkNotifications; ++i)
        fx::insert_notification(h, 10 * (i + 1) + (added_column ? 3 : 0), i + 1, i % 1000 + 1, "toast",
                                "<toast>n" + std::to_string(i) + " " + std::string(60, 'x') + "</toast>");
    fx::exec(h, "INSERT INTO Scratch SELECT zeroblob(3000) FROM Notification LIMIT 20; COMMIT;");
    fx::exec(h, "DROP TABLE Scratch;");
    if (added_column)
        fx::exec(h, "ALTER TABLE NotificationHandler ADD COLUMN [ContainerSid] TEXT COLLATE NOCASE;");
    sqlite3_close(h);
}

// A link set to name a page another link keeps.
struct link_case {
    const char* name;
    std::size_t at;  // the link set to `page`
    std::uint32_t page;
    std::string bad;           // the table whose link it is, "" for a structure no form reads
    std::uint32_t lost = 0;    // the page it named: the rows below it are lost to the walk
    std::uint32_t parent = 0;  // the page that holds the link
    bool settings = false;     // read with "-incl_settings"
};

// Every form of `sound` (the bytes of make_link_db, whose notification table the library reads as
// `library`) with the link of `c` set: the rows the library reads under the sound links, each with the
// handler and the push channel the library joins it to, the damage said once as the bad link's tree's, and
// the exit status it gives.
void expect_sound_links_read(const fx::temp_dir& dir, const std::vector<std::uint8_t>& sound,
                             const std::vector<std::string>& library, const link_case& c) {
    std::vector<std::uint8_t> bytes = sound;
    put32(bytes, c.at, c.page);
    const std::string damaged = dir.file("damaged.db");
    ASSERT_TRUE(fx::write_all(damaged, bytes));
    const std::set<std::uint64_t> lost =
        c.lost != 0 ? rowids_below(sound, c.lost, kSmallPage) : std::set<std::uint64_t>();
    std::vector<std::string> orders;
    for (const std::string& order : library)
        if (c.bad != "notification" || lost.count(std::stoull(order)) == 0) orders.push_back(order);
    for (std::vector<std::string> form : kForms) {
        if (c.settings) form.push_back("-incl_settings");
        SCOPED_TRACE(std::string(c.name) + ", " + form_name(form));
        const selk_process::result got = run_form(damaged, form);
        EXPECT_EQ(got.status, c.bad.empty() ? 0 : 255) << got.err;
        // Said once, and as the bad link's tree's alone.
        for (const std::string& line : selk_process::lines(got.err)) {
            const std::string said = c.bad.empty()
                                         ? "note: " + damaged + ": damage that costs no row: "
                                         : "prob reading table " + c.bad + " of " + damaged + ": page " +
                                               std::to_string(c.parent) + " (interior page, ";
            EXPECT_EQ(line.compare(0, said.size(), said), 0) << line;
            const std::string page = std::to_string(c.page);
            EXPECT_TRUE(line.find("child page number " + page) != std::string::npos ||
                        line.find("lists page " + page) != std::string::npos)
                << line;
        }
        EXPECT_EQ(selk_process::lines(got.err).size(), 1u) << got.err;
        EXPECT_EQ(live_orders(got.out), orders);
        std::size_t unjoined = 0;
        for (const std::vector<std::string>& cells : live_rows(got.out)) {
            ASSERT_GT(cells.size(), 23u);
            const std::string handler = cells[10];
            const bool handler_lost = c.bad == "notificationhandler" && lost.count(std::stoull(handler)) != 0;
            unjoined += handler_lost ? 1 : 0;
            EXPECT_EQ(cells[7], handler_lost ? "" : "Contoso.App" + handler) << cells[8];
            EXPECT_EQ(cells[23], "https://wns.example/" + handler) << cells[8];
        }
        if (c.bad == "notificationhandler") {
            EXPECT_GT(unjoined, 0u);
        }
    }
}

// make_link_db's database, read by the library, and the links of its trees that the cases set.
struct link_db {
    fx::temp_dir dir{"links"};
    std::string db;
    std::vector<std::uint8_t> sound;
    std::vector<std::string> library;
    std::uint32_t notifications = 0, handler_root = 0, settings_root = 0;
    interior_links root, handlers, settings, channels, index, a0, a, a2, h0;
    std::uint32_t handler_leaf = 0;
    std::size_t trunk = 0;
};

void make_links(link_db* d) {
    d->db = d->dir.file("links.db");
    make_link_db(d->db);
    d->sound = fx::read_all(d->db);
    d->library = orders_of(d->db);
    ASSERT_EQ(d->library.size(), static_cast<std::size_t>(kLinkNotifications));
    const std::vector<std::uint8_t>& sound = d->sound;
    d->notifications = root_of(d->db, "Notification");
    d->handler_root = root_of(d->db, "NotificationHandler");
    d->settings_root = root_of(d->db, "HandlerSettings");
    d->root = links_of(sound, d->notifications, kSmallPage);
    d->handlers = links_of(sound, d->handler_root, kSmallPage);
    d->settings = links_of(sound, d->settings_root, kSmallPage);
    d->channels = links_of(sound, root_of(d->db, "WNSPushChannel"), kSmallPage);
    d->index = links_of(sound, root_of(d->db, "byHandlerName"), kSmallPage, false);
    ASSERT_GT(d->root.child.size(), 2u);
    ASSERT_EQ(sound.at((d->root.child[2] - 1) * kSmallPage), 5)
        << "the notification table is three levels deep";
    ASSERT_GT(d->handlers.child.size(), 1u);
    ASSERT_GT(d->channels.child.size(), 1u);
    d->a0 = links_of(sound, d->root.child[0], kSmallPage);
    d->a = links_of(sound, d->root.child[1], kSmallPage);
    d->a2 = links_of(sound, d->root.child[2], kSmallPage);
    d->h0 = links_of(sound, d->handlers.child[0], kSmallPage);
    d->handler_leaf = d->h0.child[0];
    const std::set<std::uint64_t> h0_rows = rowids_below(sound, d->handlers.child[0], kSmallPage);
    ASSERT_LE(*h0_rows.rbegin(), d->root.keys[0])
        << "the handlers of the first interior page fit either link";
    ASSERT_LE(*rowids_below(sound, d->handler_leaf, kSmallPage).rbegin(), d->a0.keys[0])
        << "so do those of its first leaf";
    d->trunk = (be32(sound, 32) - 1) * kSmallPage;
    ASSERT_GT(be32(sound, d->trunk + 4), 0u) << "the free list has leaves";
}

// A case of the test below: its name, and its link in a link_db (the case's name is the row's).
struct link_row {
    const char* name;
    link_case (*of)(const link_db& d);
};

const link_row kLinkRows[] = {
    // The walk, from the right, meets the bad link before the sound one.
    {"a page two links of one tree name",
     [](const link_db& d) {
         return link_case{"", d.a2.at[0], d.root.child[1], "notification", d.a2.child[0], d.root.child[2]};
     }},
    // Both at the depth of the tree's leaves: the keys tell them apart.
    {"a leaf two links of one tree name",
     [](const link_db& d) {
         return link_case{"", d.a2.at[0], d.a.child[1], "notification", d.a2.child[0], d.root.child[2]};
     }},
    {"a notification link into a handler interior page",
     [](const link_db& d) {
         return link_case{"", d.a.at[0], d.handlers.child[1], "notification", d.a.child[0], d.root.child[1]};
     }},
    {"a notification link into a handler interior page whose keys fit it",
     [](const link_db& d) {
         return link_case{
             "", d.root.at[0], d.handlers.child[0], "notification", d.root.child[0], d.notifications};
     }},
    {"a notification link into a handler leaf whose rowids fit it",
     [](const link_db& d) {
         return link_case{"", d.a0.at[0], d.handler_leaf, "notification", d.a0.child[0], d.root.child[0]};
     }},
    {"a right child into a handler leaf",
     [](const link_db& d) {
         return link_case{
             "", d.a.at.back(), d.handler_leaf, "notification", d.a.child.back(), d.root.child[1]};
     }},
    {"a handler link into a notification interior page",
     [](const link_db& d) {
         return link_case{"",
                          d.handlers.at[0],
                          d.root.child[1],
                          "notificationhandler",
                          d.handlers.child[0],
                          d.handler_root};
     }},
    {"a handler link into a notification leaf",
     [](const link_db& d) {
         return link_case{
             "", d.h0.at[0], d.a.child[0], "notificationhandler", d.h0.child[0], d.handlers.child[0]};
     }},
    {"a settings link into a push-channel interior page",
     [](const link_db& d) {
         return link_case{"",
                          d.settings.at[0],
                          d.channels.child[1],
                          "handlersettings",
                          d.settings.child[0],
                          d.settings_root,
                          true};
     }},
    {"a notification link into the free list's first trunk",
     [](const link_db& d) {
         return link_case{
             "", d.root.at[0], be32(d.sound, 32), "notification", d.root.child[0], d.notifications};
     }},
    {"a free-list leaf naming a notification interior page",
     [](const link_db& d) {
         return link_case{"", d.trunk + 8, d.root.child[1], ""};
     }},
    {"an index link into a notification interior page",
     [](const link_db& d) {
         return link_case{"", d.index.at[0], d.root.child[1], ""};
     }},
};

// The link database, made once for the cases a test program runs.
class APageTwoLinksName : public made_once<link_row, link_db, make_links> {};

// make_link_db's database with the handler table's records narrower than it declares, and its cases.
struct narrow_db {
    fx::temp_dir dir{"narrow"};
    std::string db;
    std::vector<std::uint8_t> sound;
    std::vector<std::string> library;
    link_case all_fit{"", 0, 0, "notification"}, first_fits{"", 0, 0, "notification"}, above;
};

void make_narrow(narrow_db* d) {
    d->db = d->dir.file("narrow.db");
    make_link_db(d->db, true);
    d->sound = fx::read_all(d->db);
    d->library = orders_of(d->db);
    ASSERT_EQ(d->library.size(), static_cast<std::size_t>(kLinkNotifications));
    const std::vector<std::uint8_t>& sound = d->sound;
    const std::uint32_t notifications = root_of(d->db, "Notification");
    const interior_links root = links_of(sound, notifications, kSmallPage);
    const interior_links handlers = links_of(sound, root_of(d->db, "NotificationHandler"), kSmallPage);
    std::vector<std::set<std::uint64_t>> leaves;  // the rowids of each handler leaf, in rowid order
    std::vector<std::uint32_t> leaf_pages;
    for (const std::uint32_t child : handlers.child)
        for (const std::uint32_t leaf : links_of(sound, child, kSmallPage).child) {
            leaves.push_back(rowids_below(sound, leaf, kSmallPage));
            leaf_pages.push_back(leaf);
        }
    // A link at the depth of the notification leaves whose keys hold every rowid of a handler leaf, and one
    // whose keys hold its first rowid and not its last.
    for (std::size_t i = 0; i + 1 < root.child.size(); ++i) {
        const interior_links upper = links_of(sound, root.child[i], kSmallPage);
        for (std::size_t l = 0; l < upper.keys.size(); ++l) {
            const std::uint64_t low = l > 0 ? upper.keys[l - 1] : i > 0 ? root.keys[i - 1] : 0;
            const std::uint64_t high = upper.keys[l];
            for (std::size_t h = 0; h < leaves.size(); ++h) {
                const std::uint64_t first = *leaves[h].begin(), last = *leaves[h].rbegin();
                link_case* c = first > low && last <= high                   ? &d->all_fit
                               : first > low && first <= high && last > high ? &d->first_fits
                                                                             : nullptr;
                if (c == nullptr || c->page != 0) continue;
                c->at = upper.at[l];
                c->page = leaf_pages[h];
                c->lost = upper.child[l];
                c->parent = root.child[i];
            }
        }
    }
    ASSERT_NE(d->all_fit.page, 0u) << "no handler leaf fits a notification link";
    ASSERT_NE(d->first_fits.page, 0u) << "no handler leaf straddles a notification link's keys";
    ASSERT_LE(*leaves.back().rbegin(), root.keys[0]) << "the last handler leaf fits the root's first link";
    d->above = {"", root.at[0], leaf_pages.back(), "notification", root.child[0], notifications};
}

// A case of the narrower records' test: its name, and its link in a narrow_db.
struct narrow_row {
    const char* name;
    link_case (*of)(const narrow_db& d);
};

const narrow_row kNarrowRows[] = {
    {"a notification leaf link into a handler leaf whose rowids all fit it",
     [](const narrow_db& d) { return d.all_fit; }},
    {"a notification leaf link into a handler leaf whose first rowid alone fits it",
     [](const narrow_db& d) { return d.first_fits; }},
    {"a notification link above the leaves into a handler leaf whose rowids fit it",
     [](const narrow_db& d) { return d.above; }},
};

// The narrower records' database, made once for the cases a test program runs.
class APageOfATableOfNarrowerRecords : public made_once<narrow_row, narrow_db, make_narrow> {};

}  // namespace

// A link that names a page another link keeps, of its own tree or of another: every form reads the rows the
// library reads under the sound links (each notification with the handler and the push channel the library
// joins it to), says the damage as the bad link's tree's and fails; a link of a structure no form reads is
// its own damage, said in a note that leaves the exit status. The rows below the page the bad link named
// before are lost to the walk alone.
TEST_P(APageTwoLinksName, IsTheSoundLinksInEveryForm) {
    link_case c = GetParam().of(*made_);
    c.name = GetParam().name;
    expect_sound_links_read(made_->dir, made_->sound, made_->library, c);
}

INSTANTIATE_TEST_SUITE_P(DamagedTree, APageTwoLinksName, ::testing::ValuesIn(kLinkRows), by_row_name());

// The handler table's records narrower than it declares (a column added after they were written), so that
// no declared column count tells its pages from the notification table's: a notification link set to a
// handler leaf whose rowids fit it all, whose first rowid alone fits it, or one level above its leaves. The
// handler table keeps its leaf in every case: the records of the table's other leaves, the depth and every
// rowid of the page tell whose it is.
TEST_P(APageOfATableOfNarrowerRecords, IsItsTablesWhateverItsRowidsFit) {
    link_case c = GetParam().of(*made_);
    c.name = GetParam().name;
    expect_sound_links_read(made_->dir, made_->sound, made_->library, c);
}

INSTANTIATE_TEST_SUITE_P(DamagedTree, APageOfATableOfNarrowerRecords, ::testing::ValuesIn(kNarrowRows),
                         by_row_name());
