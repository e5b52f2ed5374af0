// Any bytes as a button file: only a file of the exact size loads, its
// template numbers never reach past the 64 templates, and the editor draws
// whatever it loaded, under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "buttons/buttons.h"
#include "buttons/buttons_internal.h"
#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/screen.h"
#include "platform/test_backend.h"

namespace {

struct Terminal {
    platform::TestBackend backend;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Terminal terminal;
    reset_system_tables();
    std::memset(model::detail::writable_frame().button_tables, 0xA5, sizeof model::frame().button_tables);
    const bool loaded = load_button_file(data, size);
    if (loaded != (size == kButtonFileBytes)) std::abort();
    if (!loaded) {
        // Nothing may change when the file is refused.
        for (const auto& table : model::frame().button_tables)
            for (int b = 0; b < kButtons; ++b)
                if (table[b] != 0xA5) std::abort();
        return 0;
    }
    for (int o = 0; o < kChannels; ++o)
        if (model::frame().output_button_templates[o] >= kTemplates) std::abort();
    // The editor's drawing of what was loaded: the output the file's first
    // byte names, its template's two views and the outputs sharing it.
    con::reset_screen();
    const int output = data[0];
    show_outputs(model::frame().output_button_templates[output], output);
    put_buttons(model::frame().output_button_templates[output], 0);
    put_buttons(model::frame().output_button_templates[output], 32);
    return 0;
}
