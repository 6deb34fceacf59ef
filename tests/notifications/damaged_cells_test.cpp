// The selk executable on a cell pointer past the end of its page, in tables of every size: the same report
// every time.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "damage_db.h"
#include "driver_checks.h"
#include "notification_db_fixtures.h"
#include "param_cases.h"
#include "selk_process.h"
#include "tree_bytes.h"

namespace {

namespace fx = notification_fixtures;
using namespace tree_bytes;
using namespace damage_db;
using selk_process::run;

}  // namespace

// A cell pointer past the end of its page: the library would read that cell from whatever follows the page
// in its memory, which differs from run to run (a row of nothing now and then, else no row at all). Every
// form reads the table with the own walk instead: every row but the damaged cell's, the page and the cell
// named, exit 255, the same report every time.
namespace {

constexpr std::uint64_t kMiddleLeaf = 1;  // cell 1 of the leaf in the middle of the table

struct damage_case {
    const char* name;
    int notifications;      // of the generated bench database; 0 for make_damage_db's
    std::size_t page_size;  // of the bench database
    // The file offset of the cell pointer made 0xFFFF (0: of the first leaf's first cell).
    std::uint64_t pointer;
};

// A table of more leaves than the tree check takes on one thread (256), and one of fewer.
const damage_case kCases[] = {{"bench 1400 on 1 KiB pages", 1400, 1024, kMiddleLeaf},
                              {"bench 3000", 3000, kPage, 63 * 4096 + 18},
                              {"first cell of the first leaf", 0, kPage, 0}};

// A case's database with the pointer damaged: every row but the damaged cell's, and what selk says of it.
struct damaged_db {
    std::string path;
    std::vector<std::string> expected;
    std::string said;
};

void make_damaged_db(const fx::temp_dir& dir, const damage_case& c, damaged_db* out) {
    const std::string db = dir.file(std::string(c.name) + ".db");
    if (c.notifications != 0) {
        std::vector<std::string> args = {db, std::to_string(c.notifications)};
        if (c.page_size != kPage) args.insert(args.end(), {"0", std::to_string(c.page_size)});
        const selk_process::result made =
            run(args, std::string(), selk_process::build_root() + "/notifications/tools/selk_make_bench_db");
        ASSERT_EQ(made.status, 0) << made.err;
    } else {
        make_damage_db(db);
    }
    std::vector<std::uint8_t> bytes = fx::read_all(db);
    const std::size_t size = c.page_size;
    std::size_t pointer = c.pointer;
    if (pointer == 0) {
        const std::size_t r = (root_of(db, "Notification") - 1) * size;
        ASSERT_EQ(bytes.at(r), 5) << "the root is an interior page";
        pointer = (be32(bytes, r + be16(bytes, r + 12)) - 1) * size + 8;
    } else if (pointer == kMiddleLeaf) {
        std::vector<std::uint32_t> leaves, pages = {root_of(db, "Notification")};
        while (!pages.empty()) {
            const std::size_t p = (pages.back() - 1) * size;
            if (bytes.at(p) != 5) {
                leaves.push_back(pages.back());
                pages.pop_back();
                continue;
            }
            pages.back() = be32(bytes, p + 8);  // the right child last, so that leaves come in order
            for (std::size_t i = be16(bytes, p + 3); i-- > 0;)
                pages.push_back(be32(bytes, p + be16(bytes, p + 12 + 2 * i)));
        }
        ASSERT_GT(leaves.size(), 256u);
        pointer = (leaves[leaves.size() / 2] - 1) * size + 8 + 2;
    }
    const std::size_t page = pointer / size * size;
    ASSERT_EQ(bytes.at(page), 0x0D) << "a table leaf";
    // Every row but the damaged cell's.
    std::size_t length = 0;
    const std::size_t cell = page + be16(bytes, pointer);
    (void)varint(bytes, cell, &length);
    const std::string lost = std::to_string(varint(bytes, cell + length, &length));
    std::vector<std::string> expected = orders_of(db);
    const auto at = std::find(expected.begin(), expected.end(), lost);
    ASSERT_NE(at, expected.end());
    expected.erase(at);
    bytes.at(pointer) = bytes.at(pointer + 1) = 0xFF;
    ASSERT_TRUE(fx::write_all(db, bytes));
    out->path = db;
    out->expected = expected;
    out->said = "prob reading table notification of " + db + ": page " + std::to_string(page / size + 1) +
                " (leaf page, file offset " + std::to_string(page) + ") cell " +
                std::to_string((pointer - page - 8) / 2) +
                " skipped: its pointer 65535 lies past the end of the page (" + std::to_string(size) +
                " bytes)\n";
}

// The damaged databases, each made once for the cases of its row that a test program runs.
class CellPastItsPage : public ::testing::TestWithParam<damage_case> {
  protected:
    static void SetUpTestSuite() { dir_ = new fx::temp_dir("cells"); }
    static void TearDownTestSuite() {
        made_.clear();
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        const damage_case& c = GetParam();
        if (made_.count(c.name) == 0) {
            damaged_db db;
            ASSERT_NO_FATAL_FAILURE(make_damaged_db(*dir_, c, &db));
            made_[c.name] = db;
        }
        db_ = &made_[c.name];
    }
    const damaged_db* db_ = nullptr;

  private:
    static fx::temp_dir* dir_;
    static std::map<std::string, damaged_db> made_;
};
fx::temp_dir* CellPastItsPage::dir_ = nullptr;
std::map<std::string, damaged_db> CellPastItsPage::made_;

}  // namespace

TEST_P(CellPastItsPage, EveryFormSkipsItAndReadsTheOtherRows) {
    for (const std::vector<std::string>& form : kForms) {
        const selk_process::result got = run_form(db_->path, form);
        EXPECT_EQ(got.status, 255) << form_name(form);
        EXPECT_NE(got.err.find(db_->said), std::string::npos) << form_name(form) << ": " << got.err;
        EXPECT_EQ(live_orders(got.out), db_->expected) << form_name(form);
        // Not a row of the library: the own walk read the table.
        EXPECT_EQ(got.out.find("sqlite lib"), std::string::npos) << form_name(form);
    }
}

TEST_P(CellPastItsPage, TheReportIsTheSameEveryTime) {
    const selk_process::result first = run({"-db", db_->path, "-quiet"});
    EXPECT_EQ(first.status, 255);
    EXPECT_EQ(driver_checks::data_rows(first.out).size(), db_->expected.size());
    for (int i = 0; i < 30; ++i) {
        const selk_process::result again = run({"-db", db_->path, "-quiet"});
        ASSERT_EQ(again.status, first.status) << "run " << i;
        ASSERT_EQ(again.out, first.out) << "run " << i;
        ASSERT_EQ(again.err, first.err) << "run " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(DamagedTree, CellPastItsPage, ::testing::ValuesIn(kCases), by_row_name());
