/*
 * Serves one Videohub client: greets it with the full state, answers its blocks and pushes changes
 * to it. Received bytes go through the BlockParser, and answer() picks by header: a state header
 * without lines asks for that state, one with lines asks for a change, which only routing and
 * locks accept. Those two check the whole block before they acknowledge it and act. Routes and
 * labels are read from model::view(), and locks through net::, at the moment a block is built, so
 * the session keeps no copy of them.
 */
#include "net/videohub/videohub_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "model/view.h"
#include "net/net_service.h"
#include "net/videohub/videohub_protocol.h"

namespace videohub {
namespace {

constexpr const char* kVersion = "2.8";
constexpr const char* kModelName = "Tamrin Routing Frame 256x256";

constexpr std::string_view kPreamble = "PROTOCOL PREAMBLE:";
constexpr std::string_view kDevice = "VIDEOHUB DEVICE:";
constexpr std::string_view kInputLabels = "INPUT LABELS:";
constexpr std::string_view kOutputLabels = "OUTPUT LABELS:";
constexpr std::string_view kLocks = "VIDEO OUTPUT LOCKS:";
constexpr std::string_view kRouting = "VIDEO OUTPUT ROUTING:";
constexpr std::string_view kConfiguration = "CONFIGURATION:";
constexpr std::string_view kEndPrelude = "END PRELUDE:";
constexpr std::string_view kPing = "PING:";

std::string host_name() {
    char name[256] = {};
    // The buffer is zeroed and its last byte withheld from the call, so the name is terminated
    // even when it is cut short.
    if (gethostname(name, sizeof name - 1) != 0) return "localhost";
    std::string text;
    for (char c : std::string_view(name)) text.push_back(c > ' ' && c < 0x7F ? c : '?');
    return text.substr(0, 48);
}

// The machine's identity (systemd's machine id), or its name.
std::string machine_identity() {
    // O_NONBLOCK keeps the open from waiting if the path is a FIFO, and O_NOFOLLOW makes it fail
    // on a symbolic link. A failed open or read, or an empty file, falls back to the host name.
    int fd = ::open("/etc/machine-id", O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    char text[64] = {};
    ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0) ::close(fd);
    return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : host_name();
}

std::vector<std::string> label_lines(model::Side side, std::span<const std::uint8_t> channels) {
    const model::View& frame = model::view();
    std::vector<std::string> lines;
    lines.reserve(channels.size());
    for (std::uint8_t k : channels) {
        const Label& label = frame.label(side, k);
        // Channel numbers count from 0. An empty label still gives a line, the number and a blank,
        // so the client learns that the label is empty.
        lines.push_back(std::to_string(k) + " " + label_text(label, sizeof label));
    }
    return lines;
}

std::vector<std::uint8_t> every_channel() {
    std::vector<std::uint8_t> all(kChannels);
    // The numbers are kept in a byte, which holds 0 to 255: with kChannels above 256 they would
    // wrap round to 0.
    for (int k = 0; k < kChannels; ++k) all[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k);
    return all;
}

class VideohubSession : public net::Session {
public:
    explicit VideohubSession(net::Client& client) : client_(client) {}

    void started() override {
        std::string dump = write_block(kPreamble, {std::string("Version: ") + kVersion});
        dump += state_blocks();
        dump += write_block(kEndPrelude, {});
        client_.send(dump);
    }

    void received(std::span<const std::uint8_t> bytes) override {
        blocks_.clear();
        // The parser outlives the call, so a block begun in an earlier read is completed here;
        // blocks_ holds only those that this read completes.
        parser_.feed(bytes, blocks_);
        for (const Block& block : blocks_) {
            // Answering an earlier block may have left the client closed; the remaining blocks are
            // then dropped unanswered.
            if (!client_.open()) return;
            answer(block);
        }
    }

    std::uint64_t unfinished_request() const override { return parser_.unfinished(); }

    // The span only says which outputs changed. Their sources are looked up in the view while the
    // block is built, so the view must already hold the new routes.
    void routes_changed(std::span<const std::uint8_t> outputs) override { client_.send(routing_block(outputs)); }

