#include "alphas/alpha_files.h"

#include "alphas/label_records.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "kit/system_tables.h"

void setup_default_alphas() {
    std::optional<std::string> path = platform::find_data_file("dfltalph.inf");
    std::optional<std::vector<unsigned char>> bytes;
    if (path) bytes = platform::read_whole_file(*path);
    if (!bytes) {
        platform::console_write("Error Opening Default Alpha File.\r\n");
        platform::console_write("Hit Any Key To Return To System..,");
        platform::wait_for_key();
        platform::exit_process(1);
    }
    const std::uint8_t* cursor = bytes->data();
    const std::uint8_t* end = cursor + bytes->size();
    for (Label& label : input_alphas) read_label_record(cursor, end, label);
    for (Label& label : output_alphas) read_label_record(cursor, end, label);
}
