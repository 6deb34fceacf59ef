// The selk executable run under limits on its address space, from less than the serial run needs to more
// than the threaded run needs, on many rows and on one large payload: its threads never change the report
// and never end the run in an abort.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "notification_db_fixtures.h"
#include "notifications/row_pipeline.h"
#include "selk_process.h"
#include "sqlite_format/page_parallel.h"

namespace {

namespace fx = notification_fixtures;
using selk_process::run_limited;

// More notifications than are written before the formatter threads start, over more leaves than a walk
// decodes on one thread (1 KiB pages keep the rows few), and deleted rows for the slack scan's thread.
constexpr int kLargeRows = 2000;
void make_large_db(const std::string& path) {
    sqlite3* db = fx::open_db(path);
    ASSERT_NE(db, nullptr);
    fx::exec(db, "PRAGMA secure_delete=OFF; PRAGMA page_size=1024;");
    fx::create_tables(db);
    fx::insert_handler(db, 68, "Contoso.Mail_8wekyb3d8bbwe!App");
    fx::exec(db, "BEGIN;");
    for (int i = 0; i < kLargeRows; ++i)
        fx::insert_notification(
            db, 1 + i, 5000 + i, 68, "toast",
            "<toast><text>row " + std::to_string(i) + std::string(i % 61, 'x') + "</text></toast>", {},
            132521874959020000LL + i * 7777777LL);
    fx::exec(db, "COMMIT;");
    fx::exec(db, "DELETE FROM Notification WHERE [Order] % 40 = 3;");
    sqlite3_close(db);
    // Most of the file's pages are the table's leaves.
    ASSERT_GT(fx::read_all(path).size() / 1024, 3 * kParallelLeafPages);
}

// The report of the unlimited run `full`, or exit 255 with "out of memory"; never an abort.
void expect_report_or_out_of_memory(const selk_process::result& r, const selk_process::result& full,
                                    const std::string& at) {
    ASSERT_TRUE(r.started) << at;
    EXPECT_EQ(r.err.find("terminate"), std::string::npos) << at << ": " << r.err;
    if (r.status == 0) {
        EXPECT_TRUE(r.out == full.out) << at;
    } else {
        EXPECT_EQ(r.status, 255) << at << ": " << r.err;
        EXPECT_NE(r.err.find("out of memory"), std::string::npos) << at << ": " << r.err;
    }
}

// The forms of the runs under a limit, each in a case of its own.
const std::vector<std::string> kLimitedForms[] = {
    {}, {"-carve"}, {"-incl_slack"}, {"-csvl2t"}, {"-bodyfile", "-incl_slack"}};

std::string form_case_name(const ::testing::TestParamInfo<std::vector<std::string>>& info) {
    std::string name;
    for (const std::string& arg : info.param) name += (name.empty() ? "" : "_") + arg.substr(1);
    return name.empty() ? "default" : name;
}

class UnderAnAddressSpaceLimit : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UnderAnAddressSpaceLimit, TheReportIsTheUnlimitedOneOrTheRunSaysItRanOutOfMemory) {
#ifdef SELK_TEST_SANITIZER_MAPS
    GTEST_SKIP()
        << "the address and thread sanitizers reserve far more address space than the limits tried here";
#endif
    fx::temp_dir dir;
    const std::string db = dir.file("large.db");
    ASSERT_NO_FATAL_FAILURE(make_large_db(db));
    const std::vector<std::string>& form = GetParam();
    std::vector<std::string> args = {"-db", db, "-quiet"};
    args.insert(args.end(), form.begin(), form.end());
    const std::string name = form.empty() ? "default" : form[0];
    const selk_process::result full = selk_process::run(args);
    ASSERT_EQ(full.status, 0) << name << full.err;
    ASSERT_GT(selk_process::lines(full.out).size(), row_pipeline::kSerialRows + 2 * row_pipeline::kBatchRows)
        << name;
    for (const int megabytes : {16, 24, 32, 48, 64, 96, 128, 192, 256, 512, 1024}) {
        const selk_process::result r = run_limited(args, megabytes * 1024);
        const std::string at = name + " at " + std::to_string(megabytes) + " MB";
        expect_report_or_out_of_memory(r, full, at);
        // Room for the serial run is room for the threaded one.
        if (megabytes >= 64) {
            EXPECT_EQ(r.status, 0) << at << ": " << r.err;
        }
    }
    if (!form.empty()) return;
    // Just above the least room in which the process starts at all (below it the loader fails with 127
    // before any of selk runs), where what is built before main, the C++ library's reserve for exceptions
    // and the SQLite library's first allocations run out.
    // The least of 4096 + 64 k KB (up to 64 MB) in which it starts, found by halving: it fails in `low`.
    int low = 4096, high = 64 * 1024;
    if (run_limited(args, low).status != 127) high = low;
    while (high - low > 64) {
        const int mid = low + (high - low) / 128 * 64;
        (run_limited(args, mid).status == 127 ? low : high) = mid;
    }
    const int start = high;
    for (int kilobytes = start - 64; kilobytes < start + 512; kilobytes += 8) {
        const selk_process::result r = run_limited(args, kilobytes);
        if (r.status != 127)
            expect_report_or_out_of_memory(r, full, "at " + std::to_string(kilobytes) + " KB");
    }
}

