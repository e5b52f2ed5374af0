#include "app/retrieval.h"

#include <cstdint>
#include <iterator>
#include <string>

#include "app/line_box.h"
#include "model/frame.h"
#include "model/link.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/salvo_file_names.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "model/salvos_held.h"
#include "serial/wire.h"
#include "server/server_files.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"

namespace {

// The stage the configuration handlers leave in got_sysinfo: the crosspoint
// map to the salvo count are named as they arrive, the module ports are not
// shown, the last inhibit row ends the stream.
constexpr const char* kArrivedNames[] = {
    "",           "Xpoint Map",    "Port Info",    "Button Tables", "Input Links",    "Output Links",
    "Input Alphas", "Output Alphas", "Salvo Alphas", "Salvo Data  ",  "Salvo KeyTable", "Salvo Count",
};
constexpr std::int16_t stage(model::Stage s) { return static_cast<std::int16_t>(s); }
constexpr std::int16_t kLastNamed = stage(model::Stage::salvo_count);
constexpr std::int16_t kStreamEnded = stage(model::Stage::inhibit_rows);
static_assert(std::size(kArrivedNames) == kLastNamed + 1);
// A stream that stops this long is given up as the operator's Esc would.
constexpr std::int64_t kStreamSilenceMs = 10000;

void show_arrived(const char* name) {
    put_text_at(55, 22, std::string(14, ' '), con::LIGHTGREEN, con::BROWN);
    put_text_at(55, 22, name, con::LIGHTGREEN, con::BROWN);
}

// Until the stream's last inhibit row, the operator's Esc or press on ESC,
// or ten seconds in which not one byte arrived.
void wait_for_stream() {
    model::retrieval_begun();
    // Once complete, a key does not undo it.
    static constexpr LoopStep kSteps[] = {LoopStep::heartbeat, LoopStep::receive_pump, LoopStep::workstation_reader,
                                          LoopStep::own, LoopStep::mouse, LoopStep::keys};
    std::uint64_t bytes_seen = model::link_counters().bytes_received;
    std::int64_t last_byte_at = platform::now_ms();
    run_screen({
        .steps = kSteps,
        .still_up = [] { return model::link().got_sysinfo < kStreamEnded; },
        .on_key =
            [](std::uint8_t code) {
                if (code == platform::key::esc) model::retrieval_given_up();
            },
        .on_click =
            [] {
                if (!pressed_on_line_box_esc()) return;
                platform::wait_mouse_release();
                model::retrieval_given_up();
            },
        .own_step =
            [&] {
                if (model::link().got_sysinfo >= kStreamEnded) return;
                if (model::link_counters().bytes_received != bytes_seen) {
                    bytes_seen = model::link_counters().bytes_received;
                    last_byte_at = platform::now_ms();
                } else if (platform::now_ms() - last_byte_at >= kStreamSilenceMs) {
                    model::retrieval_given_up();
                    return;
                }
                if (model::link().got_sysinfo < 1 || model::link().got_sysinfo > kLastNamed) return;
                show_arrived(kArrivedNames[model::link().got_sysinfo]);
                model::stage_shown();
            },
    });
}

void show_incomplete_stream() {
    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(kLineBoxLeft, kLineBoxTop, 37, 4, BoxLines::double_);
    draw_slot(52, 65, kLineBoxTop, BoxLines::double_);
    put_text_at(53, 20, "SYSTEM ERROR", con::WHITE, con::BROWN);
    put_text_at(42, 21, "Did Not Receive Complete System", con::WHITE, con::BROWN);
    put_text_at(42, 22, "Information From Controller Card", con::WHITE, con::BROWN);
}

// ---- The salvo-file prompt ---------------------------------------------------

void put_prompt_lines(int x, int y, const char* const (&lines)[6]) {
    for (int row = 0; row < 6; ++row) put_text_at(x + 1, y + 1 + row, lines[row], con::WHITE, con::BROWN);
}

bool on_prompt_esc(int x, int y) {
    return mouse_row() == y && mouse_column() >= x + 31 && mouse_column() <= x + 34;
}

// 1 yes, 0 no.
int ask_overwrite(int x, int y) {
    static constexpr LoopStep kSteps[] = {LoopStep::heartbeat, LoopStep::receive_pump, LoopStep::workstation_reader,
                                          LoopStep::mouse, LoopStep::keys};
    return answer_yes_no(
        {.x = x, .row = y + 6, .esc_row = y, .esc_first = x + 31, .esc_last = x + 34, .steps = kSteps});
}

// The salvos that came become the salvo file, the old one kept as salvo.old;
// each step only when its file is there. The failure text of the step that
// failed, or nullptr.
const char* replace_salvo_file() {
    if (platform::file_exists(kOldSalvoFile) && !platform::remove_file(kOldSalvoFile))
        return "Error deleting SALVO.OLD file. Hit Any Key To Continue";
    if (platform::file_exists(kSalvoFile) && !platform::rename_file(kSalvoFile, kOldSalvoFile))
        return "Error renaming SALVO.DAT file. Hit Any Key To Continue";
    if (platform::file_exists(kReceivedSalvoFile) && !platform::rename_file(kReceivedSalvoFile, kSalvoFile))
        return "Error renaming SALVO.001 file. Hit Any Key To Continue";
    if (platform::file_exists(kReceivedSalvoFile) && !platform::remove_file(kReceivedSalvoFile))
        return "Error deleting SALVO.001 file. Hit Any Key To Continue";
    return nullptr;
}

// Until a key (read) or a press on the ESC label (released).
void wait_to_continue(int x, int y) {
    platform::result_box_appears();  // a key typed ahead must not close it unread
    bool up = true;
    static constexpr LoopStep kSteps[] = {LoopStep::heartbeat, LoopStep::receive_pump, LoopStep::workstation_reader,
                                          LoopStep::mouse, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return up; },
        .on_key = [&](std::uint8_t) { up = false; },
        .on_click =
            [&] {
                if (!on_prompt_esc(x, y)) return;
                platform::wait_mouse_release();
                up = false;
            },
    });
}

