/*
 * Reports on standard error and in the log how a read of one database fell short or needs
 * explaining. Each say_ function routes its fault through say_not_whole, which prints a line
 * naming the database, logs a line without the path, and sets run.tables_incomplete. The note_
 * functions describe things that cost no row and leave that flag alone. table_skips gathers a
 * table's skipped spans, drops repeats, and prints them in one batch through tell, after the row
 * reader has flushed so that its pending rows come out first.
 */
#include "notifications/table_damage.h"

#include "common/hex_text.h"
#include "io/console.h"
#include "io/diags_log.h"
#include "notifications/database_state.h"
#include "notifications/row_reader.h"
#include "sqlite_format/database_source.h"
#include "sqlite_format/journal.h"
#include "sqlite_format/metadata.h"
#include "sqlite_format/schema_reader.h"
#include "sqlite_format/tree_verdict.h"

// Every fault in this file ends here: tables_incomplete is set to 1, and nothing here clears it.
void say_not_whole(selk_run& run, const std::string& said, const std::string& logged) {
    error_printf("%s\n", said.c_str());
    write_log_line(run.options, logged);
    run.tables_incomplete = 1;
}

void say_unreadable_companion(selk_run& run, const database_source& source) {
    const std::string& path = source.path();
    // Each unread companion gets its own fault line before the journal is checked.
    for (const auto& unread : source.files().unread_companions())
        say_not_whole(run, "prob reading companion " + unread.first + " of " + path + ": " + unread.second,
                      "prob reading companion " + unread.first + ": " + unread.second);
    const journal_verdict& journal = source.journal();
    // Only unknown hotness counts as a fault here (an unreadable super-journal). Hot and not-hot
    // journals are described by note_super_journal instead.
    if (journal.hotness != journal_hotness::unknown) return;
    const std::string& companion = source.files().names().journal;
    const std::string why =
        "the super-journal it names, " + journal.super_journal + ", cannot be read (" + journal.why +
        "): the state of the database is unknown (its rows are read as the journal rolls them back)";
    say_not_whole(run, "prob reading companion " + companion + " of " + path + ": " + why,
                  "prob reading companion " + companion + ": " + why);
}

void say_encoding_against_header(selk_run& run, const schema_text_encoding& encoding) {
    // The header's encoding number is printed as it stands, with its name, followed by the label
    // of the encoding the schema's texts were actually read in.
    const std::string read = text_encoding_label(encoding.encoding);
    const std::string text = "the text encoding in its header is " + std::to_string(encoding.header) + " (" +
                             text_encoding_name(encoding.header) + "), but the texts of its schema table " +
                             "read only as " + read + ": its schema and tables are read as " + read;
    say_not_whole(run, "prob reading schema of " + run.db_path + ": " + text, "prob reading schema: " + text);
}

void say_cut_short(row_reader& reader, const std::string& text) {
    // Empty text means nothing was cut short, so nothing is flushed or flagged.
    if (text.empty()) return;
    selk_run& run = reader.run;
    if (reader.flush) reader.flush();
    say_not_whole(run, "prob reading " + run.db_path + ": " + text, "prob reading file: " + text);
}

void say_header_refused(selk_run& run, const std::uint8_t* header) {
    const std::string why = library_header_refusal(header, kDbHeaderSize);
    // An empty reason means the library would take the header, so there is nothing to report.
    if (why.empty()) return;
    const std::string text = why + ": the library refuses the file";
    say_not_whole(run, "prob reading " + run.db_path + ": " + text, "prob reading file: " + text);
}

void note_log_beside(const selk_run& run, const database_source& source) {
    // Frames count only when the log commits. Three frames give "the committed versions of 3
    // pages", and one frame gives the singular form.
    const std::size_t pages = source.log_commits() ? source.log_frames().size() : 0;
    if (pages == 0) return;
    const std::string versions = pages == 1 ? "the committed version of 1 page"
                                            : "the committed versions of " + std::to_string(pages) + " pages";
    error_printf(
        "note: %s: the log beside it holds %s: the \"carve main\" rows are the main file's as it "
        "stands without them; the log's rows come with their own labels\n",
        run.db_path.c_str(), versions.c_str());
}

