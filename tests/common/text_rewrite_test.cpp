/*
 * Checks the text-rewriting helpers by feeding fixed inputs and comparing each result with a
 * literal. Helpers that write to an `out` string are handed one that already holds text, so the
 * expectations also show that nothing of it is kept. Wide-string variants are run on the same
 * cases where they exist. The control-byte test slides each byte form across every position of an
 * 18-byte filler text, so the check depends on where the form falls in the text.
 */
#include "common/text_rewrite.h"

#include <gtest/gtest.h>

#include <sstream>

// No expected result carries the "junk" that `out` starts with, so what it held never shows
// through.
TEST(ReplaceAll, empty_pattern_missing_pattern_and_trailing_match) {
    std::string out = "junk";
    EXPECT_EQ(replace_all(out, "abc", "", "x"), "");
    EXPECT_EQ(replace_all(out, "", "a", "x"), "");
    EXPECT_EQ(replace_all(out, "abc", "zz", "x"), "abc");
    EXPECT_EQ(replace_all(out, "aaaa", "aa", "b"), "bb");  // non-overlapping, left to right
    // The match at 0 takes the first two a's; the scan resumes at index 2, where a single a cannot
    // match, so the result is "b" + "a".
    EXPECT_EQ(replace_all(out, "aaa", "aa", "b"), "ba");
    EXPECT_EQ(replace_all(out, "a.b.c", ".", ""), "abc");
    EXPECT_EQ(replace_all(out, "ab", "b", "bb"),
              "abb");  // a replacement holding the pattern is not re-scanned

    std::string t = "axx";
    EXPECT_EQ(replace_all_in_place(t, "xx", "y"), "ay");
    // The in-place form returns the very string it was given, even when nothing matches.
    EXPECT_EQ(&replace_all_in_place(t, "q", "z"), &t);
    EXPECT_EQ(t, "ay");
    std::string e;
    EXPECT_EQ(replace_all_in_place(e, "a", "b"), "");
}

TEST(ReplaceAll, each_applies_pairs_in_order) {
    std::string t = "abc";
    // Traced: "abc" becomes "Xbc" under the first pair, then "Ybc" under the second.
    EXPECT_EQ(replace_each(t, {"a", "X"}, {"X", "Y"}), "Ybc");  // the second pair sees the first's output
    std::string u = "abc";
    EXPECT_EQ(replace_each(u, {"a", "b"}, {"1"}), "abc");  // sizes differ: nothing
    EXPECT_EQ(replace_each(u, {}, {}), "abc");
}

TEST(ReplaceWide, first_occurrence_with_and_without_case) {
    std::wstring text = L"One two TWO", pat = L"TWO";
    // With case ignored off, only the upper-case "TWO" at index 8 matches; 1 reports the
    // replacement.
    EXPECT_EQ(replace_first_wide(text, pat, L"2", false), 1);
    EXPECT_EQ(text, L"One two 2");
    std::wstring text2 = L"One TWO two", pat2 = L"Two";
    // Ignoring case, the first match is "TWO" at index 4, so it is replaced rather than the later
    // "two".
    EXPECT_EQ(replace_first_wide(text2, pat2, L"2", true), 1);
    EXPECT_EQ(text2, L"One 2 two");  // the text keeps its case outside the match
    EXPECT_EQ(pat2, L"two");         // the caller's pattern was lower-cased
    std::wstring none = L"abc", p3 = L"x";
    EXPECT_EQ(replace_first_wide(none, p3, L"y", false), 0);
    EXPECT_EQ(none, L"abc");
    std::wstring n4 = L"Path\\SUB\\x";
    EXPECT_EQ(replace_first_wide_nocase(n4, L"\\sub", L""), 1);
    EXPECT_EQ(n4, L"Path\\x");
    // A null pattern replaces nothing and returns 0.
    EXPECT_EQ(replace_first_wide_nocase(n4, nullptr, L""), 0);
}