    void labels_changed(net::LabelSide side, std::span<const std::uint8_t> channels) override {
        client_.send(write_block(side == model::Side::inputs ? kInputLabels : kOutputLabels, label_lines(side, channels)));
    }

    // A lost link sends the device block alone, with "Device present: false". On return, the flag
    // in the state comes from the view's link_up() and not from the argument, so the view must be
    // up to date before this call.
    void connection_changed(bool connected) override {
        // Back again: every block but the preamble, as after a device change,
        // so whatever changed meanwhile reaches the client in full.
        client_.send(connected ? state_blocks() + write_block(kEndPrelude, {}) : device_block(false));
    }

    void locks_changed(std::span<const std::uint8_t> outputs) override { client_.send(locks_block(outputs)); }

    void route_unconfirmed(std::uint8_t output) override {
        // The span points at the parameter itself, which is enough because routing_block() has
        // turned it into text before this method returns.
        client_.send(routing_block(std::span<const std::uint8_t>(&output, 1)));
    }

private:
    std::string device_block(bool present) const {
        return write_block(kDevice, {std::string("Device present: ") + (present ? "true" : "false"),
                                     std::string("Model name: ") + kModelName,
                                     "Friendly name: " + friendly_name(),
                                     "Unique ID: " + unique_id(),
                                     "Video inputs: " + std::to_string(kChannels),
                                     "Video processing units: 0",
                                     "Video outputs: " + std::to_string(kChannels),
                                     "Video monitoring outputs: 0",
                                     "Serial ports: 0"});
    }

    std::string routing_block(std::span<const std::uint8_t> outs) const {
        std::vector<std::string> lines;
        lines.reserve(outs.size());
        for (std::uint8_t o : outs) lines.push_back(std::to_string(o) + " " + std::to_string(model::view().route(o)));
        return write_block(kRouting, lines);
    }

    std::string locks_block(std::span<const std::uint8_t> outs) const {
        std::vector<std::string> lines;
        lines.reserve(outs.size());
        for (std::uint8_t o : outs) {
            net::LockState state = net::lock_state(client_, o);
            // The mark depends on who is asking: a locked output 12 reads "12 O" for the client
            // that holds it and "12 L" for the others.
            char mark = state == net::LockState::owned ? 'O' : state == net::LockState::other ? 'L' : 'U';
            lines.push_back(std::to_string(o) + " " + mark);
        }
        return write_block(kLocks, lines);
    }

    std::string configuration_block() const { return write_block(kConfiguration, {"Take Mode: false"}); }

    // The state: the blocks between the preamble and the prelude's end.
    std::string state_blocks() const {
        const std::vector<std::uint8_t> all = every_channel();
        std::string text = device_block(model::view().link_up());
        text += write_block(kInputLabels, label_lines(model::Side::inputs, all));
        text += write_block(kOutputLabels, label_lines(model::Side::outputs, all));
        text += locks_block(all);
        text += routing_block(all);
        text += configuration_block();
        return text;
    }

    // Counts only the NAK. route() and lock() count the request on entry and then come here;
    // reject() is for callers that have not counted it yet.
    void refuse() {
        ++client_.stats().naks;
        client_.send(nak());
    }

    void answer(const Block& block) {
        // Has to come before the header tests: an oversized block has no lines left, and so would
        // pass for a query, and its header is empty if that was the line too long.
        if (block.oversized) {
            ++client_.stats().requests;
            refuse();
            return;
        }
        const std::string& h = block.header;
        const bool asks_again = block.lines.empty();
        if (h == kPing) {
            client_.send(ack());
            return;
        }
        if (h == kRouting) return asks_again ? resend(routing_block(every_channel())) : route(block);
        if (h == kLocks) return asks_again ? resend(locks_block(every_channel())) : lock(block);
        // The labels are the frame's, edited and sent from the label editor.
        if (h == kInputLabels)
            return asks_again ? resend(write_block(kInputLabels, label_lines(model::Side::inputs, every_channel()))) : reject();
        if (h == kOutputLabels)
            return asks_again ? resend(write_block(kOutputLabels, label_lines(model::Side::outputs, every_channel())))
                              : reject();
        if (h == kDevice) return asks_again ? resend(device_block(model::view().link_up())) : reject();
        if (h == kPreamble) return asks_again ? resend(write_block(kPreamble, {std::string("Version: ") + kVersion})) : reject();
        if (h == kConfiguration) return asks_again ? resend(configuration_block()) : reject();
        // An answer of the client's own (it has nothing to tell us) is left alone.
        if (h == "ACK" || h == "NAK") return;
        // A request not understood (a header misspelt, in lower case, or of
        // something this router does not have) is refused, so the client
        // need not wait for its own timeout.
        reject();
    }

