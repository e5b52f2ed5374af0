// Any bytes as an alpha file: loaded into the input side, then drawn on the
// editor's page and printed, as a load from the editor does. A file too
// short must change nothing; a loaded one must leave every label and note
// ended within its field, and save back to the bytes it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "alphas/alpha_editor.h"
#include "alphas/alpha_files.h"
#include "alphas/alpha_report.h"
#include "alphas/alphas_internal.h"
#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/screen.h"
#include "platform/test_backend.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static platform::TestBackend backend;
    reset_system_tables();
    model::Frame& frame = model::detail::writable_frame();
    const AlphaTables tables{frame.input_alphas, frame.input_links, frame.input_chan_notes};
    const std::vector<std::uint8_t> before = alpha_file_image(tables);
    const std::vector<std::uint8_t> bytes(data, data + size);

    const bool loaded = read_alpha_file_image(bytes, tables);
    check(loaded == (size >= kAlphaFileBytes));
    if (!loaded) {
        check(alpha_file_image(tables) == before);
        return 0;
    }
    for (int k = 0; k < kChannels; ++k) {
        check(model::frame().input_alphas[k][kLabelChars] == '\0');
        check(model::frame().input_chan_notes[k][kNoteChars] == '\0');
    }
    // Labels and links come back as they were read; notes too, up to their last byte.
    const std::vector<std::uint8_t> again = alpha_file_image(tables);
    for (std::size_t i = 0; i < kAlphaFileBytes; ++i) {
        const bool label_byte = i < kAlphaFileLabelBytes;
        const bool note_end = i >= kAlphaFileLabelBytes + kAlphaFileLinkBytes &&
                              (i - kAlphaFileLabelBytes - kAlphaFileLinkBytes) % sizeof(Note) == kNoteChars;
        if (note_end) check(again[i] == 0);
        else if (!label_byte || bytes[i] != 0) check(again[i] == bytes[i] || (label_byte && again[i] == ' '));
    }
    con::reset_screen();
    draw_alpha_page(0, 0, kAlphaFirstRow, model::frame().input_alphas, model::frame().input_links);
    check(alpha_report_text(0).size() > 0);
    return 0;
}
