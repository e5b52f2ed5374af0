// Files of the current directory, matched without regard to letter case,
// and the data files shipped with the program.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The name of an existing file in the current directory that matches name
// whatever its case (an exact match first), else name itself. Names with a
// directory part are taken as given.
std::string resolve_name(std::string_view name);
bool file_exists(std::string_view name);  // a regular file
// True when anything at all stands under the name: a file of any kind, a directory.
bool name_exists(std::string_view name);
// fopen on the resolved name.
std::FILE* open_file(std::string_view name, const char* mode);
bool remove_file(std::string_view name);
// Renames the file found as from to the name to; a file already named to,
// whatever its case, is replaced.
bool rename_file(std::string_view from, std::string_view to);
// Reads a whole file; nullopt when it cannot be opened or read.
std::optional<std::vector<unsigned char>> read_whole_file(std::string_view name);

// Replaces the file with bytes as one step: written to a temporary file in
// the same directory, flushed to disk, then renamed over the old one. On any
// failure the old file is left untouched and false is returned.
bool save_file_atomically(std::string_view name, const void* bytes, std::size_t count);

// Files the operator names in a file-name prompt: a name in the current
// directory (no "/"), matched without regard to case. Only a regular file
// is read, whole; nullopt for anything else (missing, a directory, a device,
// a FIFO, unreadable).
std::optional<std::vector<unsigned char>> read_operator_file(std::string_view name);
// Saves atomically as save_file_atomically does, but never replaces anything
// that is not a regular file, and refuses an empty name or one with a "/".
bool save_operator_file(std::string_view name, const void* bytes, std::size_t count);

// A small file of the program's own, beside the others (a record of what
// was sent): read only when it is a regular file of at most max_bytes, in
// one bounded read that never blocks; nullopt otherwise.
std::optional<std::vector<unsigned char>> read_small_file(std::string_view name, std::size_t max_bytes);
// Replaces it in one step: a temporary file in the current directory,
// flushed, then renamed over the name, so whatever stood there (a link
// included) is replaced and never followed.
bool replace_small_file(std::string_view name, const void* bytes, std::size_t count);

// Wakes the program's wait whenever a file of the current directory is
// created, written or moved in (a workstation's request file), so requests
// are served at once without the loops polling for them. False when the
// system cannot watch the directory; the requests are then seen on the next
// wake-up of the loops, at the latest on the next second.
bool watch_current_directory();

// The directory of the running program.
std::string executable_directory();

// Directories searched for shipped data after the current directory.
void set_data_directories(std::vector<std::string> directories);
// The path of a shipped read-only file (dfltalph.inf, *.hlp): the current
// directory first, then the program's data directories.
std::optional<std::string> find_data_file(std::string_view name);

}  // namespace platform