TEST(ReplaceWide, truncate_and_remove) {
    std::wstring t = L"name.DB.bak";
    // ".db" is found at index 4 ignoring case, and the text ends there, so ".bak" goes too.
    EXPECT_EQ(truncate_at_wide(t, L".db", true), 1);
    EXPECT_EQ(t, L"name");
    std::wstring u = L"name.DB";
    EXPECT_EQ(truncate_at_wide(u, L".DB", true), 0);  // the pattern is used as given against lower case
    EXPECT_EQ(truncate_at_wide(u, L".DB", false), 1);
    EXPECT_EQ(u, L"name");
    std::wstring v = L"aXbXc", x = L"x";
    // Case-sensitive, "x" is not in "aXbXc"; ignoring case, only the first "X" at index 1 is
    // removed.
    EXPECT_EQ(remove_first_wide(v, x, false), 0);
    EXPECT_EQ(remove_first_wide(v, x, true), 1);
    EXPECT_EQ(v, L"abXc");
}

TEST(Escaping, escape_and_insert_before) {
    std::string s = "a|b;c";
    // Each character of the set gets a backslash before it; other characters are untouched.
    escape_chars(s, "|;");
    EXPECT_EQ(s, "a\\|b\\;c");
    std::wstring w = L"x\"y";
    escape_chars_wide(w, L"\"");
    EXPECT_EQ(w, L"x\\\"y");
    std::string c = "a,b,c";
    insert_before_char(c, ',', '\\');
    EXPECT_EQ(c, "a\\,b\\,c");
    std::wstring cw = L"a,b,c";
    insert_before_char_wide(cw, L',', L'\\');
    EXPECT_EQ(cw, L"a\\,b\\,c");
    std::string none = "abc";
    insert_before_char(none, ',', '\\');
    EXPECT_EQ(none, "abc");
}

TEST(Flatten, markers_for_each_break_kind) {
    // "\r\n\r" takes CR LF as one break; the last CR stays raw because the text holds an LF.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\rb", "a[CR]b"},     {"a\rb\nc", "a\rb[LF]c"},  // the lone CR stays when the text has an LF
        {"a\n\rb", "a[LFCR]b"}, {"a\r\nb", "a[CRLF]b"},
        {"\r\n\r", "[CRLF]\r"}, {"\n\r\n", "[LFCR][LF]"},  // the CR already went with the first LF
        {"a\n", "a[LF]"},       {"\r\r", "[CR][CR]"},
        {"plain", "plain"},     {"", ""},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        flatten_line_endings(s);
        EXPECT_EQ(s, c.out) << c.in;
        std::string in(c.in), out(c.out);
        // Widening copies each byte to one wide character, which is exact for these ASCII inputs.
        std::wstring w(in.begin(), in.end());
        flatten_line_endings_wide(w);
        EXPECT_EQ(w, std::wstring(out.begin(), out.end())) << c.in;
    }
}

