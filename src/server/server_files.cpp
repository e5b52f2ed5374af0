#include "server/server_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/frame.h"
#include "model/label_records.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/sorting.h"
#include "model/system_tables.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "ui/screen_kit.h"

std::uint8_t server_id_num;

namespace {

void reset_server_state() { server_id_num = 0; }
const bool registered = (add_state_reset(reset_server_state), true);

constexpr std::string_view xpoint_file = "xptmap.ndf";
constexpr std::string_view inhibit_file = "inhbt.ndf";
constexpr std::string_view alpha_file = "alpha.ndf";
constexpr std::string_view buttons_file = "butns.ndf";
constexpr std::string_view status_file = "status.ndf";
constexpr std::string_view request_file = workstation_request_file;

// Workstations open these files at any moment, so every access may fail for
// a while and is simply tried again.
constexpr int write_attempts = 250;
constexpr int request_attempts = 500;
constexpr int delete_attempts = 256;

// The sequence number of the crosspoint file runs 0 to 254; 255 never occurs.
void advance_server_id() { server_id_num = server_id_num >= 254 ? 0 : server_id_num + 1; }

bool readable_and_writable(const std::string& path) { return ::access(path.c_str(), R_OK | W_OK) == 0; }

bool write_at(int fd, const std::uint8_t* bytes, std::size_t count, off_t offset) {
    while (count > 0) {
        ssize_t n = ::pwrite(fd, bytes, count, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// Workstations open these files at any moment and may keep them open, so
// an existing file is rewritten in place, never truncated on the way: a
// reader finds old bytes or new ones, never a short file, and a workstation
// holding it open keeps seeing it change. The first `header_bytes` go in
// after the rest (the crosspoint file's sequence number, so that a
// workstation that sees it change finds the new map). A missing file is
// created whole in one step, and so is one that a link stands in for: the
// link is replaced, its target never written. A file of another size is
// brought to its exact size only after the data is in. Plain opens without
// locks: other processes may read and write the file while it is open here.
int write_whole_server_file(std::string_view name, std::span<const std::uint8_t> bytes, std::size_t header_bytes = 0) {
    for (int attempt = 0; attempt < write_attempts; ++attempt) {
        std::string path = platform::resolve_name(name);
        platform::InPlaceFile file = platform::open_in_place(path, O_RDWR);
        if (file.found == platform::InPlace::missing || file.found == platform::InPlace::linked) {
            if (platform::save_file_atomically(path, bytes.data(), bytes.size())) return 1;
            continue;
        }
        if (file.found != platform::InPlace::opened) continue;
        struct stat st;
        bool written = readable_and_writable(path) && ::fstat(file.fd, &st) == 0 &&
                       write_at(file.fd, bytes.data() + header_bytes, bytes.size() - header_bytes,
                                static_cast<off_t>(header_bytes)) &&
                       write_at(file.fd, bytes.data(), header_bytes, 0) &&
                       (st.st_size <= static_cast<off_t>(bytes.size()) ||
                        ::ftruncate(file.fd, static_cast<off_t>(bytes.size())) == 0);
        ::close(file.fd);
        if (written) return 1;
    }
    return 0;
}

// Reads the first two bytes of the request; false when it holds fewer, or
// is no regular file (a FIFO is opened without blocking and refused).
bool read_request(std::uint8_t (&request)[2]) {
    platform::FileBytes file = platform::read_file(request_file, sizeof request, platform::Beyond::take_first);
    if (!file || file.bytes.size() < sizeof request) return false;
    request[0] = file.bytes[0];
    request[1] = file.bytes[1];
    return true;
}

// A request that could not be read (it holds one byte yet, say) is tried
// again on the next second or as soon as the file changes, not on every
// wake-up: a workstation writing elsewhere in the directory wakes the loops
// hundreds of times a second.
struct StuckRequest {
    bool stuck = false;
    std::string path;  // the name it was found under
    std::time_t second = 0;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
} stuck_request;

bool same_request_file(const struct stat& st) {
    return st.st_dev == stuck_request.device && st.st_ino == stuck_request.inode &&
           st.st_size == stuck_request.size && st.st_mtim.tv_sec == stuck_request.modified.tv_sec &&
           st.st_mtim.tv_nsec == stuck_request.modified.tv_nsec;
}

// One stat on the common path of a stuck request: the loops pass here on
// every wake-up.
bool request_still_stuck() {
    if (!stuck_request.stuck) return false;
    struct stat st;
    return platform::wall_time() == stuck_request.second && ::stat(stuck_request.path.c_str(), &st) == 0 &&
           same_request_file(st);
}

void note_stuck_request() {
    std::string path = platform::resolve_name(request_file);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        stuck_request = {};
        return;
    }
    stuck_request = {true, std::move(path), platform::wall_time(), st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

bool delete_shared_file(std::string_view name) {
    for (int attempt = 0; attempt < delete_attempts; ++attempt) {
        std::string path = platform::resolve_name(name);
        if (platform::file_exists(path) && readable_and_writable(path) && ::unlink(path.c_str()) == 0)
            return true;
    }
    return false;
}

}  // namespace

int write_server_xpoint_file() {
    if (model::settings().run_server == 0) return 0;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(1 + kChannels);
    bytes.push_back(server_id_num);
    bytes.insert(bytes.end(), model::frame().outputs, model::frame().outputs + kChannels);
    if (!write_whole_server_file(xpoint_file, bytes, 1)) return 0;
    advance_server_id();
    return 1;
}

int write_server_inhibit_file() {
    if (model::settings().run_server == 0) return 0;
    return write_whole_server_file(inhibit_file, {&model::frame().inhibits[0][0], sizeof model::frame().inhibits});
}

int write_server_alpha_file() {
    if (model::settings().run_server == 0) return 0;
    // The sorted tables go stale whenever a label changes.
    sort_inalphas();
    sort_outalphas();
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * kChannels * (kLabelChars + 1));
    for (const Label& label : model::frame().sorted_input_alphas) append_label_record(bytes, label);
    bytes.insert(bytes.end(), model::frame().ialpha_sort_table, model::frame().ialpha_sort_table + kChannels);
    for (const Label& label : model::frame().sorted_output_alphas) append_label_record(bytes, label);
    bytes.insert(bytes.end(), model::frame().oalpha_sort_table, model::frame().oalpha_sort_table + kChannels);
    return write_whole_server_file(alpha_file, bytes);
}

int write_server_buttons_file() {
    if (model::settings().run_server == 0) return 0;
    const std::uint8_t* buttons = &model::frame().button_tables[0][0];
    std::vector<std::uint8_t> bytes(buttons, buttons + kTemplates * kButtons);
    bytes.insert(bytes.end(), model::frame().output_button_templates, model::frame().output_button_templates + kChannels);
    return write_whole_server_file(buttons_file, bytes);
}

int write_server_status_file() {
    // A retrieval makes the link look down for a while; workstations are not told.
    if (model::settings().run_server == 0 || model::session().screen_active == screens::retrieving) return 0;
    const std::uint8_t up[1] = {static_cast<std::uint8_t>(model::link().connected == 1 ? 1 : 0)};
    return write_whole_server_file(status_file, up);
}

int write_server_take(std::uint8_t out) {
    if (model::settings().run_server == 0) return 0;
    for (int attempt = 0; attempt < write_attempts; ++attempt) {
        platform::InPlaceFile file = platform::open_in_place(xpoint_file, O_RDWR);
        // A link planted in its place: the whole map goes into a file of our own.
        if (file.found == platform::InPlace::linked) return write_server_xpoint_file();
        if (file.found != platform::InPlace::opened) continue;  // updated in place, never created here
        // The output's byte goes first, so that a workstation that sees the
        // sequence number change also finds the new routing.
        bool written = readable_and_writable(platform::resolve_name(xpoint_file)) &&
                       write_at(file.fd, &model::frame().outputs[out], 1, 1 + out) && write_at(file.fd, &server_id_num, 1, 0);
        ::close(file.fd);
        if (written) {
            advance_server_id();
            return 1;
        }
    }
    return 0;
}

namespace {

class ServerFiles final : public model::Subscriber {
    void take_reported(const model::TakeReported& e) override { write_server_take(e.output); }
    void map_applied(const model::MapApplied& e) override {
        if (!e.changed.empty()) write_server_xpoint_file();
    }
    // The frame's labels: those it sent, and those sent to it (loaded ones
    // are not the frame's until then).
    void labels_changed(const model::LabelsChanged& e) override {
        if (e.cause == model::LabelCause::received) write_server_alpha_file();
    }
    void table_sent(const model::TableSent&) override { write_server_alpha_file(); }
    void link_judged(const model::LinkJudged&) override { write_server_status_file(); }
    void stage_arrived(const model::StageArrived& e) override {
        if (e.stage == model::Stage::inhibit_rows) write_server_inhibit_file();
        if (e.stage == model::Stage::button_tables) write_server_buttons_file();
    }
};
ServerFiles server_files;

}  // namespace

void subscribe_server_files() { model::subscribe(server_files); }

void read_workstation_files() {
    if (model::settings().run_server == 0) return;
    if (request_still_stuck()) return;
    if (!platform::file_exists(request_file)) return;
    for (int attempt = 0; attempt < request_attempts; ++attempt) {
        if (!platform::file_exists(request_file)) return;
        std::uint8_t request[2];
        if (!read_request(request)) continue;
        // Both bytes are 0 to 255, so they index the tables safely whatever
        // the workstation wrote.
        std::uint8_t in = request[0];
        std::uint8_t out = request[1];
        stuck_request = {};
        model::request_take(out, in, {model::Origin::workstation_file, {}});
        for (int removal = 0; removal < request_attempts; ++removal) {
            if (platform::remove_file(request_file)) break;
        }
        return;
    }
    note_stuck_request();
}

void delete_server_files() {
    if (model::settings().run_server == 0) return;
    for (std::string_view name : {xpoint_file, alpha_file, inhibit_file, buttons_file, status_file}) {
        if (!delete_shared_file(name)) return;
    }
}
