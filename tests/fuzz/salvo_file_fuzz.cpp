// Any bytes as SALVO.DAT: counted, listed on the salvo screen, read back at
// any position with any count standing in `number_of_salvos`, built into
// the salvo tables and sent, and changed in memory. Besides surviving under
// the sanitizers, the count must be the whole records, the tables must stay
// within their 128 entries and the changes must keep whole records.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_directory.h"

#include "model/frame.h"
#include "model/system_tables.h"
#include "platform/screen.h"
#include "platform/test_backend.h"
#include "salvo/salvo.h"
#include "salvo/salvo_internal.h"
#include "salvo/salvo_records.h"
#include "serial/wire.h"
#include "ui/screen_kit.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

struct Terminal {
    platform::TestBackend backend;
    FuzzDirectory directory{"salvo-fuzz"};  // the salvo file is the fuzzer's own
    Terminal() { set_byte_sink([](std::uint8_t) {}); }
};

void write_salvo_file(const std::vector<std::uint8_t>& bytes) {
    std::FILE* f = std::fopen("SALVO.DAT", "wb");
    if (!f) std::abort();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Terminal terminal;
    const InDirectory in_directory(terminal.directory);
    reset_system_tables();
    con::reset_screen();
    FuzzedDataProvider input(data, size);
    const std::uint16_t position = input.ConsumeIntegral<std::uint16_t>();
    const std::uint16_t stale_count = input.ConsumeIntegral<std::uint16_t>();
    const std::uint8_t number = input.ConsumeIntegral<std::uint8_t>();
    const std::vector<std::uint8_t> file = input.ConsumeRemainingBytes<std::uint8_t>();
    write_salvo_file(file);
    const int records = static_cast<int>(file.size() / kSalvoRecordBytes);

    count_salvos();
    require(number_of_salvos == records);

    SALVO salvo{};
    read_a_record(position, &salvo);
    require(position >= 1 && position <= records ? salvo.number == file[(position - 1) * kSalvoRecordBytes] : salvo.number == 0);

    // The list drawn with whatever count the controller may have left.
    number_of_salvos = stale_count;
    current_salvo = position;
    salvo_curpos = static_cast<std::int16_t>(position % 16 + 1);
    model::session().screen_active = screens::salvo_list;
    salvo_screen();
    display_salvos(static_cast<std::uint16_t>(position > 15 ? position - 15 : 1));

    require(create_salvo_alphas());
    require(alpha_count >= 0 && alpha_count <= kSalvoLabels && num_salvo_alphas == alpha_count);
    send_salvos(27, 4);

    salvo_records::Records loaded;
    require(salvo_records::load("SALVO.DAT", loaded) == salvo_records::Loaded::ok);
    require(loaded.count() == records && loaded.bytes.size() % kSalvoRecordBytes == 0);
    salvo.number = number;
    salvo_records::relabel(loaded, number, "RELABEL!", number);
    salvo_records::insert_at(loaded, salvo_records::sorted_position(loaded, number), salvo);
    require(loaded.count() == records + 1);
    salvo_records::erase(loaded, position);
    salvo_records::overwrite(loaded, position, salvo);
    require(loaded.bytes.size() % kSalvoRecordBytes == 0);
    return 0;
}
