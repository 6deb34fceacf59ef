/*
 * Exercises the reader that turns a CREATE TABLE statement into a table_schema. The result holds a
 * column list with lowercase names, type classes, constraint bits and defaults, plus a digest of
 * the column signature, the rowid-alias column and flags for WITHOUT ROWID and index statements.
 * Most tests parse a literal statement and check fields directly. The rowid-alias and default
 * tests first run each statement through an in-memory SQLite database and require the reader to
 * agree with what the library does. Several tests reuse one table_schema across calls, which
 * relies on each parse replacing the previous columns.
 */
#include "sqlite_format/table_schema.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/digest.h"

namespace {

// Collects lowercase column names in declaration order, so tests compare the column list
// regardless of brackets or case.
std::vector<std::string> names_of(const table_schema& s) {
    std::vector<std::string> out;
    for (const table_field& f : s.fields) out.push_back(f.name_lower);
    return out;
}

// Rebuilds the signature text the parser digests: "sz", then ";" and each lowercase name, so
// columns Id and Payload give "sz;id;payload".
std::string signature_of(const table_schema& s) {
    std::string sig = "sz";
    for (const table_field& f : s.fields) sig += ";" + f.name_lower;
    return sig;
}

// Digests the text with compute_digest16 and renders the 16-byte block as text for comparison with
// signature_digest_text. A failed digest fails the calling test through EXPECT_EQ but still
// returns.
std::string guid_of(const std::string& text) {
    _16_byte_block b;
    EXPECT_EQ(compute_digest16(text.data(), static_cast<std::uint32_t>(text.size()), b), 1);
    return b.to_string(false);
}

TEST(ParseTableSchema, BracketedNamesTypesAndConstraints) {
    table_schema s;
    std::uint32_t pos = 0;
    const std::string sql =
        "CREATE TABLE [Notification] ([Id] INTEGER PRIMARY KEY AUTOINCREMENT, [Payload] BLOB)";
    ASSERT_EQ(parse_table_schema(s, &pos, sql, 0, 0), 1);
    // pos ends just past the matched keyword: "CREATE TABLE" is 12 characters starting at offset
    // 0, so pos is 12.
    EXPECT_EQ(pos, 12u);
    EXPECT_EQ(s.name, "Notification");
    ASSERT_EQ(s.fields.size(), 2u);
    EXPECT_EQ(s.fields[0].name, "Id");
    EXPECT_EQ(s.fields[0].name_lower, "id");
    EXPECT_EQ(s.fields[0].type_class, kFieldInteger);
    // Constraint flags are OR'ed bits, so two keywords on one column show as one combined value.
    EXPECT_EQ(s.fields[0].constraints, kFieldPrimaryKey | kFieldAutoincrement);
    // definition keeps the column text as written, brackets and original case included, unlike
    // name_lower.
    EXPECT_EQ(s.fields[0].definition, "[Id] INTEGER PRIMARY KEY AUTOINCREMENT");
    EXPECT_EQ(s.fields[1].type_class, kFieldBlob);
    EXPECT_EQ(s.signature_digest_text, guid_of("sz;id;payload"));
    // The 16-byte digest is rendered as 36 characters of text.
    EXPECT_EQ(s.signature_digest_text.size(), 36u);
}

TEST(ParseTableSchema, TableConstraintsAreNotColumns) {
    table_schema s;
    std::uint32_t pos;
    // The table-level PRIMARY KEY after the columns is not read as a third column.
    ASSERT_EQ(parse_table_schema(s, &pos, "create table t (a, b text, primary key (a))", 0, 0), 1);
    ASSERT_EQ(s.fields.size(), 2u);
    EXPECT_EQ(s.fields[0].name, "a");
    EXPECT_EQ(s.fields[0].type_class, kFieldText);  // untyped: text by default
    EXPECT_EQ(s.fields[1].type_class, kFieldText);
    // CONSTRAINT items, bracketed or not, with or without a name.
    ASSERT_EQ(parse_table_schema(
                  s, &pos,
                  "CREATE TABLE x (k TEXT, v INT, CONSTRAINT pk PRIMARY KEY (k), CONSTRAINT[] UNIQUE (v),"
                  " constraint_id INT, CONSTRAINT [c2] CHECK (v > 0))",
                  0, 0),
              1);
    // CONSTRAINT items are skipped whether their name is bracketed, empty or bare. A column whose
    // name merely begins with "constraint" (constraint_id) is still kept.
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"k", "v", "constraint_id"}));
    ASSERT_EQ(
        parse_table_schema(s, &pos, "CREATE TABLE y (a INT, FOREIGN KEY (a) REFERENCES z, UNIQUE (a))", 0, 0),
        1);
    // FOREIGN KEY and UNIQUE table constraints likewise yield no columns.
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"a"}));
}

