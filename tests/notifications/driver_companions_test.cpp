// The selk executable and the files beside a database: its write-ahead log or hot journal is found beside the
// file the given path reaches, however the path is spelled; an old journal whose page size reads 0, one of
// 8 KiB pages and one whose playback a checksum ends roll back as SQLite rolls them back, and one that names
// a super-journal is taken as SQLite takes it; the pages of a transaction that never committed are carved
// whole; no run of the own reader moves the access time of the database, its log or its journal, and no walk
// of "-enumdir" that of a folder it lists.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "companion_fixtures.h"
#include "driver_checks.h"
#include "notification_db_fixtures.h"
#include "selk_process.h"
#include "sqlite_format/wal_fixtures.h"
#include "tree_bytes.h"

namespace {

namespace fx = notification_fixtures;
using companion_fixtures::make_hot_evidence;
using companion_fixtures::name_super_journal;
using driver_checks::file_times;
using driver_checks::set_file_times;
using driver_checks::utc_seconds;
using selk_process::run;

// A database in write-ahead-log mode: 80 rows checkpointed into the file; its log deletes every third,
// retypes every fourth and adds 20 (copied while the writer is open, as a crash leaves them).
void make_wal_evidence(const fx::temp_dir& work, const std::string& db) {
    const std::string live = work.file("wal_live.db");
    sqlite3* h = fx::open_db(live);
    ASSERT_NE(h, nullptr);
    fx::exec(h, "PRAGMA page_size=1024; PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    fx::create_tables(h);
    fx::insert_handler(h, 68, "Contoso.Mail_8wekyb3d8bbwe!App");
    fx::exec(h, "BEGIN;");
    for (int i = 0; i < 80; ++i)
        fx::insert_notification(h, 200 + i, 300 + i, 68, "toast",
                                "<toast>checkpointed " + std::to_string(i) + "</toast>");
    fx::exec(h, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE);");
    fx::exec(h,
             "DELETE FROM Notification WHERE [Order] % 3 = 0; UPDATE Notification SET Type = 'tile' WHERE "
             "[Order] % 4 = 0;");
    for (int i = 80; i < 100; ++i)
        fx::insert_notification(h, 200 + i, 300 + i, 68, "badge",
                                "<badge>logged " + std::to_string(i) + "</badge>");
    ASSERT_TRUE(fx::copy_file(live, db));
    ASSERT_TRUE(fx::copy_file(live + "-wal", db + "-wal"));
    sqlite3_close(h);
}

std::uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t(b.at(at)) << 24) | (std::uint32_t(b.at(at + 1)) << 16) |
           (std::uint32_t(b.at(at + 2)) << 8) | b.at(at + 3);
}

// The file offset of each page record of a journal of pages of `page_size` bytes, in file order (and of each
// segment's header into `headers`, when given): each segment's header at a multiple of the first header's
// sector size, its counted records after that sector.
std::vector<std::size_t> journal_records(const std::vector<std::uint8_t>& j, std::size_t page_size,
                                         std::vector<std::size_t>* headers = nullptr) {
    std::vector<std::size_t> records;
    const std::size_t sector = be32(j, 20);
    for (std::size_t h = 0; h + sector <= j.size() && be32(j, h) == 0xD9D505F9u;) {
        if (headers != nullptr) headers->push_back(h);
        std::size_t r = h + sector;
        for (std::uint32_t k = be32(j, h + 8); k > 0 && r + page_size + 8 <= j.size();
             --k, r += page_size + 8)
            records.push_back(r);
        h = (r + sector - 1) / sector * sector;
    }
    return records;
}

// The live rows of a "-csv" report (those read from the tables) of hot evidence: of the committed state
// ("committed N"), and those the uncommitted transaction wrote ("uncommitted N", "grown N").
struct live_rows {
    int committed = 0;
    int uncommitted = 0;
};
live_rows live_rows_of(const std::string& out) {
    live_rows rows;
    for (const std::string& line : selk_process::lines(out)) {
        const std::vector<std::string> cells = selk_process::split(line, ",");
        if (cells.size() != 12u || (cells[8].find("\"src\":\"sqlite lib\"") == std::string::npos &&
                                    cells[8].find("\"src\":\"carve main\"") == std::string::npos))
            continue;
        if (cells[10].find(">committed ") != std::string::npos) ++rows.committed;
        if (cells[10].find(">uncommitted ") != std::string::npos ||
            cells[10].find(">grown ") != std::string::npos)
            ++rows.uncommitted;
    }
    return rows;
}

// The journal of `db` as a SQLite that wrote 0 for the page size would have left it: the field of every
// header that carries the magic is 0.
void zero_journal_page_size(const std::string& db) {
    std::vector<std::uint8_t> journal = fx::read_all(db + "-journal");
    const std::uint8_t magic[8] = {0xD9, 0xD5, 0x05, 0xF9, 0x20, 0xA1, 0x63, 0xD7};
    int headers = 0;
    for (std::size_t at = 0; at + 512 <= journal.size(); at += 512) {
        if (!std::equal(magic, magic + 8, journal.begin() + static_cast<long>(at))) continue;
        ASSERT_EQ(journal[at + 26], 0x04) << "a page size of 1024";
        journal[at + 26] = 0;
        ++headers;
    }
    ASSERT_GT(headers, 0);
    ASSERT_TRUE(fx::write_all(db + "-journal", journal));
}