void note_log_mode_without_log(const selk_run& run, const database_source& source) {
    const database_header& header = source.header();
    // A note needs all three conditions: a real header, the log-mode flag, and no -wal file found
    // beside the database.
    if (!header.magic || !header.wal_mode || source.files().wal_there()) return;
    error_printf(
        "note: %s: the header says the database is in log mode and no -wal is beside it: changes committed "
        "only to a log are not read\n",
        run.db_path.c_str());
}

void note_super_journal(const selk_run& run, const database_source& source) {
    const journal_verdict& journal = source.journal();
    if (journal.super_journal.empty()) return;
    // Both hot and unknown hotness count as rolled. With looked_at empty, the text says where the
    // journal lies cannot be known. When rolled with an empty why, it says "there".
    const bool rolled = journal.hotness != journal_hotness::not_hot;
    const std::string where = journal.looked_at.empty()
                                  ? ", whose last component names no file: where it lies cannot be known"
                                  : ", looked for in the database's folder alone, as " + journal.looked_at +
                                        (!rolled               ? ": not there"
                                         : journal.why.empty() ? ": there"
                                                               : ": there but it cannot be read");
    const std::string text =
        "its -journal names the super-journal " + journal.super_journal + where +
        (rolled ? ": the file is read as its -journal rolls it back" : ": the file is read as it stands");
    error_printf("note: %s: %s\n", run.db_path.c_str(), text.c_str());
    write_log_line(run.options, "note: " + text);
}

void note_foreign_links(const selk_run& run, const std::vector<std::string>& links) {
    for (const std::string& link : links)
        error_printf("note: %s: damage that costs no row: %s\n", run.db_path.c_str(), link.c_str());
}

void note_handler_times(selk_run& run) {
    for (const handler_entry& h : run.store.handlers) {
        // A recovered row is named where it lies: its RecordId, which the cell holds, is often lost with it.
        const unsigned code = h.source_code();
        std::string handler = "handler " + std::to_string(h.record_id);
        // Only rows not read by the library or carved from the main file get their source label
        // and offset, because their RecordId may be lost.
        if (code != kSourceSqliteLib && code != kSourceCarveMain && code != kSourceCarveMainFromWal) {
            std::string offset;
            number_to_text(offset, h.record_offset, true, 1);  // as the "Misc data" cell writes it
            handler += " (\"" + record_source_label(code) + "\", record offset " + offset + ")";
        }
        // Columns 7 and 8 are the created and modified times. A text is noted only when it is
        // non-empty and handler_time_filetime refuses it.
        for (const int column : {7, 8}) {
            const std::string text(column == 7 ? h.created_time() : h.modified_time());
            std::uint64_t filetime = 0;
            if (text.empty() || handler_time_filetime(text, filetime)) continue;
            const std::string said =
                std::string(kHandlerColumnNames[column]) + " \"" + text + "\" of " + handler;
            // noted_times keeps each exact message to a single printing, even across repeated
            // calls.
            if (!run.store.noted_times.insert(said).second) continue;
            error_printf("note: %s: %s names no real date and time: no time is printed for it\n",
                         run.db_path.c_str(), said.c_str());
        }
    }
}

void table_skips::skipped(const skipped_span& span) {
    // The key is page, offset and cell count. The note is left empty, so tell builds the text from
    // the span itself.
    if (seen_.insert(std::make_tuple(span.page, span.offset, span.cells)).second)
        told_.push_back(told{span, std::string()});
}

void table_skips::take(const tree_verdict& verdict) {
    // Only the latest verdict's view is kept, and tell resolves the places of every stored span
    // against it, including spans from earlier takes.
    view_ = verdict.view;
    for (const skipped_span& span : verdict.spans) skipped(span);
}

void table_skips::tell(row_reader& reader, std::uint32_t table_type) {
    if (told_.empty()) return;
    selk_run& run = reader.run;
    if (reader.flush) reader.flush();
    const char* table = facts_of(table_type).name;
    for (const told& t : told_) {
        // A stored note takes the place of the text generated from the span.
        const std::string text =
            t.note.empty() ? skipped_span_text(t.span, reader.source.place_of(view_, t.span.offset).text())
                           : t.note;
        write_log_line(run.options, std::string("prob reading table ") + table + ": " + text);
        error_printf("prob reading table %s of %s: %s\n", table, run.db_path.c_str(), text.c_str());
    }
    // seen_ is kept when told_ is cleared, so a span already told is not queued again by a later
    // take or skipped.
    told_.clear();
    run.tables_incomplete = 1;
}