TEST(ParseTableSchema, DefaultsAndMinimumFieldCount) {
    table_schema s;
    std::uint32_t pos;
    ASSERT_EQ(
        parse_table_schema(
            s, &pos, "create table t (a int, c int default 1, d int default '7', e text not null)", 0, 0),
        1);
    ASSERT_EQ(s.fields.size(), 4u);
    // DEFAULT sets only the kFieldDefault bit. The literal after it goes to default_value with
    // quotes removed, as '7' → "7" shows.
    EXPECT_EQ(s.fields[1].constraints, kFieldDefault);
    EXPECT_EQ(s.fields[1].default_value, "1");
    EXPECT_EQ(s.fields[1].type_class, kFieldInteger);
    EXPECT_EQ(s.fields[2].default_value, "7");
    EXPECT_EQ(s.fields[3].constraints, kFieldNotNull);
    EXPECT_EQ(s.min_fields(), 3);  // d (default 7) is optional
    // optional is set by hand to show how min_fields counts: marking the plain column a optional
    // drops the count from 3 to 2.
    s.fields[0].optional = 1;
    EXPECT_EQ(s.min_fields(), 2);
    s.fields[1].optional = 1;  // a default of 0 or 1 keeps a field mandatory
    EXPECT_EQ(s.min_fields(), 2);
}

TEST(ParseTableSchema, DefaultAsTheLastWordGivesAnEmptyDefault) {
    table_schema s;
    std::uint32_t pos;
    // DEFAULT with nothing after it, whether before a comma or the closing parenthesis, still sets
    // the flag and leaves default_value empty rather than failing the parse.
    ASSERT_EQ(parse_table_schema(s, &pos, "create table t (a int default, b text DEFAULT)", 0, 0), 1);
    ASSERT_EQ(s.fields.size(), 2u);
    EXPECT_EQ(s.fields[0].constraints, kFieldDefault);
    EXPECT_EQ(s.fields[0].default_value, "");
    EXPECT_EQ(s.fields[0].type_class, kFieldInteger);
    EXPECT_EQ(s.fields[1].default_value, "");
}

TEST(ParseTableSchema, TypeClassesByFirstMatchingWord) {
    table_schema s;
    std::uint32_t pos;
    ASSERT_EQ(
        parse_table_schema(s, &pos,
                           "create table t (a bigint, b datetime, c varchar(255), d real, e double precision,"
                           " f boolean, g guid, h long, i numeric(10,2), j float, k current_timestamp)",
                           0, 0),
        1);
    // Expected classes in column order. They depart from SQLite's own affinity rules in places:
    // "long" is integer, "current_timestamp" is text and an untyped column is text.
    const std::uint32_t expect[] = {kFieldInteger, kFieldNumeric, kFieldText, kFieldReal,
                                    kFieldReal,    kFieldNumeric, kFieldText, kFieldInteger,
                                    kFieldNumeric, kFieldReal,    kFieldText};
    ASSERT_EQ(s.fields.size(), 11u);
    // Streaming the name makes a mismatch report which column failed.
    for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(s.fields[i].type_class, expect[i]) << s.fields[i].name;
    // With the last argument set to 1, a GUID column is classed as blob instead of text.
    ASSERT_EQ(parse_table_schema(s, &pos, "create table t (g guid)", 0, 1), 1);
    EXPECT_EQ(s.fields[0].type_class, kFieldBlob);
}

