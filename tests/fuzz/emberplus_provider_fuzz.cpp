// Random consumer bytes in random pieces through one Ember+ session. Half
// the time a piece goes in a well-made S101 packet, so the BER reader and
// the Glow requests are reached and not only the framing. Besides
// surviving: everything the session writes must read back as whole frames
// and well-formed Glow messages; no take may name a crosspoint the frame
// does not have; and the same bytes must give the same answers however the
// consumer's writes split them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/emberplus/ber.h"
#include "net/emberplus/provider.h"
#include "net/emberplus/s101.h"
#include "session_pieces.h"

namespace {

using emberplus::Bytes;
using fuzz::require;
namespace s101 = emberplus::s101;
namespace ber = emberplus::ber;

struct FuzzFrame : emberplus::Device {
    std::vector<std::pair<int, int>> takes;
    int routed_source(int t) const override {
        require(t >= 0 && t < 256);
        return (t * 7) % 256;
    }
    std::string target_label(int t) const override {
        require(t >= 0 && t < 256);
        return "T\xff\x1b" + std::to_string(t);
    }
    std::string source_label(int s) const override {
        require(s >= 0 && s < 256);
        return "S" + std::to_string(s);
    }
    bool locked(int t) const override {
        require(t >= 0 && t < 256);
        return t % 5 == 0;
    }
    bool link_up() const override { return true; }
    emberplus::TakeAnswer take(int t, int s) override {
        require(t >= 0 && t < 256 && s >= 0 && s < 256);
        takes.emplace_back(t, s);
        return t % 3 == 0 ? emberplus::TakeAnswer::refused : emberplus::TakeAnswer::queued;
    }
    std::string description() const override { return "fuzz"; }
    std::string product() const override { return "tmrterm"; }
    std::string version() const override { return "0"; }
};

// Every element of a message, walked to the bottom: it must be well-formed BER.
void walk(ber::Reader r) {
    ber::Element e;
    while (r.next(e))
        if (e.tag.constructed) walk(r.enter(e));
    require(r.error() == ber::Error::none);
}

struct Check : s101::Sink {
    void on_s101(s101::Event event, std::span<const std::uint8_t> message) override {
        require(event == s101::Event::message || event == s101::Event::keep_alive_response);
        if (event == s101::Event::message) walk(ber::Reader(message));
    }
};

fuzz::SessionRun run(const std::vector<Bytes>& pieces) {
    FuzzFrame frame;
    emberplus::Provider provider;
    fuzz::SessionRun r;
    for (const Bytes& piece : pieces) provider.receive(piece, frame, r.out);
    const std::uint8_t all[] = {0, 5, 255};
    provider.connections_changed(all, frame, r.out);
    provider.labels_changed(emberplus::Side::targets, all, frame, r.out);
    provider.link_changed(frame, r.out);
    provider.send_actual(255, frame, r.out);

    s101::Reader reader;
    Check check;
    reader.feed(r.out, check);
    require(!reader.inside_frame());
    r.takes = std::move(frame.takes);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto in_a_packet = [](const Bytes& piece) {
        Bytes framed;
        s101::append_message(framed, piece);
        return framed;
    };
    fuzz::same_answers_however_split(data, size, 2000, in_a_packet, run);
    return 0;
}
