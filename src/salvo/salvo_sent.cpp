/*
 * Keeps a small text file describing the salvo list last recorded as sent: a digest of its records
 * and the set of salvo numbers in it. remember_salvos_sent replaces that file, and the two queries
 * read it afresh on each call, so nothing is cached between them.
 */
#include "salvo/salvo_sent.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "model/salvo_file_names.h"
#include "platform/files.h"
#include "salvo/salvo.h"

namespace {

constexpr std::size_t kRecordMaxBytes = 256;
constexpr const char* kHeader = "tmrterm sent salvos";

struct Sent {
    std::uint64_t digest = 0;
    // Indexed by salvo number, so every 8-bit number has a slot.
    std::array<bool, 256> salvos{};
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
    const platform::FileBytes file = platform::read_file(kSentSalvoFile, kRecordMaxBytes, platform::Beyond::refuse);
    if (!file) return std::nullopt;
    const std::string text(file.bytes.begin(), file.bytes.end());
    unsigned long long digest = 0;
    char numbers[65] = {};
    char header[32] = {};
    int used = 0;
    // %n does not add to the result, so three conversions mean success; comparing `used` with the
    // file size rejects trailing text.
    if (std::sscanf(text.c_str(), "%31[^\n]\ndigest %16llx\nsalvos %64[0-9a-f]\n%n", header, &digest, numbers, &used) != 3 ||
        std::strcmp(header, kHeader) != 0 || std::strlen(numbers) != 64 || used != static_cast<int>(text.size()))
        return std::nullopt;
    Sent sent;
    sent.digest = digest;
    // Each hex digit holds four salvos, lowest number in the highest bit: salvo 5 is bit 2 of the
    // second digit, so alone it gives "04" and then zeros.
    for (int k = 0; k < 256; ++k) {
        const char c = numbers[k / 4];
        const int nibble = c <= '9' ? c - '0' : c - 'a' + 10;
        sent.salvos[static_cast<std::size_t>(k)] = (nibble >> (3 - k % 4)) & 1;
    }
    return sent;
}

}  // namespace

void remember_salvos_sent(const salvo_records::Records& records) {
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
    char text[kRecordMaxBytes];
    const int length = std::snprintf(text, sizeof text, "%s\ndigest %016llx\nsalvos %s\n", kHeader,
                                     static_cast<unsigned long long>(sent.digest), numbers);
    // A record that cannot be written leaves the list saying NOT SENT: the safe side.
    platform::save_file_atomically(kSentSalvoFile, text, static_cast<std::size_t>(length));
}

void remember_salvo_file_on_frame() {
    salvo_records::Records records;
    // An unreadable file leaves the earlier record untouched.
    if (salvo_records::load(kSalvoFile, records) != salvo_records::Loaded::unreadable) remember_salvos_sent(records);
}

bool salvos_differ_from_sent() {
    salvo_records::Records records;
    if (salvo_records::load(kSalvoFile, records) == salvo_records::Loaded::unreadable) return true;
    const std::optional<Sent> sent = read_sent();
    // With no valid record, only a list that has records counts as different.
    if (!sent) return records.count() > 0;
    return digest_of(records) != sent->digest;
}

bool salvo_sent(std::uint8_t number) {
    const std::optional<Sent> sent = read_sent();
    // A missing or malformed record makes every number count as sent. A true result tells only
    // that the number was in the list, not that its records are unchanged since.
    return !sent || sent->salvos[number];
}