TEST(ParseTableSchema, FlagsAndFailures) {
    table_schema s;
    std::uint32_t pos = 9;
    ASSERT_EQ(parse_table_schema(s, &pos, "CREATE TABLE w (k TEXT PRIMARY KEY, v) WITHOUT ROWID", 0, 0), 1);
    EXPECT_EQ(s.without_rowid, 1);
    EXPECT_EQ(parse_table_schema(s, &pos, "create index i on t(a)", 0, 0), 0);
    EXPECT_EQ(s.index_flag, 1u);
    EXPECT_TRUE(s.fields.empty());
    // An index statement sets index_flag, empties the columns and resets pos to 0, replacing the
    // 12 the previous parse left.
    EXPECT_EQ(pos, 0u);
    // Empty text, a statement with no column list, a stray closing bracket, a list holding only a
    // table constraint and a start beyond the text all return 0.
    EXPECT_EQ(parse_table_schema(s, &pos, "", 0, 0), 0);
    EXPECT_EQ(parse_table_schema(s, &pos, "create table t", 0, 0), 0);
    EXPECT_EQ(parse_table_schema(s, &pos, "create table t (a] int)", 0, 0), 0);  // "]" without "["
    EXPECT_EQ(parse_table_schema(s, &pos, "create table t (primary key)", 0, 0), 0);
    EXPECT_EQ(parse_table_schema(s, &pos, "create table t (a int)", 500, 0), 0);  // start past the end
    // The keyword is searched from the start position.
    ASSERT_EQ(parse_table_schema(s, &pos, "xx create table t (a int)", 3, 0), 1);
    // pos counts from the text's start, not from the start argument: 3 for "xx " plus 12 for the
    // keyword gives 15.
    EXPECT_EQ(pos, 15u);
}

TEST(ParseTableSchema, RepeatedUntypedNameDroppedOnlyAfterATypedOne) {
    table_schema s;
    std::uint32_t pos;
    ASSERT_EQ(parse_table_schema(s, &pos, "create table t (a int, a, b, b)", 0, 0), 1);
    // The untyped second "a" is dropped because an earlier "a" had a type, while both untyped "b"
    // columns stay.
    EXPECT_EQ(names_of(s), (std::vector<std::string>{"a", "b", "b"}));
}

TEST(ParseTableSchema, FieldAbbreviations) {
    table_schema s;
    std::uint32_t pos;
    ASSERT_EQ(parse_table_schema(s, &pos, "create table t ([Id] int, [Payload] blob, [Type] text)", 0, 0), 1);
    std::ostringstream os;
    // Each lowercase name contributes its first two characters, joined by "-". With the mask as
    // parsing left it, all three columns appear.
    s.output_schema_fields_abbreviations(os, 2);
    EXPECT_EQ(os.str(), "id-pa-ty");
    s.column_mask = 0x3;  // two bits: only the first two fields
    std::ostringstream two;
    s.output_schema_fields_abbreviations(two, 2);
    EXPECT_EQ(two.str(), "id-pa");
    // A schema with no columns writes nothing, not even a separator.
    table_schema empty;
    std::ostringstream none;
    empty.output_schema_fields_abbreviations(none, 2);
    EXPECT_EQ(none.str(), "");
}

// The four tables of the notification database, exactly as Windows stores them.
struct known_table {
    // Complete CREATE TABLE text as stored in the database's schema table.
    const char* sql;
    const char* name;
    // Expected signature text before digesting, listing only real columns.
    const char* signature;
};

