/*
 * Hands out input paths one at a time, either from a list on standard input or by walking a folder
 * tree. In list mode the first read looks ahead for a NUL to choose between NUL-separated and
 * newline-separated entries. In walk mode get_next_file pops folders and files from two stacks,
 * skips folders past the level limit and folders met again, and passes files through the filters.
 * Callbacks report unlisted folders, links and repeated folders instead of following them.
 */
#include "io/path_source.h"

#include <cstdio>

#include "io/file_stats.h"
#include "io/filename_filter.h"
#include "io/portable_dir.h"
#include "platform/path_text.h"

namespace qmportdir {

namespace {

// Standard input needs no preparation on this platform.
bool prepare_stdin() { return true; }

// A folder's path as the notes name it: without its trailing separator, unless it is nothing else.
std::string without_separator(std::string path) {
    // Only one separator goes: "a/" gives "a", "a//" gives "a/", and "/" stays.
    if (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return path;
}

}  // namespace

_folder_level::_folder_level() : path(), level(0) {}

_folder_level::_folder_level(const std::wstring& path_in, std::uint32_t level_in,
                             const file_identity& identity_in, std::shared_ptr<const road_step> above_in)
    : path(path_in), level(level_in), identity(identity_in), above(std::move(above_in)) {}

stdin_stream_ex::stdin_stream_ex(const cmd_params* options_in)
    : uni::stdin_stream(false),
      level_limit(1),
      enumdir_mode(false),
      options(nullptr),
      ahead_at(0),
      looked_ahead(false),
      nul_separated(false),
      files_met(0),
      deeper_met(0) {
    // clear() also resets options to null, so the given options are set after it.
    clear();
    options = options_in;
}

stdin_stream_ex::~stdin_stream_ex() = default;

void stdin_stream_ex::clear() {
    pending_folders.clear();
    pending_files.clear();
    start_folders.clear();
    level_limit = 1;
    filters.clear();
    enumdir_mode = false;
    options = nullptr;
    ahead.clear();
    ahead_at = 0;
    looked_ahead = false;
    nul_separated = false;
    files_met = 0;
    deeper_met = 0;
    deeper_first.clear();
}

bool stdin_stream_ex::init_to_stdin(bool prepare) {
    clear();
    ready = prepare ? prepare_stdin() : true;
    enumdir_mode = false;
    return ready;
}

bool stdin_stream_ex::init_to_enumdir(const std::wstring& folder, std::uint32_t num_subdirs,
                                      const std::vector<filename_filter>& filters_in) {
    clear();
    level_limit = num_subdirs;
    filters = filters_in;
    std::wstring start = folder;
    // As a folder, the start path skips the filters and only has its prefix stripped; it is level
    // 0.
    fixup_directory_or_file(start, true);
    pending_folders.emplace_back(start, 0);
    ready = true;
    enumdir_mode = true;
    return true;
}

bool stdin_stream_ex::init_to_enumdir(const std::string& folder, std::uint32_t num_subdirs,
                                      const std::vector<filename_filter>& filters_in) {
    if (folder.empty()) return false;
    return init_to_enumdir(path_to_wide(folder), num_subdirs, filters_in);
}

void stdin_stream_ex::look_ahead() {
    looked_ahead = true;
    int c;
    // Buffers up to and including the first NUL, or the whole input when none comes.
    while ((c = std::getc(input)) != EOF) {
        ahead.push_back(static_cast<char>(c));
        if (c == '\0') {
            nul_separated = true;
            return;
        }
    }
}

int stdin_stream_ex::next_byte() {
    if (ahead_at < ahead.size()) return static_cast<unsigned char>(ahead[ahead_at++]);
    // Once the buffer is used up it is freed, and bytes then come straight from the stream.
    if (!ahead.empty()) {
        ahead.clear();
        ahead_at = 0;
    }
    return std::getc(input);
}

bool stdin_stream_ex::read_listed_path(std::string& out, bool trim) {
    out.clear();
    if (!ready || input == nullptr) return false;
    // Whether the list holds a NUL is known by the first one, or by the end of a list without one.
    if (!looked_ahead) look_ahead();
    bool any = false;
    int c;
    while ((c = next_byte()) != EOF) {
        any = true;
        if (c == '\0') break;
        out.push_back(static_cast<char>(c));
        // In newline mode the newline stays in out for the trim below; in NUL mode the NUL ends
        // the entry, is dropped, and newlines belong to the path.
        if (c == '\n' && !nul_separated) break;
    }
    // End of input before any byte ends the list; two NULs in a row still give true with an empty
    // out.
    if (!any) return false;
    // With trim, "a\r\n" gives "a"; NUL-separated entries are kept byte for byte.
    if (trim && !nul_separated) {
        while (!out.empty() && (out.back() == '\r' || out.back() == '\n')) out.pop_back();
    }
    return true;
}

bool stdin_stream_ex::read(std::string& out, bool trim) {
    if (!enumdir_mode) return read_listed_path(out, trim);
    std::wstring path;
    if (!get_next_file(path)) return false;
    out = wide_to_path(path);
    return true;
}

bool stdin_stream_ex::read(std::wstring& out, bool trim) {
    if (!enumdir_mode) {
        std::string narrow;
        if (!read_listed_path(narrow, trim)) return false;
        // Every byte of the path survives, valid UTF-8 or not.
        out = path_to_wide(narrow);
        return true;
    }
    return get_next_file(out);
}

bool stdin_stream_ex::get_next_file(std::wstring& out) {
    for (;;) {
        out.clear();
        if (!pending_files.empty()) {
            // Both stacks are taken from the back, so the walk goes depth first and a folder's
            // files come out in the reverse of their listing order.
            out = std::move(pending_files.back());
            pending_files.pop_back();
            return true;
        }
        if (pending_folders.empty()) return false;
        _folder_level folder = std::move(pending_folders.back());
        pending_folders.pop_back();
        bool found = true;
        // Folders past the limit are counted and dropped; when the stack runs empty meanwhile, the
        // loop goes back to check for files and then ends.
        while (left_deeper(folder)) {
            if (pending_folders.empty()) {
                found = false;
                break;
            }
            folder = std::move(pending_folders.back());
            pending_folders.pop_back();
        }
        if (!found) continue;
        fixup_directory_or_file(folder.path, true);
        // enter_folder runs before the listing because it adds this folder to folder.above, the
        // chain the subfolders pushed below inherit.
        if (!enter_folder(folder)) continue;
        std::vector<subdir_node_utf16> entries;
        std::vector<unlisted_folder> unlisted;
        // The start folder may carry folder wildcards; a folder found on disk is listed by its own name.
        if (folder.level == 0) {
            list_folder_wide(folder.path, L"*.*", entries, &unlisted);
        } else {
            list_folder_exact_wide(folder.path, L"*.*", entries, &unlisted);
        }
        if (on_unlisted_folder)
            for (const unlisted_folder& u : unlisted) on_unlisted_folder(u.path, u.why);
        for (subdir_node_utf16& entry : entries) {
            if (entry.is_dir) {
                pending_folders.emplace_back(entry.path, folder.level + 1, entry.identity, folder.above);
                continue;
            }
            // A link is reported and never followed or returned.
            if (entry.is_link) {
                if (on_link)
                    on_link(walk_link{wide_to_path(entry.path), entry.link_target, entry.link_to_folder});
                continue;
            }
            ++files_met;
            if (fixup_directory_or_file(entry.path, false)) {
                pending_files.push_back(std::move(entry.path));
            }
        }
    }
}

bool stdin_stream_ex::left_deeper(const _folder_level& folder) {
    // With level_limit 1, the start folder (level 0) and its subfolders (level 1) are listed; a
    // folder at level 2 is counted and left.
    if (folder.level <= level_limit) return false;
    const std::string path = without_separator(wide_to_path(folder.path));
    // deeper_first keeps the smallest path in byte order among the folders left: the first one met
    // sets it, and any later smaller one replaces it.
    if (deeper_met++ == 0 || path < deeper_first) deeper_first = path;
    return true;
}

bool stdin_stream_ex::enter_folder(_folder_level& folder) {
    if (folder.level == 0) {
        // The start folder is listed through a link too (the examiner named it): its identity is its
        // target's.
        for (const std::string& start : folders_listed(wide_to_path(folder.path))) {
            // Each start folder whose identity is known is remembered, so reaching it again from
            // below is reported as a repeat.
            const file_identity identity = platform_file_identity(start.c_str());
            if (identity.known) start_folders.emplace(identity, without_separator(start));
        }
        return true;
    }
    if (!folder.identity.known) return true;
    const std::string path = without_separator(wide_to_path(folder.path));
    const std::string* again = nullptr;
    // Walks the chain of folders this one was reached through, nearest first, looking for its own
    // identity.
    for (const road_step* step = folder.above.get(); step != nullptr && again == nullptr;
         step = step->up.get())
        if (same_identity(step->identity, folder.identity)) again = &step->path;
    const auto start = start_folders.find(folder.identity);
    if (again == nullptr && start != start_folders.end()) again = &start->second;
    if (again == nullptr) {
        folder.above = std::make_shared<const road_step>(road_step{folder.identity, path, folder.above});
        return true;
    }
    if (on_folder_again) on_folder_again(path, *again);
    // A repeated folder is reported with the path it was first entered by, and is not listed.
    return false;
}

bool stdin_stream_ex::fixup_directory_or_file(std::wstring& path, bool is_directory) {
    if (!is_directory) {
        bool could_not_check = false;
        bool passes;
        if (options != nullptr) {
            file_stats stats;
            passes = path_passes_filters(options, &could_not_check, path, filters, &stats, false);
        } else {
            passes = path_passes_filters_default(&could_not_check, path, filters, false);
        }
        // A file whose signature could not be read is kept: the caller's own test decides about it.
        if (!passes && !could_not_check) return false;
    }
    // Runs for folders and kept files alike, so every path pushed or handed out has passed through
    // strip_long_path_prefix.
    strip_long_path_prefix(path);
    return true;
}

}  // namespace qmportdir
