// The selk executable's memory on large tables: what the joins of large handler tables cost stays within a
// budget of the file's size, the report the same under an address-space limit of twice that; neither a value
// a record claims nor rows that wait to be formatted cost more than their bytes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "notification_db_fixtures.h"
#include "selk_process.h"
#include "tree_bytes.h"

namespace {

namespace fx = notification_fixtures;
using selk_process::run_limited;

// Large handler tables as an examiner may meet them: `handlers` handlers, each with a push channel, two
// settings and two notifications.
void make_handler_tables_db(const std::string& path, int handlers) {
    sqlite3* db = fx::open_db(path);
    ASSERT_NE(db, nullptr);
    fx::create_tables(db);
    fx::exec(db, "BEGIN;");
    fx::exec(db, "CREATE TEMP TABLE n(i INTEGER PRIMARY KEY);");
    fx::exec(db, "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " +
                     std::to_string(handlers) + ") INSERT INTO n SELECT i FROM c;");
    fx::exec(
        db,
        "INSERT INTO NotificationHandler(RecordId, PrimaryId, WNSId, HandlerType, WNFEventName, CreatedTime, "
        "ModifiedTime) SELECT i, 'Vendor' || i || '.App_8wekyb3d8bbwe!App', 'wns-' || i, 'app:desktop', "
        "i, '2021-02-01 10:00:00', '2021-02-02 10:00:00' FROM n;");
    fx::exec(
        db,
        "INSERT INTO WNSPushChannel SELECT 'chan-' || i, i, 'https://db5p.notify.windows.com/?token=AwYAAAB' "
        "|| i, 132521873530000000, 132521873530000000, 0 FROM n;");
    fx::exec(db, "INSERT INTO HandlerSettings SELECT i, 's:toast', i % 2 FROM n;");
    fx::exec(db, "INSERT INTO HandlerSettings SELECT i, 's:banner', 1 FROM n;");
    fx::exec(db,
             "INSERT INTO Notification([Order], Id, HandlerId, Type, Payload, ExpiryTime, ArrivalTime, "
             "PayloadType) SELECT 2 * i + k, 2 * i + k, i, 'toast', '<toast><text>a message ' || i || "
             "'</text></toast>', 0, 132521873530000000 + i, 'Xml' FROM n, (SELECT 0 AS k UNION SELECT 1);");
    fx::exec(db, "COMMIT;");
    sqlite3_close(db);
}

// Large handler tables cost what the joins need (a handler's texts in one span, settings by handler in one
// array): 100,000 handlers, each with a push channel, two settings and two notifications, stay within
// 1.5 x the file + 20 MiB in every form, and give the same report under an address-space limit of twice that
// (libraries and threads reserve address space they never touch). The reports go to files: a child's peak
// counts what the test program held when it started the child. Each form in a case of its own, the database
// made once for the cases a test program runs.
class LargeHandlerTables : public ::testing::TestWithParam<std::vector<std::string>> {
  protected:
    static void TearDownTestSuite() { dir_.reset(); }
    void SetUp() override {
#ifdef SELK_TEST_SANITIZER_MAPS
        GTEST_SKIP() << "the address and thread sanitizers reserve far more address space than the limit";
#endif
        if (!dir_) {
            auto dir = std::make_unique<fx::temp_dir>();
            ASSERT_NO_FATAL_FAILURE(make_handler_tables_db(dir->file("handlers.db"), 100000));
            dir_ = std::move(dir);
        }
    }
    static std::unique_ptr<fx::temp_dir> dir_;
};
std::unique_ptr<fx::temp_dir> LargeHandlerTables::dir_;

TEST_P(LargeHandlerTables, StayWithinTheBudget) {
    const std::string db = dir_->file("handlers.db"), report = dir_->file("report.txt"),
                      unlimited = dir_->file("unlimited.txt");
    const long budget_kb = static_cast<long>(fx::read_all(db).size() * 3 / 2 / 1024) + 20 * 1024;
    const std::vector<std::string>& form = GetParam();
    SCOPED_TRACE(form[0] + " " + std::to_string(form.size()));
    std::vector<std::string> args = {"-db", db, "-quiet", "-out"};
    args.insert(args.end(), form.begin(), form.end());
    args.insert(args.begin() + 4, report);
    const selk_process::result r = selk_process::run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_LE(r.peak_kb, budget_kb);
    ASSERT_EQ(std::rename(report.c_str(), unlimited.c_str()), 0);
    EXPECT_EQ(run_limited(args, static_cast<int>(2 * budget_kb)).status, 0);
    const std::vector<std::uint8_t> text = fx::read_all(unlimited);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200004);
    EXPECT_TRUE(fx::read_all(report) == text);
}

