// Random bytes from an RFC 2217 server, in random pieces, into the Telnet
// client. Besides surviving, it must never hand on more data than came in,
// never owe the server more than its bound, and split the same bytes into
// the same data, line errors and answers however the reads cut them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/telnet.h"

namespace {

void require(bool condition) {
    if (!condition) __builtin_trap();
}

// What the client made of its input: data and line errors in stream order
// (an error as 0x100 + status), and the answers it owes.
struct Outcome {
    std::vector<int> stream;
    std::string owed;
};

void feed(TelnetClient& client, const std::uint8_t* bytes, std::size_t count, Outcome& outcome) {
    client.decode(
        bytes, count,
        [&](const std::uint8_t* data, std::size_t n) {
            require(n > 0 && data >= bytes && data + n <= bytes + count);
            outcome.stream.insert(outcome.stream.end(), data, data + n);
        },
        [&](std::uint8_t status) {
            require(status != 0 && (status & ~telnet::com_port::kLineErrors) == 0);
            outcome.stream.push_back(0x100 + status);
        });
    require(client.output().size() <= TelnetClient::kMaxOwed);
    // The answers are taken as a device sends them, so the bound never fills.
    outcome.owed += client.output();
    client.output().clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    TelnetClient in_pieces;  // fed each read whole
    TelnetClient by_byte;    // fed the same reads a byte at a time
    in_pieces.start();
    by_byte.start();
    in_pieces.set_format({9600, 8, 1, 'N'});
    by_byte.set_format({9600, 8, 1, 'N'});
    Outcome pieces{{}, in_pieces.output()}, bytes{{}, by_byte.output()};
    in_pieces.output().clear();
    by_byte.output().clear();
    std::size_t fed = 0;

    while (input.remaining_bytes() > 0) {
        std::vector<std::uint8_t> read = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(1, 64));
        if (read.empty()) break;
        fed += read.size();
        feed(in_pieces, read.data(), read.size(), pieces);
        for (std::uint8_t byte : read) feed(by_byte, &byte, 1, bytes);
        std::size_t data_bytes = 0;
        for (int entry : pieces.stream) data_bytes += entry < 0x100;
        require(data_bytes <= fed);
    }
    require(pieces.stream == bytes.stream);
    require(pieces.owed == bytes.owed);
    require(in_pieces.com_port() == by_byte.com_port());
    return 0;
}
