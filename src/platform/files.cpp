#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace platform {
namespace {

std::vector<std::string> data_directories;

bool exists_exactly(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The names of the current directory, read again only when the directory
// has changed: the loops look for request files many times a second.
struct Listing {
    dev_t device = 0;
    ino_t inode = 0;
    timespec modified{};
    bool valid = false;
    std::vector<std::string> names;
} listing;

const std::vector<std::string>& current_directory_names() {
    struct stat st;
    if (::stat(".", &st) != 0) {
        listing = {};
        return listing.names;
    }
    bool same = listing.valid && listing.device == st.st_dev && listing.inode == st.st_ino &&
                listing.modified.tv_sec == st.st_mtim.tv_sec && listing.modified.tv_nsec == st.st_mtim.tv_nsec;
    if (same) return listing.names;
    listing = {st.st_dev, st.st_ino, st.st_mtim, false, {}};
    if (DIR* dir = ::opendir(".")) {
        while (dirent* entry = ::readdir(dir)) listing.names.emplace_back(entry->d_name);
        ::closedir(dir);
        listing.valid = true;
    }
    return listing.names;
}

}  // namespace

std::string resolve_name(std::string_view name) {
    std::string wanted(name);
    if (wanted.empty() || wanted.find('/') != std::string::npos) return wanted;
    if (exists_exactly(wanted)) return wanted;
    for (const std::string& entry : current_directory_names())
        if (::strcasecmp(entry.c_str(), wanted.c_str()) == 0) return entry;
    return wanted;
}

bool file_exists(std::string_view name) { return exists_exactly(resolve_name(name)); }

bool name_exists(std::string_view name) {
    struct stat st;
    return ::lstat(resolve_name(name).c_str(), &st) == 0;
}

bool remove_file(std::string_view name) { return std::remove(resolve_name(name).c_str()) == 0; }

bool rename_file(std::string_view from, std::string_view to) {
    return std::rename(resolve_name(from).c_str(), resolve_name(to).c_str()) == 0;
}

// ---- Reading ------------------------------------------------------------------

FileBytes read_file(std::string_view name, std::size_t limit, Beyond beyond) {
    FileBytes result;
    int fd = ::open(resolve_name(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        result.failure = errno == ENOENT || errno == ENOTDIR ? ReadFailure::missing : ReadFailure::unreadable;
        return result;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result.failure = ReadFailure::not_regular;
        return result;
    }
    // One byte beyond the limit tells a file that is too long; the size the
    // file reports is only a hint, since a workstation may be writing it.
    const std::size_t wanted = beyond == Beyond::refuse ? limit + 1 : limit;
    const std::size_t hint = st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0;
    result.bytes.resize(std::min(wanted, std::max<std::size_t>(hint, 1)));
    std::size_t got = 0;
    for (;;) {
        if (got == result.bytes.size()) {
            if (got >= wanted) break;
            result.bytes.resize(std::min(wanted, got + std::max<std::size_t>(got, 8192)));
        }
        ssize_t n = ::read(fd, result.bytes.data() + got, result.bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return {{}, ReadFailure::unreadable};
        }
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    result.bytes.resize(got);
    if (got > limit) return {{}, ReadFailure::too_large};
    return result;
}

// ---- Writing ------------------------------------------------------------------

bool save_file_atomically(std::string_view name, const void* bytes, std::size_t count) {
    const std::string target = resolve_name(name);
    // The name itself is looked at, never what a link under it points to:
    // the rename below replaces the link, not its target.
    mode_t mode;
    struct stat st;
    const bool found = ::lstat(target.c_str(), &st) == 0;
    if (!found && errno != ENOENT) return false;
    if (found && S_ISREG(st.st_mode)) {
        // An existing file keeps its permissions, and one the user may not
        // write is not replaced behind his back.
        if (::access(target.c_str(), W_OK) != 0) return false;
        mode = st.st_mode & 07777;
    } else if (!found || S_ISLNK(st.st_mode)) {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    } else {
        return false;  // a directory, FIFO or device is not a file to replace
    }

    std::string dir = ".";
    if (auto slash = target.rfind('/'); slash != std::string::npos) dir = slash == 0 ? "/" : target.substr(0, slash);
    std::string temp = dir + "/.tmrterm-save-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;

    // A file-size limit (SIGXFSZ is ignored) or a full disk fails a write
    // here, and the old file stays.
    bool ok = true;
    const char* p = static_cast<const char*>(bytes);
    std::size_t left = count;
    while (ok && left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else {
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    if (ok && ::fchmod(fd, mode) != 0) ok = false;
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

InPlaceFile open_in_place(std::string_view name, int flags) {
    const std::string path = resolve_name(name);
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        if (errno == ELOOP) return {-1, InPlace::linked};
        if (errno == ENOENT) return {-1, InPlace::missing};
        // A FIFO with no reader, a device with nothing behind it, a
        // directory: not a regular file, whatever the system calls it.
        if (errno == ENXIO || errno == EISDIR) errno = 0;
        return {-1, InPlace::refused};
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = 0;  // no failure of the system's: a FIFO, a device
        return {-1, InPlace::refused};
    }
    if (st.st_nlink > 1) {
        ::close(fd);
        return {-1, InPlace::linked};
    }
    return {fd, InPlace::opened};
}

std::FILE* open_for_append(std::string_view name) {
    InPlaceFile file = open_in_place(name, O_WRONLY | O_APPEND | O_CREAT);
    if (file.found != InPlace::opened) return nullptr;
    std::FILE* stream = ::fdopen(file.fd, "ab");
    if (!stream) ::close(file.fd);
    return stream;
}

namespace {

bool acceptable_operator_name(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

std::optional<std::vector<unsigned char>> read_operator_file(std::string_view name, std::size_t limit,
                                                             Beyond beyond) {
    if (!acceptable_operator_name(name)) return std::nullopt;
    FileBytes file = read_file(name, limit, beyond);
    if (!file) return std::nullopt;
    return std::move(file.bytes);
}

bool save_operator_file(std::string_view name, const void* bytes, std::size_t count) {
    if (!acceptable_operator_name(name)) return false;
    struct stat st;
    if (::lstat(resolve_name(name).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    return save_file_atomically(name, bytes, count);
}

void ignore_file_size_limit_signal() { ::signal(SIGXFSZ, SIG_IGN); }

namespace {

// Another workstation may write in the directory hundreds of times a
// second. Changes to other files end the watch for this long, so they wake
// the loops a few times a second at most; a request made meanwhile is seen
// when the watch comes back.
constexpr std::int64_t kBusyDirectoryQuietMs = 100;

int directory_watch = -1;
std::string watched_name;

// True when the events name the watched file, whatever its case, or some
// were lost (the queue overflowed).
bool events_concern_watched_name() {
    alignas(inotify_event) char events[4096];
    bool concerned = false;
    for (ssize_t n; (n = ::read(directory_watch, events, sizeof events)) > 0;) {
        for (char* p = events; p + sizeof(inotify_event) <= events + n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(p);
            if ((event->mask & IN_Q_OVERFLOW) ||
                (event->len > 0 && ::strcasecmp(event->name, watched_name.c_str()) == 0))
                concerned = true;
            p += sizeof(inotify_event) + event->len;
        }
    }
    return concerned;
}

void arm_directory_watch();

void quiet_directory_watch() {
    WaitSource later;
    later.on_ready = [](short) { arm_directory_watch(); };
    later.deadline_ms = now_ms() + kBusyDirectoryQuietMs;
    set_wait_source(kDirectoryWaitSlot, std::move(later));
}

// The events only wake the wait; the loop pass that follows looks for the
// file itself.
void arm_directory_watch() {
    WaitSource watch;
    watch.fd = directory_watch;
    watch.on_ready = [](short) {
        if (!events_concern_watched_name()) quiet_directory_watch();
    };
    set_wait_source(kDirectoryWaitSlot, std::move(watch));
}

}  // namespace

bool watch_current_directory(std::string_view name) {
    if (directory_watch < 0) {
        directory_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (directory_watch < 0) return false;
        if (::inotify_add_watch(directory_watch, ".", IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
            ::close(directory_watch);
            directory_watch = -1;
            return false;
        }
    }
    watched_name = std::string(name);
    arm_directory_watch();
    return true;
}

std::string executable_directory() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string dir(path);
    return dir.substr(0, dir.rfind('/'));
}

void set_data_directories(std::vector<std::string> directories) {
    data_directories = std::move(directories);
}

std::optional<std::string> find_data_file(std::string_view name) {
    if (file_exists(name)) return resolve_name(name);
    for (const std::string& dir : data_directories) {
        std::string path = dir + "/" + std::string(name);
        if (exists_exactly(path)) return path;
    }
    return std::nullopt;
}

}  // namespace platform
