// The selk executable choosing which listed or found files it reads ("-filter_path", the time window over
// file times before and after 1970), refusing by name a value that cannot mean what was asked or a switch of
// another output form, and what a newcomer's first inputs give.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "driver_checks.h"
#include "notification_db_fixtures.h"
#include "param_cases.h"
#include "selk_process.h"

namespace {

namespace fx = notification_fixtures;
using namespace driver_checks;
using selk_process::run;

// The first letters of the markers of the databases whose rows `out` holds, in the order of `markers`.
std::string found_markers(const std::string& out, const std::vector<std::string>& markers) {
    std::string found;
    for (const std::string& m : markers) {
        if (out.find(m + " 0") != std::string::npos) found += m.substr(0, 1);
    }
    return found;
}

const std::string kNonePasses = "no listed or found file passes the file filter and time window\n";

// Runs each case in both modes, "-pipe" over `paths` and "-enumdir" over `top`, and checks which databases
// were read: every one expected (exit 0), or none (exit 255, and why).
void check_selection(const std::vector<std::pair<std::vector<std::string>, std::string>>& cases,
                     const std::string& top, const std::vector<std::string>& paths,
                     const std::vector<std::string>& markers) {
    std::string listing;
    for (const std::string& p : paths) listing += p + "\n";
    const std::vector<std::vector<std::string>> modes = {{"-pipe"}, {"-enumdir", top, "-num_subdirs", "2"}};
    for (const auto& c : cases) {
        for (const auto& mode : modes) {
            std::vector<std::string> args = mode;
            args.push_back("-quiet");
            args.insert(args.end(), c.first.begin(), c.first.end());
            const selk_process::result r = run(args, listing);
            std::string label = mode[0];
            for (const std::string& a : c.first) label += " " + a;
            EXPECT_EQ(found_markers(r.out, markers), c.second) << label << "\n" << r.err;
            EXPECT_EQ(r.status, c.second.empty() ? 255 : 0) << label << "\n" << r.err;
            if (c.second.empty()) {
                EXPECT_EQ(r.err, kNonePasses) << label;
            }
        }
    }
}

// "-filter_path": only a file whose folder holds the text (in any case) is read, whichever "-filter" named
// it; the text in the file's own name does not count.
TEST(SelkSelection, FilterPathKeepsOnlyFilesWhoseFolderHoldsTheText) {
    fx::temp_dir dir("fp");
    const std::string top = dir.path();
    ASSERT_EQ(::mkdir((top + "/Users").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((top + "/other").c_str(), 0755), 0);
    const std::string a = top + "/Users/basic.db", b = top + "/other/basic.db", c = top + "/other/users.db";
    make_db(a, 1, "alpha");
    make_db(b, 1, "beta");
    make_db(c, 1, "gamma");
    // (switches, databases read)
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-filter", "basic.db"}, "ab"},
        {{"-filter", "basic.db", "-filter_path", "nowhere"}, ""},
        {{"-filter", "basic.db", "-filter_path", "users"}, "a"},
        {{"-filter", "*.db", "-filter_path", "USERS"}, "a"},
        {{"-filter_path", "OTHER", "-filter", "*.db"}, "bg"},
        {{"-filter", "basic.db", "-filter", "users.db", "-filter_path", "other"}, "bg"},
        {{"-filter", "basic.db,users.db", "-filter_path", "/users"}, "a"},
    };
    // The walk tests names and folders as it goes; files it found that none passes are said as the list's.
    check_selection(cases, top, {a, b, c}, {"alpha", "beta", "gamma"});
}

// Each data row of a padded report as "DB cell: marker" (the payload's first word), `root` and its "/" taken
// off the DB cell, counted.
std::map<std::string, int> rows_by_db(const std::string& out, const std::string& root) {
    std::map<std::string, int> rows;
    for (const std::string& row : data_rows(out)) {
        std::vector<std::string> cells;
        for (std::size_t at = 0;;) {
            const std::size_t cut = row.find(" | ", at);
            cells.push_back(row.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
            if (cut == std::string::npos) break;
            at = cut + 3;
        }
        std::string db = cells.size() > 10 ? cells[9] : "?";
        db.erase(db.find_last_not_of(' ') + 1);
        db.erase(0, db.find_first_not_of(' '));
        if (db.compare(0, root.size() + 1, root + "/") == 0) db.erase(0, root.size() + 1);
        const std::size_t text = cells.size() > 10 ? cells[10].find("<text>") : std::string::npos;
        const std::string marker = text == std::string::npos
                                       ? "?"
                                       : cells[10].substr(text + 6, cells[10].find(' ', text) - text - 6);
        ++rows[db + ": " + marker];
    }
    return rows;
}

// A database in log mode at `db`: two rows "logmain" in the main file, and two more, "logwal", committed in
// its log only, which is written to `log`.
void make_log_db(const std::string& live, const std::string& db, const std::string& log) {
    sqlite3* h = fx::open_db(live);
    ASSERT_NE(h, nullptr);
    fx::exec(h, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    fx::create_tables(h);
    fx::insert_handler(h, 68, "Contoso.Mail_8wekyb3d8bbwe!App");
    for (int i = 0; i < 4; ++i) {
        if (i == 2) fx::exec(h, "PRAGMA wal_checkpoint(TRUNCATE);");
        fx::insert_notification(h, 200 + i, 300 + i, 68, "toast",
                                std::string("<toast><text>") + (i < 2 ? "logmain " : "logwal ") +
                                    std::to_string(i) + "</text></toast>");
    }
    ASSERT_TRUE(fx::copy_file(live, db));
    ASSERT_TRUE(fx::copy_file(live + "-wal", log));
    sqlite3_close(h);
}

// Every link the walk meets, relative or absolute, into the tree or out of it, to a database, a text file, a
// FIFO, a device, a folder, nothing, another link that leads back, or itself, is named in a note with its
// target as the link holds it, whatever the filter and the time window, and is neither read nor followed:
// nothing outside the folder is read and nothing inside twice. A log or journal beside a database that is a
// link is named, each one, and not read: the database's rows are the main file's and the run exits 255. A
// "-pipe" list is read as given, links and all.
TEST(SelkSelection, LinksTheWalkMeetsAreNamedAndNeitherReadNorFollowed) {
    fx::temp_dir dir("links");
    const std::string root = dir.file("root"), outside = dir.file("outside");
    for (const std::string& folder : {root, root + "/deeper", outside})
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0) << folder;
    make_db(root + "/real.db", 3, "real");
    make_db(root + "/deeper/inner.db", 2, "inner");
    make_db(outside + "/out.db", 2, "out");
    make_log_db(dir.file("live.db"), root + "/logdb.db", outside + "/log.db-wal");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(fx::write_all(outside + "/notes.txt", {'n', 'o', 't', 'e', 's', '\n'}));
    ASSERT_EQ(::mkfifo((outside + "/fifo").c_str(), 0644), 0);
    const struct {
        std::string link;  // under root
        std::string target;
        bool folder;
    } links[] = {
        {"same.db", "real.db", false},
        {"abs_in.db", root + "/real.db", false},
        {"rel_sub.db", "deeper/inner.db", false},
        {"rel_out.db", "../outside/out.db", false},
        {"abs_out.db", outside + "/out.db", false},
        {"text.db", "../outside/notes.txt", false},
        {"fifo.db", "../outside/fifo", false},
        {"dev.db", "/dev/null", false},
        {"gone.db", "nothing.db", false},
        {"loop_a.db", "loop_b.db", false},
        {"loop_b.db", "loop_a.db", false},
        {"self.db", "self.db", false},
        {"logdb.db-wal", "../outside/log.db-wal", false},
        {"logdb.db-journal", "../outside/notes.txt", false},
        {"in_dir", "deeper", true},
        {"out_dir", outside, true},
        {"deeper/up", "..", true},
    };
    std::vector<std::string> notes;
    for (const auto& l : links) {
        ASSERT_EQ(::symlink(l.target.c_str(), (root + "/" + l.link).c_str()), 0) << l.link;
        notes.push_back("note: " + root + "/" + l.link + (l.folder ? ": a folder link to " : ": a link to ") +
                        l.target + ": not followed");
    }
    const std::string companion = "prob reading companion " + root + "/logdb.db",
                      of = " of " + root + "/logdb.db: ";
    const std::vector<std::string> companions_unread = {
        companion + "-wal" + of +
            "a link to ../outside/log.db-wal: not followed: the state read leaves the log out",
        companion + "-journal" + of +
            "a link to ../outside/notes.txt: not followed: the state read leaves the journal out"};
    const std::map<std::string, int> real = {{"real.db: real", 3}}, inner = {{"deeper/inner.db: inner", 2}},
                                     all = {{"real.db: real", 3},
                                            {"deeper/inner.db: inner", 2},
                                            {"logdb.db: logmain", 2}};
    std::map<std::string, int> real_inner = real;
    real_inner.insert(inner.begin(), inner.end());
    const std::string sig = "53 51 4c|0";
    const struct {
        std::vector<std::string> args;
        std::map<std::string, int> rows;  // by DB cell; the log-mode database's mean exit 255
    } cases[] = {
        {{}, all},
        {{"-filter", "*.db"}, all},
        {{"-filter_sig", sig}, all},
        {{"-filter", "real.db", "-filter", "inner.db"}, real_inner},
        {{"-filter", "*.db", "-filter_path", "deeper"}, inner},
        {{"-filter", "in_dir"}, {}},
        {{"-cmd_start_time", "2000-01-01"}, all},
        {{"-filter", "real.db", "-cmd_start_time", "2000-01-01"}, real},
        {{"-cmd_stop_time", "2000-01-01"}, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"-enumdir", root, "-num_subdirs", "1", "-quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const selk_process::result r = run(args);
        std::string label = "walk";
        for (const std::string& a : c.args) label += " " + a;
        EXPECT_EQ(rows_by_db(r.out, root), c.rows) << label;
        const bool log_read = c.rows.count("logdb.db: logmain") != 0;
        EXPECT_EQ(r.status, c.rows.empty() || log_read ? 255 : 0) << label << "\n" << r.err;
        std::vector<std::string> said = selk_process::lines(r.err), want = notes;
        if (c.rows.empty()) want.push_back(kNonePasses.substr(0, kNonePasses.size() - 1));
        if (log_read) want.insert(want.end(), companions_unread.begin(), companions_unread.end());
        std::sort(said.begin(), said.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(said, want) << label;
    }
    // The examiner's own list is read as given.
    const selk_process::result piped = run({"-pipe", "-quiet"}, root + "/same.db\n" + root + "/rel_out.db\n");
    EXPECT_EQ(rows_by_db(piped.out, root),
              (std::map<std::string, int>{{"same.db: real", 3}, {"rel_out.db: out", 2}}));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
}

// The trees of again_world, by index.
constexpr int kFiles = 0, kFolder = 1, kSnap = 2, kShared = 3, kOrder = 4, kMounts = 5;

// Trees made once per test program. In `files` one database of 3 rows ("same") has three names, hard links
// one level below the other (a.db, nested/b.db, nested/deeper/c.db: the walk meets them in that order),
// beside other.db (2 rows); link.db beside the tree leads to other.db. In `folder` x.db (2 rows, "loop") lies
// beside in/, on which `folder` itself is bind-mounted in a mount namespace of this test program's own. In
// `snap` two snapshots s1/ and s2/ share one hard-linked x.db (rows 1-5, "snap"), each with a log of its own:
// s1's commits rows 6-8, s2's rows 6-10 and the deletion of row 1. In `shared` c1.db and its byte copy c2.db
// share one log (hard links); h1.db and h2.db are hard links of one database whose logs are hard links too;
// j1.db and j2.db are hard links, j2.db with an empty journal. In `order` one database ("order") has a name
// in each of p3/, p1/, p4/ and p2/, made in that order. In `mounts` m1/ and m2/ are two fresh tmpfs, each
// with an x.db (its marker its folder's name) made alike, so that their numbers agree; b/ is m1/
// bind-mounted, and m2/ is bind-mounted on its own d/in/.
struct again_world {
    fx::temp_dir dir{"again"};
    std::vector<std::string> trees = {dir.file("files"),  dir.file("folder"), dir.file("snap"),
                                      dir.file("shared"), dir.file("order"),  dir.file("mounts")};
    const std::string &files = trees[kFiles], &folder = trees[kFolder], &mounts = trees[kMounts];
    std::string log = dir.file("run.log");
    std::string unmounted;  // why the folders could not be mounted; empty when they are
    std::string numbered;   // why m1/x.db and m2/x.db do not share one inode number; empty when they do
    ~again_world() {
        for (const std::string& at :
             {mounts + "/b", mounts + "/m2/d/in", mounts + "/m1", mounts + "/m2", folder + "/in"})
            ::umount2(at.c_str(), MNT_DETACH);
    }
};

// The snapshots of `snap` from the log-mode database `live`: its main file (rows 1-5) is s1/x.db, hard-linked
// as s2/x.db; its log, after rows 6-8, is s1's, and after rows 9-10 and the deletion of row 1, s2's.
void make_snapshots(const std::string& live, const std::string& snap) {
    sqlite3* h = fx::open_db(live);
    ASSERT_NE(h, nullptr);
    fx::exec(h, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
    fx::create_tables(h);
    fx::insert_handler(h, 68, "Contoso.Mail_8wekyb3d8bbwe!App");
    const auto rows = [h](int from, int to) {
        for (int i = from; i <= to; ++i)
            fx::insert_notification(h, i, 300 + i, 68, "toast",
                                    "<toast><text>snap " + std::to_string(i) + "</text></toast>");
    };
    rows(1, 5);
    fx::exec(h, "PRAGMA wal_checkpoint(TRUNCATE);");
    ASSERT_TRUE(fx::copy_file(live, snap + "/s1/x.db"));
    ASSERT_EQ(::link((snap + "/s1/x.db").c_str(), (snap + "/s2/x.db").c_str()), 0);
    rows(6, 8);
    ASSERT_TRUE(fx::copy_file(live + "-wal", snap + "/s1/x.db-wal"));
    rows(9, 10);
    fx::exec(h, "DELETE FROM [Notification] WHERE [Order] = 1;");
    ASSERT_TRUE(fx::copy_file(live + "-wal", snap + "/s2/x.db-wal"));
    sqlite3_close(h);
}

// The trees of again_world other than `files` and `folder`, the mounts in the namespace made already.
void make_more_trees(again_world* w) {
    const std::string &snap = w->trees[kSnap], &shared = w->trees[kShared], &order = w->trees[kOrder];
    for (const std::string& f : {snap, snap + "/s1", snap + "/s2", shared, order})
        ASSERT_EQ(::mkdir(f.c_str(), 0755), 0) << f;
    make_snapshots(w->dir.file("live.db"), snap);
    make_log_db(w->dir.file("live_c.db"), shared + "/c1.db", shared + "/c1.db-wal");
    make_log_db(w->dir.file("live_h.db"), shared + "/h1.db", shared + "/h1.db-wal");
    make_db(shared + "/j1.db", 2, "journal");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(fx::copy_file(shared + "/c1.db", shared + "/c2.db"));
    for (const char* name : {"c1.db-wal", "h1.db", "h1.db-wal", "j1.db"}) {
        std::string second = shared + "/" + name;
        second[second.rfind('1')] = '2';
        ASSERT_EQ(::link((shared + "/" + name).c_str(), second.c_str()), 0) << name;
    }
    ASSERT_TRUE(fx::write_all(shared + "/j2.db-journal", {}));
    for (const char* p : {"/p3", "/p1", "/p4", "/p2"}) {
        ASSERT_EQ(::mkdir((order + p).c_str(), 0755), 0) << p;
        if (p[2] == '3')
            make_db(order + p + "/x.db", 2, "order");
        else
            ASSERT_EQ(::link((order + "/p3/x.db").c_str(), (order + p + "/x.db").c_str()), 0) << p;
    }
    const std::string& m = w->mounts;
    for (const std::string& f : {m, m + "/m1", m + "/m2", m + "/b"}) ASSERT_EQ(::mkdir(f.c_str(), 0755), 0);
    if (!w->unmounted.empty()) return;
    for (const char* at : {"/m1", "/m2"})
        if (::mount("tmpfs", (m + at).c_str(), "tmpfs", 0, "size=4m") != 0)
            w->unmounted = std::strerror(errno);
    if (w->unmounted.empty() &&
        ::mount((m + "/m1").c_str(), (m + "/b").c_str(), nullptr, MS_BIND, nullptr) != 0)
        w->unmounted = std::strerror(errno);
    if (!w->unmounted.empty()) return;
    make_db(m + "/m1/x.db", 2, "m1");
    make_db(m + "/m2/x.db", 2, "m2");
    for (const char* f : {"/m2/d", "/m2/d/in"}) ASSERT_EQ(::mkdir((m + f).c_str(), 0755), 0) << f;
    if (::mount((m + "/m2").c_str(), (m + "/m2/d/in").c_str(), nullptr, MS_BIND, nullptr) != 0)
        w->unmounted = std::strerror(errno);
    struct stat one {
    }, two{};
    if (::stat((m + "/m1/x.db").c_str(), &one) != 0 || ::stat((m + "/m2/x.db").c_str(), &two) != 0 ||
        one.st_ino != two.st_ino)
        w->numbered = "each tmpfs here numbers its files apart";
}

void make_again_world(again_world* w) {
    for (const std::string& f :
         {w->files, w->files + "/nested", w->files + "/nested/deeper", w->folder, w->folder + "/in"})
        ASSERT_EQ(::mkdir(f.c_str(), 0755), 0) << f;
    make_db(w->files + "/a.db", 3, "same");
    make_db(w->files + "/other.db", 2, "other");
    make_db(w->folder + "/x.db", 2, "loop");
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    for (const char* name : {"/nested/b.db", "/nested/deeper/c.db"})
        ASSERT_EQ(::link((w->files + "/a.db").c_str(), (w->files + name).c_str()), 0) << name;
    ASSERT_EQ(::symlink((w->files + "/other.db").c_str(), w->dir.file("link.db").c_str()), 0);
    // Private, so that the mount never shows outside this program and ends with it.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(w->folder.c_str(), (w->folder + "/in").c_str(), nullptr, MS_BIND, nullptr) != 0)
        w->unmounted = std::strerror(errno);
    make_more_trees(w);
}

struct again_case {
    std::string name;
    int tree;                       // the walk of again_world's tree (kFiles, kFolder, ...) or a -pipe list
    std::vector<std::string> args;  // after the mode (-num_subdirs 2 unless they give one): "-pipe" first
                                    // takes the list `piped`
    std::string piped;              // names, one a line, "@" standing for the tree
    std::map<std::string, int> rows;
    std::vector<std::string> notes;        // standard error's notes, "@" standing for the tree
    std::vector<std::string> errors = {};  // its other lines (then exit 255), "@" standing for the tree
};

void PrintTo(const again_case& c, std::ostream* os) { *os << c.name; }

class WalkReadsEachFileOnce : public made_once<again_case, again_world, make_again_world> {};

// Each database is read once: under its walk's name first in byte order that passes the filters and the time
// window, or the first "-pipe" line that names it; every other name that would be read is named, on standard
// error and in the log, and not read. A name is another of one database only where its main file and each
// companion are the same files (hard links, or one path) or absent alike: snapshots that share a main file
// but keep logs of their own are each read, as are files of two mounts whose numbers agree. A folder that
// repeats one above it is named and not entered, whatever the filters. Neither note changes the exit status.
TEST_P(WalkReadsEachFileOnce, LaterNamesAreNamedAndNotReadAgain) {
    const again_case& c = GetParam();
    const again_world& w = *made_;
    if ((c.tree == kFolder || c.tree == kMounts) && !w.unmounted.empty())
        GTEST_SKIP() << "no mount here (" << w.unmounted << "): this case needs one";
    if (c.tree == kMounts && !w.numbered.empty()) GTEST_SKIP() << w.numbered;
    const std::string& tree = w.trees[static_cast<std::size_t>(c.tree)];
    const auto in_tree = [&tree](std::string text) {
        for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos; at += tree.size())
            text.replace(at, 1, tree);
        return text;
    };
    std::vector<std::string> args = {"-enumdir", tree};
    if (std::find(c.args.begin(), c.args.end(), "-num_subdirs") == c.args.end())
        args.insert(args.end(), {"-num_subdirs", "2"});
    if (!c.piped.empty()) args = {"-pipe"};
    args.insert(args.end(), {"-quiet", "-diags", w.log});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const selk_process::result r = run(args, in_tree(c.piped));
    EXPECT_EQ(rows_by_db(r.out, tree), c.rows);
    EXPECT_EQ(r.status, c.rows.empty() || !c.errors.empty() ? 255 : 0) << r.err;
    // The order of the walk's names is the file system's.
    std::vector<std::string> want, logged, said = selk_process::lines(r.err);
    for (const std::string& note : c.notes) want.push_back("note: " + in_tree(note));
    std::sort(want.begin(), want.end());
    const std::vector<std::uint8_t> log = fx::read_all(w.log);
    for (const std::string& line : selk_process::lines(std::string(log.begin(), log.end())))
        if (line.compare(0, 8, "->note: ") == 0) logged.push_back(line.substr(2));
    std::sort(logged.begin(), logged.end());
    EXPECT_EQ(logged, want);
    for (const std::string& line : c.errors) want.push_back(in_tree(line));
    if (c.rows.empty()) want.push_back(kNonePasses.substr(0, kNonePasses.size() - 1));
    std::sort(want.begin(), want.end());
    std::sort(said.begin(), said.end());
    EXPECT_EQ(said, want);
}

const std::map<std::string, int> kBoth = {{"a.db: same", 3}, {"other.db: other", 2}},
                                 kLoop = {{"x.db: loop", 2}},
                                 kSnapshots = {{"s1/x.db: snap", 8}, {"s2/x.db: snap", 9}},
                                 kMountRows = {{"m1/x.db: m1", 2}, {"m2/x.db: m2", 2}, {"b/x.db: m1", 2}};
const std::vector<std::string> kLaterNames =
                                   {"@/nested/b.db: the same file as @/a.db: not read again",
                                    "@/nested/deeper/c.db: the same file as @/a.db: not read again"},
                               kFolderAgain = {"@/in: the same folder as @: not entered again"};
const std::string kAfter = "2000-01-01";

INSTANTIATE_TEST_SUITE_P(
    SelkSelection, WalkReadsEachFileOnce,
    ::testing::Values(
        again_case{"every name", false, {}, "", kBoth, kLaterNames},
        again_case{"filter db", false, {"-filter", "*.db"}, "", kBoth, kLaterNames},
        again_case{"filter sig", false, {"-filter_sig", "53 51 4c|0"}, "", kBoth, kLaterNames},
        again_case{"start time", false, {"-cmd_start_time", kAfter}, "", kBoth, kLaterNames},
        again_case{
            "only the last name", false, {"-filter", "c.db"}, "", {{"nested/deeper/c.db: same", 3}}, {}},
        again_case{"first name left out by its folder",
                   false,
                   {"-filter", "*.db", "-filter_path", "nested"},
                   "",
                   {{"nested/b.db: same", 3}},
                   {"@/nested/deeper/c.db: the same file as @/nested/b.db: not read again"}},
        again_case{"later names left out",
                   false,
                   {"-filter", "a.db,other.db", "-cmd_start_time", kAfter},
                   "",
                   kBoth,
                   {}},
        again_case{"nothing in the window", false, {"-cmd_stop_time", kAfter}, "", {}, {}},
        again_case{"folder met again", true, {}, "", kLoop, kFolderAgain},
        again_case{"folder met again filter",
                   true,
                   {"-filter", "x.db", "-cmd_start_time", kAfter},
                   "",
                   kLoop,
                   kFolderAgain},
        again_case{"folder met again nothing passes", true, {"-cmd_stop_time", kAfter}, "", {}, kFolderAgain},
        again_case{"pipe names a file again",
                   false,
                   {},
                   "@/a.db\n@/other.db\n@/nested/b.db\n@/a.db\n@/../link.db\n",
                   kBoth,
                   {"@/nested/b.db: the same file as @/a.db: not read again",
                    "@/a.db: the same file as @/a.db: not read again",
                    "@/../link.db: the same file as @/other.db: not read again"}},
        again_case{"pipe first name left out",
                   false,
                   {"-filter", "b.db"},
                   "@/a.db\n@/nested/b.db\n@/nested/b.db\n",
                   {{"nested/b.db: same", 3}},
                   {"@/nested/b.db: the same file as @/nested/b.db: not read again"}},
        again_case{"snapshots share a main file", kSnap, {}, "", kSnapshots, {}},
        again_case{"pipe snapshots", kSnap, {}, "@/s1/x.db\n@/s2/x.db\n", kSnapshots, {}},
        again_case{"pipe snapshots second first", kSnap, {}, "@/s2/x.db\n@/s1/x.db\n", kSnapshots, {}},
        again_case{"companions shared or not",
                   kShared,
                   {},
                   "",
                   {{"c1.db: logmain", 2},
                    {"c1.db: logwal", 2},
                    {"c2.db: logmain", 2},
                    {"c2.db: logwal", 2},
                    {"h1.db: logmain", 2},
                    {"h1.db: logwal", 2},
                    {"j1.db: journal", 2},
                    {"j2.db: journal", 2}},
                   {"@/h2.db: the same file as @/h1.db: not read again"}},
        again_case{"first name in byte order",
                   kOrder,
                   {},
                   "",
                   {{"p1/x.db: order", 2}},
                   {"@/p2/x.db: the same file as @/p1/x.db: not read again",
                    "@/p3/x.db: the same file as @/p1/x.db: not read again",
                    "@/p4/x.db: the same file as @/p1/x.db: not read again"}},
        again_case{"pipe first line",
                   kOrder,
                   {},
                   "@/p3/x.db\n@/p1/x.db\n",
                   {{"p3/x.db: order", 2}},
                   {"@/p1/x.db: the same file as @/p3/x.db: not read again"}},
        again_case{"mounts whose numbers agree",
                   kMounts,
                   {"-num_subdirs", "3"},
                   "",
                   kMountRows,
                   {"@/m2/d/in: the same folder as @/m2: not entered again"}},
        again_case{
            "pipe names no file",
            kFiles,
            {},
            "@/gone.db\n@/other.db\n@/gone.db\n",
            {{"other.db: other", 2}},
            {},
            {"prob processing file @/gone.db: no such file", "prob processing file @/gone.db: no such file",
             "not every listed or found file could be read"}}),
    by_row_name());

// The time window compares the files' times as times, in UTC, before 1970 and after 2106 alike. The files
// are born now where the file system keeps birth times: each window here reads the same files whether it
// keeps one or not. How times before 1970 order among themselves is shown in io's filter test.
TEST(SelkSelection, TimeWindowComparesTimesBeforeAndAfter1970AsTimes) {
    fx::temp_dir dir("tw");
    const std::string top = dir.path();
    const std::vector<std::string> markers = {"a1950", "b1969", "c1970", "d2000", "e2200"};
    const std::vector<std::int64_t> times = {utc_seconds(1950, 6, 1), -1, 0, utc_seconds(2000, 6, 1),
                                             utc_seconds(2200, 6, 1)};
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < markers.size(); ++i) {
        paths.push_back(dir.file(markers[i] + ".db"));
        make_db(paths.back(), 1, markers[i]);
        set_file_times(paths.back(), times[i]);
    }
    // (window, databases read)
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-cmd_start_time", "1900-01-01"}, "abcde"},
        {{"-cmd_stop_time", "1900-01-01"}, ""},
        {{"-cmd_start_time", "1900-01-01", "-cmd_stop_time", "2150-01-01"}, "abcd"},
        {{"-cmd_stop_time", "2150-01-01"}, "abcd"},
        {{"-cmd_start_time", "2150-01-01"}, "e"},
        {{"-cmd_start_time", "2199-12-31 23:59:59", "-cmd_stop_time", "2300-01-01"}, "e"},
        {{"-cmd_start_time", "2200-06-01 12:00:01"}, ""},
    };
    // The walk hands on every file; the window is applied to its list.
    check_selection(cases, top, paths, markers);
}

// A value that cannot mean what was asked is refused by name before anything is read, with exit 255.
TEST(SelkSelection, ValuesThatCannotMeanWhatWasAskedAreRefusedByName) {
    const std::string db = "/nonexistent/a.db";
    const std::string with_db = ", and -db names the one file read\n";
    const std::string among = "it chooses among the files of -pipe and -enumdir";
    const std::string bytes = "the bytes must be hexadecimal, one or two digits each, e.g. 53 51 4c\n";
    const std::string offset =
        "the offset must be a number of bytes from the file's start (decimal or 0x hexadecimal, below "
        "2^63)\n";
    const std::string form = "it must be written 'HEX BYTES|OFFSET', e.g. '53 51 4c|0'\n";
    const std::string control = "a control character other than TAB cannot separate cells\n";
    struct refusal {
        std::vector<std::string> args;
        std::string message;  // standard error before the usage text
    };
    const std::vector<refusal> cases = {
        {{"-pipe", "-filter_sig", "zz|q"}, "refusing -filter_sig 'zz|q': " + bytes},
        {{"-pipe", "-filter_sig", "53514c|0"}, "refusing -filter_sig '53514c|0': " + bytes},
        {{"-pipe", "-filter_sig", "53 51\t4c"}, "refusing -filter_sig '53 51[0x09]4c': " + bytes},
        {{"-pipe", "-filter_sig", "|0"}, "refusing -filter_sig '|0': it names no bytes\n"},
        {{"-pipe", "-filter_sig", "53 51 4c|q"}, "refusing -filter_sig '53 51 4c|q': " + offset},
        {{"-pipe", "-filter_sig", "53 51 4c|-1"}, "refusing -filter_sig '53 51 4c|-1': " + offset},
        {{"-pipe", "-filter_sig", "53|9223372036854775808"},
         "refusing -filter_sig '53|9223372036854775808': " + offset},
        {{"-pipe", "-filter_sig", "53|0x8000000000000000"},
         "refusing -filter_sig '53|0x8000000000000000': " + offset},
        {{"-pipe", "-filter_sig", "53|1|2"}, "refusing -filter_sig '53|1|2': " + form},
        {{"-pipe", "-filter_sig", "53,51,4c"}, "refusing -filter_sig '53,51,4c': " + form},
        {{"-db", db, "-base10", "-base16"}, "only one of -base10 and -base16 may be given\n"},
        {{"-db", db, "-BASE16", "-csv", "-base10"}, "only one of -BASE16 and -base10 may be given\n"},
        {{"-db", db, "-csv_separator", "\x1b"}, "refusing -csv_separator '[0x1B]': " + control},
        {{"-db", db, "-csv_separator", "\a"}, "refusing -csv_separator '[0x07]': " + control},
        {{"-db", db, "-csv_separator", ";\x7f"}, "refusing -csv_separator ';[0x7F]': " + control},
        {{"-db", db, "-csv_separator", "\xc2\x85"}, "refusing -csv_separator '[U+0085]': " + control},
        {{"-db", db, "-csv_separator", "\xa7"},
         "refusing -csv_separator '[0xA7]': a byte that is not UTF-8 cannot separate cells\n"},
        {{"-pipe", "-cmd_start_time", "2020-02-30"},
         "refusing -cmd_start_time 2020-02-30: the calendar has no such day\n"},
        {{"-enumdir", "/tmp", "-cmd_stop_time", "2021-04-31"},
         "refusing -cmd_stop_time 2021-04-31: the calendar has no such day\n"},
        {{"-pipe", "-cmd_stop_time", "2025-12-31 24:00:00"},
         "refusing -cmd_stop_time 2025-12-31 24:00:00: a day has no such time (hours run to 23, minutes and "
         "seconds to 59)\n"},
        {{"-db", db, "-cmd_start_time", "2020-01-01"},
         "refusing -cmd_start_time 2020-01-01: " + among + with_db},
        {{"-db", db, "-cmd_stop_time", "1900-01-01"},
         "refusing -cmd_stop_time 1900-01-01: " + among + with_db},
        {{"-db", db, "-filter", "*.db"}, "refusing -filter *.db: " + among + with_db},
        {{"-db", db, "-parse_chunk", "-filter_sig", "53 51 4c|0"},
         "refusing -filter_sig 53 51 4c|0: " + among + with_db},
        {{"-db", db, "-num_subdirs", "2"}, "refusing -num_subdirs 2: " + among + with_db},
        {{"-db", db, "-filter", "*.db", "-filter_path", "Users"},
         "refusing -filter *.db: " + among + with_db + "refusing -filter_path Users: " + among + with_db},
        {{"-pipe", "-num_subdirs", "2"},
         "refusing -num_subdirs 2: it is the depth of the folder walk of -enumdir, and -pipe walks no "
         "folder\n"},
        {{"-pipe", "-filter_path", "Users"},
         "refusing -filter_path Users: it narrows the names of -filter, and no -filter is given\n"},
        {{"-enumdir", "/tmp", "-filter_sig", "53 51 4c|0", "-filter_path", "Users"},
         "refusing -filter_path Users: it narrows the names of -filter, and no -filter is given\n"},
        {{"-pipe", "-filter", "*.db", "-filter_path", "a", "-filter_path", "b"},
         "-filter_path may be given only once\n"},
        {{"-pipe", "-filter", ""}, "refusing an empty -filter\n"},
        {{"-pipe", "-filter", "*.db", "-filter_path", ""}, "refusing an empty -filter_path\n"},
    };
    for (const refusal& c : cases) {
        const selk_process::result r = run(c.args, "");
        EXPECT_EQ(r.status, 255) << c.message;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3) << c.message;  // the header block alone
        EXPECT_EQ(without_status_clears(r.err), c.message + usage_text(banner())) << c.message;
    }
}

// A switch of an output form other than the chosen one is refused by name; a NUL-separated list keeps a name
// with a line feed whole, one that ends in it too (beside a file of the name without it); a FIFO is said to
// be one; the banner doubles a double quote; the progress line ends on the share reached; a walk of a Users
// folder that reads nothing because of its depth says so; an output that cannot be opened is named with the
// system's reason alone. Each row: its text is in standard error (standard output where `in_out`; the whole
// of standard error where `whole`), selk run through `program` where one is given.
TEST(SelkSelection, FirstRunsOfANewcomerSayWhatTheyDid) {
    fx::temp_dir dir;
    const std::string db = dir.file("plain.db"), fifo = dir.file("fifo.db"), lf = dir.file("a\nb.db");
    make_db(db, 2, "plain");
    make_db(lf, 1, "lf name");
    const std::string x = dir.file("x.db");
    make_db(x, 2, "x name");
    make_db(x + "\n", 5, "x lf name");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A Users folder as a mounted image holds it: the database six folders down, a folder below it, a
    // thumbnail cache named .db beside it, a file on the way.
    const std::string users = dir.file("Users"), win = users + "/alice/AppData/Local/Microsoft/Windows";
    for (const std::string& leaf : {users + "/Public", win + "/Notifications/wpnidm", win + "/Explorer"}) {
        // The folders on the way first (made already for an earlier leaf, or made here).
        for (std::size_t at = users.size(); at != std::string::npos; at = leaf.find('/', at + 1))
            ::mkdir(leaf.substr(0, at).c_str(), 0755);
        ASSERT_EQ(::mkdir(leaf.c_str(), 0755), 0) << leaf;
    }
    make_db(win + "/Notifications/wpndatabase.db", 2, "wpn");
    ASSERT_TRUE(fx::write_all(users + "/alice/NTUSER.DAT", {'r', 'e', 'g', 'f'}));
    ASSERT_TRUE(fx::write_all(win + "/Explorer/thumbcache_32.db", {'C', 'M', 'M', 'M'}));
    const std::string deeper = " and were not entered, the first ", none = ": No such file or directory\n";
    // A folder bind-mounted read-only onto itself, in a mount namespace of this program's own; a folder
    // that only root may write, for selk run as nobody.
    const std::string ro = dir.file("ro"), locked = dir.file("locked"), setpriv = "/usr/bin/setpriv";
    ASSERT_EQ(::mkdir(ro.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    ASSERT_TRUE(fx::write_all(ro + "/old.log", {'o', 'l', 'd'}));
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    std::string skipped;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(ro.c_str(), ro.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, ro.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        skipped = std::string("no read-only bind mount here (") + std::strerror(errno) + "); ";
    const std::vector<std::string> nobody = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                             selk_process::selk_path()};
    if (::geteuid() != 0 || run(nobody, "", setpriv).status != 0) skipped += "selk cannot run as nobody here";
    const std::string columns = "it adds columns to the default form and -csv, and ";
    const std::string cells = " of the default form, -csv and -csvl2t, and -bodyfile ";
    const std::string ints = "it writes the handler's WNFEventName and the record offset of -csvl2t in ";
    struct row {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string text;
        bool in_out = false;
        bool terminal = false;
        bool whole = false;
        std::string program = selk_process::selk_path();
    };
    // A row whose text is the whole of standard error.
    const auto whole = [](std::vector<std::string> args, int status, std::string text,
                          std::string program = selk_process::selk_path()) {
        return row{std::move(args), "", status, std::move(text), false, false, true, std::move(program)};
    };
    std::vector<row> rows = {
        {{"-db", db, "-csvl2t", "-all_fields", "-incl_settings"},
         "",
         255,
         "refusing -all_fields: " + columns + "-csvl2t writes the columns of a timeline\n" +
             "refusing -incl_settings: it adds a settings column to the default form and -csv, and -csvl2t "
             "writes the columns of a timeline\n"},
        {{"-db", db, "-BODYFILE", "-All_Fields", "-enable_quoted_csv_fields", "-dateformat", "mm/dd/yyyy",
          "-timeformat", "hh:mm:ss", "-csv_separator", ";", "-no_whitespace", "-base16"},
         "",
         255,
         "refusing -All_Fields: " + columns + "-bodyfile writes the columns of a timeline\n" +
             "refusing -enable_quoted_csv_fields: it quotes the cells" + cells + "quotes nothing\n" +
             "refusing -dateformat mm/dd/yyyy: it is the pattern of the dates" + cells +
             "writes its times as Unix seconds\n" +
             "refusing -timeformat hh:mm:ss: it is the pattern of the times" + cells +
             "writes its times as Unix seconds\n" + "refusing -csv_separator ';': it separates the cells" +
             cells + "separates its fields by |\n" + "refusing -no_whitespace: it removes the blanks" +
             cells + "has none\n" + "refusing -base16: " + ints +
             "hexadecimal, and -bodyfile writes its numbers in decimal\n"},
        {{"-db", db, "-bodyfile", "-incl_settings", "-base10"},
         "",
         255,
         "refusing -incl_settings: it adds a settings column to the default form and -csv, and -bodyfile "
         "writes the columns of a timeline\nrefusing -base10: " +
             ints + "decimal, and -bodyfile writes its numbers in decimal\n"},
        {{"-db", db, "-csv", "-username", "jo"},
         "",
         255,
         "refusing -username jo: it fills the user column of -csvl2t, and no -csvl2t is given\n"},
        {{"-db", db, "-bodyfile", "-hostname", "pc"},
         "",
         255,
         "refusing -hostname pc: it fills the host column of -csvl2t, and no -csvl2t is given\n"},
        {{"-pipe", "-quiet"}, lf + std::string(1, '\0') + db + std::string(1, '\0'), 0, "lf name 0", true},
        {{"-pipe", "-quiet"}, x + "\n" + std::string(1, '\0'), 0, "x lf name 4", true},
        {{"-db", fifo, "-quiet"}, "", 255, "prob processing file " + fifo + ": it is a FIFO\n"},
        {{"-db", fifo, "-quiet", "-parse_chunk"},
         "",
         255,
         "prob processing file " + fifo + ": it is a FIFO\n"},
        {{"-db", "/nonexistent/say \"hi\".db", "-quiet"},
         "",
         255,
         " -db '/nonexistent/say \"\"hi\"\".db' ",
         true},
        {{"-db", db, "-incl_slack"}, "", 0, "percent done: 100.00\r", false, true},
        whole({"-enumdir", users, "-filter", "*.db"}, 255,
              "no database path was given or found\n2 folders lie deeper than -num_subdirs 0" + deeper +
                  users + "/Public: -num_subdirs 1 enters them\n"),
        whole({"-enumdir", users, "-num_subdirs", "5", "-filter", "wpndatabase.db", "-quiet"}, 255,
              kNonePasses + "2 folders lie deeper than -num_subdirs 5" + deeper + win +
                  "/Explorer: -num_subdirs 6 enters them\n"),
        // Files were read: the folder left below the depth (wpnidm) is not said.
        whole({"-enumdir", users, "-num_subdirs", "6", "-filter", "wpndatabase.db", "-quiet"}, 0, ""),
        {{"-enumdir", users, "-num_subdirs", "6", "-filter", "*.db", "-quiet"},
         "",
         255,
         "prob processing file " + win + "/Explorer/thumbcache_32.db: not a SQLite database\n"},
        whole({"-db", db, "-out", dir.file("no/such/r.csv")}, 255,
              "prob opening results file: " + dir.file("no/such/r.csv") + " for writing" + none),
        whole({"-db", db, "-diags", dir.file("no/such/r.log")}, 255,
              "prob opening diagnostics log: " + dir.file("no/such/r.log") + " for writing" + none),
    };
    if (skipped.compare(0, 3, "no ") != 0) {
        const std::string why = " for writing: Read-only file system\n";
        rows.push_back(whole({"-db", db, "-out", ro + "/r.csv"}, 255,
                             "prob opening results file: " + ro + "/r.csv" + why));
        rows.push_back(whole({"-db", db, "-diags", ro + "/old.log"}, 255,
                             "prob opening diagnostics log: " + ro + "/old.log" + why));
    }
    if (skipped.find("nobody") == std::string::npos) {
        std::vector<std::string> args = nobody;
        args.insert(args.end(), {"-db", db, "-out", locked + "/r.csv"});
        rows.push_back(whole(
            args, 255, "prob opening results file: " + locked + "/r.csv for writing: Permission denied\n",
            setpriv));
    }
    for (const row& c : rows) {
        std::string label;
        for (const std::string& a : c.args) label += a + " ";
        const selk_process::result r = run(c.args, c.input, c.program, c.terminal);
        EXPECT_EQ(r.status, c.status) << label << "\n" << r.err;
        const std::string& text = c.in_out ? r.out : c.terminal ? r.err : without_status_clears(r.err);
        const std::size_t at = text.rfind(c.text);
        EXPECT_NE(at, std::string::npos) << label << "\n" << text;
        if (c.whole) {
            EXPECT_EQ(text, c.text) << label;
        }
        // The last share drawn.
        if (c.terminal && at != std::string::npos) {
            EXPECT_EQ(text.find("percent done", at + 1), std::string::npos) << label << "\n" << text;
        }
    }
    ::umount2(ro.c_str(), MNT_DETACH);  // where it was mounted
    if (!skipped.empty()) GTEST_SKIP() << "rows not run: " << skipped;
}

}  // namespace
