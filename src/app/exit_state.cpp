/*
 * Keeps the configuration between runs as one flat run of bytes. build_configuration_image and
 * load_configuration_image go through the same sections in the same order, and nothing is written
 * between the sections to tell them apart, so a change to one function needs the same change in
 * the other. wake_up loads the image from the exit-state file and write_exit_state saves it there;
 * when either fails, a console box says so and waits for a key.
 */
#include "app/exit_state.h"

#include <algorithm>
#include <memory>
#include <string>

#include "app/headless.h"
#include "app/link_log.h"
#include "model/configuration.h"
#include "model/frame.h"
#include "model/label_records.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/sorting.h"
#include "model/system_tables.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/screen_kit.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"

namespace {

constexpr const char* kExitStateFile = "SYSCLOSE.INF";

// Copies the table as it lies in memory. The reference keeps the array type, so sizeof covers the
// whole table, where a pointer would give only its own few bytes. Changing the element type or
// length of a table therefore changes the file's layout.
template <typename Table>
void append_bytes(std::vector<std::uint8_t>& out, const Table& table) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&table);
    out.insert(out.end(), p, p + sizeof table);
}

// Byte sections read one byte at a time; past the end each byte is 0xFF.
struct ByteReader {
    // The cursor must not be past end: the difference is cast to an unsigned size and would become
    // huge. fill keeps to this by moving on only by what it copied.
    const std::uint8_t* cursor;
    const std::uint8_t* end;
    template <typename Table>
    void fill(Table& table) {
        auto* p = reinterpret_cast<std::uint8_t*>(&table);
        std::size_t size = sizeof table;
        // With 10 bytes left for a table of 256, 10 are copied and 246 become 0xFF; the cursor
        // then stands at end, so the tables after it are 0xFF throughout.
        std::size_t available = std::min<std::size_t>(size, static_cast<std::size_t>(end - cursor));
        std::copy(cursor, cursor + available, p);
        std::fill(p + available, p + size, 0xFF);
        cursor += available;
    }
};

// The classic console box of the exit-state errors, written from column 10
// after three empty lines.
void show_exit_file_error(const char* first_line, const char* second_line) {
    // The row is read afresh for each line, because the line before has moved the cursor down.
    // Both texts must be exactly 60 characters, or the right border goes out of line.
    auto line = [](const std::string& text) {
        con::go_to(10, con::where_y());
        con::write(text);
        con::write_stream("\n\r");
    };
    con::write_stream("\n\r\n\r\n\r");
    line("\xDA" + std::string(60, '\xC4') + "\xBF");
    line(std::string("\xB3") + first_line + "\xB3");
    line(std::string("\xB3") + second_line + "\xB3");
    line("\xC0" + std::string(60, '\xC4') + "\xD9");
}

}  // namespace

std::vector<std::uint8_t> build_configuration_image() {
    std::vector<std::uint8_t> image;
    image.reserve(kConfigurationImageSize);
    for (const Label& label : model::frame().input_alphas) append_label_record(image, label);
    for (const Label& label : model::frame().output_alphas) append_label_record(image, label);
    append_bytes(image, model::frame().input_links);
    append_bytes(image, model::frame().output_links);
    append_bytes(image, model::frame().button_tables);
    append_bytes(image, model::frame().output_button_templates);
    append_bytes(image, model::frame().input_chan_notes);
    append_bytes(image, model::frame().output_chan_notes);
    append_bytes(image, model::frame().inhibits);
    return image;
}

void load_configuration_image(const std::uint8_t* bytes, std::size_t count) {
    const std::uint8_t* cursor = bytes;
    const std::uint8_t* end = bytes + count;
    const auto image = std::make_unique<model::Configuration>();
    // Starting from the model's present configuration lets anything the image does not carry keep
    // its value when the whole is handed back in one call at the end.
    model::copy_configuration(*image);
    model::SideTables& input_side = image->sides[0];
    model::SideTables& output_side = image->sides[1];
    for (Label& label : input_side.labels) read_label_record(cursor, end, label);
    for (Label& label : output_side.labels) read_label_record(cursor, end, label);
    // Carries on from where the label records stopped, so the labels have to be read first.
    ByteReader reader{cursor, end};
    reader.fill(input_side.links);
    reader.fill(output_side.links);
    reader.fill(image->buttons);
    reader.fill(image->templates);
    reader.fill(input_side.notes);
    reader.fill(output_side.notes);
    reader.fill(image->inhibited);
    // Notes from a file may lack their NUL, and a template number from one
    // may reach past the button tables: the model ends the one and bounds the other.
    model::configuration_loaded(*image);
}

bool save_configuration_file(const char* name) {
    std::vector<std::uint8_t> image = build_configuration_image();
    return platform::save_file_atomically(name, image.data(), image.size());
}

void wake_up() {
    // Only a regular file, and only the bytes an image holds: a link to
    // /dev/zero or a FIFO under the name is refused like a missing file.
    platform::FileBytes bytes = platform::read_file(kExitStateFile, kConfigurationImageSize, platform::Beyond::take_first);
    // A failed read returns before the model is touched, which leaves the defaults in place. A
    // short file that read_file accepts is still loaded, its missing tables filled with 0xFF.
    if (!bytes) {
        if (running_headless())
            log_link_event("ERROR READING EXIT FILE: PREVIOUS CONFIGURATION NOT LOADED; starting with defaults",
                           LogPriority::warning);
        con::clear();
        show_exit_file_error(" ERROR READING EXIT FILE: PREVIOUS CONFIGURATION NOT LOADED ",
                             "          \xAE\xAE Hit Any Key To Start With Defaults \xAF\xAF          ");
        wait_for_any_key();
        return;
    }
    load_configuration_image(bytes.bytes.data(), bytes.bytes.size());
    // The image holds labels in channel order but no sorted tables, so these are rebuilt from the
    // labels just loaded.
    if (model::settings().run_server == 1) {
        sort_inalphas();
        sort_outalphas();
    }
}

// On failure, returns false only after the key press, so the operator can read the box before the
// caller goes on.
bool write_exit_state() {
    if (save_configuration_file(kExitStateFile)) return true;
    if (running_headless())
        log_link_event(std::string("ERROR WRITING EXIT FILE: CURRENT CONFIGURATION NOT SAVED (") + kExitStateFile + ")",
                       LogPriority::error);
    con::set_colors(con::LIGHTGRAY, con::BLACK);
    con::clear();
    show_exit_file_error(" ERROR WRITING EXIT FILE: CURRENT CONFIGURATION NOT SAVED   ",
                         "              \xAE\xAE Hit Any Key To Exit To DOS \xAF\xAF              ");
    platform::wait_for_key();
    return false;
}
