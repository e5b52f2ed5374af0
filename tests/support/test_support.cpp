/*
 * Gives tests a known starting state and the helpers to watch the program run. The fixtures set up
 * a private directory and reset the model, the heartbeat and the ports around each test; the
 * remaining functions compare screens, run loops against a deadline and move whole files in and
 * out.
 */
#include "support/test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>

#include "app/heartbeat.h"
#include "model/model.h"
#include "model/system_tables.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "serial/port_driver.h"
#include "server/server_files.h"
#include "ui/link_marker.h"
#include "ui/loop_work.h"
#include "ui/screen_kit.h"
#include "ui/screen_notes.h"

ScratchDirectory::ScratchDirectory() {
    // The old directory is noted before the change, so the destructor can go back to it.
    previous_ = std::filesystem::current_path();
    std::string pattern = (std::filesystem::temp_directory_path() / "tmrterm-test-XXXXXX").string();
    char* made = ::mkdtemp(pattern.data());
    if (!made) throw std::runtime_error("cannot make a scratch directory");
    path_ = made;
    std::filesystem::current_path(path_);
}

ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    // Leave the directory before removing it. The error_code forms keep a failure from throwing
    // out of the destructor.
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

// The members scratch and term are built before this body runs, so the resets already work in the
// scratch directory with the test backend made.
TerminalTest::TerminalTest() {
    reset_system_tables();
    reset_heartbeat();
    take_down_notes();
    loop_work::hand_over(nullptr);
    set_region_allocator(nullptr);
    platform::set_data_directories({TMR_BUILD_DATA_DIR});
    // The status files follow the model, as the program subscribes them at start.
    subscribe_server_files();
}

TerminalTest::~TerminalTest() {
    for (std::int16_t p = 1; p <= 4; ++p) reset_port(p);  // a test may leave its port open
}

RequestedTakes::RequestedTakes(std::function<void(const model::TakeRequested&)> heard) : heard_(std::move(heard)) {
    model::subscribe(*this);
}
RequestedTakes::~RequestedTakes() { model::unsubscribe(*this); }

bool same_above_row_25(const con::Screen& before) {
    return std::equal(before.cells.begin(), before.cells.end() - con::kColumns, con::screen().cells.begin());
}

namespace {
// Coordinates count from 1, and last_row is included. On the marker's row 11 cells from
// kLinkMarkerColumn are passed over; all others must match.
bool same_rows_but_link_marker(const con::Screen& before, int last_row) {
    for (int y = 1; y <= last_row; ++y)
        for (int x = 1; x <= con::kColumns; ++x) {
            if (y == kLinkMarkerRow && x >= kLinkMarkerColumn && x < kLinkMarkerColumn + 11) continue;
            if (!(before.at(x, y) == con::screen().at(x, y))) return false;
        }
    return true;
}
}  // namespace

bool same_above_row_25_but_link_marker(const con::Screen& before) { return same_rows_but_link_marker(before, 24); }
bool same_screen_but_link_marker(const con::Screen& before) { return same_rows_but_link_marker(before, 25); }

void watch_screen(RealTimeBackend& clock, std::function<void()> on_screen, int limit_ms) {
    const std::int64_t deadline = platform::now_ms() + limit_ms;
    auto overdue = std::make_shared<bool>(false);
    // The deadline is fixed when watch_screen is called, not at the first showing. The flag sits
    // behind a shared pointer because the lambda's own copies are const, and it limits the failure
    // to one report.
    clock.on_present = [&clock, on_screen = std::move(on_screen), deadline, limit_ms, overdue] {
        if (platform::now_ms() <= deadline) {
            on_screen();
            return;
        }
        if (!*overdue) ADD_FAILURE() << "the screen awaited did not come within " << limit_ms << " ms";
        *overdue = true;
        clock.press_key(platform::key::esc);
    };
}

bool passes_until(const std::function<void()>& pass, const std::function<bool()>& done, int limit_ms, int wait_ms) {
    const std::int64_t end = platform::now_ms() + limit_ms;
    // The time is checked only before a pass, so a pass begun in time may still succeed late, and
    // a limit of 0 runs none.
    while (platform::now_ms() < end) {
        pass();
        if (done()) return true;
        if (wait_ms > 0) platform::wait_for_event(wait_ms);
    }
    return false;
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<unsigned char> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file_bytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
