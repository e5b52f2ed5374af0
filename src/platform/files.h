// Files of the current directory, matched without regard to letter case,
// and the data files shipped with the program.
#pragma once

#include <cstdint>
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
bool remove_file(std::string_view name);
// Renames the file found as from to the name to; a file already named to,
// whatever its case, is replaced.
bool rename_file(std::string_view from, std::string_view to);

// ---- Reading ----------------------------------------------------------------
// Other workstations share the directory, so whatever stands under a name
// may be a link, a FIFO, a device or a file of any size. A read opens
// without blocking, follows a link only to a regular file (checked on the
// open descriptor, so it is the file actually read) and never holds more
// than its limit.
enum class ReadFailure : std::uint8_t { none, missing, not_regular, too_large, unreadable };
struct FileBytes {
    std::vector<unsigned char> bytes;
    ReadFailure failure = ReadFailure::none;
    explicit operator bool() const { return failure == ReadFailure::none; }
};
// What a file longer than the limit gives: nothing (too_large), or its first bytes.
enum class Beyond : std::uint8_t { refuse, take_first };
FileBytes read_file(std::string_view name, std::size_t limit, Beyond beyond);

// ---- Writing ----------------------------------------------------------------
// No write follows a link: a file is either replaced by rename (the name,
// whatever stood there, now holds the new file) or opened with O_NOFOLLOW
// and checked on its descriptor to be a regular file of one name only, so
// a workstation cannot point a write at a file outside the directory.

// Replaces the file with bytes as one step: written to a temporary file in
// the same directory, flushed to disk, then renamed over the name. A link
// under the name is itself replaced (its target is untouched); an existing
// regular file keeps its permissions. A directory, FIFO or device under the
// name is refused. On any failure the old file is left untouched, the
// temporary file removed, and false is returned.
bool save_file_atomically(std::string_view name, const void* bytes, std::size_t count);

// How a file to be written in place was found.
enum class InPlace : std::uint8_t { opened, missing, linked, refused };
struct InPlaceFile {
    int fd = -1;  // open when found is `opened`
    InPlace found = InPlace::refused;
};
// Opens an existing regular file for writing in place (flags: O_RDWR or
// O_WRONLY, and O_APPEND or O_CREAT as wanted), without blocking and
// without following a link. `linked` is a symbolic link, or a file with
// more names than this one (a hard link into another directory): the
// caller replaces it or gives up, never writes through it. `refused`
// leaves errno 0 for a FIFO, a device or a directory (whether the open
// itself failed on it or it opened), else the system's reason.
InPlaceFile open_in_place(std::string_view name, int flags);
// A regular file opened for appending (created when missing), as a stdio
// stream; nullptr for a link, a FIFO, a device or a failure.
std::FILE* open_for_append(std::string_view name);

// Files the operator names in a file-name prompt: a name in the current
// directory (no "/"), matched without regard to case. Only a regular file
// is read, at most limit bytes (a larger one is refused, or read up to the
// limit with take_first); nullopt for anything else (missing, a directory,
// a device, a FIFO, unreadable).
std::optional<std::vector<unsigned char>> read_operator_file(std::string_view name, std::size_t limit,
                                                             Beyond beyond = Beyond::refuse);
// Saves atomically as save_file_atomically does, but never replaces anything
// that is not a regular file (a link included), and refuses an empty name
// or one with a "/".
bool save_operator_file(std::string_view name, const void* bytes, std::size_t count);

// A file-size limit (ulimit -f) then makes a write fail with EFBIG, which
// every writer reports as it does a full disk, instead of killing the
// program mid-save with the terminal left raw. Called once at start.
void ignore_file_size_limit_signal();

// Wakes the program's wait whenever the file `name` (whatever its case) is
// created, written or moved into the current directory (a workstation's
// request file), so requests are served at once without the loops polling
// for them. Changes to other files of a busy directory wake it a few times
// a second at most. False when the system cannot watch the directory; the
// requests are then seen on the next wake-up of the loops, at the latest
// on the next second.
bool watch_current_directory(std::string_view name);

// The directory of the running program.
std::string executable_directory();

// Directories searched for shipped data after the current directory.
void set_data_directories(std::vector<std::string> directories);
// The path of a shipped read-only file (dfltalph.inf, *.hlp): the current
// directory first, then the program's data directories.
std::optional<std::string> find_data_file(std::string_view name);

}  // namespace platform