// A report as two spellings of one database are compared: without the line that echoes the command, the path
// as given replaced by "<db>" (the "DB" cells), each cell without the padding the path's length sets.
std::vector<std::vector<std::string>> comparable(const std::string& out, const std::string& spelled,
                                                 const std::string& separator) {
    std::vector<std::vector<std::string>> rows;
    const std::vector<std::string> all = selk_process::lines(out);
    for (std::size_t i = 0; i < all.size(); ++i) {
        if (i == 1) continue;
        std::string line = all[i];
        for (std::size_t at = line.find(spelled); at != std::string::npos; at = line.find(spelled, at + 4))
            line.replace(at, spelled.size(), "<db>");
        std::vector<std::string> cells;
        for (const std::string& cell : selk_process::split(line, separator))
            cells.push_back(selk_process::trim(cell));
        rows.push_back(cells);
    }
    return rows;
}

struct form {
    std::vector<std::string> args;
    std::string separator;
};
const std::vector<form> kForms = {{{"-carve", "-csv"}, ","}, {{"-incl_slack", "-csv"}, ","}, {{}, " | "}};

selk_process::result run_form(const std::string& db, const form& f) {
    std::vector<std::string> args = {"-db", db, "-quiet"};
    args.insert(args.end(), f.args.begin(), f.args.end());
    return run(args);
}

// A form as the name of a test case: its first option without the dash, or "default".
std::string form_case_name(const ::testing::TestParamInfo<form>& info) {
    return info.param.args.empty() ? "default" : info.param.args[0].substr(1);
}

// Each form in a case of its own.
class EverySpellingOfADatabase : public ::testing::TestWithParam<form> {};

TEST_P(EverySpellingOfADatabase, ReadsItsCompanions) {
    const form& f = GetParam();
    fx::temp_dir work;
    fx::temp_dir dir;
    for (const char* folder : {"wal", "hot", "links", "links/deeper"})
        ASSERT_EQ(::mkdir(dir.file(folder).c_str(), 0755), 0);
    const std::string wal = dir.file("wal/evidence.db"), hot = dir.file("hot/evidence.db");
    make_wal_evidence(work, wal);
    make_hot_evidence(work, hot);
    const std::map<std::string, std::string> links = {
        {"links/wal.db", wal},
        {"links/wal_hop.db", "wal.db"},
        {"links/wal_chain.db", "wal_hop.db"},
        {"links/deeper/wal.db", "../../wal/evidence.db"},
        {"links/hot.db", hot},
        {"links/hot_hop.db", "hot.db"},
        {"links/hot_chain.db", "hot_hop.db"},
        {"links/deeper/hot.db", "../../hot/evidence.db"},
    };
    for (const auto& l : links)
        ASSERT_EQ(::symlink(l.second.c_str(), dir.file(l.first).c_str()), 0) << l.first;

    struct spelling {
        const char* what;
        std::string path;
        std::string same_as;  // the file whose report it must give
    };
    const std::vector<spelling> cases = {
        {"a link in another folder to a database with a log", dir.file("links/wal.db"), wal},
        {"a chain of links to it", dir.file("links/wal_chain.db"), wal},
        {"a relative link through ..", dir.file("links/deeper/wal.db"), wal},
        {"a link in another folder to a database with a hot journal", dir.file("links/hot.db"), hot},
        {"a chain of links to it", dir.file("links/hot_chain.db"), hot},
        {"a relative link through ..", dir.file("links/deeper/hot.db"), hot},
    };
    std::map<std::string, selk_process::result> expected;
    for (const std::string& db : {wal, hot}) {
        expected[db] = run_form(db, f);
        ASSERT_EQ(expected[db].status, 0) << db << " " << f.separator << ": " << expected[db].err;
    }
    // What the companions add: rows from the log, or from the journal and the uncommitted pages.
    const bool carved = !f.args.empty();
    EXPECT_EQ(carved, expected[wal].out.find("main db page to be overwritten from wal") != std::string::npos)
        << f.separator;
    EXPECT_EQ(carved, expected[hot].out.find("carve journal") != std::string::npos) << f.separator;
    for (const spelling& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " " + (f.args.empty() ? "default" : f.args[0]));
        const selk_process::result r = run_form(c.path, f);
        EXPECT_EQ(r.status, expected[c.same_as].status);
        EXPECT_EQ(comparable(r.out, c.path, f.separator),
                  comparable(expected[c.same_as].out, c.same_as, f.separator));
    }
}

INSTANTIATE_TEST_SUITE_P(SelkProcess, EverySpellingOfADatabase, ::testing::ValuesIn(kForms), form_case_name);

TEST(SelkProcess, AHotJournalWhosePageSizeReadsZeroRollsBackAsWithItsPageSize) {
    fx::temp_dir work;
    fx::temp_dir dir;
    const std::string set = dir.file("set.db"), zeroed = dir.file("zeroed.db");
    make_hot_evidence(work, set);
    ASSERT_TRUE(fx::copy_file(set, zeroed));
    ASSERT_TRUE(fx::copy_file(set + "-journal", zeroed + "-journal"));
    zero_journal_page_size(zeroed);
    for (const form& f : kForms) {
        SCOPED_TRACE(f.args.empty() ? "default" : f.args[0]);
        const selk_process::result expected = run_form(set, f), r = run_form(zeroed, f);
        EXPECT_EQ(expected.status, 0) << expected.err;
        EXPECT_EQ(f.args.empty(), expected.out.find("carve journal") == std::string::npos);
        EXPECT_EQ(r.status, expected.status);
        EXPECT_EQ(comparable(r.out, zeroed, f.separator), comparable(expected.out, set, f.separator));
    }
}