    void resend(const std::string& block) {
        ++client_.stats().requests;
        // One send for both, so no other block can come between the ACK and the state it
        // announces.
        client_.send(ack() + block);
    }

    void reject() {
        ++client_.stats().requests;
        refuse();
    }

    // Every line is checked before any take is asked for: one bad line refuses the whole block.
    void route(const Block& block) {
        ++client_.stats().requests;
        // The block must fit as a whole: with room for 3 takes, a block of 4 lines is refused and
        // none of them is submitted.
        if (block.lines.size() > net::takes_room(client_)) return refuse();
        std::vector<std::pair<std::uint8_t, std::uint8_t>> takes;
        takes.reserve(block.lines.size());
        for (const std::string& line : block.lines) {
            int out = 0, in = 0;
            if (!parse_pair(line, kChannels, out, in)) return refuse();
            if (net::check_take(client_, out, in) != net::TakeCheck::ok) return refuse();
            takes.emplace_back(static_cast<std::uint8_t>(out), static_cast<std::uint8_t>(in));
        }
        // The ACK goes out before the first take is submitted, so it precedes any routing block
        // those takes lead to. After it the block can no longer be refused.
        client_.send(ack());
        for (auto [out, in] : takes) net::submit_take(client_, out, in);
    }

    void lock(const Block& block) {
        ++client_.stats().requests;
        std::vector<std::pair<std::uint8_t, char>> changes;
        for (const std::string& line : block.lines) {
            int out = 0;
            std::string_view word;
            if (!parse_number_and_word(line, kChannels, out, word) || word.size() != 1) return refuse();
            char mark = word[0];
            // "L" is a mark this server sends but does not accept: a client asks with O to lock, U
            // to unlock or F to force an unlock.
            if (mark != 'O' && mark != 'U' && mark != 'F') return refuse();
            // Another's lock is broken only by force.
            if (mark != 'F' && net::lock_state(client_, out) == net::LockState::other) return refuse();
            changes.emplace_back(static_cast<std::uint8_t>(out), mark);
        }
        client_.send(ack());
        std::vector<std::uint8_t> outs;
        for (auto [out, mark] : changes) {
            if (mark == 'O')
                net::lock_output(client_, out);
            else if (mark == 'U')
                net::unlock_output(client_, out);
            else
                net::force_unlock(client_, out);
            outs.push_back(out);
        }
        // Announced once, after the last change, so an output named twice is reported in its final
        // state.
        net::announce_locks(outs);
    }

    net::Client& client_;
    BlockParser parser_;
    std::vector<Block> blocks_;
};

}  // namespace

std::string friendly_name() {
    // Built on the first call and kept for the life of the process, so a later change of host name
    // does not show.
    static const std::string name = "tmrterm on " + host_name();
    return name;
}

std::string unique_id() {
    static const std::string id = [] {
        // FNV-1a of the machine's identity: 12 hex digits, as a device's MAC-like id.
        std::uint64_t hash = 1469598103934665603ULL;
        for (unsigned char c : machine_identity()) hash = (hash ^ c) * 1099511628211ULL;
        static const char* const kHex = "0123456789ABCDEF";
        std::string text;
        // Takes the low 48 bits, highest digit first, from bits 47-44 down to bits 3-0. Leading
        // zeros are kept, so the text is 12 digits long whatever the hash.
        for (int k = 11; k >= 0; --k) text.push_back(kHex[(hash >> (4 * k)) & 0xF]);
        return text;
    }();
    return id;
}

// The session keeps a reference to the client, which therefore has to outlive it.
std::unique_ptr<net::Session> new_session(net::Client& client) { return std::make_unique<VideohubSession>(client); }

}  // namespace videohub