constexpr const char* kOverwriteQuestion[4] = {
    "Do you wish to overwrite the Salvo", "data file  on the hard  drive with",
    "new  data from the MCU-77?  If not", "new file  will be named  SALVO.001",
};
constexpr const char* kOverwritten[6] = {
    "Salvo.dat  file  overwritten  with", "new Salvo data from the MCU77. Old",
    "Salvo data file saved as Salvo.old", "                                  ",
    "    Press Any Key To Continue     ", "                                  ",
};
constexpr const char* kKeptApart[6] = {
    "New  Salvo  data  written to hard ", "drive file Salvo.001. To view new ",
    "new data rename Salvo.001 file to ", "Salvo.dat (old data will be lost).",
    "                                  ", "    Press Any Key To Continue     ",
};

}  // namespace

int overwrite_prompt(int x, int y) {
    remember_text1(x, y, x + 39, y + 8);
    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(x, y, 37, 8, BoxLines::double_);
    draw_slot(x + 30, x + 34, y, BoxLines::double_);
    draw_shade_shadow(x, y, 37, 8);
    put_text_at(x + 31, y, "ESC", con::WHITE, con::BROWN);
    for (int row = 0; row < 4; ++row) put_text_at(x + 1, y + 1 + row, kOverwriteQuestion[row], con::WHITE, con::BROWN);

    int answer = ask_overwrite(x, y);
    bool failed = false;
    if (answer == 1) {
        if (const char* failure = replace_salvo_file()) {
            // Where the cursor stands, in the colours of the moment. The text
            // runs on past the box, so the rows it covers are kept and put back.
            const int row = con::where_y();
            remember_text2(1, row, con::kColumns, row + 1);
            con::write(failure);
            wait_for_any_key();
            restore_text2();
            failed = true;
        } else {
            remember_salvo_file_on_frame();  // the salvo file is now what the frame holds
            put_prompt_lines(x, y, kOverwritten);
        }
    } else {
        put_prompt_lines(x, y, kKeptApart);
    }
    if (!failed) wait_to_continue(x, y);

    restore_text1();
    return answer;
}

void retrieve_system_config() {
    int saved_x = con::where_x(), saved_y = con::where_y();
    // The status file is frozen while the box is up; a change of the link meanwhile is written after.
    const std::int16_t connected_before = model::link().connected;
    model::hold_polling();
    model::take_link_maps();
    send_request(wire::configuration_request);
    model::session().screen_active = screens::retrieving;

    remember_text1(kLineBoxLeft, kLineBoxTop, kLineBoxRight, kLineBoxBottom);
    draw_line_box("PLEASE WAIT", "Retrieving Current Information", "From System:               ");
    wait_for_stream();

    if (model::link().got_sysinfo == kStreamEnded) {
        show_arrived("Inhibit Data");
        platform::delay_ms(500);
        restore_text1();
        overwrite_prompt(40, 16);
        con::go_to(saved_x, saved_y);
    } else {
        show_incomplete_stream();
        platform::delay_ms(1000);
        restore_text1();
        con::go_to(saved_x, saved_y);
    }

    model::resume_polling();
    model::session().screen_active = screens::main_menu;
    if (model::link().connected != connected_before) write_server_status_file();
}