INSTANTIATE_TEST_SUITE_P(SelkProcess, UnderAnAddressSpaceLimit, ::testing::ValuesIn(kLimitedForms),
                         form_case_name);

// A payload of 16 MiB: a row's bytes are copied once (the library's own copy, or the own walk's), so a limit
// of a few times the payload is room for every form; below it the run says it ran out of memory.
class UnderAnAddressSpaceLimitAPayloadOf16MiB : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(UnderAnAddressSpaceLimitAPayloadOf16MiB, TheReportIsTheUnlimitedOneOrTheRunSaysItRanOutOfMemory) {
#ifdef SELK_TEST_SANITIZER_MAPS
    GTEST_SKIP()
        << "the address and thread sanitizers reserve far more address space than the limits tried here";
#endif
    fx::temp_dir dir;
    const std::string payload_db = dir.file("payload.db");
    ASSERT_NO_FATAL_FAILURE(fx::make_large_payload_db(payload_db, 16u << 20));
    const std::vector<std::string>& form = GetParam();
    std::vector<std::string> args = {"-db", payload_db, "-quiet"};
    args.insert(args.end(), form.begin(), form.end());
    const std::string name = "payload " + (form.empty() ? std::string("default") : form[0]);
    const selk_process::result full = selk_process::run(args);
    ASSERT_EQ(full.status, 0) << name << full.err;
    ASSERT_GT(full.out.size(), 16u << 20) << name;
    for (const int megabytes : {24, 32, 48, 80}) {
        const selk_process::result r = run_limited(args, megabytes * 1024);
        const std::string at = name + " at " + std::to_string(megabytes) + " MB";
        expect_report_or_out_of_memory(r, full, at);
        if (megabytes >= 80) {
            EXPECT_EQ(r.status, 0) << at << ": " << r.err;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SelkProcess, UnderAnAddressSpaceLimitAPayloadOf16MiB,
                         ::testing::ValuesIn(kLimitedForms), form_case_name);

// A list of paths larger than the limit, read whole before the run starts.
TEST(SelkProcess, UnderAnAddressSpaceLimitAListOfPathsLargerThanItSaysItRanOutOfMemory) {
#ifdef SELK_TEST_SANITIZER_MAPS
    GTEST_SKIP()
        << "the address and thread sanitizers reserve far more address space than the limits tried here";
#endif
    fx::temp_dir dir;
    std::string list;
    for (int i = 0; i < 300000; ++i) list += dir.file(std::to_string(i) + std::string(80, 'p') + ".db\n");
    const selk_process::result listed = run_limited({"-pipe", "-quiet"}, 16 * 1024, list);
    EXPECT_EQ(listed.status, 255) << listed.err;
    EXPECT_NE(listed.err.find("out of memory"), std::string::npos) << listed.err;
}

// A thread_local with a destructor makes the C library allocate as a thread first touches it, and end the
// process when that fails ("failed to register TLS destructor"): selk has none.
TEST(SelkProcess, NoThreadLocalObjectWithADestructor) {
    const std::vector<std::uint8_t> image = fx::read_all(selk_process::selk_path());
    ASSERT_FALSE(image.empty());
    // Searched as text: an element-wise search of the image is most of the test in a build without
    // optimisation.
    const std::string_view text(reinterpret_cast<const char*>(image.data()), image.size());
    EXPECT_EQ(text.find("__cxa_thread_atexit"), std::string_view::npos);
}

// The count the diagnostics log gives of a table of more rows than are written before the formatter threads
// start is the table's own, whichever reader and form wrote them.
TEST(SelkProcess, RecordsFoundCountsEveryRowOfALargeTable) {
    fx::temp_dir dir;
    const std::string db = dir.file("large.db");
    ASSERT_NO_FATAL_FAILURE(make_large_db(db));
    sqlite3* conn = fx::open_db(db);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(conn, "SELECT count(*) FROM Notification;", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const std::string expected = "->" + std::to_string(sqlite3_column_int(st, 0)) + " records found\n";
    sqlite3_finalize(st);
    sqlite3_close(conn);
    int at = 0;
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{}, {"-carve"}, {"-csv", "-all_fields"}}) {
        const std::string diags = dir.file("diags" + std::to_string(at++) + ".txt");
        std::vector<std::string> args = {"-db", db, "-quiet", "-diags", diags};
        args.insert(args.end(), form.begin(), form.end());
        const selk_process::result r = selk_process::run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::uint8_t> log = fx::read_all(diags);
        const std::string text(log.begin(), log.end());
        EXPECT_NE(text.find(expected), std::string::npos) << expected << text;
    }
}

}  // namespace