// Every form reads beside a hot journal the state SQLite's rollback leaves: with 8 KiB pages (two blocks of
// the library's reader a page) the rolled-back file; where a record's checksum fails or a segment's header
// lacks its magic, the half-rolled-back tree at which SQLite's rollback stops (rows of the transaction left
// in it), its damage said, never the records after it laid over it, nor their pages carved as the
// transaction's.
TEST(SelkProcess, EveryFormReadsTheStateTheRollbackLeaves) {
    struct rollback_case {
        const char* name;
        int page_size;
        int flipped;  // the record (from 1) whose checksum is flipped; 0: none
        int zeroed;   // the segment (from 1) whose header's magic is zeroed; 0: none
        int status;   // 255: the tree check names the damage
        live_rows rows;
        std::size_t carved;  // the rows "-carve" and "-incl_slack" print in all
    };
    const rollback_case cases[] = {
        {"8 KiB pages", 8192, 0, 0, 0, {200, 0}, 0},
        {"the 9th record's checksum flipped", 1024, 9, 0, 255, {78, 18}, 503},
        {"the 4th segment's magic zeroed", 1024, 0, 4, 255, {95, 24}, 0},
    };
    for (const rollback_case& c : cases) {
        fx::temp_dir work;
        fx::temp_dir dir;
        const std::string db = dir.file("hot.db");
        make_hot_evidence(work, db, c.page_size);
        if (c.flipped != 0 || c.zeroed != 0) {
            std::vector<std::uint8_t> journal = fx::read_all(db + "-journal");
            std::vector<std::size_t> headers;
            const std::vector<std::size_t> records = journal_records(journal, c.page_size, &headers);
            ASSERT_GT(records.size(), 20u);
            ASSERT_GT(headers.size(), 4u);
            if (c.flipped != 0) {
                ASSERT_GT(records[c.flipped - 1] - records[0], (c.flipped - 1) * (c.page_size + 8u))
                    << "headers between them";
                journal[records[c.flipped - 1] + 4 + c.page_size] ^= 1;
            } else {
                std::fill_n(journal.begin() + static_cast<long>(headers[c.zeroed - 1]), 8, 0);
            }
            ASSERT_TRUE(fx::write_all(db + "-journal", journal));
        }
        for (const char* mode : {"", "-carve", "-incl_slack"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            std::vector<std::string> args = {"-db", db, "-quiet", "-csv"};
            if (*mode != 0) args.push_back(mode);
            const selk_process::result r = run(args);
            EXPECT_EQ(r.status, c.status) << r.err;
            const live_rows rows = live_rows_of(r.out);
            EXPECT_EQ(rows.committed, c.rows.committed);
            EXPECT_EQ(rows.uncommitted, c.rows.uncommitted);
            if (*mode != 0 && c.carved != 0) {
                EXPECT_EQ(driver_checks::data_rows(r.out).size(), c.carved);
            }
            if (c.status == 0) {
                EXPECT_EQ(r.err, "");
                continue;
            }
            EXPECT_NE(r.err.find("prob reading table notification of " + db + ": page "), std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find(" skipped: "), std::string::npos) << r.err;
        }
    }
}

// A hot journal that names a super-journal, taken in every form as SQLite takes it: one that is not there
// means that the transaction committed (the file as it stands is read, as beside a journal whose magic was
// zeroed); one there that reads is rolled back as without the name; one there that cannot be read (a folder)
// leaves the state unknown, which is said (its name's control bytes as text), and the run ends with 255 after
// the rows as the journal rolls them back. Each super-journal in a case of its own.
enum class super { absent, file, folder, long_name };
struct super_case {
    const char* name;
    super made;
    bool committed;  // the evidence whose report it gives: the committed state, else the hot journal's
    int status;
};

class AHotJournalThatNamesASuperJournal : public ::testing::TestWithParam<super_case> {};

TEST_P(AHotJournalThatNamesASuperJournal, IsTakenAsSQLiteTakesIt) {
    fx::temp_dir work;
    fx::temp_dir dir;
    const std::string hot = dir.file("hot.db"), committed = dir.file("committed.db");
    make_hot_evidence(work, hot, 1024, true);
    std::vector<std::uint8_t> journal = fx::read_all(hot + "-journal");
    std::fill(journal.begin(), journal.begin() + 8, 0);
    ASSERT_TRUE(fx::copy_file(hot, committed));
    ASSERT_TRUE(fx::write_all(committed + "-journal", journal));
    const super_case& c = GetParam();
    const std::string same_as = c.committed ? committed : hot;
    const std::string db = dir.file(std::string(c.name) + ".db");
    const std::string named = dir.file(std::string("super\x01") + c.name);
    ASSERT_TRUE(fx::copy_file(hot, db));
    ASSERT_TRUE(fx::copy_file(hot + "-journal", db + "-journal"));
    name_super_journal(db,
                       c.made == super::long_name ? dir.path() + std::string(3000, '/') + "super" : named);
    // A super-journal lists the journals of its transaction, each ending in a zero byte.
    const std::string listed = db + "-journal";
    const std::vector<std::uint8_t> list(listed.c_str(), listed.c_str() + listed.size() + 1);
    if (c.made == super::file) {
        ASSERT_TRUE(fx::write_all(named, list));
    } else if (c.made == super::long_name) {
        ASSERT_TRUE(fx::write_all(dir.file("super"), list));
    } else if (c.made == super::folder) {
        ASSERT_EQ(::mkdir(named.c_str(), 0755), 0);
    }
    const std::string said = "prob reading companion " + db + "-journal of " + db +
                             ": the super-journal it names, " + dir.file("super[0x01]") + c.name +
                             ", cannot be read (Is a directory): the state of the database is unknown " +
                             "(its rows are read as the journal rolls them back)\n";
    // A name longer than the library takes is no name: nothing is said of it.
    const std::string inside = dir.file("super[0x01]") + c.name;
    const std::string note =
        c.made == super::long_name
            ? ""
            : "note: " + db + ": its -journal names the super-journal " + inside +
                  ", looked for in the database's folder alone, as " + inside +
                  (c.committed ? ": not there: the file is read as it stands\n"
                   : c.made == super::folder
                       ? ": there but it cannot be read: the file is read as its -journal "
                         "rolls it back\n"
                       : ": there: the file is read as its -journal rolls it back\n");
    for (const form& f : kForms) {
        SCOPED_TRACE(std::string(c.name) + " " + (f.args.empty() ? "default" : f.args[0]));
        const selk_process::result r = run_form(db, f), expected = run_form(same_as, f);
        EXPECT_EQ(expected.status, 0) << expected.err;
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, note + (c.status == 0 ? "" : said));
        EXPECT_EQ(comparable(r.out, db, f.separator), comparable(expected.out, same_as, f.separator));
    }
    // Nothing was written to the super-journal, nor made in its place.
    EXPECT_EQ(fx::exists(named), c.made == super::file || c.made == super::folder);
    if (c.made == super::file) {
        EXPECT_EQ(fx::read_all(named), list);
    }
}