// COLLATE clauses, REFERENCES clauses with ON DELETE/ON UPDATE, quoted defaults and bracketed
// CONSTRAINT items must all be read without adding columns, or the signatures would not match.
const known_table kNotificationTables[] = {
    {"CREATE TABLE [NotificationHandler] ( [RecordId] INTEGER PRIMARY KEY, [PrimaryId] TEXT NOT NULL COLLATE "
     "NOCASE, [WNSId] TEXT COLLATE NOCASE, [HandlerType] TEXT, [WNFEventName] INT64, [SystemDataPropertySet] "
     "BLOB, "
     "[CreatedTime] DATETIME, [ModifiedTime] DATETIME, [ParentId] TEXT COLLATE NOCASE, [ContainerSid] TEXT "
     "COLLATE "
     "NOCASE)",
     "NotificationHandler",
     "sz;recordid;primaryid;wnsid;handlertype;wnfeventname;systemdatapropertyset;createdtime;modifiedtime;"
     "parentid;"
     "containersid"},
    {"CREATE TABLE [HandlerSettings]( [HandlerId] INTEGER CONSTRAINT[SettingsToHandler] "
     "REFERENCES[NotificationHandler]([RecordId]) ON DELETE CASCADE ON UPDATE CASCADE, [SettingKey] TEXT NOT "
     "NULL, "
     "[Value] INT, CONSTRAINT[] PRIMARY KEY([SettingKey], [HandlerId]) ON CONFLICT REPLACE)",
     "HandlerSettings", "sz;handlerid;settingkey;value"},
    {"CREATE TABLE [Notification]( [Order] INTEGER NOT NULL PRIMARY KEY, [Id] INTEGER NOT NULL, [HandlerId] "
     "INTEGER "
     "CONSTRAINT[NotificationToHandler] REFERENCES[NotificationHandler]([RecordId]) ON DELETE CASCADE ON "
     "UPDATE "
     "CASCADE, [ActivityId] GUID,[Type] TEXT NOT NULL, [Payload] BLOB, [Tag] TEXT, [Group] TEXT, "
     "[ExpiryTime] INT64, "
     "[ArrivalTime] INT64, [DataVersion] INT64 DEFAULT '0', [PayloadType] TEXT NOT NULL, [BootId] INT64 "
     "DEFAULT '0', "
     "[ExpiresOnReboot] BOOLEAN DEFAULT 'FALSE', UNIQUE([Id]) ON CONFLICT REPLACE)",
     "Notification",
     "sz;order;id;handlerid;activityid;type;payload;tag;group;expirytime;arrivaltime;dataversion;payloadtype;"
     "bootid;"
     "expiresonreboot"},
    {"CREATE TABLE [WNSPushChannel]( [ChannelId] TEXT NOT NULL, [HandlerId] INTEGER "
     "REFERENCES[NotificationHandler]([RecordId]) ON DELETE CASCADE ON UPDATE CASCADE, [Uri] TEXT, "
     "[ExpiryTime] "
     "INT64, [CreatedTime] INT64, [DeviceVersion] INT64 DEFAULT '0', CONSTRAINT[] PRIMARY KEY([ChannelId]) "
     "ON "
     "CONFLICT REPLACE)",
     "WNSPushChannel", "sz;channelid;handlerid;uri;expirytime;createdtime;deviceversion"},
};

