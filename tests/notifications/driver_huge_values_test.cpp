// The selk executable on huge values other than the payload: each is held once, where its reader holds it
// or in the store, within a budget of the files' size, and the report is the same under an address-space
// limit of twice that.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "csv_reader.h"
#include "notification_db_fixtures.h"
#include "param_cases.h"
#include "selk_process.h"

namespace {

namespace fx = notification_fixtures;
using selk_process::run_limited;

// The rows beside the huge value, and the values, each in a case of its own.
const std::string kSmall =
    "INSERT INTO Notification([Order], Id, HandlerId, Type, Payload, PayloadType, "
    "ArrivalTime, ExpiryTime) VALUES(2, 2, 1, 'toast', '<toast>2</toast>', 'Xml', "
    "132521873530000002, 132521873530000009);";
const std::string kTagged =
    "INSERT INTO Notification([Order], Id, HandlerId, Type, Payload, Tag, [Group], "
    "PayloadType, ArrivalTime) VALUES(1, 1, 1, 'toast', '<toast>1</toast>', ";
// Two more copies of the row of handler 1 ([Order] 2).
const std::string kTwoCopies =
    "INSERT INTO Notification SELECT [Order] + 10, Id + 10, HandlerId, ActivityId, Type, Payload, Tag, "
    "[Group], ExpiryTime, ArrivalTime, DataVersion, PayloadType, BootId, ExpiresOnReboot FROM "
    "Notification; INSERT INTO Notification SELECT [Order] + 20, Id + 20, HandlerId, ActivityId, Type, "
    "Payload, Tag, [Group], ExpiryTime, ArrivalTime, DataVersion, PayloadType, BootId, ExpiresOnReboot "
    "FROM Notification WHERE [Order] = 2;";
// A handler named "x" in double quotes and a notification whose handler is missing, beside a wide name.
const std::string kQuotedName =
    "INSERT INTO NotificationHandler(RecordId, PrimaryId) VALUES(2, '\"x\"'); INSERT INTO "
    "Notification([Order], Id, HandlerId, Type, PayloadType) VALUES(5, 5, 2, 'toast', 'Xml'), (6, 6, 9, "
    "'toast', 'Xml');";
struct huge_case {
    const char* name;
    std::string handler_id;    // the handler's PrimaryId
    std::string sql;           // the rest of the database
    bool in_log;               // `sql` committed in a log beside the file
    char fill;                 // the byte the huge value is made of
    std::size_t printed;       // how many of it the "-csv -all_fields" report holds
    int rows;                  // the report's rows
    bool quoted_name = false;  // the padded forms print handler 2's name "x" in double quotes
};
const huge_case kCases[] = {
    {"a 32 MiB Tag", "'Contoso.Mail_1!App'", kTagged + "printf('%.33554432c', '#'), 'g', 'Xml', 1);", false,
     '#', 32u << 20, 2},
    {"a 32 MiB Group", "'Contoso.Mail_1!App'", kTagged + "'t', printf('%.33554432c', '^'), 'Xml', 1);", false,
     '^', 32u << 20, 2},
    {"a 16 MiB PrimaryId named by three notifications", "'Contoso.Mail_1!App' || printf('%.16777216c', '~')",
     kTwoCopies, false, '~', 3 * (16u << 20), 3},
    // Its derived name is the whole identifier: the padded name column is 16 MiB wide, and the cells of a
    // short name and of no handler are padded to it.
    {"a 16 MiB PrimaryId that is its name, named by three notifications",
     "(WITH RECURSIVE c(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM c WHERE i < 1864135) SELECT "
     "substr(group_concat(printf('P%07d~', i), ''), 1, 16777216) FROM c)",
     kTwoCopies +
         "INSERT INTO NotificationHandler(RecordId, PrimaryId) VALUES(2, 'Contoso.Mail_1!App'); INSERT INTO "
         "Notification([Order], Id, HandlerId, Type, PayloadType) VALUES(5, 5, 2, 'toast', 'Xml'), (6, 6, 9, "
         "'toast', 'Xml');",
     false, '~', 6 * (16777216 / 9), 5},
    {"a 16 MiB push channel Uri", "'Contoso.Mail_1!App'",
     "INSERT INTO WNSPushChannel VALUES('chan-1', 1, 'https://x/?' || printf('%.16777216c', '@'), "
     "132521873530000000, 132521873530000000, 0);",
     false, '@', 16u << 20, 1},
    // Names just past the width whose cells go in pieces: the name label's spare blanks even, then odd.
    {"a 70,000-byte PrimaryId that is its name", "printf('%.70000c', '~')", kQuotedName, false, '~',
     2 * 70000, 3, true},
    {"a 70,001-byte PrimaryId that is its name", "printf('%.70001c', '~')", kQuotedName, false, '~',
     2 * 70001, 3, true},
    {"a 32 MiB Tag committed in a log", "'Contoso.Mail_1!App'",
     kTagged + "printf('%.33554432c', '#'), 'g', 'Xml', 1);", true, '#', 32u << 20, 2},
};

// In a padded report, where the name column ends on each line that has cells (the header and the rows):
// the end of the cell after the eighth separator.
std::vector<std::size_t> name_column_ends(const std::vector<std::uint8_t>& text) {
    std::vector<std::size_t> ends;
    const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t end = std::min(all.find('\n', start), all.size());
        const std::string_view line = all.substr(start, end - start);
        std::size_t at = 0;
        int k = 0;
        for (; k < 8 && (at = line.find(" | ", at)) != std::string_view::npos; ++k) at += 3;
        if (k == 8) ends.push_back(at);
        start = end + 1;
    }
    return ends;
}

