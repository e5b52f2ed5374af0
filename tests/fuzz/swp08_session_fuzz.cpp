// Random client bytes in random pieces through one session of the router
// control protocol. Besides surviving: everything the session writes must
// read back as whole frames, ACKs and NAKs; every frame it accepted must be
// acknowledged exactly once; no take may name a crosspoint the frame does
// not have; and the same bytes must give the same replies however the
// client's writes split them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/swp08/swp08_codec.h"
#include "net/swp08/swp08_session.h"

namespace {

using swp08::Bytes;

void require(bool condition) {
    if (!condition) __builtin_trap();
}

struct FuzzRouter : swp08::Router {
    std::uint8_t routes[256] = {};
    swp08::Protection protects[256] = {};
    char label[9] = "A\x1b\x07\xff" "B\x10\x02";
    std::vector<std::pair<int, int>> takes;

    int routed_source(int d) const override {
        require(d >= 0 && d < 256);
        return routes[d];
    }
    const char* source_name(int s) const override {
        require(s >= 0 && s < 256);
        return label;
    }
    const char* destination_name(int d) const override {
        require(d >= 0 && d < 256);
        return label;
    }
    swp08::Protection protection(int d) const override {
        require(d >= 0 && d < 256);
        return protects[d];
    }
    bool protect(int d, int device) override {
        require(d >= 0 && d < 256);
        if (d % 3 == 0) return false;
        protects[d] = {swp08::Holder::this_client, device};
        return true;
    }
    bool unprotect(int d) override {
        require(d >= 0 && d < 256);
        protects[d] = {};
        return true;
    }
    bool take(int d, int s) override {
        require(d >= 0 && d < 256 && s >= 0 && s < 256);
        takes.emplace_back(d, s);
        return (d + s) % 5 != 0;
    }
};

struct Check : swp08::FrameSink {
    unsigned long acks = 0, naks = 0, messages = 0;
    void on_frame_event(swp08::Event event, std::span<const std::uint8_t> message) override {
        switch (event) {
            case swp08::Event::ack: ++acks; break;
            case swp08::Event::nak: ++naks; break;
            case swp08::Event::message:
                ++messages;
                require(!message.empty());
                break;
            case swp08::Event::bad_frame: require(false); break;
        }
    }
};

struct Run {
    Bytes out;
    std::vector<std::pair<int, int>> takes;
};

Run run(const std::vector<Bytes>& pieces) {
    FuzzRouter router;
    swp08::SalvoGroups salvos;
    swp08::Session session;
    Run r;
    for (const Bytes& piece : pieces) session.receive(piece, router, salvos, r.out);
    session.send_connected(255, 255, r.out);

    swp08::FrameReader reader;
    Check check;
    reader.feed(r.out, check);
    require(!reader.inside_frame());
    const auto& c = session.counters();
    require(check.acks == c.frames);
    require(check.naks == c.naks_sent);
    r.takes = std::move(router.takes);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<Bytes> pieces;
    Bytes whole;
    while (input.remaining_bytes() > 0) {
        const bool packaged = input.ConsumeBool();
        Bytes piece = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange<std::size_t>(0, 300));
        // Half the time the bytes are a well packaged message, so the
        // commands are reached and not only the framing.
        if (packaged && !piece.empty()) piece = swp08::frame(std::span(piece).first(std::min<std::size_t>(piece.size(), 255)));
        pieces.push_back(piece);
        whole.insert(whole.end(), piece.begin(), piece.end());
    }
    Run split = run(pieces);
    Run joined = run({whole});
    require(split.out == joined.out);
    require(split.takes == joined.takes);
    return 0;
}