TEST(ParseTableSchema, TheNotificationDatabaseTables) {
    for (const known_table& t : kNotificationTables) {
        table_schema s;
        std::uint32_t pos;
        // Streaming the table name identifies which statement failed.
        ASSERT_EQ(parse_table_schema(s, &pos, t.sql, 0, 0), 1) << t.name;
        EXPECT_EQ(s.name, t.name);
        EXPECT_EQ(signature_of(s), t.signature);
        EXPECT_EQ(s.signature_digest_text, guid_of(t.signature));
        // None of these statements ends in WITHOUT ROWID.
        EXPECT_EQ(s.without_rowid, 0);
    }
    table_schema n;
    std::uint32_t pos;
    // Reparses the Notification table into its own schema to check individual columns by position.
    ASSERT_EQ(parse_table_schema(n, &pos, kNotificationTables[2].sql, 0, 0), 1);
    EXPECT_EQ(n.fields[0].constraints, kFieldNotNull | kFieldPrimaryKey);
    EXPECT_EQ(n.fields[3].type_class, kFieldText);  // GUID without the blob flag
    // DataVersion's quoted '0' is unquoted. PayloadType, at index 11, has NOT NULL but no DEFAULT,
    // so its default_value stays empty.
    EXPECT_EQ(n.fields[10].default_value, "0");
    EXPECT_EQ(n.fields[11].default_value, "");
    EXPECT_EQ(n.fields[13].type_class, kFieldNumeric);
    // BOOLEAN is classed numeric, and the default 'FALSE' comes back lowercased.
    EXPECT_EQ(n.fields[13].default_value, "false");
    for (const char* index : {"CREATE UNIQUE INDEX [byHandlerName] ON [NotificationHandler] ([PrimaryId])",
                              "CREATE INDEX [bySetting] ON[HandlerSettings] ([SettingKey], [Value])"}) {
        // Both index statements, the UNIQUE one included, return 0 and empty the columns the table
        // parse left in n.
        EXPECT_EQ(parse_table_schema(n, &pos, index, 0, 0), 0) << index;
        EXPECT_TRUE(n.fields.empty());
    }
}

TEST(ParseTableSchema, ArbitraryTextNeverCrashes) {
    // A fixed seed makes the 2000 generated statements the same on every run, so a failure can be
    // reproduced.
    std::mt19937 rng(7);
    // Brackets, quotes, commas and spaces are the characters the parser splits on, so random text
    // built from them reaches its edge cases often.
    const std::string alphabet = "()[],\" 'abcdefgkprtyin";
    for (int i = 0; i < 2000; ++i) {
        std::string sql = "create table ";
        const std::size_t n = rng() % 80;
        for (std::size_t k = 0; k < n; ++k) sql.push_back(alphabet[rng() % alphabet.size()]);
        for (const std::string& word :
             {std::string(" default"), std::string(" primary key"), std::string(" key")})
            if (rng() % 3 == 0) sql.insert(rng() % sql.size(), word);
        table_schema s;
        std::uint32_t pos;
        // The GUID flag is drawn at random as well, so both classification paths run.
        const int r = parse_table_schema(s, &pos, sql, 0, static_cast<std::uint8_t>(rng() % 2));
        // Success always means a column; a failure may leave the columns read before it.
        if (r == 1) {
            EXPECT_FALSE(s.fields.empty()) << sql;
        }
    }
}

// A table is found in a schema table's listing by its name in any case; of two entries so named the one
// whose statement reads wins, and a table not listed leaves the schema as it was.
TEST(FindTableSchema, FirstEntryThatReadsByNameInAnyCase) {
    // names and sqls are parallel: entry i of one belongs to entry i of the other.
    const std::vector<std::string> names = {"Other", "NOTIFICATION", "notification", "Broken", "broken"};
    const std::vector<std::string> sqls = {"CREATE TABLE Other(a INT)", "CREATE VIEW v AS SELECT 1",
                                           "CREATE TABLE Notification(id INT, payload BLOB)",
                                           "CREATE TABLE Broken", "CREATE INDEX i ON t(x)"};
    struct lookup_case {
        const char* name;
        std::size_t index;       // the entry found
        std::size_t fields;      // columns of the schema found
        const char* first_name;  // its first column's name ("kept": the schema left as it was)
    };
    // "Notification" first matches entry 1, whose view statement does not read as a table, so
    // entry 2 is found. For "broken" neither statement reads, so the first match, 3, is reported
    // and the schema is left with no columns.
    const std::vector<lookup_case> cases = {
        {"other", 0, 1, "a"},
        {"Notification", 2, 2, "id"},
        {"broken", 3, 0, ""},
        {"missing", kNoTableSchema, 1, "kept"},
    };
    for (const lookup_case& c : cases) {
        table_schema schema;
        // A sentinel column named "kept" shows whether the lookup touched the schema: only a name
        // found nowhere leaves it in place.
        table_field kept;
        kept.name = "kept";
        schema.fields.push_back(kept);
        EXPECT_EQ(find_table_schema(schema, names, sqls, c.name), c.index) << c.name;
        ASSERT_EQ(schema.fields.size(), c.fields) << c.name;
        EXPECT_EQ(schema.fields.empty() ? std::string() : schema.fields[0].name, c.first_name) << c.name;
    }
}

