// Column texts of a record found in free space, whose body may stop before its last column.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "sqlite_format/layout.h"

// Added to a column's type code where the value goes on into an overflow page: the body given ends where
// the record's cell keeps it on its page (kColumnOverflowFlag, table_schema.h).
constexpr std::uint32_t kColTruncatedMark = 0x10000000u;
// Added to a column's type code where the body ended before the value's end, the record being whole on its
// page: the bytes after it were written over or lie outside what was read.
constexpr std::uint32_t kColCutMark = 0x08000000u;

// Turns a record body into one text per column from the header's type codes and content sizes.
// `count` is set to 0 and `values` emptied first. With *truncated non-zero on entry a body shorter
// than the sizes' sum is allowed; on return *truncated is 1 when the body ran out before the end of
// a column that needed bytes (that column, and every later one with an empty text, gets kColTruncatedMark
// when `overflows`, else kColCutMark). Integers are big-endian two's complement; a number cut by the end of
// the body is an empty text (its first bytes are not its value); a text or blob cut by the end of the body
// keeps every byte the body has of it. `overflows` says the body ends where the record's cell keeps it on
// its page, the rest of the record being on overflow pages. Texts are stored in `encoding` and given as
// UTF-8 (stored_text). With `raw_blob` blobs are their bytes, else their blob_preview. Codes outside 1..7
// are skipped, so `values` can be shorter than `codes`. A listing line per column goes to `listing` when
// given. Result 1, or 0 when the codes and sizes differ in number, or when truncation is not allowed and the
// body is missing or shorter than the sizes say. Never reads past `body_length`.
int decode_record_values(std::uint32_t* count, std::vector<std::string>& values, const std::uint8_t* body,
                         std::uint32_t body_length, std::vector<std::uint32_t>& codes,
                         const std::vector<std::uint32_t>& sizes, std::ostream* listing, bool raw_blob,
                         std::uint8_t* truncated, text_encoding encoding = text_encoding::utf8,
                         bool overflows = false);
