#include "app/system_files.h"

#include <string>
#include <vector>

#include "app/exit_state.h"
#include "platform/files.h"
#include "ui/file_prompt.h"

namespace {

FilePrompt system_prompt(const char* header) {
    FilePrompt prompt;
    prompt.x = 43;
    prompt.y = 20;
    prompt.header = header;
    prompt.enter_first = 45;
    prompt.enter_last = 51;
    prompt.esc_first = 65;
    prompt.esc_last = 69;
    prompt.act_on_press = true;
    prompt.run_heartbeat = true;
    return prompt;
}

}  // namespace

void save_system_config() {
    prompt_file_name(system_prompt("  SAVE SYSTEM"), [](const std::string& name) {
        std::vector<std::uint8_t> image = build_configuration_image();
        if (!platform::save_operator_file(name, image.data(), image.size())) show_file_error(43, 20);
    });
}

void restore_system_config() {
    prompt_file_name(system_prompt("RESTORE SYSTEM"), [](const std::string& name) {
        // Only the size a save writes is a system file: a short one would
        // fill the tables beyond its end with 0xFF, inhibiting every take.
        auto bytes = platform::read_operator_file(name, kConfigurationImageSize);
        if (!bytes || bytes->size() != kConfigurationImageSize) {
            show_file_error(43, 20);
            return;
        }
        load_configuration_image(bytes->data(), bytes->size());
    });
}