TEST(XmlCut, element_is_moved_out) {
    std::string out = "junk", text = "x<b>1</b>y";
    // The cut runs from the opening tag through the closing tag; the text keeps what is on either
    // side.
    EXPECT_EQ(cut_xml_element(out, text, "b"), 1);
    EXPECT_EQ(out, "<b>1</b>");
    EXPECT_EQ(text, "xy");
    std::string t2 = "<bold>1</b>";  // the opening search accepts any tag that begins with the name
    EXPECT_EQ(cut_xml_element(out, t2, "b"), 1);
    EXPECT_EQ(t2, "");
    std::string t3 = "x<b>1</c>";
    // Without a closing tag of the name, 0 is returned, `out` is emptied and the text is left as
    // it was.
    EXPECT_EQ(cut_xml_element(out, t3, "b"), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(t3, "x<b>1</c>");
    EXPECT_EQ(cut_xml_element(out, t3, ""), 0);
    std::wstring wo, wt = L"<toast a='1'><t/></toast>rest";
    // Attributes and nested self-closed elements stay inside the cut; the text after the closing
    // tag is kept.
    EXPECT_EQ(cut_xml_element_w(wo, wt, L"toast"), 1);
    EXPECT_EQ(wo, L"<toast a='1'><t/></toast>");
    EXPECT_EQ(wt, L"rest");
}

TEST(Parentheses, remove_does_not_nest) {
    std::string out = "junk";
    // The first '(' at 1 pairs with the first ')' after it at 5, so "(b(c)" goes and "d)e" stays.
    EXPECT_EQ(remove_parenthesized("a(b(c)d)e", out), 1);
    EXPECT_EQ(out, "ad)e");
    EXPECT_EQ(remove_parenthesized("f(x) g(y) h", out), 1);
    EXPECT_EQ(out, "f g h");
    EXPECT_EQ(remove_parenthesized("no parens", out), 0);
    EXPECT_EQ(out, "");
    // An unclosed '(' gives 0 but copies the input to `out`, unlike "no parens", which leaves
    // `out` empty.
    EXPECT_EQ(remove_parenthesized("open( only", out), 0);
    EXPECT_EQ(out, "open( only");
    EXPECT_EQ(remove_parenthesized(")x(", out), 0);
    EXPECT_EQ(remove_parenthesized("", out), 0);
    // "(1)" is removed; "(2(3" has no ')' and is kept, and one removal is enough to return 1.
    EXPECT_EQ(remove_parenthesized("a(1)(2(3", out), 1);
    EXPECT_EQ(out, "a(2(3");
}

TEST(Parentheses, get_takes_first_open_to_last_close) {
    std::string out;
    // From the first '(' at 1 to the last ')' at 7, the inner "a(b)c" is taken whole.
    EXPECT_EQ(get_parenthesized("f(a(b)c)", out), 1);
    EXPECT_EQ(out, "a(b)c");
    EXPECT_EQ(get_parenthesized("CREATE TABLE t (id INTEGER, v TEXT)", out), 1);
    EXPECT_EQ(out, "id INTEGER, v TEXT");
    // Empty contents count as not found.
    EXPECT_EQ(get_parenthesized("f()", out), 0);
    EXPECT_EQ(get_parenthesized(")(", out), 0);
    EXPECT_EQ(get_parenthesized("none", out), 0);
    EXPECT_EQ(out, "");
}

TEST(QuotedPrintable, soft_breaks_every_75_counted_characters) {
    std::string out;
    EXPECT_EQ(qp_encode_lines(out, ""), "");
    EXPECT_EQ(qp_encode_lines(out, "a=b"), "a=3Db");
    const std::string line75(75, 'x');
    EXPECT_EQ(qp_encode_lines(out, line75), line75);
    // A 76th character on one line gets a soft break, "=\r\n", inserted before it.
    EXPECT_EQ(qp_encode_lines(out, line75 + "y"), line75 + "=\r\ny");
    // The character after the break is not counted: the next break comes 76 characters later.
    const std::string long_text(75 + 76 + 1, 'z');
    // 152 characters: 75, a break, 76, a break, then the last one.
    EXPECT_EQ(qp_encode_lines(out, long_text),
              std::string(75, 'z') + "=\r\n" + std::string(76, 'z') + "=\r\nz");
    // A line break resets the count.
    EXPECT_EQ(qp_encode_lines(out, std::string(70, 'a') + "\n" + std::string(70, 'b')),
              std::string(70, 'a') + "\n" + std::string(70, 'b'));
}

TEST(QuotedPrintable, unescape_copies_pairs_verbatim) {
    std::string out;
    // "=3D" is not decoded: the '=' is dropped and "3D" copied.
    EXPECT_EQ(qp_unescape(out, "a=3Db"), "a3Db");
    EXPECT_EQ(qp_unescape(out, "line=\r\nnext"), "line\r\nnext");
    // A trailing '=' with fewer than two characters after it is dropped together with what follows
    // it.
    EXPECT_EQ(qp_unescape(out, "end=4"), "end");
    EXPECT_EQ(qp_unescape(out, "end="), "end");
    EXPECT_EQ(qp_unescape(out, ""), "");
}

TEST(Builders, quoted_pairs_and_library_subpath) {
    std::ostringstream os;
    // Names pair with values by index; a name past the end of the values gets "", and entries are
    // joined by the separator plus a space.
    write_quoted_vector_pairs(os, {"a", "b", "c"}, {"1", "2"}, ',');
    EXPECT_EQ(os.str(), "\"a\":\"1\", \"b\":\"2\", \"c\":\"\"");
    std::ostringstream none;
    // With no names, nothing is written even when values are given.
    write_quoted_vector_pairs(none, {}, {"1"}, ',');
    EXPECT_EQ(none.str(), "");
    std::string out = "x";
    // Bits pick fixed components: 1 Library, 2 Preferences, 4 SyncedPreferences, 8 Safari, 16
    // Calendars, 32 SystemConfiguration; the output puts Calendars (16) before Safari (8), not in
    // bit order.
    EXPECT_EQ(build_library_subpath(out, 1 | 2 | 8), "Library/Preferences/Safari/");
    EXPECT_EQ(build_library_subpath(out, 0), "");
    EXPECT_EQ(build_library_subpath(out, 63),
              "Library/Preferences/SyncedPreferences/Calendars/Safari/SystemConfiguration/");
    EXPECT_EQ(build_library_subpath(out, 16 | 32), "Calendars/SystemConfiguration/");
}

// Control bytes are found wherever they stand in the text (the search goes eight bytes at a time), and a
// C1 control character only as C2 followed by 80 to 9F.
TEST(ControlBytes, found_at_every_position_and_shown_as_text) {
    struct form {
        std::string bytes;
        bool control;
        std::string shown;
    };
    const form forms[] = {
        {"\x1b", true, "[0x1B]"},
        {"\x7f", true, "[0x7F]"},
        {"\t", true, "[0x09]"},
        {"\n", true, "[LF]"},
        {"\xc2\x9b", true, "[U+009B]"},
        {"\xc2\x80", true, "[U+0080]"},
        {"\xc2\xa9", false, "\xc2\xa9"},
        {"\xc3\x9b", false, "\xc3\x9b"},
        {" ", false, " "},
        // Bytes that are not valid UTF-8, each shown on its own: a lone continuation or lead byte, a cut
        // character, overlong forms (of two and three bytes), a surrogate, a code point above U+10FFFF.
        {"\xff\x80", false, "[0xFF][0x80]"},
        {"\x9b", false, "[0x9B]"},
        {"\xc2", false, "[0xC2]"},
        {"\xe6\x97", false, "[0xE6][0x97]"},
        {"\xc0\xaf", false, "[0xC0][0xAF]"},
        {"\xe0\x80\xaf", false, "[0xE0][0x80][0xAF]"},
        {"\xe0\x9f\xbf", false, "[0xE0][0x9F][0xBF]"},
        {"\xed\xa0\x80", false, "[0xED][0xA0][0x80]"},
        {"\xf4\x90\x80\x80", false, "[0xF4][0x90][0x80][0x80]"},
        {"\xf0\x9f\x98\x80", false, "\xf0\x9f\x98\x80"},
        {"\xe6\x97\xa5", false, "\xe6\x97\xa5"},
        {"\xe0\xa0\x80", false, "\xe0\xa0\x80"},
    };
    for (const form& f : forms) {
        // Each text has 18 filler bytes plus the form, so the form starts at every offset from 0
        // to 17, inside each of the first three eight-byte blocks and across the boundaries at 8
        // and 16.
        for (std::size_t at = 0; at <= 17; ++at) {
            SCOPED_TRACE(f.shown + " at " + std::to_string(at));
            const std::string before(at, 'a');
            const std::string text = before + f.bytes + std::string(17 - at, 'b');
            // Invalid UTF-8 counts as no control here, yet show_control_bytes still rewrites it,
            // so the two functions differ on those bytes.
            EXPECT_EQ(has_control_bytes(text), f.control);
            std::string shown = text;
            show_control_bytes(shown);
            // Controls show as [0xNN], LF as [LF], C1 as [U+00NN], each invalid byte as [0xNN];
            // valid UTF-8 stays as it is.
            EXPECT_EQ(shown, before + f.shown + std::string(17 - at, 'b'));
        }
    }
    // A C2 that ends the text opens nothing.
    EXPECT_FALSE(has_control_bytes(std::string(15, 'x') + "\xc2"));
}
