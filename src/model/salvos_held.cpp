#include "model/salvos_held.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "model/model_internal.h"
#include "model/salvo_file_names.h"
#include "platform/files.h"

namespace {

// The text part: the header, the digest, the salvo numbers and the count of
// the records sent; the records themselves follow as the file holds them.
constexpr std::size_t kTextMaxBytes = 256;
constexpr std::size_t kFileMaxBytes = kTextMaxBytes + static_cast<std::size_t>(kMaxSalvoRecords) * kSalvoRecordBytes;
constexpr const char* kHeader = "tmrterm sent salvos";

struct Sent {
    std::uint64_t digest = 0;
    std::array<bool, 256> salvos{};
    bool records_known = false;  // written before the records were kept: only the digest
    salvo_records::Records records;
};

// FNV-1a: enough to tell one file from another; nothing here is secret.
std::uint64_t digest_of(const salvo_records::Records& records) {
    std::uint64_t h = 14695981039346656037ULL;
    for (std::uint8_t byte : records.bytes) {
        h ^= byte;
        h *= 1099511628211ULL;
    }
    return h;
}

std::optional<Sent> read_sent() {
    const platform::FileBytes file = platform::read_file(kSentSalvoFile, kFileMaxBytes, platform::Beyond::refuse);
    if (!file) return std::nullopt;
    // The text part ends before the first record byte; a record may hold a NUL.
    const std::size_t text_end = std::min(file.bytes.size(), kTextMaxBytes);
    const std::string text(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(text_end));
    unsigned long long digest = 0;
    char numbers[65] = {};
    char header[32] = {};
    int used = 0;
    if (std::sscanf(text.c_str(), "%31[^\n]\ndigest %16llx\nsalvos %64[0-9a-f]\n%n", header, &digest, numbers, &used) != 3 ||
        std::strcmp(header, kHeader) != 0 || std::strlen(numbers) != 64 || used <= 0)
        return std::nullopt;
    Sent sent;
    sent.digest = digest;
    for (int k = 0; k < 256; ++k) {
        const char c = numbers[k / 4];
        const int nibble = c <= '9' ? c - '0' : c - 'a' + 10;
        sent.salvos[static_cast<std::size_t>(k)] = (nibble >> (3 - k % 4)) & 1;
    }
    const std::size_t size = file.bytes.size();
    if (static_cast<std::size_t>(used) == size) return sent;  // only the digest was kept
    int count = -1, more = 0;
    if (std::sscanf(text.c_str() + used, "records %4d\n%n", &count, &more) != 1 || more <= 0 || count < 0 ||
        count > kMaxSalvoRecords)
        return std::nullopt;
    const std::size_t first = static_cast<std::size_t>(used + more);
    if (size != first + static_cast<std::size_t>(count) * kSalvoRecordBytes) return std::nullopt;
    sent.records.bytes.assign(file.bytes.begin() + static_cast<std::ptrdiff_t>(first), file.bytes.end());
    sent.records_known = true;
    return sent;
}

// Writes SALVO.SNT for these records.
void keep_salvos_sent(const salvo_records::Records& records) {
    Sent sent;
    sent.digest = digest_of(records);
    const int count = std::min(records.count(), kMaxSalvoRecords);
    for (int p = 1; p <= count; ++p) sent.salvos[records.number_at(p)] = true;

    char numbers[65] = {};
    for (int k = 0; k < 64; ++k) {
        int nibble = 0;
        for (int b = 0; b < 4; ++b) nibble = nibble << 1 | (sent.salvos[static_cast<std::size_t>(4 * k + b)] ? 1 : 0);
        numbers[k] = "0123456789abcdef"[nibble];
    }
    char text[kTextMaxBytes];
    const int length = std::snprintf(text, sizeof text, "%s\ndigest %016llx\nsalvos %s\nrecords %d\n", kHeader,
                                     static_cast<unsigned long long>(sent.digest), numbers, count);
    // The frame's copy: the records that went out, as the file held them.
    std::string content(text, static_cast<std::size_t>(length));
    content.append(reinterpret_cast<const char*>(records.bytes.data()),
                   static_cast<std::size_t>(count) * kSalvoRecordBytes);
    // A record that cannot be written leaves the list saying NOT SENT: the safe side.
    platform::save_file_atomically(kSentSalvoFile, content.data(), content.size());
}

}  // namespace

void remember_salvos_sent(const salvo_records::Records& records) {
    keep_salvos_sent(records);
    model::internal::announce(&model::Subscriber::frame_salvos_changed,
                              model::FrameSalvosChanged{model::SalvoCause::sent});
}

void remember_salvo_file_on_frame() {
    salvo_records::Records records;
    if (salvo_records::load(kSalvoFile, records) == salvo_records::Loaded::unreadable) return;
    keep_salvos_sent(records);
    model::internal::announce(&model::Subscriber::frame_salvos_changed,
                              model::FrameSalvosChanged{model::SalvoCause::retrieved});
}

bool salvos_differ_from_sent() {
    salvo_records::Records records;
    if (salvo_records::load(kSalvoFile, records) == salvo_records::Loaded::unreadable) return true;
    const std::optional<Sent> sent = read_sent();
    if (!sent) return records.count() > 0;
    return digest_of(records) != sent->digest;
}

bool salvo_sent(std::uint8_t number) {
    const std::optional<Sent> sent = read_sent();
    return !sent || sent->salvos[number];
}

bool salvos_on_frame(salvo_records::Records& records) {
    const std::optional<Sent> sent = read_sent();
    if (!sent || !sent->records_known) return false;
    records = sent->records;
    return true;
}
