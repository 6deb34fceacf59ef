// The database most damaged-tree tests damage: 200 notifications on 4 KiB pages, two of them overflowing.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstddef>
#include <string>

#include "notification_db_fixtures.h"

namespace damage_db {

namespace fx = notification_fixtures;

constexpr std::size_t kPage = 4096;
constexpr int kLongRow = 100;  // the row whose payload overflows onto two pages
constexpr int kHugeRow = 150;  // the row whose payload length needs a varint of three bytes

// The payload of notification `i` of make_damage_db.
inline std::string payload_of(int i, bool huge = true) {
    std::string text = "msg " + std::to_string(i);
    if (i == kLongRow) text = "long " + std::string(9000, 'x');
    if (i == kHugeRow && huge) text = "huge " + std::string(20000, 'y');
    return "<toast><text>" + text + "</text></toast>";
}

// 200 notifications on 4 KiB pages, every third deleted again (134 left); row kLongRow's payload overflows
// onto two pages, and with `huge` row kHugeRow's onto five (else the last page is a leaf of the table).
inline void make_damage_db(const std::string& path, bool huge = true) {
    sqlite3* db = fx::open_db(path);
    ASSERT_NE(db, nullptr);
    fx::exec(db, "PRAGMA page_size=4096; PRAGMA journal_mode=DELETE;");
    fx::create_tables(db);
    fx::insert_handler(db, 68, "Contoso.Mail_8wekyb3d8bbwe!App");
    fx::insert_handler(db, 69, "Fabrikam.Chat_1a2b!App");
    fx::exec(db, "BEGIN;");
    for (int i = 0; i < 200; ++i)
        fx::insert_notification(db, 200 + i, 300 + i, i % 2 == 0 ? 68 : 69, "toast", payload_of(i, huge), {},
                                132521874959020000LL + i * 10000000LL);
    fx::exec(db, "COMMIT; DELETE FROM Notification WHERE ([Order] - 200) % 3 = 2;");
    sqlite3_close(db);
}

}  // namespace damage_db
