#include "net/swp08/swp08_session.h"

#include <algorithm>

namespace swp08 {

namespace {

// Tallies per dump message: 64 words keep a standard dump within 133 bytes;
// the extended header is a byte longer, so it carries fewer.
constexpr int kStandardDumpTallies = 64;
constexpr int kExtendedDumpTallies = 32;
// A destination takes three bytes in either form, so a full message is 101 bytes standard and 102
// extended.
constexpr int kProtectDumpTallies = 32;
constexpr int kMaxNamesPerMessage = 16;
// Together with the limit above this gives 16 names of 4 or 8 characters, 10 of 12, 8 of 16 and 4
// of 32.
constexpr int kNameBytesPerMessage = 128;

// What 0x62 lists: the commands sent, then the commands received.
constexpr std::uint8_t kSent[] = {
    cmd::tally, cmd::connected, cmd::protect_tally, cmd::protect_connected, cmd::protect_disconnected,
    cmd::protect_dump, cmd::tally_dump_word, cmd::implementation, cmd::not_implemented, cmd::source_names,
    cmd::destination_names, cmd::salvo_connect_on_go_ack, cmd::salvo_go_done, cmd::salvo_tally,
    cmd::extended | cmd::tally, cmd::extended | cmd::connected, cmd::extended | cmd::protect_tally,
    cmd::extended | cmd::protect_connected, cmd::extended | cmd::protect_disconnected,
    cmd::extended | cmd::protect_dump, cmd::extended | cmd::tally_dump_word,
    cmd::extended | cmd::source_names, cmd::extended | cmd::destination_names,
    cmd::extended | cmd::salvo_connect_on_go_ack, cmd::extended | cmd::salvo_tally};
// This list must match the cases handle() serves: a command added there needs an entry here, and
// its extended form one too if it has one.
constexpr std::uint8_t kReceived[] = {
    cmd::interrogate, cmd::connect, cmd::protect_interrogate, cmd::protect_connect, cmd::protect_disconnect,
    cmd::protect_dump_request, cmd::tally_dump_request, cmd::implementation_request,
    cmd::source_names_request, cmd::destination_names_request, cmd::salvo_connect_on_go, cmd::salvo_go,
    cmd::salvo_interrogate, cmd::extended | cmd::interrogate, cmd::extended | cmd::connect,
    cmd::extended | cmd::protect_interrogate, cmd::extended | cmd::protect_connect,
    cmd::extended | cmd::protect_disconnect, cmd::extended | cmd::protect_dump_request,
    cmd::extended | cmd::tally_dump_request, cmd::extended | cmd::source_names_request,
    cmd::extended | cmd::destination_names_request, cmd::extended | cmd::salvo_connect_on_go,
    cmd::extended | cmd::salvo_interrogate};

bool in_range(int n, int limit) { return n >= 0 && n < limit; }

}  // namespace

// Storing a destination again replaces its source but keeps its place in the order, so a group
// holds at most one entry per destination. The group number indexes groups_ unchecked; handle()
// masks it to 0-127 first.
void SalvoGroups::store(int group, int destination, int source) {
    auto& entries = groups_[group];
    auto same = std::find_if(entries.begin(), entries.end(),
                             [&](const Entry& e) { return e.destination == destination; });
    if (same != entries.end()) {
        same->source = static_cast<std::uint16_t>(source);
    } else {
        entries.push_back({static_cast<std::uint16_t>(destination), static_cast<std::uint16_t>(source)});
    }
}

std::vector<SalvoGroups::Entry> SalvoGroups::release(int group) {
    std::vector<Entry> held;
    // The swap hands the entries to the caller and leaves the group empty in one step, so a second
    // release finds nothing.
    held.swap(groups_[group]);
    return held;
}

void Session::receive(std::span<const std::uint8_t> bytes, Router& router, SalvoGroups& salvos, Bytes& out) {
    // The pointers are valid just for this call. The reader's callbacks work through them, so they
    // must be set before feed() and are cleared after it, when the caller's objects may go away.
    router_ = &router;
    salvos_ = &salvos;
    out_ = &out;
    reader_.feed(bytes, *this);
    router_ = nullptr;
    salvos_ = nullptr;
    out_ = nullptr;
}

void Session::on_frame_event(Event event, std::span<const std::uint8_t> message) {
    switch (event) {
        case Event::message:
            ++counters_.frames;
            append_ack(*out_);
            handle(message);
            break;
        case Event::bad_frame:
            ++counters_.naks_sent;
            append_nak(*out_);
            break;
        case Event::ack:
            ++counters_.acks_received;
            // The answers come in the order of the frames: the last answered is the last frame sent.
            if (unanswered_ > 0 && --unanswered_ == 0) last_sent_.clear();
            break;
        case Event::nak: {
            ++counters_.naks_received;
            // Only a NAK that answers the last frame has it sent again.
            const bool for_the_last = unanswered_ == 1;
            if (unanswered_ > 0) --unanswered_;
            if (for_the_last && !last_sent_.empty() && resends_ < kMaxResends) {
                ++resends_;
                ++counters_.resent;
                ++unanswered_;
                out_->insert(out_->end(), last_sent_.begin(), last_sent_.end());
            }
            break;
        }
    }
}

void Session::send(const MessageWriter& message) {
    last_sent_.clear();
    message.append_to(last_sent_);
    resends_ = 0;
    ++unanswered_;
    out_->insert(out_->end(), last_sent_.begin(), last_sent_.end());
}

// Only matrix 0, level 0 exists; anything else is counted and left alone.
bool Session::ours(const Address& a) {
    if (a.matrix == 0 && a.level == 0) return true;
    ++counters_.other_matrix;
    return false;
}

// Cases that take an address leave `a` empty when the body is too short, and the last line counts
// that as malformed. Cases that need no address return once they are done, to skip that count.
// message[0] exists because the reader rejects a frame without a command.
void Session::handle(std::span<const std::uint8_t> message) {
    const std::uint8_t command = message[0];
    const bool ext = command & cmd::extended;
    // One extended request switches the messages sent outside a request to the extended form from
    // then on. Direct replies follow the form of their own request instead.
    if (ext) extended_ = true;
    const std::uint8_t base = command & ~cmd::extended;
    const auto body = message.subspan(1);
    auto address = [&](bool with_source) {
        return ext ? read_extended(body, with_source) : read_standard(body, with_source);
    };
    // The bytes after the address of a request.
    auto after = [&](bool with_source) -> std::span<const std::uint8_t> {
        std::size_t used = ext ? (with_source ? 6 : 4) : (with_source ? 4 : 3);
        return body.size() > used ? body.subspan(used) : std::span<const std::uint8_t>{};
    };
    // The bytes of a matrix (and level) given alone: one byte standard, two extended.
    auto matrix_only = [&](bool with_level) -> std::optional<Address> {
        // A standard request packs matrix and level into one byte, so the level adds a byte in the
        // extended form alone.
        std::size_t need = ext ? (with_level ? 2 : 1) : 1;
        if (body.size() < need) return std::nullopt;
        Address a;
        if (ext) {
            a.matrix = body[0];
            a.level = with_level ? body[1] : 0;
        } else {
            a.matrix = body[0] >> 4;
            a.level = with_level ? body[0] & 0x0F : 0;
        }
        return a;
    };

    auto not_served = [&] {
        ++counters_.not_served;
        // The whole command byte is returned, extended bit included: an unknown 0xF0 is answered
        // with 63 F0.
        send(MessageWriter(cmd::not_implemented).byte(command));
    };

    std::optional<Address> a;
    switch (base) {
        case cmd::interrogate:
            // An address for another matrix leaves `a` set, so ours() counts it and the malformed
            // count below does not.
            if ((a = address(false)) && ours(*a)) interrogate(*a, ext);
            break;
        case cmd::connect:
            if ((a = address(true)) && ours(*a)) connect(*a, ext);
            break;
        case cmd::tally_dump_request:
            if ((a = matrix_only(true)) && ours(*a)) tally_dump(ext);
            break;
        case cmd::source_names_request:
        case cmd::destination_names_request: {
            const bool sources = base == cmd::source_names_request;
            // A source names request carries a level and a destination names request does not,
            // which moves the length code in the extended form: byte 2 for sources, byte 1 for
            // destinations.
            if (!(a = matrix_only(sources))) break;
            std::size_t code_at = ext ? (sources ? 2 : 1) : 1;
            if (body.size() <= code_at) {
                // The address was read but the length code is absent; clearing `a` gets the
                // request counted as malformed.
                a.reset();
                break;
            }
            if (ours(*a)) names(sources, *a, body[code_at], ext);
            break;
        }
        case cmd::protect_interrogate:
            if ((a = address(false)) && ours(*a)) protect_interrogate(*a, ext);
            break;
        case cmd::protect_connect:
        case cmd::protect_disconnect:
            if ((a = address(true)) && ours(*a)) protect_connect(*a, base == cmd::protect_connect, ext);
            break;
        case cmd::protect_dump_request:
            if ((a = address(false)) && ours(*a)) protect_dump(*a, ext);
            break;
        case cmd::salvo_connect_on_go: {
            auto rest = after(true);
            // The group number follows the address, so a body that ends with the address is
            // malformed. The mask keeps the group within 0-127.
            if ((a = address(true)) && !rest.empty()) {
                if (ours(*a)) salvo_store(*a, rest[0] & 0x7F, ext);
            } else {
                a.reset();
            }
            break;
        }
        case cmd::salvo_go:
            if (ext) return not_served();
            if (body.size() >= 2) {
                salvo_go(body[0], body[1] & 0x7F);
                return;
            }
            // Reached when the body is too short; `a` is still empty, so the request is counted as
            // malformed.
            break;
        case cmd::salvo_interrogate:
            if (body.size() >= 2) {
                // The index is a full byte and stays unmasked, so entries 0 to 255 can be asked
                // for.
                salvo_interrogate(body[0] & 0x7F, body[1], ext);
                return;
            }
            break;
        case cmd::implementation_request:
            if (ext) return not_served();
            implementation();
            return;
        default:
            return not_served();
    }
    if (!a) ++counters_.malformed;
}

void Session::interrogate(const Address& a, bool ext) {
    if (!in_range(a.destination, kDestinations)) {
        ++counters_.malformed;
        return;
    }
    Address tally = a;
    // The source is overwritten with the confirmed route, so a refused connect that comes through
    // here does not get its requested source back.
    tally.source = router_->routed_source(a.destination);
    send(MessageWriter(ext ? cmd::extended | cmd::tally : cmd::tally).crosspoint(tally, ext));
}

// A connect becomes a take; the clients hear of it when the frame reports
// it. A refused one is answered with the route the destination really has.
void Session::connect(const Address& a, bool ext) {
    if (!in_range(a.destination, kDestinations)) {
        ++counters_.malformed;
        return;
    }
    // The source is tested before the router sees it. One out of range counts as refused and gets
    // a tally, while a destination out of range has no route to report and counts as malformed. An
    // accepted take sends nothing here beyond the acknowledgement already queued.
    if (in_range(a.source, kSources) && router_->take(a.destination, a.source)) {
        ++counters_.takes;
        return;
    }
    ++counters_.refused;
    interrogate(a, ext);
}

void Session::tally_dump(bool ext) {
    const int per_message = ext ? kExtendedDumpTallies : kStandardDumpTallies;
    for (int first = 0; first < kDestinations; first += per_message) {
        // With 256 destinations a standard dump is 4 messages, starting at 0, 64, 128 and 192, and
        // an extended one is 8. The min() shortens the last message when the total does not divide
        // evenly.
        const int count = std::min(per_message, kDestinations - first);
        MessageWriter m(ext ? cmd::extended | cmd::tally_dump_word : cmd::tally_dump_word);
        if (ext) {
            m.byte(0).byte(0);
        } else {
            m.byte(0);
        }
        m.byte(count).word(first);
        for (int d = first; d < first + count; ++d) m.word(router_->routed_source(d));
        send(m);
    }
}

// Names go out in the length asked for (8 characters is the frame's own;
// longer ones are padded with blanks, 4 cut), a code outside the table as 8.
void Session::names(bool sources, const Address& a, int length_code, bool ext) {
    int width = name_width(length_code);
    if (width == 0) {
        // The code is replaced along with the width because it is sent back in the message, where
        // the client reads how long the names are.
        length_code = 1;
        width = 8;
    }
    const int per_message = std::min(kMaxNamesPerMessage, kNameBytesPerMessage / width);
    const int total = sources ? kSources : kDestinations;
    std::uint8_t command = sources ? cmd::source_names : cmd::destination_names;
    if (ext) command |= cmd::extended;
    for (int first = 0; first < total; first += per_message) {
        const int count = std::min(per_message, total - first);
        MessageWriter m(command);
        if (ext) {
            m.byte(a.matrix);
            // The reply mirrors its request: destination names carry a matrix but no level. In the
            // standard form the level bits stay 0.
            if (sources) m.byte(a.level);
        } else {
            m.byte((a.matrix << 4) | (sources ? a.level : 0));
        }
        m.byte(length_code).word(first).byte(count);
        // As wide as the largest entry of name_width(). name_field() adds no NUL, so the width is
        // passed on with the text.
        char field[32];
        for (int n = first; n < first + count; ++n) {
            name_field(sources ? router_->source_name(n) : router_->destination_name(n), width, field);
            m.text({field, static_cast<std::size_t>(width)});
        }
        send(m);
    }
}

// 0x0B/0x0D/0x0F: matrix/level, protect details (1 while protected), then
// the destination and the protecting device; extended, matrix, level,
// details, destination word and device word.
void Session::protect_tally(std::uint8_t command, int destination, const Protection& p, bool ext) {
    const int details = p.holder == Holder::nobody ? 0 : 1;
    MessageWriter m(ext ? cmd::extended | command : command);
    if (ext) {
        m.byte(0).byte(0).byte(details).word(destination).word(p.device);
    } else {
        m.byte(0).byte(details);
        // The same split as a standard crosspoint, with the device in the source's place:
        // destination 200 and device 5 give 10 48 05. The standard form carries 10 bits of each
        // number, so a device above 1023 loses its upper bits.
        m.byte((((destination >> 7) & 0x07) << 4) | ((p.device >> 7) & 0x07));
        m.byte(destination & 0x7F).byte(p.device & 0x7F);
    }
    send(m);
}

void Session::protect_interrogate(const Address& a, bool ext) {
    if (!in_range(a.destination, kDestinations)) {
        ++counters_.malformed;
        return;
    }
    protect_tally(cmd::protect_tally, a.destination, router_->protection(a.destination), ext);
}

// A protect granted or released reaches every client through the lock
// table's change; a refused one is answered with the protect as it stands.
void Session::protect_connect(const Address& a, bool protect, bool ext) {
    if (!in_range(a.destination, kDestinations)) {
        ++counters_.malformed;
        return;
    }
    // In protect messages the source field holds the device number. It is recorded when
    // protecting; releasing goes by destination alone and ignores it.
    bool done = protect ? router_->protect(a.destination, a.source) : router_->unprotect(a.destination);
    if (!done) protect_tally(cmd::protect_tally, a.destination, router_->protection(a.destination), ext);
}

// From the destination asked for to the last, in as many messages as it takes:
// matrix/level (extended: matrix and level), the count, the first destination
// as a word, then a word per destination: the protect state in bits 12-14,
// the protecting device in bits 0-9.
void Session::protect_dump(const Address& a, bool ext) {
    if (!in_range(a.destination, kDestinations)) {
        ++counters_.malformed;
        return;
    }
    for (int first = a.destination; first < kDestinations; first += kProtectDumpTallies) {
        const int count = std::min(kProtectDumpTallies, kDestinations - first);
        MessageWriter m(ext ? cmd::extended | cmd::protect_dump : cmd::protect_dump);
        if (ext) {
            m.byte(0).byte(0);
        } else {
            m.byte(0);
        }
        m.byte(count).word(first);
        for (int d = first; d < first + count; ++d) {
            Protection p = router_->protection(d);
            const int state = p.holder == Holder::nobody ? 0 : 1;
            m.word((state << 12) | (p.device & 0x3FF));
        }
        send(m);
    }
}

void Session::salvo_store(const Address& a, int group, bool ext) {
    // Both numbers are checked before storing, because an extended address can name up to 65535
    // and the entries are later handed to take() as they are.
    if (!in_range(a.destination, kDestinations) || !in_range(a.source, kSources)) {
        ++counters_.malformed;
        return;
    }
    salvos_->store(group, a.destination, a.source);
    MessageWriter m(ext ? cmd::extended | cmd::salvo_connect_on_go_ack : cmd::salvo_connect_on_go_ack);
    // The reply echoes the stored crosspoint and group. No take is asked for until the group is
    // set by salvo_go().
    m.crosspoint(a, ext).byte(group);
    send(m);
}

// 0 sets the group's crosspoints (each a take, in the order stored), 1 clears
// them; either way the group is empty afterwards. 0x7B answers 0 set (some
// take was queued), 1 cleared, 2 nothing set or cleared; then each refused
// crosspoint is answered with its actual route.
void Session::salvo_go(int action, int group) {
    if (action != 0 && action != 1) {
        ++counters_.malformed;
        return;
    }
    auto held = salvos_->release(group);
    std::vector<int> refused;
    int queued = 0;
    if (action == 0) {
        for (const auto& e : held) {
            if (router_->take(e.destination, e.source)) {
                ++counters_.takes;
                ++queued;
            } else {
                ++counters_.refused;
                refused.push_back(e.destination);
            }
        }
    }
    const bool done = action == 0 ? queued > 0 : !held.empty();
    send(MessageWriter(cmd::salvo_go_done).byte(done ? action : 2).byte(group));
    for (int destination : refused) interrogate(Address{0, 0, destination, 0}, extended_);
}

// One stored crosspoint by index, with 0 when more follow, 1 for the last,
// 2 when the index holds none.
void Session::salvo_interrogate(int group, int index, bool ext) {
    // Reading leaves the group as it is, so a client can walk it by index. With three entries,
    // indexes 0 and 1 answer 0, index 2 answers 1, and index 3 answers 2 with destination and
    // source 0.
    const auto& entries = salvos_->entries(group);
    Address a;
    int validity = 2;
    if (index < static_cast<int>(entries.size())) {
        a.destination = entries[index].destination;
        a.source = entries[index].source;
        validity = index + 1 < static_cast<int>(entries.size()) ? 0 : 1;
    }
    MessageWriter m(ext ? cmd::extended | cmd::salvo_tally : cmd::salvo_tally);
    m.crosspoint(a, ext).byte(group).byte(index).byte(validity);
    send(m);
}

// The number of commands sent, the number received, then both lists.
void Session::implementation() {
    MessageWriter m(cmd::implementation);
    // Both counts come from the arrays, so they follow any change to the lists. The message is now
    // 52 bytes: the command, two counts, 25 commands sent and 24 received.
    m.byte(std::size(kSent)).byte(std::size(kReceived));
    for (std::uint8_t c : kSent) m.byte(c);
    for (std::uint8_t c : kReceived) m.byte(c);
    send(m);
}

void Session::send_connected(int destination, int source, Bytes& out) {
    // The previous buffer is put back rather than cleared, so a call made while receive() is
    // running leaves later replies with their buffer. The message also becomes the one a NAK
    // repeats.
    Bytes* saved = out_;
    out_ = &out;
    Address a{0, 0, destination, source};
    send(MessageWriter(extended_ ? cmd::extended | cmd::connected : cmd::connected).crosspoint(a, extended_));
    out_ = saved;
}

// Sends the route as a tally rather than as connected: it states what the destination has now and
// does not announce a change.
void Session::send_tally(int destination, int source, Bytes& out) {
    Bytes* saved = out_;
    out_ = &out;
    Address a{0, 0, destination, source};
    send(MessageWriter(extended_ ? cmd::extended | cmd::tally : cmd::tally).crosspoint(a, extended_));
    out_ = saved;
}

void Session::send_protect_change(int destination, const Protection& now, Bytes& out) {
    Bytes* saved = out_;
    out_ = &out;
    // The command follows the new state, disconnected once nobody holds the destination and
    // connected otherwise, so one call serves both directions of a change.
    protect_tally(now.holder == Holder::nobody ? cmd::protect_disconnected : cmd::protect_connected, destination,
                  now, extended_);
    out_ = saved;
}

}  // namespace swp08
