// Random client bytes in random pieces through one session of the router
// control protocol. Besides surviving: everything the session writes must
// read back as whole frames, ACKs and NAKs; every frame it accepted must be
// acknowledged exactly once; no take may name a crosspoint the frame does
// not have; and the same bytes must give the same replies however the
// client's writes split them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/swp08/swp08_codec.h"
#include "net/swp08/swp08_session.h"
#include "session_pieces.h"

namespace {

using fuzz::require;
using swp08::Bytes;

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

fuzz::SessionRun run(const std::vector<Bytes>& pieces) {
    FuzzRouter router;
    swp08::SalvoGroups salvos;
    swp08::Session session;
    fuzz::SessionRun r;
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
    // A message holds 255 bytes at the most.
    auto in_a_frame = [](const Bytes& piece) {
        return swp08::frame(std::span(piece).first(std::min<std::size_t>(piece.size(), 255)));
    };
    fuzz::same_answers_however_split(data, size, 300, in_a_frame, run);
    return 0;
}