INSTANTIATE_TEST_SUITE_P(SelkProcess, AHotJournalThatNamesASuperJournal,
                         ::testing::Values(super_case{"absent", super::absent, true, 0},
                                           super_case{"file", super::file, false, 0},
                                           super_case{"folder", super::folder, false, 255},
                                           // A name longer than the library takes (a file reached through
                                           // 3000 slashes) is no name: the journal is hot, and the name is
                                           // never read into the library's page-sized buffer.
                                           super_case{"long", super::long_name, false, 0}),
                         [](const ::testing::TestParamInfo<super_case>& info) { return info.param.name; });

// A hot journal's super-journal is looked for in the evidence alone: in the database's folder, by the last
// component of the name as stored (absolute, relative or a Windows path, '/' or '\' ending a component). A
// file at the stored name outside that folder (elsewhere, or in the examiner's current folder) counts for
// nothing, nor do the journals a super-journal lists, which lie outside too; a link in the folder is not
// followed, wherever it leads, and the folder is the database's own when "-db" names a link to it. A name
// whose last component names no file leaves where it lies unknown: the state is unknown. The rows are those
// of SQLite's rule applied there, standard error says where it was looked for (with "-quiet", and in the
// diagnostics log), and a trace of the run, where strace runs, shows no path outside the evidence looked at.
TEST(SelkProcess, AHotJournalsSuperJournalIsLookedForInTheEvidenceAlone) {
    fx::temp_dir work, dir, elsewhere, current;
    const std::string evidence = dir.file("evidence");
    ASSERT_EQ(::mkdir(evidence.c_str(), 0755), 0);
    const std::string hot = evidence + "/hot.db", committed = evidence + "/committed.db";
    const std::string db = evidence + "/wpndatabase.db";
    make_hot_evidence(work, hot, 1024, true);
    std::vector<std::uint8_t> zeroed = fx::read_all(hot + "-journal");
    std::fill(zeroed.begin(), zeroed.begin() + 8, 0);
    ASSERT_TRUE(fx::copy_file(hot, committed));
    ASSERT_TRUE(fx::write_all(committed + "-journal", zeroed));
    const form csv = {{"-csv"}, ","};
    const selk_process::result rolled = run_form(hot, csv), standing = run_form(committed, csv);
    ASSERT_EQ(rolled.status, 0) << rolled.err;
    ASSERT_NE(comparable(rolled.out, hot, ","), comparable(standing.out, committed, ","));
    const std::string listed =
        elsewhere.file("other.db-journal") + std::string(1, '\0') + "listed.db-journal";
    ASSERT_TRUE(fx::write_all(elsewhere.file("other.db-journal"), fx::read_all(hot + "-journal")));
    ASSERT_TRUE(fx::write_all(current.file("listed.db-journal"), fx::read_all(hot + "-journal")));
    const std::string windows = "C:\\Users\\examinee\\AppData\\Local\\Microsoft\\Windows\\Notifications\\";
    // A link inside leads to the stored name: a file, an empty file or nothing.
    enum placed : unsigned { nowhere = 0, inside = 1, outside = 2, linked = 4, to_empty = 8, dangling = 16 };
    struct lookup_case {
        const char* what;
        std::string stored;
        unsigned placed;
        const char* state;          // what the note says of it
        bool through_link = false;  // "-db" names a link to the database in another folder
    };
    const lookup_case cases[] = {
        {"absolute, outside alone", elsewhere.file("db-mj01"), outside, "not there"},
        {"absolute, inside by its last component", elsewhere.file("db-mj02"), inside, "there"},
        {"relative, in the current folder alone", "db-mj03", outside, "not there"},
        {"relative with a folder, inside", "sub/db-mj04", inside, "there"},
        {"Windows, nowhere", windows + "wpndatabase.db-mj05", nowhere, "not there"},
        {"Windows, in the current folder by its whole name alone", windows + "wpndatabase.db-mj06", outside,
         "not there"},
        {"Windows, inside by its last component", windows + "wpndatabase.db-mj07", inside | outside, "there"},
        {"a name ending in ..", "..", nowhere, "no file"},
        {"a name of .", ".", nowhere, "no file"},
        {"a name ending in /", "sub/", nowhere, "no file"},
        {"a name ending in \\", "super-mj\\", nowhere, "no file"},
        {"inside, a link to a file outside", elsewhere.file("db-mj09"), linked, "unread"},
        {"inside, a link to an empty file outside", elsewhere.file("db-mj10"), to_empty, "unread"},
        {"inside, a link that leads nowhere", elsewhere.file("db-mj11"), dangling, "unread"},
        {"inside, the database named through a link elsewhere", "db-mj12", inside, "there", true},
    };
    const std::string links = dir.file("links"), link = links + "/wpndatabase.db";
    ASSERT_EQ(::mkdir(links.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(db.c_str(), link.c_str()), 0);
    const bool traced = run({"-o", "/dev/null", "true"}, "", "/usr/bin/strace").status == 0;
    if (!traced) std::printf("strace cannot run here: the runs are not traced\n");
    for (const lookup_case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string last = c.stored.substr(c.stored.find_last_of("/\\") + 1);
        const std::string outside_at = c.stored[0] == '/' ? c.stored : current.file(c.stored);
        const std::vector<std::uint8_t> list(listed.begin(), listed.end() + 1);
        if (c.placed & outside) {
            ASSERT_TRUE(fx::write_all(outside_at, list));
        }
        if (c.placed & inside) {
            ASSERT_TRUE(fx::write_all(evidence + "/" + last, list));
        }
        if (c.placed & (linked | to_empty)) {
            ASSERT_TRUE(fx::write_all(c.stored, c.placed & linked ? list : std::vector<std::uint8_t>()));
        }
        if (c.placed & (linked | to_empty | dangling)) {
            ASSERT_EQ(::symlink(c.stored.c_str(), (evidence + "/" + last).c_str()), 0);
        }
        ASSERT_TRUE(fx::copy_file(hot, db));
        ASSERT_TRUE(fx::copy_file(hot + "-journal", db + "-journal"));
        name_super_journal(db, c.stored);
        const std::string state = c.state, given = c.through_link ? link : db;
        const bool rolls = state != "not there", unknown = state == "unread" || state == "no file";
        const std::string note =
            "its -journal names the super-journal " + c.stored +
            (state == "no file" ? ", whose last component names no file: where it lies cannot be known"
                                : ", looked for in the database's folder alone, as " + evidence + "/" + last +
                                      (state == "there"    ? ": there"
                                       : state == "unread" ? ": there but it cannot be read"
                                                           : ": not there")) +
            (rolls ? ": the file is read as its -journal rolls it back" : ": the file is read as it stands");
        const std::string said =
            !unknown ? ""
                     : "prob reading companion " + db + "-journal of " + db +
                           ": the super-journal it names, " + c.stored + ", cannot be read (" +
                           (state == "no file" ? "its last component names no file"
                                               : "a link to " + c.stored + ": not followed") +
                           "): the state of the database is unknown (its rows are read as the journal rolls "
                           "them back)\n";
        const std::string trace = work.file("trace"), log = work.file("diags");
        const auto text_of = [](const std::string& path) {
            const std::vector<std::uint8_t> bytes = fx::read_all(path);
            return std::string(bytes.begin(), bytes.end());
        };
        std::remove(trace.c_str());
        std::remove(log.c_str());
        // In the examiner's current folder, under strace where it runs (the leak check of the sanitizer
        // builds cannot run under a tracer).
        std::vector<std::string> args = {
            "-c",
            "cd \"$1\" && shift && export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" && "
            "exec \"$@\"",
            "sh", current.path()};
        if (traced)
            args.insert(args.end(),
                        {"/usr/bin/strace", "-f", "-s", "4096", "-e", "trace=%file", "-o", trace});
        args.insert(args.end(), {selk_process::selk_path(), "-db", given, "-quiet", "-csv", "-diags", log});
        const selk_process::result r = run(args, "", "/bin/sh");
        EXPECT_EQ(r.status, unknown ? 255 : 0);
        EXPECT_EQ(r.err, "note: " + given + ": " + note + "\n" + said);
        EXPECT_EQ(comparable(r.out, given, ","),
                  rolls ? comparable(rolled.out, hot, ",") : comparable(standing.out, committed, ","));
        EXPECT_NE(text_of(log).find("note: " + note), std::string::npos);
        // No file syscall names a path outside the evidence, but the reading back of the link found inside.
        for (const std::string& line :
             traced ? selk_process::lines(text_of(trace)) : std::vector<std::string>()) {
            if (line.find("readlink") != std::string::npos) continue;
            for (const std::string& away : {elsewhere.path(), "\"" + c.stored + "\"",
                                            std::string("\"listed.db-journal\""), std::string("\"C:")})
                EXPECT_EQ(line.find(away), std::string::npos) << line;
        }
    }
}

// A hot journal beside a log is taken as SQLite takes it: the journal rolled back first, then the log opened
// over that state, whether the log holds only its header or commits a frame of page 1: every form reads the
// 200 committed rows and none of the transaction that never committed. "-carve" and "-incl_slack" carve the
// journal's page images beside the log as they do alone, a cell pointer broken in the image of a leaf the log
// does not hold included: the record behind it comes back.
TEST(SelkProcess, AHotJournalBesideALogIsRolledBackBeforeTheLogIsRead) {
    fx::temp_dir work;
    fx::temp_dir dir;
    const std::string hot = dir.file("hot.db");
    make_hot_evidence(work, hot);
    // A log of the committed state that commits page 1 alone (a change of its user version).
    const std::vector<std::uint8_t> log =
        companion_fixtures::log_over(work, work.file("hot_live.db"), "PRAGMA user_version=7;");
    ASSERT_EQ(log.size(), 32u + 24 + 1024) << "one frame";
    ASSERT_EQ(be32(log, 32), 1u) << "of page 1";
    // The journal's first image of a notification leaf (records of 4 + 1024 + 4 bytes after a header of 512)
    // with its first cell pointer set to its second cell's: the first cell's record is behind no pointer.
    std::vector<std::uint8_t> broken = fx::read_all(hot + "-journal");
    std::size_t image = 0;
    for (std::size_t r = 512 + 4; image == 0 && r + 1028 <= broken.size(); r += 1032)
        if (broken.at(r) == 13 && tree_bytes::be16(broken, r + 3) > 1 && be32(broken, r - 4) != 1) image = r;
    ASSERT_NE(image, 0u);
    std::size_t length = 0;
    const std::size_t first_cell = image + tree_bytes::be16(broken, image + 8);
    (void)tree_bytes::varint(broken, first_cell, &length);
    // The row of Order 200 + i holds "committed i" before the transaction.
    const std::string behind =
        "<toast>committed " + std::to_string(tree_bytes::varint(broken, first_cell + length, &length) - 200) +
        "</toast>";
    broken.at(image + 8) = broken.at(image + 10);
    broken.at(image + 9) = broken.at(image + 11);
    struct log_case {
        const char* name;
        std::vector<std::uint8_t> log;  // none: no log
        bool broken;                    // the journal with the broken cell pointer
    };
    const log_case cases[] = {
        {"no log", {}, false},
        {"its header alone", std::vector<std::uint8_t>(log.begin(), log.begin() + 32), false},
        {"a commit of page 1", log, false},
        {"a broken pointer in the journal, and no log", {}, true},
        {"a broken pointer in the journal, and a commit of page 1", log, true}};
    std::map<std::string, std::size_t> journal_rows;  // of the journal alone, by mode
    for (const log_case& c : cases) {
        const std::string db = dir.file(std::string(c.name) + ".db");
        ASSERT_TRUE(fx::copy_file(hot, db));
        ASSERT_TRUE(c.broken ? fx::write_all(db + "-journal", broken)
                             : fx::copy_file(hot + "-journal", db + "-journal"));
        if (!c.log.empty()) {
            ASSERT_TRUE(fx::write_all(db + "-wal", c.log));
        }
        // The library on a copy: 200 rows, every one committed.
        if (!c.broken) {
            EXPECT_EQ(companion_fixtures::library_reads(
                          db,
                          "SELECT count(*) * 1000 + sum(CAST(Payload AS TEXT) LIKE '<toast>committed %') "
                          "FROM Notification;"),
                      200200)
                << c.name;
        }
        for (const char* mode : {"", "-carve", "-incl_slack"}) {
            SCOPED_TRACE(std::string(c.name) + " " + mode);
            std::vector<std::string> args = {"-db", db, "-quiet", "-csv"};
            if (*mode != 0) args.push_back(mode);
            const selk_process::result r = run(args);
            std::size_t from_journal = 0;
            bool found_behind = false;
            for (const std::string& line : selk_process::lines(r.out)) {
                const std::vector<std::string> cells = selk_process::split(line, ",");
                if (cells.size() != 12u || cells[8].find("\"src\":\"carve journal\"") == std::string::npos)
                    continue;
                ++from_journal;
                found_behind = found_behind || cells[10].find(behind) != std::string::npos;
            }
            if (c.broken) {
                // The record behind the broken pointer comes back from the journal's image.
                EXPECT_EQ(found_behind, *mode != 0);
                continue;
            }
            EXPECT_EQ(r.status, 0) << r.err;
            const bool note = std::string(mode) == "-carve" && c.log.size() > 32;
            EXPECT_EQ(r.err, note ? driver_checks::log_beside_note(db) : "");
            const live_rows rows = live_rows_of(r.out);
            EXPECT_EQ(rows.committed, 200);
            EXPECT_EQ(rows.uncommitted, 0);
            // The journal's page images, carved as alone.
            if (c.log.empty()) journal_rows[mode] = from_journal;
            EXPECT_EQ(from_journal, journal_rows[mode]);
            EXPECT_EQ(from_journal != 0, *mode != 0);
        }
    }
}

// Also beside an empty "-wal", which the library takes for no log, and beside a log that commits page 1.
TEST(SelkProcess, PagesOfTheUncommittedTransactionBesideAHotJournalAreCarvedWhole) {
    fx::temp_dir work;
    fx::temp_dir dir;
    const std::string db = dir.file("hot.db"), empty_log = dir.file("empty_log.db"), log = dir.file("log.db");
    make_hot_evidence(work, db);
    for (const std::string& copy : {empty_log, log})
        ASSERT_TRUE(fx::copy_file(db, copy) && fx::copy_file(db + "-journal", copy + "-journal"));
    ASSERT_TRUE(fx::write_all(empty_log + "-wal", {}));
    ASSERT_TRUE(fx::write_all(log + "-wal", companion_fixtures::log_over(work, work.file("hot_live.db"),
                                                                         "PRAGMA user_version=7;")));
    for (const std::string& path : {db, empty_log, log})
        for (const char* mode : {"-carve", "-incl_slack"}) {
            SCOPED_TRACE(path);
            const selk_process::result r = run({"-db", path, "-quiet", "-csv", mode});
            EXPECT_EQ(r.status, 0) << mode << ": " << r.err;
            std::set<int> uncommitted, grown;
            for (const std::string& line : selk_process::lines(r.out)) {
                const std::vector<std::string> cells = selk_process::split(line, ",");
                if (cells.size() != 12u || cells[8].find("\"src\":\"main db slack\"") == std::string::npos)
                    continue;
                const std::size_t at = cells[10].find("<tile>uncommitted ");
                if (at != std::string::npos) uncommitted.insert(std::atoi(cells[10].c_str() + at + 18));
                const std::size_t grown_at = cells[10].find("<toast>grown ");
                if (grown_at != std::string::npos) grown.insert(std::atoi(cells[10].c_str() + grown_at + 13));
            }
            // Each row the transaction added or grew (and kept) is a live cell of a page it wrote, and comes
            // back recovered.
            EXPECT_EQ(uncommitted.size(), 100u) << mode;
            std::set<int> kept_grown;
            for (int order = 200; order < 400; ++order)
                if (order % 4 == 1 && order % 3 != 0) kept_grown.insert(order);
            EXPECT_EQ(grown, kept_grown) << mode;
        }
}

const char* const kSetpriv = "/usr/bin/setpriv";

// The arguments of kSetpriv that run selk as the user nobody, who owns none of the test's files; empty where
// the test does not run as root or setpriv cannot drop to that user.
std::vector<std::string> nobody_selk() {
    const std::vector<std::string> nobody = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                             selk_process::selk_path()};
    if (::geteuid() != 0 || ::access(kSetpriv, X_OK) != 0) return {};
    if (run(nobody, std::string(), kSetpriv).err != driver_checks::usage_text("selk")) return {};
    return nobody;
}