INSTANTIATE_TEST_SUITE_P(SelkProcess, LargeHandlerTables,
                         ::testing::Values(std::vector<std::string>{"-csv", "-all_fields", "-incl_settings"},
                                           std::vector<std::string>{"-carve", "-incl_settings"},
                                           std::vector<std::string>{"-incl_slack", "-incl_settings"},
                                           std::vector<std::string>{"-csvl2t"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>>& info) {
                             return info.param[0].substr(1);
                         });

// What a record claims and how many rows wait to be formatted cost no more memory than the bytes there are:
// "-carve" on a payload of 70 KB whose record header claims a text of 300,000,000 bytes (the record's length
// kept) says the cell and prints the bytes there; 2,000 rows of 60 KB (each below the size of a large row, so
// batched) are handed to the formatters in batches capped in bytes. Each run's report is the unlimited one
// under a limit of 128 MiB.
TEST(SelkProcess, AClaimedValueOrManyRowsOfALargeSizeCostOnlyTheirBytes) {
#ifdef SELK_TEST_SANITIZER_MAPS
    GTEST_SKIP() << "the address and thread sanitizers reserve far more address space than the limit";
#endif
    using namespace tree_bytes;
    fx::temp_dir dir;
    const std::string claim = dir.file("claim.db"), rows = dir.file("rows.db");
    ASSERT_NO_FATAL_FAILURE(fx::make_large_payload_db(claim, 70000));
    sqlite3* db = fx::open_db(claim);
    ASSERT_NE(db, nullptr);
    fx::exec(db,
             "UPDATE Notification SET Tag = printf('%.60c', 't'), [Group] = printf('%.60c', 'g') WHERE "
             "[Order] = 9;");
    sqlite3_close(db);
    std::vector<std::uint8_t> bytes = fx::read_all(claim);
    const std::size_t leaf = (root_of(claim, "Notification") - 1) * 4096;
    ASSERT_EQ(bytes.at(leaf), 0x0D) << "one leaf";
    std::size_t length = 0, header = 0, cell = 0;
    for (std::size_t i = 0; i < be16(bytes, leaf + 3); ++i) {
        const std::size_t rowid = rowid_at(bytes, leaf, i, &length);
        if (varint(bytes, rowid, &length) != 9) continue;
        header = rowid + length;
        cell = be16(bytes, leaf + 8 + 2 * i);
    }
    ASSERT_NE(header, 0u);
    // The types of the Payload (3 bytes), Tag and Group (2 each) become a text of 300,000,000 bytes (5) and
    // two nulls.
    const std::vector<std::uint8_t> types(bytes.begin() + header + 6, bytes.begin() + header + 13);
    ASSERT_TRUE(types[0] >= 0x80 && types[1] >= 0x80 && types[2] < 0x80 && types[3] >= 0x80 &&
                types[4] < 0x80 && types[5] >= 0x80 && types[6] < 0x80);
    const std::uint64_t text = 300000000ull * 2 + 13;
    for (int i = 0; i < 5; ++i)
        bytes.at(header + 6 + i) =
            static_cast<std::uint8_t>((text >> (7 * (4 - i))) & 0x7f) | (i < 4 ? 0x80 : 0);
    bytes.at(header + 11) = bytes.at(header + 12) = 0;
    ASSERT_TRUE(fx::write_all(claim, bytes));

    db = fx::open_db(rows);
    ASSERT_NE(db, nullptr);
    fx::create_tables(db);
    fx::insert_handler(db, 68, "Contoso.Mail_8wekyb3d8bbwe!App");
    fx::exec(
        db,
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO "
        "Notification([Order], Id, HandlerId, Type, Payload, PayloadType) SELECT i, 1000 + i, 68, 'toast', "
        "CAST(printf('<toast>%d %.60000c</toast>', i, 'w') AS BLOB), 'Xml' FROM n;");
    sqlite3_close(db);

    struct memory_case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string said;     // on standard error ("": nothing)
        std::string printed;  // in the report
    };
    const memory_case cases[] = {
        {"a claimed text",
         {"-db", claim, "-quiet", "-carve"},
         255,
         " damaged: its record at page offset " + std::to_string(cell) +
             " needs 300000051 bytes where its payload length is ",
         "</text></toast>" + std::string(60, 't') + std::string(60, 'g')},
        {"many rows of 60 KB", {"-db", rows, "-quiet"}, 0, "", "<toast>2000 www"},
        {"many rows of 60 KB, -carve", {"-db", rows, "-quiet", "-carve"}, 0, "", "<toast>2000 www"},
    };
    for (const memory_case& c : cases) {
        SCOPED_TRACE(c.name);
        const selk_process::result full = selk_process::run(c.args), r = run_limited(c.args, 128 * 1024);
        EXPECT_EQ(full.status, c.status) << full.err;
        EXPECT_EQ(full.err.empty(), c.said.empty());
        EXPECT_NE(full.err.find(c.said), std::string::npos) << full.err;
        EXPECT_NE(full.out.find(c.printed), std::string::npos);
        EXPECT_EQ(r.status, full.status) << r.err;
        EXPECT_EQ(r.err, full.err);
        EXPECT_TRUE(r.out == full.out);
    }
}

}  // namespace