// Each huge value other than the payload is held once, where its reader holds it or, for a handler's or push
// channel's text, in the store: in every form the run stays within 1.5 x the files + 20 MiB, prints the value
// whole (counted in the "-csv -all_fields" report), pads every name cell of the padded forms to one width,
// gives every "-csvl2t" line all its fields and the short text its type, and gives the same report under an
// address-space limit of twice that.
class HugeValuesOtherThanThePayload : public ::testing::TestWithParam<huge_case> {};

TEST_P(HugeValuesOtherThanThePayload, AreHeldOnce) {
#ifdef SELK_TEST_SANITIZER_MAPS
    GTEST_SKIP() << "the address and thread sanitizers reserve far more address space than the limit";
#endif
    const huge_case& c = GetParam();
    SCOPED_TRACE(c.name);
    fx::temp_dir dir;
    const std::string db = dir.file("huge.db"), report = dir.file("report.txt"),
                      unlimited = dir.file("unlimited.txt");
    sqlite3* h = fx::open_db(c.in_log ? dir.file("writer.db") : db);
    ASSERT_NE(h, nullptr);
    fx::create_tables(h);
    fx::exec(h, "INSERT INTO NotificationHandler(RecordId, PrimaryId, HandlerType) VALUES(1, " +
                    c.handler_id + ", 'app:desktop');" + kSmall);
    if (c.in_log) {
        // The files copied while the writer holds the log open, as a crash leaves them.
        fx::exec(h, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; " + c.sql);
        ASSERT_TRUE(fx::copy_file(dir.file("writer.db"), db));
        ASSERT_TRUE(fx::copy_file(dir.file("writer.db-wal"), db + "-wal"));
    } else {
        fx::exec(h, c.sql);
    }
    sqlite3_close(h);
    std::uint64_t files = fx::read_all(db).size();
    if (c.in_log) files += fx::read_all(db + "-wal").size();
    const long budget_kb = static_cast<long>(files * 3 / 2 / 1024) + 20 * 1024;
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{"-csv", "-all_fields", "-incl_settings"},
          {"-all_fields", "-incl_settings"},
          {},
          {"-carve"},
          {"-incl_slack"},
          {"-csvl2t"},
          {"-bodyfile"}}) {
        SCOPED_TRACE(form.empty() ? "default" : form[0]);
        std::vector<std::string> args = {"-db", db, "-quiet", "-out", report};
        args.insert(args.end(), form.begin(), form.end());
        const selk_process::result r = selk_process::run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_LE(r.peak_kb, budget_kb);
        ASSERT_EQ(std::rename(report.c_str(), unlimited.c_str()), 0);
        EXPECT_EQ(run_limited(args, static_cast<int>(2 * budget_kb)).status, 0);
        const std::vector<std::uint8_t> text = fx::read_all(unlimited);
        const std::string_view all(reinterpret_cast<const char*>(text.data()), text.size());
        if (form.size() == 3) {
            EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), c.fill)), c.printed);
        } else if (!form.empty() && form[0] == "-csvl2t") {
            // From the header on, a line at a time: every line has all 16 fields, and every event's
            // short text is the name and then the type.
            int lines = 0;
            for (std::size_t start = all.find("date/time,"), end; start < all.size(); start = end + 1) {
                end = std::min(all.find('\n', start), all.size());
                std::vector<csv_reader::record> line;
                std::string error;
                const std::string one(all.substr(start, end - start));
                ASSERT_TRUE(csv_reader::read(one, ',', false, line, error)) << error;
                ASSERT_EQ(line.size(), 1u);
                ASSERT_EQ(line[0].size(), 16u);
                const std::string& short_text = line[0][8];
                if (lines++ > 0) {
                    EXPECT_EQ(
                        short_text.substr(short_text.size() - std::min<std::size_t>(short_text.size(), 8)),
                        " (toast)");
                }
            }
            EXPECT_GT(lines, 1);
        } else if (form.empty() || form[0] != "-bodyfile") {
            // Padded: every name cell to the width of the longest name.
            const std::vector<std::size_t> ends = name_column_ends(text);
            ASSERT_FALSE(ends.empty());
            EXPECT_EQ(static_cast<std::size_t>(std::count(ends.begin(), ends.end(), ends.front())),
                      ends.size());
            // The header and every row ("-carve" reads a main file without its log's rows).
            if (form.empty() || form[0] != "-carve") {
                EXPECT_EQ(ends.size(), c.rows + 1u);
            }
            // A name in double quotes is a text like any other: its blanks come after the closing quote.
            if (c.quoted_name) {
                EXPECT_NE(all.find("| \"x\"  "), std::string_view::npos);
            }
        }
        EXPECT_TRUE(fx::read_all(report) == text);
    }
}

INSTANTIATE_TEST_SUITE_P(SelkProcess, HugeValuesOtherThanThePayload, ::testing::ValuesIn(kCases),
                         by_row_name());

}  // namespace