TEST(SelkProcess, TheOwnReaderLeavesTheAccessTimesOfTheEvidence) {
    fx::temp_dir work;
    fx::temp_dir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string wal = dir.file("wal.db"), hot = dir.file("hot.db");
    make_wal_evidence(work, wal);
    make_hot_evidence(work, hot);
    const std::vector<std::string> files = {wal, wal + "-wal", hot, hot + "-journal"};
    for (const std::string& f : files) ASSERT_EQ(::chmod(f.c_str(), 0644), 0);
    // Run as the files' owner (or root) where the system keeps the access time; as anyone else it reads on.
    const std::vector<std::string> nobody = nobody_selk();
    const bool as_nobody = !nobody.empty();
    for (const std::string& db : {wal, hot}) {
        for (const char* mode : {"-carve", "-incl_slack"}) {
            SCOPED_TRACE(db + " " + mode);
            std::vector<std::vector<std::int64_t>> times;
            for (const std::string& f : files) set_file_times(f, utc_seconds(2000, 1, 1));
            for (const std::string& f : files) times.push_back(file_times(f));
            const std::vector<std::string> args = {"-db", db, "-quiet", "-csv", mode};
            const selk_process::result r = run(args);
            EXPECT_EQ(r.status, 0) << r.err;
            for (std::size_t i = 0; i < files.size(); ++i)
                EXPECT_EQ(file_times(files[i]), times[i]) << files[i];
            if (!as_nobody) continue;
            std::vector<std::string> other = nobody;
            other.insert(other.end(), args.begin(), args.end());
            const selk_process::result o = run(other, std::string(), kSetpriv);
            EXPECT_EQ(o.status, 0) << o.err;
            EXPECT_EQ(comparable(o.out, db, ","), comparable(r.out, db, ","));
        }
    }
}

