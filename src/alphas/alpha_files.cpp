/*
 * Turns label tables into bytes and back: the default labels read at start-up, and one side's
 * labels, links and notes saved to or loaded from an operator's file. Saving goes from the frame's
 * tables through a flat image to the file. Loading runs the other way but fills a private copy of
 * the side first, and the model receives that copy only after the image has been accepted. Both
 * directions rely on the same fixed order of labels, links and notes, since the image carries no
 * header or lengths.
 */
#include "alphas/alpha_files.h"

#include <cstring>
#include <memory>
#include <string>

#include "alphas/alpha_editor.h"
#include "alphas/alphas_internal.h"
#include "alphas/channel_notes.h"
#include "model/configuration.h"
#include "model/frame.h"
#include "model/label_records.h"
#include "model/model.h"
#include "model/system_tables.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/file_prompt.h"

namespace {
// Both label tables, 8 bytes a label; anything after them is not read.
constexpr std::size_t kDefaultLabelBytes = 2 * kChannels * kLabelChars;
}  // namespace

void setup_default_alphas() {
    std::optional<std::string> path = platform::find_data_file("dfltalph.inf");
    platform::FileBytes bytes;
    if (path) bytes = platform::read_file(*path, kDefaultLabelBytes, platform::Beyond::take_first);
    if (!path || !bytes) {
        platform::console_write("Error Opening Default Alpha File.\r\n");
        platform::console_write("Hit Any Key To Return To System..,");
        platform::wait_for_key();
        platform::exit_process(1);
    }
    const std::uint8_t* cursor = bytes.bytes.data();
    const std::uint8_t* end = cursor + bytes.bytes.size();
    const auto labels = std::make_unique<Label[][kChannels]>(2);
    // The reader moves cursor on, so the second table starts where the first stopped, 256 * 8 =
    // 2048 bytes in.
    for (Label& label : labels[0]) read_label_record(cursor, end, label);
    for (Label& label : labels[1]) read_label_record(cursor, end, label);
    model::start_with_labels(labels[0], labels[1]);
}

// ---- The alpha file ----------------------------------------------------------

AlphaTablesView alpha_tables_of(int inout) {
    if (inout == 0) return {model::frame().input_alphas, model::frame().input_links, model::frame().input_chan_notes};
    return {model::frame().output_alphas, model::frame().output_links, model::frame().output_chan_notes};
}

// Fields are laid end to end without separators: the links start at byte 2048 and the notes at
// 2176, so the note at index 1 starts at 2176 + 129 = 2305. A change of size or order here needs
// the same change in read_alpha_file_image.
std::vector<std::uint8_t> alpha_file_image(const AlphaTablesView& tables) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(kAlphaFileBytes);
    for (int k = 0; k < kChannels; ++k) append_label_record(bytes, tables.labels[k]);
    bytes.insert(bytes.end(), tables.links, tables.links + kLinkPairs);
    // Each note as its whole field, whatever follows its NUL.
    const auto* notes = reinterpret_cast<const std::uint8_t*>(tables.notes);
    bytes.insert(bytes.end(), notes, notes + kAlphaFileNoteBytes);
    return bytes;
}

bool read_alpha_file_image(const std::vector<std::uint8_t>& bytes, const AlphaTables& tables) {
    // This one check covers the fixed-size copies below, and coming before any write it leaves the
    // tables untouched when the image is short.
    if (bytes.size() < kAlphaFileBytes) return false;
    const std::uint8_t* cursor = bytes.data();
    const std::uint8_t* end = cursor + kAlphaFileLabelBytes;
    for (int k = 0; k < kChannels; ++k) read_label_record(cursor, end, tables.labels[k]);
    std::memcpy(tables.links, cursor, kAlphaFileLinkBytes);
    cursor += kAlphaFileLinkBytes;
    for (int k = 0; k < kChannels; ++k, cursor += sizeof(Note)) {
        std::memcpy(tables.notes[k], cursor, sizeof(Note));
        // A note in the file may fill its field with no NUL, so the last byte is overwritten to
        // end it.
        tables.notes[k][kNoteChars] = '\0';
    }
    return true;
}

// ---- The editor's F5 and F6 ----------------------------------------------------

namespace {

constexpr int kBoxX = 43, kBoxY = 17;

FilePrompt alpha_prompt(const char* header) {
    FilePrompt p;
    p.x = kBoxX;
    p.y = kBoxY;
    p.header = header;
    p.enter_first = 45;
    p.enter_last = 51;
    p.esc_first = 65;
    p.esc_last = 69;
    p.act_on_press = true;
    p.run_heartbeat = false;
    return p;
}

}  // namespace

void save_alphas(int inout) {
    const AlphaTablesView tables = alpha_tables_of(inout);
    std::string saved;
    prompt_file_name(alpha_prompt("SAVE ALPHA FILE"), [&](const std::string& name) {
        const std::vector<std::uint8_t> image = alpha_file_image(tables);
        // Only a completed save records the name, so an empty string after the prompt means that
        // nothing was written and the shown file name stays.
        if (platform::save_operator_file(name, image.data(), image.size())) saved = name;
        else show_file_error(kBoxX, kBoxY);
    });
    if (!saved.empty()) show_alpha_file_name(saved);
    con::set_cursor_shape(con::CursorShape::normal);  // the editor's cursor
}

bool restore_alphas(const Label* alpha_table, const std::uint8_t* links_table, int inout) {
    std::string loaded;
    prompt_file_name(alpha_prompt("LOAD ALPHA FILE"), [&](const std::string& name) {
        std::optional<std::vector<unsigned char>> bytes = platform::read_operator_file(name, kAlphaFileBytes, platform::Beyond::take_first);
        const auto side = std::make_unique<AlphaSide>();
        model::copy_side(channel_side(inout), *side);
        if (bytes && read_alpha_file_image(*bytes, side->tables())) {
            model::side_loaded(channel_side(inout), *side);
            loaded = name;
        } else {
            show_file_error(kBoxX, kBoxY);
        }
    });
    con::set_cursor_shape(con::CursorShape::normal);
    // Still empty after a prompt left without a load or a rejected file; the page is then not
    // redrawn.
    if (loaded.empty()) return false;
    show_alpha_file_name(loaded);
    draw_alpha_page(0, 0, kAlphaFirstRow, alpha_table, links_table);
    return true;
}
