#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::FILE* open_file(std::string_view name, const char* mode) {
    return std::fopen(resolve_name(name).c_str(), mode);
}

bool remove_file(std::string_view name) { return std::remove(resolve_name(name).c_str()) == 0; }

bool rename_file(std::string_view from, std::string_view to) {
    return std::rename(resolve_name(from).c_str(), resolve_name(to).c_str()) == 0;
}

std::optional<std::vector<unsigned char>> read_whole_file(std::string_view name) {
    std::FILE* f = open_file(name, "rb");
    if (!f) return std::nullopt;
    std::vector<unsigned char> bytes;
    unsigned char chunk[8192];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    return bytes;
}

bool save_file_atomically(std::string_view name, const void* bytes, std::size_t count) {
    std::string target = resolve_name(name);
    // A link is followed: the file it names is the one replaced.
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(target.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    // An existing file keeps its permissions, and one the user may not
    // write is not replaced behind his back.
    mode_t mode;
    if (::stat(target.c_str(), &st) == 0) {
        if (::access(target.c_str(), W_OK) != 0) return false;
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    std::string dir = ".";
    if (auto slash = target.rfind('/'); slash != std::string::npos) dir = slash == 0 ? "/" : target.substr(0, slash);
    std::string temp = dir + "/.tmrterm-save-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;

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

namespace {

bool acceptable_operator_name(std::string_view name) {
    return !name.empty() && name.find('/') == std::string_view::npos && name != "." && name != "..";
}

}  // namespace

std::optional<std::vector<unsigned char>> read_operator_file(std::string_view name) {
    if (!acceptable_operator_name(name)) return std::nullopt;
    // Non-blocking, so that naming a FIFO cannot hang the program; the type is
    // checked on the open descriptor, so it is the file actually read.
    int fd = ::open(resolve_name(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<unsigned char> bytes;
    unsigned char chunk[8192];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    return bytes;
}

bool save_operator_file(std::string_view name, const void* bytes, std::size_t count) {
    if (!acceptable_operator_name(name)) return false;
    struct stat st;
    if (::stat(resolve_name(name).c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return false;
    return save_file_atomically(name, bytes, count);
}

std::optional<std::vector<unsigned char>> read_small_file(std::string_view name, std::size_t max_bytes) {
    int fd = ::open(resolve_name(name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st;
    std::vector<unsigned char> bytes;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0 &&
              static_cast<std::size_t>(st.st_size) <= max_bytes;
    if (ok) {
        bytes.resize(max_bytes + 1);
        ssize_t n;
        do n = ::read(fd, bytes.data(), bytes.size());
        while (n < 0 && errno == EINTR);
        ok = n >= 0 && static_cast<std::size_t>(n) <= max_bytes;  // grown meanwhile: refused
        bytes.resize(ok ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return bytes;
}

bool replace_small_file(std::string_view name, const void* bytes, std::size_t count) {
    const std::string target = resolve_name(name);
    if (target.find('/') != std::string::npos) return false;
    std::string temp = "./.tmrterm-save-XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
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
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (ok && ::fchmod(fd, 0666 & ~mask) != 0) ok = false;
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool watch_current_directory() {
    static int watch = -1;
    if (watch < 0) {
        watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch < 0) return false;
        if (::inotify_add_watch(watch, ".", IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO) < 0) {
            ::close(watch);
            watch = -1;
            return false;
        }
    }
    // The events only wake the wait; the loop pass that follows looks for
    // the files itself.
    set_wait_source(kDirectoryWaitSlot, {watch, [](short) {
                        alignas(inotify_event) char events[4096];
                        while (::read(watch, events, sizeof events) > 0) {
                        }
                    }});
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