// A walk of "-enumdir" lists each folder of the tree as it opens the files, without moving its access time;
// one who owns neither the folders nor the files (nobody, where the test runs as root) still reads them all.
TEST(SelkProcess, AWalkLeavesTheAccessTimesOfTheFoldersItLists) {
    fx::temp_dir dir;
    const std::string top = dir.path();
    ASSERT_EQ(::chmod(top.c_str(), 0755), 0);
    std::vector<std::string> paths = {top, top + "/s1", top + "/s1/s2", top + "/s3"};
    for (std::size_t i = 1; i < paths.size(); ++i) ASSERT_EQ(::mkdir(paths[i].c_str(), 0755), 0);
    for (std::size_t i = 0, folders = paths.size(); i < folders; ++i) {
        paths.push_back(paths[i] + "/n.db");
        driver_checks::make_db(paths.back(), 1, "walked");
        ASSERT_EQ(::chmod(paths.back().c_str(), 0644), 0);
    }
    const std::vector<std::string> args = {"-enumdir", top, "-num_subdirs", "2", "-quiet", "-csv"};
    const auto rows = [](const std::string& out) {
        std::size_t n = 0;
        for (std::size_t at = 0; (at = out.find("walked 0", at)) != std::string::npos; ++at) ++n;
        return n;
    };
    std::vector<std::vector<std::int64_t>> times;
    for (const std::string& p : paths) set_file_times(p, utc_seconds(2000, 1, 1));
    for (const std::string& p : paths) times.push_back(file_times(p));
    const selk_process::result r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(rows(r.out), 4u) << r.out;
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(file_times(paths[i]), times[i]) << paths[i];
    std::vector<std::string> other = nobody_selk();
    if (other.empty()) return;
    other.insert(other.end(), args.begin(), args.end());
    const selk_process::result o = run(other, std::string(), kSetpriv);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(rows(o.out), 4u) << o.out;
}

