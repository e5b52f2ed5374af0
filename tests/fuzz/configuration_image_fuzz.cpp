// Any bytes of any length as a configuration image: through the loader the
// exit-state file and system restores share, the exit-state recall at start
// and the restore of a system file the operator names. Tables must stay in
// their bounds, notes ended, template numbers within the button tables.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_directory.h"

#include "app/exit_state.h"
#include "app/system_files.h"
#include "model/frame.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "platform/test_backend.h"

namespace {

void check_tables() {
    for (std::uint8_t t : model::frame().output_button_templates)
        if (t >= kTemplates) std::abort();
    for (int k = 0; k < kChannels; ++k)
        if (model::frame().input_chan_notes[k][kNoteChars] != '\0' || model::frame().output_chan_notes[k][kNoteChars] != '\0') std::abort();
}

void write_file(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(name, "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzDirectory directory("tmrterm-fuzz");
    const InDirectory in_directory(directory);
    reset_system_tables();
    load_configuration_image(data, size);
    check_tables();

    // The same bytes as the exit-state file, with and without the server's sort.
    write_file("SYSCLOSE.INF", data, size);
    reset_system_tables();
    model::settings().run_server = size > 0 && (data[0] & 1);
    {
        platform::TestBackend backend;
        backend.run(wake_up);
    }
    check_tables();

    // And as a system file the operator restores: often stretched to the one
    // size restored, otherwise it ends in the error box.
    if (size > 1 && (data[0] & 2)) {
        std::vector<std::uint8_t> image(kConfigurationImageSize);
        for (std::size_t i = 0; i < image.size(); ++i) image[i] = data[1 + i % (size - 1)];
        write_file("SYSCLOSE.INF", image.data(), image.size());
    }
    {
        platform::TestBackend backend;
        backend.keys("SYSCLOSE.INF\r");
        backend.run(restore_system_config);
    }
    check_tables();
    return 0;
}
