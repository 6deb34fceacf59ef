// The source of the paths a run processes: the lines of standard input ("-pipe") or the files found by
// walking a folder tree to a given depth ("-enumdir" with "-num_subdirs"), one path per read. Walked names
// keep their file-system bytes: the narrow read hands them out unchanged, the wide read in the
// byte-preserving path form of platform/path_text.h.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/filter_entry.h"
#include "io/std_streams.h"
#include "platform/file_status.h"

class cmd_params;

namespace qmportdir {

// A folder a walk entered, below its start folders, with the folder it was entered from: the road from a
// start folder down to a folder being listed.
struct road_step {
    file_identity identity;               // as its listing found it
    std::string path;                     // without its trailing separator
    std::shared_ptr<const road_step> up;  // the folder above it; null below a start folder
};

// One pending folder of a walk.
struct _folder_level {
    _folder_level();
    _folder_level(const std::wstring& path, std::uint32_t level, const file_identity& identity = {},
                  std::shared_ptr<const road_step> above = nullptr);

    std::wstring path;       // the folder's full path
    std::uint32_t level;     // 0 for the start folder, 1 for its sub-folders, ...
    file_identity identity;  // as its listing found it; the start folder's is taken when it is listed
    std::shared_ptr<const road_step> above;  // the folders above it below the start folders
};

// A link a walk met and did not follow.
struct walk_link {
    std::string path;        // the link itself, as the walk lists it
    std::string target;      // its target as the link holds it; empty when it could not be read back
    bool to_folder = false;  // the target's status says a folder
};

class stdin_stream_ex : public uni::stdin_stream {
  public:
    // Standard input underneath; options (not owned, may be null) is kept until the next init.
    explicit stdin_stream_ex(const cmd_params* options);
    ~stdin_stream_ex() override;

    // Empties both stacks and the filters, level_limit 1, standard-input mode, options null.
    void clear();
    // Standard-input mode from an empty state. Returns the ready flag.
    bool init_to_stdin(bool prepare);
    // Folder-walk mode from an empty state: files of `folder` and of the folders down to num_subdirs levels
    // below it that pass `filters` (the default filter, without a time window). The folder is not tested
    // here; one that cannot be opened makes the first read return false (told to on_unlisted_folder). True.
    bool init_to_enumdir(const std::wstring& folder, std::uint32_t num_subdirs,
                         const std::vector<filename_filter>& filters);
    // False for an empty folder (nothing changes); else the wide form on the folder's path bytes.
    bool init_to_enumdir(const std::string& folder, std::uint32_t num_subdirs,
                         const std::vector<filename_filter>& filters);

    // The next path: in folder-walk mode the next file (its path bytes; out untouched on false); otherwise
    // the next entry of standard input. Where standard input holds a NUL byte (as "find -print0" writes),
    // only NUL bytes end an entry, which is kept whole, line ends included; else a line end ends it, and
    // trailing CR and LF are removed when trim is set. False when nothing is left.
    bool read(std::string& out, bool trim) override;
    bool read(std::wstring& out, bool trim) override;

    // One walk step: every file of a folder is handed out (last listed first) before the next folder is
    // listed; folders are taken last pushed first and dropped when deeper than level_limit (counted,
    // folders_left_deeper). A folder of the
    // identity of one above it on its road (a start folder, or one it was entered from: a bind mount of a
    // folder inside itself makes a loop) is not listed: it is told to on_folder_again. One merely met before
    // elsewhere is listed: a file system may repeat numbers where it keeps no loop.
    bool get_next_file(std::wstring& out);
    // For a file, the include filter (a file whose signature could not be checked stays in); then, for any
    // path, the long-path prefix rule. False means that the file is dropped.
    bool fixup_directory_or_file(std::wstring& path, bool is_directory);

    bool in_enumdir_mode() const { return enumdir_mode; }

    // Told of each folder of a walk that cannot be listed (its path without the trailing separator, and
    // why) as the walk passes it over; the walk then goes on with the next. Kept by clear() and the inits.
    std::function<void(const std::string& folder, const std::string& why)> on_unlisted_folder;
    // Told of each link that a walk lists, whatever it leads to (a file, a folder, a device, a FIFO, nothing,
    // itself), before any filter looks at it; the walk neither enters it nor hands it out, so no filter opens
    // it: an absolute target names the examiner's own machine, a relative one may lead out of the evidence
    // or to a file the walk reads anyway. Kept by clear() and the inits.
    std::function<void(const walk_link& link)> on_link;
    // Told of each folder of a walk that is, by device and inode, one above it on its road: its path and
    // that folder's name, each without its trailing separator. Whatever it holds is being listed under that
    // name. Kept by clear() and the inits.
    std::function<void(const std::string& folder, const std::string& first)> on_folder_again;
    // The files the walk has listed since its init, those the filters dropped included (links are not files).
    std::uint64_t files_listed() const { return files_met; }
    // The folders the walk met one level below level_limit and left unlisted (what lies in them and below
    // was not looked at), and the first of them in byte order, without its trailing separator (empty when
    // none): the same evidence names the same folder on any file system.
    std::uint64_t folders_left_deeper() const { return deeper_met; }
    const std::string& first_folder_left_deeper() const { return deeper_first; }
    std::uint32_t get_level_limit() const { return level_limit; }

  private:
    // One entry of standard input into `out`, as read() describes.
    bool read_listed_path(std::string& out, bool trim);
    // Keeps the identity of a folder about to be listed on its road (`above` becomes its own step), the
    // start folder's (each folder its wildcards give) read from its status; false, told to on_folder_again,
    // for a folder that repeats one above it.
    bool enter_folder(_folder_level& folder);
    // True for a folder deeper than level_limit, which is counted as left unlisted and not listed.
    bool left_deeper(const _folder_level& folder);
    // Reads standard input into `ahead` up to its first NUL byte (nul_separated then set) or its end.
    void look_ahead();
    // The next byte of standard input, those of `ahead` first; EOF at the end.
    int next_byte();

    std::deque<_folder_level> pending_folders;           // folders still to list, used as a stack
    std::deque<std::wstring> pending_files;              // files still to hand out, used as a stack
    std::map<file_identity, std::string> start_folders;  // the start folders, above every other folder
    std::uint32_t level_limit;                           // deepest folder level that is listed
    std::vector<filename_filter> filters;                // own copy of the include list
    bool enumdir_mode;                                   // folder-walk mode
    const cmd_params* options;                           // the run's options; not owned, may be null
    std::string ahead;                                   // standard input read ahead by look_ahead
    std::size_t ahead_at;                                // the next byte of `ahead` to hand out
    bool looked_ahead;                                   // look_ahead has run since the last clear
    bool nul_separated;                                  // standard input holds a NUL byte
    std::uint64_t files_met;                             // files the walk listed, before the filters
    std::uint64_t deeper_met;                            // folders left below level_limit
    std::string deeper_first;                            // the first of them in byte order
};

}  // namespace qmportdir