// What a file claims costs nothing: a header that counts far more pages than the file holds, and a hot
// journal whose initial size passes 2 GiB. Each claim is read in every form as the library reads it (the
// pages missing said, or the journal played), within 1.5 times the files and 20 MiB, and a run under an
// address-space limit gives the same verdict.
TEST(SelkProcess, AClaimInTheFileSizesNothing) {
    fx::temp_dir work;
    fx::temp_dir dir;
    const auto put32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    struct claim_case {
        const char* name;
        std::string db;
        int status;
        std::string said;  // on standard error, in every form ("" for nothing)
        int committed;     // live rows of the committed state (-1: not counted)
    };
    std::vector<claim_case> cases;
    for (const std::uint32_t pages : {1u << 27, 1u << 31}) {
        const std::string db = dir.file("counts" + std::to_string(pages) + ".db");
        ASSERT_NO_FATAL_FAILURE(driver_checks::make_db(db, 40));
        std::vector<std::uint8_t> bytes = fx::read_all(db);
        put32(bytes, 28, pages);
        ASSERT_TRUE(fx::write_all(db, bytes));
        cases.push_back({"a header's page count", db, 255,
                         " are missing: the file is cut short: it holds " + std::to_string(bytes.size()) +
                             " bytes where its header counts " + std::to_string(pages) +
                             " pages of 4096 bytes",
                         -1});
    }
    for (const std::uint32_t pages : {1u << 27, 1u << 31}) {
        // The log's last commit frame claims it, its checksums written afresh as the library takes them.
        const std::string db = dir.file("commits" + std::to_string(pages) + ".db");
        const fx::temp_dir writer;
        ASSERT_NO_FATAL_FAILURE(make_wal_evidence(writer, db));
        std::vector<std::uint8_t> log = fx::read_all(db + "-wal");
        std::size_t last = 0;
        for (std::size_t f = 32; f + 24 + 1024 <= log.size(); f += 24 + 1024)
            if (be32(log, f + 4) != 0) last = f;
        ASSERT_NE(last, 0u);
        put32(log, last + 4, pages);
        reader_fixtures::reseal_wal(log);
        ASSERT_TRUE(fx::write_all(db + "-wal", log));
        cases.push_back({"a log's last commit", db, 255,
                         " are missing: the file is cut short: it holds " +
                             std::to_string(fx::read_all(db).size()) + " bytes where its header counts " +
                             std::to_string(pages) + " pages of 1024 bytes",
                         -1});
    }
    const std::string hot = dir.file("initial.db");
    ASSERT_NO_FATAL_FAILURE(make_hot_evidence(work, hot));
    std::vector<std::uint8_t> journal = fx::read_all(hot + "-journal");
    put32(journal, 16, 3000000);  // 3,000,000 pages of 1 KiB before the transaction
    ASSERT_TRUE(fx::write_all(hot + "-journal", journal));
    cases.push_back({"a journal's initial size", hot, 0, "", 200});
    for (const claim_case& c : cases) {
        std::uint64_t files = fx::read_all(c.db).size();
        for (const char* companion : {"-journal", "-wal"})
            if (fx::exists(c.db + companion)) files += fx::read_all(c.db + companion).size();
        for (const form& f : kForms) {
            SCOPED_TRACE(std::string(c.name) + " " + c.db + " " + (f.args.empty() ? "default" : f.args[0]));
            const selk_process::result r = run_form(c.db, f);
            EXPECT_EQ(r.status, c.status) << r.err;
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
            // The library refuses a file its header counts far more pages of before its first row: the own
            // walk then reads the table, and the database is not said to be unread.
            EXPECT_EQ(r.err.find("table notification cannot be read"), std::string::npos) << r.err;
            if (c.said.empty()) {
                EXPECT_EQ(r.err, "");
            }
            if (c.committed >= 0 && f.separator == ",") {
                EXPECT_EQ(live_rows_of(r.out).committed, c.committed);
                EXPECT_EQ(live_rows_of(r.out).uncommitted, 0);
            }
#ifndef SELK_TEST_SANITIZER_MAPS
            EXPECT_LE(static_cast<std::uint64_t>(r.peak_kb) * 1024, files * 3 / 2 + (20u << 20));
            std::vector<std::string> limited = {
                "-c",    "ulimit -v 524288 && exec \"$0\" \"$@\"", selk_process::selk_path(), "-db", c.db,
                "-quiet"};
            limited.insert(limited.end(), f.args.begin(), f.args.end());
            const selk_process::result under = selk_process::run(limited, std::string(), "/bin/sh");
            EXPECT_EQ(under.status, r.status) << under.err;
            EXPECT_EQ(under.err, r.err);
#endif
        }
    }
}

}  // namespace
