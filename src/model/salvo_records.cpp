#include "model/salvo_records.h"

#include <optional>

#include "platform/files.h"

namespace salvo_records {

namespace {
constexpr std::size_t kMaxSalvoFileBytes = 0xFFFF / kSalvoRecordBytes * kSalvoRecordBytes;
}  // namespace

Loaded load(std::string_view name, Records& records) {
    records.bytes.clear();
    // Only a regular file is read, so a FIFO or device under the name cannot hang the terminal.
    // The record count is a 16-bit number: no more of a file is ever read.
    std::optional<std::vector<unsigned char>> bytes =
        platform::read_operator_file(name, kMaxSalvoFileBytes, platform::Beyond::take_first);
    if (!bytes) return platform::name_exists(name) ? Loaded::unreadable : Loaded::missing;
    records.bytes = std::move(*bytes);
    records.bytes.resize(records.bytes.size() / kSalvoRecordBytes * kSalvoRecordBytes);
    return Loaded::ok;
}

bool save(std::string_view name, const Records& records) {
    // A directory or device under the name is never replaced.
    if (platform::name_exists(name) && !platform::file_exists(name)) return false;
    return platform::save_file_atomically(name, records.bytes.data(), records.bytes.size());
}

}  // namespace salvo_records