// The column of the table `sql` creates (as "t") in which the library gives a row inserted with rowid 77 and
// nothing else: the rowid's column. kNoRowidAlias when no column reads 77 or the table takes no rowid.
std::size_t library_rowid_column(const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    // Stays kNoRowidAlias if any step fails. A WITHOUT ROWID table ends up here because inserting
    // into its rowid is rejected.
    std::size_t found = kNoRowidAlias;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK &&
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_exec(db, "INSERT INTO t(rowid) VALUES(77)", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT * FROM t", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        for (int i = 0; i < sqlite3_column_count(st); ++i)
            if (sqlite3_column_type(st, i) == SQLITE_INTEGER && sqlite3_column_int64(st, i) == 77)
                found = static_cast<std::size_t>(i);
    // sqlite3_finalize and sqlite3_close accept a null handle as a no-op, so cleanup runs
    // whichever step failed.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return found;
}

// The column that stands for the rowid is the one the library gives the rowid in, wherever it stands and
// however its key is written; a key of another type, of DESC order on the column or of two columns has none.
TEST(RowidAliasColumn, TheColumnTheLibraryGivesTheRowidIn) {
    // Key words hidden in a string default, a block comment and a line comment must be ignored.
    // DESC on the column itself, INT instead of INTEGER, INTEGER(10), a two-column key and WITHOUT
    // ROWID each leave no alias.
    const struct {
        const char* sql;
        std::size_t column;
    } cases[] = {
        {"CREATE TABLE t(a TEXT, [b] INTEGER PRIMARY KEY, c)", 1},
        {"CREATE TABLE t(a, b 'integer' CONSTRAINT [pk] PRIMARY KEY ASC ON CONFLICT REPLACE)", 1},
        {"CREATE TABLE t(a, \"b c\" INTEGER, PRIMARY KEY(\"b c\" DESC))", 1},
        {"CREATE TABLE t(a TEXT DEFAULT 'primary key', /* b INTEGER PRIMARY KEY, */ c INTEGER -- ,\n"
         " PRIMARY KEY, d REFERENCES p(x))",
         1},
        {"CREATE TABLE t(a INTEGER PRIMARY KEY DESC, b)", kNoRowidAlias},
        {"CREATE TABLE t(a INT PRIMARY KEY, b)", kNoRowidAlias},
        {"CREATE TABLE t(a INTEGER(10) PRIMARY KEY, b)", kNoRowidAlias},
        {"CREATE TABLE t(a INTEGER, b INTEGER, PRIMARY KEY(a, b))", kNoRowidAlias},
        {"CREATE TABLE t(a INTEGER PRIMARY KEY, b) WITHOUT ROWID", kNoRowidAlias},
    };
    for (const auto& c : cases) {
        // The library's answer is asserted first, so a case SQLite does not bear out fails before
        // rowid_alias_column is judged against it.
        ASSERT_EQ(library_rowid_column(c.sql), c.column) << c.sql;
        EXPECT_EQ(rowid_alias_column(c.sql), c.column) << c.sql;
    }
    table_schema s;
    std::uint32_t pos = 0;
    ASSERT_EQ(parse_table_schema(s, &pos, cases[0].sql, 0, 0), 1);
    // Parsing stores the same index in rowid_alias: [b] in the first case is column 1.
    EXPECT_EQ(s.rowid_alias, 1u);
}

// What the library gives a row written before the column `declaration` was added to its table, as text
// (NULL as the empty text), and the table's CREATE TABLE text after the addition.
std::string library_added_value(const std::string& declaration, std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* st = nullptr;
    // "?" marks that setup or the query failed. The test asserts it is gone.
    std::string value = "?";
    const std::string setup =
        "CREATE TABLE t(a INTEGER PRIMARY KEY); INSERT INTO t VALUES(1); ALTER TABLE t ADD COLUMN " +
        declaration + ";";
    if (sqlite3_open(":memory:", &db) == SQLITE_OK &&
        sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT (SELECT sql FROM sqlite_master WHERE name = 't'), b FROM t", -1, &st,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
        sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const unsigned char* text = sqlite3_column_text(st, 1);
        // sqlite3_column_text is called before sqlite3_column_bytes, the order in which the byte
        // count matches the converted text. A NULL value becomes the empty string.
        value = text == nullptr ? std::string()
                                : std::string(reinterpret_cast<const char*>(text),
                                              static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return value;
}

// A column added after a row was written gives that row the value the library gives it: its DEFAULT under
// the column's affinity, or NULL.
TEST(ColumnDefaults, AddedColumnsGiveTheLibrarysValue) {
    // Each declaration tries one literal form. For example, 'it''s, (1)' must yield "it's, (1)",
    // keeping the comma and parentheses inside the string.
    const char* const declarations[] = {
        "b TEXT DEFAULT 'app:Default'", "b INT64 DEFAULT '5'",    "b INTEGER DEFAULT -7",
        "b INTEGER DEFAULT +3",         "b TEXT DEFAULT 5",       "b BOOLEAN DEFAULT 'FALSE'",
        "b INT DEFAULT 0x10",           "b BLOB DEFAULT x'0a02'", "[b] TEXT DEFAULT 'it''s, (1)'",
        "b INT DEFAULT TRUE",           "b TEXT DEFAULT NULL",    "b TEXT",
        "b INT DEFAULT ' 5.0 '",        "b TEXT DEFAULT \"q\"",   "b INT64 DEFAULT -1.5",
    };
    for (const char* declaration : declarations) {
        std::string sql;
        const std::string value = library_added_value(declaration, sql);
        ASSERT_NE(value, "?") << declaration;
        const std::vector<std::string> defaults = column_defaults(sql);
        // Column b is index 1, after a. A list that is too short compares as empty, so the
        // mismatch shows in the message.
        EXPECT_EQ(defaults.size() > 1 ? defaults[1] : std::string(), value) << declaration;
    }
    table_schema s;
    std::uint32_t pos = 0;
    ASSERT_EQ(parse_table_schema(s, &pos, "CREATE TABLE t(a, b TEXT DEFAULT 'x', c)", 0, 0), 1);
    // defaults holds one entry per column, empty for a column with no DEFAULT.
    EXPECT_EQ(s.defaults, (std::vector<std::string>{"", "x", ""}));
}

TEST(TableTypes, ClearAndRecordConstruction) {
    table_schema s;
    std::uint32_t pos;
    ASSERT_EQ(parse_table_schema(s, &pos, "create table t (a int) without rowid", 0, 0), 1);
    // field_map and column_mask are set by hand so clear has non-empty state to reset.
    s.field_map[1] = 0;
    s.column_mask = 5;
    s.clear();
    EXPECT_TRUE(s.name.empty());
    EXPECT_TRUE(s.fields.empty());
    EXPECT_TRUE(s.field_map.empty());
    EXPECT_EQ(s.without_rowid, 0);
    EXPECT_EQ(s.column_mask, 0u);
    EXPECT_TRUE(s.signature_digest_text.empty());
    // Arguments are the values, rowid and record offset. position is not taken and starts at 0.
    const table_record r({"x", "y"}, 12, 0x1f40);
    EXPECT_EQ(r.values.size(), 2u);
    EXPECT_EQ(r.rowid, 12u);
    EXPECT_EQ(r.record_offset, 0x1f40u);
    EXPECT_EQ(r.position, 0u);
    table_record copy = r;
    EXPECT_EQ(copy.values, r.values);
    table_field f;
    f.name = "n";
    // column_bit is made nonzero so the reset done by clear can be seen.
    f.column_bit = 4;
    f.clear();
    EXPECT_TRUE(f.name.empty());
    EXPECT_EQ(f.column_bit, 0u);
}

}  // namespace
