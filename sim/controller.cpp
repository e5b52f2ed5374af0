/*
 * Turns bytes from the terminal into changes of one shared FrameState and queues the bytes that
 * answer them. receive() feeds a decoder that holds a partly received frame between calls; a
 * finished single-byte code goes to handle_request(), a longer message to handle(). Their answers
 * pass through send(), which may mute them, put noise before them or lose bytes, and wait until
 * take_output() collects them. tick() supplies the clock for the silence window and for the takes
 * made by other panels. The helpers at the top build the demonstration frame a controller starts
 * with when it is given no other state.
 */
#include "sim/controller.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

namespace sim {

namespace {

// Exact data counts of the fixed-size messages, check byte included.
constexpr size_t kTakeBytes = 3;
// Most messages carry each 8-bit value in two data bytes, so the count is twice the values plus
// the check byte: 32 bytes of inhibit bits give 2 x 32 + 1 = 65.
constexpr size_t kInhibitRowBytes = 65;
constexpr size_t kMaskBytes = 7;
// 256 template numbers and 64 x 64 pushbutton inputs are 4352 values, hence 2 x 4352 + 1.
constexpr size_t kButtonTableBytes = 8705;
constexpr size_t kLinkMapBytes = 33;
constexpr size_t kSortTableBytes = 513;
// Label characters take one data byte each, not two: 256 x 8 + 1.
constexpr size_t kLabelBytes = 2049;
constexpr size_t kSalvoCountBytes = 7;
constexpr size_t kSalvoFireBytes = 3;

// The values stand in the order of the SalvoRecord fields: number, key, input, output, relay,
// control. Sending and storing both rely on that order.
constexpr int kValuesPerSalvoRecord = 6;
constexpr int kDescriptionBlock = 20;  // 16 characters and 4 spare values per line
constexpr int kInstalledOutputs = 64;  // four modules of 16: where the other panels switch

// The prefix brings its own space, so that a long one can do without: "STU RTN" and 4 just fill
// the 8 characters of a label.
Label numbered_label(const char* prefix, int number) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%d", prefix, number);
    return make_label(text);
}

// The left and right channels of a stereo source or destination, side by side.
void label_stereo_pair(std::array<Label, kChannels>& labels, int left, const char* name) {
    // A name may have at most 6 characters; with a longer one make_label would cut off the L or R
    // that tells the two channels apart.
    char text[32];
    std::snprintf(text, sizeof text, "%s L", name);
    labels[left] = make_label(text);
    std::snprintf(text, sizeof text, "%s R", name);
    labels[left + 1] = make_label(text);
}

// The table has 256 entries of 256 possible values, so if none repeats, every channel occurs
// exactly once. An all-zero table, the state before any sort table is stored, fails at its second
// entry.
bool is_permutation_of_channels(const std::array<uint8_t, kChannels>& table) {
    std::array<bool, kChannels> seen{};
    for (uint8_t channel : table) {
        if (seen[channel]) return false;
        seen[channel] = true;
    }
    return true;
}

// Only terminators carry 0xFF: data bytes are below 0x80, control bytes end at 0xFE.
void cut_after_frames(std::vector<uint8_t>& stream, int frames) {
    // The loop leaves end just past the last terminator wanted. With 0 frames the stream becomes
    // empty; with fewer frames than asked for, end stops at the stream's size and nothing is cut.
    size_t end = 0;
    for (int seen = 0; seen < frames && end < stream.size(); ++end)
        if (stream[end] == kTerminator) ++seen;
    stream.resize(end);
}

std::string hex(uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value);
    return text;
}

struct DemoSalvo {
    uint8_t number;
    uint8_t key;
    const char* label;
    std::vector<SalvoRecord> events;  // number and key filled in from the salvo
};

// The arguments run output, input, while the record holds input before output. Number and key stay
// 0 until add_demo_salvos fills them in.
SalvoRecord take_event(uint8_t output, uint8_t input) {
    return SalvoRecord{0, 0, input, output, 0, kSalvoTakeBit};
}

// The control value must not include kSalvoTakeBit, or fire_salvo would read the zeros here as a
// take of input 0 to output 0.
SalvoRecord relay_event(uint8_t relay, uint8_t control) {
    return SalvoRecord{0, 0, 0, 0, relay, control};
}

// Flattens the salvos into one list of records, in salvo order, and builds the label, key and
// number tables beside it. An event may do two things at once: control 0x21 in WEATHER is a take
// (0x01) of input 21 to output 25 together with a latch (0x20) on relay 4.
void add_demo_salvos(FrameState& frame) {
    // Output and input indexes refer to the demo labels below.
    const std::vector<DemoSalvo> salvos = {
        {0, 0, "NEWS 1", {take_event(0, 0), take_event(1, 1), take_event(48, 48), take_event(49, 49)}},
        {1, 1, "NEWS 2", {take_event(0, 2), take_event(1, 3), take_event(48, 50), take_event(49, 51)}},
        {2, 2, "SPORTS", {take_event(0, 24), take_event(24, 20), relay_event(2, 0x10)}},
        {3, 3, "BARS+TON", {take_event(4, 45), take_event(5, 45), take_event(6, 45), take_event(7, 45)}},
        {4, 4, "WEATHER", {take_event(0, 4), take_event(25, 21), {0, 0, 21, 25, 4, 0x21}}},
    };
    // Label, key and number are sorted as one entry, because place k in each of the three finished
    // tables must describe the same salvo.
    struct Entry {
        Label label;
        uint8_t key;
        uint8_t number;
    };
    std::vector<Entry> entries;
    for (const DemoSalvo& salvo : salvos) {
        for (SalvoRecord event : salvo.events) {
            event.number = salvo.number;
            event.key = salvo.key;
            frame.salvo_records.push_back(event);
        }
        entries.push_back({make_label(salvo.label), salvo.key, salvo.number});
    }
    // The per-salvo tables travel in label order, as the terminal sends them.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        // Letter case is ignored. The casts to unsigned char are needed because toupper is
        // undefined for negative values other than EOF. The demo labels sort to BARS+TON, NEWS 1,
        // NEWS 2, SPORTS, WEATHER, so salvo_numbers becomes 3, 0, 1, 2, 4 while the records stay
        // in the order 0 to 4.
        return std::lexicographical_compare(a.label.begin(), a.label.end(), b.label.begin(), b.label.end(),
                                            [](char x, char y) {
                                                return std::toupper(static_cast<unsigned char>(x)) <
                                                       std::toupper(static_cast<unsigned char>(y));
                                            });
    });
    for (const Entry& entry : entries) {
        frame.salvo_labels.push_back(entry.label);
        frame.salvo_keys.push_back(entry.key);
        frame.salvo_numbers.push_back(entry.number);
    }
    frame.announced_record_count = static_cast<uint16_t>(frame.salvo_records.size());
    frame.announced_salvo_count = static_cast<uint8_t>(entries.size());
}

void name_demo_channels(FrameState& frame) {
    auto& in = frame.input_labels;
    auto& out = frame.output_labels;
    // Every channel first gets a plain numbered name. The assignments below replace those of
    // indexes 0 to 63 on both sides, so the plain names remain from "IN 065" and "OUT 065"
    // upwards.
    for (int k = 0; k < kChannels; ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "IN %03d", k + 1);
        in[k] = make_label(text);
        std::snprintf(text, sizeof text, "OUT %03d", k + 1);
        out[k] = make_label(text);
    }

    // Sources.
    for (int k = 0; k < 12; ++k) in[k] = numbered_label("CAM ", k + 1);
    for (int k = 0; k < 8; ++k) in[12 + k] = numbered_label("VTR ", k + 1);
    for (int k = 0; k < 4; ++k) in[20 + k] = numbered_label("GFX ", k + 1);
    for (int k = 0; k < 8; ++k) in[24 + k] = numbered_label("SRV ", k + 1);
    for (int k = 0; k < 8; ++k) in[32 + k] = numbered_label("LINE ", k + 1);
    for (int k = 0; k < 4; ++k) in[40 + k] = numbered_label("STU RTN", k + 1);
    in[44] = make_label("BLACK");
    in[45] = make_label("BARS");
    in[46] = make_label("TONE");
    in[47] = make_label("CLOCK");
    const char* audio_sources[] = {"VTR1", "VTR2", "SRV1", "SRV2", "LINE1", "LINE2", "MIC 1", "TONE"};
    for (int k = 0; k < 8; ++k) label_stereo_pair(in, 48 + 2 * k, audio_sources[k]);

    // Destinations.
    out[0] = make_label("PGM");
    out[1] = make_label("PVW");
    out[2] = make_label("TX 1");
    out[3] = make_label("TX 2");
    for (int k = 0; k < 8; ++k) out[4 + k] = numbered_label("MON ", k + 1);
    for (int k = 0; k < 8; ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "VTR %d IN", k + 1);
        out[12 + k] = make_label(text);
    }
    for (int k = 0; k < 4; ++k) {
        char text[32];
        std::snprintf(text, sizeof text, "SRV %d IN", k + 1);
        out[20 + k] = make_label(text);
    }
    for (int k = 0; k < 8; ++k) out[24 + k] = numbered_label("AUX ", k + 1);
    for (int k = 0; k < 8; ++k) out[32 + k] = numbered_label("STU FD ", k + 1);
    for (int k = 0; k < 8; ++k) out[40 + k] = numbered_label("LN OUT ", k + 1);
    const char* audio_destinations[] = {"PGM", "TX1", "TX2", "MON1", "MON2", "AUX1", "AUX2", "VTR1"};
    for (int k = 0; k < 8; ++k) label_stereo_pair(out, 48 + 2 * k, audio_destinations[k]);
    // Channels 49 to 64 on both sides are the audio: eight stereo pairs (pairs 24 to 31).
    frame.input_link_bits[3] = 0xFF;
    frame.output_link_bits[3] = 0xFF;

    // Straight tables count as valid permutations, so labels that arrive before any sort table are
    // stored at the channel equal to their place.
    for (int k = 0; k < kChannels; ++k) {
        frame.input_sort[k] = static_cast<uint8_t>(k);
        frame.output_sort[k] = static_cast<uint8_t>(k);
    }
}

void route_demo_map(FrameState& frame) {
    auto& map = frame.crosspoints;
    for (int o = 0; o < kChannels; ++o) map[o] = static_cast<uint8_t>(o);  // unnamed lines straight through
    map[0] = 0;   // PGM <- CAM 1
    map[1] = 1;   // PVW <- CAM 2
    map[2] = 0;   // TX 1 <- CAM 1
    map[3] = 24;  // TX 2 <- SRV 1
    for (int k = 0; k < 8; ++k) map[4 + k] = static_cast<uint8_t>(k);             // monitors on the cameras
    for (int k = 0; k < 8; ++k) map[12 + k] = static_cast<uint8_t>((4 + k) % 12);  // recorders
    for (int k = 0; k < 4; ++k) map[20 + k] = static_cast<uint8_t>(32 + k);        // servers record the lines
    for (int k = 0; k < 8; ++k) map[24 + k] = static_cast<uint8_t>(20 + k % 4);    // aux on graphics
    for (int k = 0; k < 8; ++k) map[32 + k] = static_cast<uint8_t>(k % 12);        // studio feeds
    for (int k = 0; k < 8; ++k) map[40 + k] = static_cast<uint8_t>(32 + k);        // line outs
    // Sources are given in left and right pairs, so each stereo destination gets both halves of
    // one source: outputs 52 and 53 (TX2) take inputs 52 and 53 (SRV1).
    const uint8_t audio[16] = {48, 49, 48, 49, 52, 53, 48, 49, 50, 51, 56, 57, 58, 59, 62, 63};
    for (int k = 0; k < 16; ++k) map[48 + k] = audio[k];

    // Test signals never reach the transmitters.
    for (int tx = 2; tx <= 3; ++tx)
        for (int source : {44, 45, 46}) frame.inhibits[tx][source] = 1;
}

void fill_demo_buttons(FrameState& frame) {
    // Each template continues where the one before it stopped: index 0 holds inputs 0 to 63, index
    // 1 would hold 64 to 127, and index 4 wraps round to 0 again.
    for (int t = 0; t < kTemplates; ++t)
        for (int b = 0; b < kButtons; ++b)
            frame.button_tables[t][b] = static_cast<uint8_t>((t * kButtons + b) % kChannels);
    // Template 2 (index 1) puts the audio sources first.
    for (int b = 0; b < kButtons; ++b) frame.button_tables[1][b] = static_cast<uint8_t>(b < 16 ? 48 + b : b - 16);
    // Only the audio outputs, indexes 48 to 63, use the template with the audio sources in front;
    // the others use template index 0.
    for (int o = 0; o < kChannels; ++o) frame.output_button_templates[o] = (o >= 48 && o < 64) ? 1 : 0;
}

void describe_demo_equipment(FrameState& frame) {
    for (Description& line : frame.system_description) line = make_description("Not Defined");
    frame.system_description[0] = make_description("QMT1 VIDEO HD");
    frame.system_description[1] = make_description("QMT2 VIDEO HD");
    frame.system_description[2] = make_description("QMT3 VIDEO HD");
    frame.system_description[3] = make_description("QMT4 AUDIO AES");
    frame.system_description[16] = make_description("MCU-77 V3.26 SIM");

    // The responding flags and the masks below are separate fields that have to be set to agree:
    // four modules give 0x0F, two buses give 0x03. An active masks message from the terminal later
    // changes the masks alone.
    for (int m = 0; m < 4; ++m) frame.modules_responding[m] = 1;
    frame.xy_buses_responding[0] = 1;
    frame.xy_buses_responding[1] = 1;
    frame.qmt1_8 = 0x0F;
    frame.qmt9_16 = 0x00;
    frame.xy1_6 = 0x03;

    // Panels on PGM/PVW and two monitor outputs, one recorder pair, the audio programme pair.
    for (int port : {0, 1, 4, 5}) frame.panels[0][port] = 1;
    // Ports count within a module of 16 outputs, so ports 0 and 1 of module index 1 are outputs 16
    // and 17, and those of module index 3 are outputs 48 and 49.
    for (int port : {0, 1}) frame.panels[1][port] = 1;
    for (int port : {0, 1}) frame.panels[3][port] = 1;
}

}  // namespace

// The result has no terminating zero, so it must be handled by its length and not as a C string.
// Empty text gives eight spaces, and text must not be null because strlen reads it.
Label make_label(const char* text) {
    Label label;
    label.fill(' ');
    std::memcpy(label.data(), text, std::min(std::strlen(text), label.size()));
    return label;
}

Description make_description(const char* text) {
    Description line;
    line.fill(' ');
    std::memcpy(line.data(), text, std::min(std::strlen(text), line.size()));
    return line;
}

// Each helper fills fields that the others leave alone, so their order does not affect the result.
FrameState demo_frame_state() {
    FrameState frame;
    name_demo_channels(frame);
    route_demo_map(frame);
    fill_demo_buttons(frame);
    describe_demo_equipment(frame);
    add_demo_salvos(frame);
    return frame;
}

Controller::Controller(ControllerOptions options, FrameState initial)
    : options_(options), state_(std::move(initial)), random_(options.seed) {
    // The first take is due one interval after clock time 0, not after the first tick. With an
    // interval of 0 or less the optional stays empty, which turns random takes off in tick().
    if (options_.random_take_every_ms > 0) next_random_take_ms_ = options_.random_take_every_ms;
}

void Controller::receive(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (std::optional<Frame> frame = decoder_.feed(bytes[i])) {
            if (frame->single_byte)
                handle_request(frame->code);
            else
                handle(*frame);
        }
    }
}

// The exchange leaves an empty queue behind, so each byte is handed over once.
std::vector<uint8_t> Controller::take_output() {
    return std::exchange(output_, {});
}

void Controller::tick(int64_t now_ms) {
    // The clock has to be set first: a random take below sends its report through send(), which
    // may ask silenced() about the present time.
    now_ms_ = now_ms;
    if (next_random_take_ms_ && now_ms >= *next_random_take_ms_) {
        random_take();
        *next_random_take_ms_ += options_.random_take_every_ms;
        // After a long gap the missed takes are dropped instead of following in a burst. With an
        // interval of 100 and a take due at 100, a tick at 350 makes one take, moves the due time
        // to 200, finds that already past and sets 450.
        if (*next_random_take_ms_ <= now_ms) *next_random_take_ms_ = now_ms + options_.random_take_every_ms;
    }
}

// Only random takes need a wake-up. The silence window has no event of its own, since silenced()
// compares it with the clock whenever it is asked.
std::optional<int64_t> Controller::next_event_ms() const {
    return next_random_take_ms_;
}

// Half a frame from before the break must not join up with bytes that come after it. Clearing the
// flag makes the next map request report the equipment again; routing and stored tables are kept.
void Controller::line_dropped() {
    decoder_.reset();
    equipment_reported_ = false;
}

bool Controller::silenced() const {
    // The window includes its start and excludes its end: from 1000 for 500 ms, times 1000 to 1499
    // are silent and 1500 is not. A length of 0 gives no silence.
    const bool in_window = options_.silence_from_ms >= 0 && now_ms_ >= options_.silence_from_ms &&
                           now_ms_ < options_.silence_from_ms + options_.silence_for_ms;
    return silenced_by_hand_ || in_window;
}

// Without silence_mutes_all, silence holds back poll answers only, which handle_request does
// itself. With it, messages are still carried out and stored, but their answers are discarded, not
// kept for later.
bool Controller::answers_allowed() const {
    return !(options_.silence_mutes_all && silenced());
}

// A draw from 0 to 99 is compared with the percentage, so 30 succeeds on 0 to 29 and 100 always
// succeeds. At 0 no number is drawn, so an unused option does not shift the random sequence that a
// seed produces.
bool Controller::chance(int percent) {
    if (percent <= 0) return false;
    return std::uniform_int_distribution<int>(0, 99)(random_) < percent;
}

void Controller::send(const std::vector<uint8_t>& message) {
    if (!answers_allowed()) return;
    if (chance(options_.noise_percent)) {
        // Line noise between messages; anything but a poll answer, which would fake a live link.
        const int bytes = std::uniform_int_distribution<int>(1, 3)(random_);
        for (int i = 0; i < bytes; ++i) {
            uint8_t noise = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 255)(random_));
            if (noise == code::poll_answer) noise = 0x00;
            output_.push_back(noise);
        }
    }
    // Each byte of the message is lost or kept on its own draw, so a frame can arrive with gaps.
    // The noise bytes above are not subject to this loss.
    for (uint8_t byte : message)
        if (!chance(options_.drop_percent)) output_.push_back(byte);
}

void Controller::log(const std::string& line) const {
    if (logger_) logger_(line);
}

void Controller::handle_request(uint8_t request) {
    std::vector<uint8_t> answer;
    switch (request) {
    case code::poll:
        // Silence is checked here because send() would still let the answer through when
        // silence_mutes_all is off.
        if (silenced()) {
            log("poll (silent)");
            return;
        }
        log("poll");
        answer.push_back(code::poll_answer);
        break;
    case code::map_request:
        append_map(answer);
        append_links(answer);
        log("map request: map and link maps sent");
        // A controller reports its equipment when a terminal comes on the line.
        if (!equipment_reported_) {
            append_equipment(answer);
            equipment_reported_ = true;
            log("equipment reported: active masks, module ports, system description");
        }
        break;
    case code::config_request:
        append_configuration(answer);
        // A limit of 0 leaves the answer empty. The size logged below is taken after this cut, but
        // before send() adds noise or loses bytes.
        if (options_.configuration_frames >= 0) cut_after_frames(answer, options_.configuration_frames);
        log("configuration request: " + std::to_string(answer.size()) + " bytes sent");
        break;
    default:
        log("stray 0x" + hex(request) + " ignored");
        return;
    }
    send(answer);
}

void Controller::handle(const Frame& frame) {
    // Checks the size before a case indexes the values, because the decoder hands on frames of
    // differing lengths. data_bytes counts the check byte too. A message of the wrong size is
    // logged and leaves the state as it was.
    auto expect = [&](size_t count, const char* name) {
        if (frame.data_bytes == count) return true;
        log(std::string(name) + " of " + std::to_string(frame.data_bytes) + " data bytes ignored");
        return false;
    };
    const std::vector<uint8_t>& v = frame.values;
    switch (frame.code) {
    case code::take:
        if (expect(kTakeBytes, "take")) carry_out_take(frame.output(), v[0], "take");
        break;
    case code::inhibit_row:
        if (expect(kInhibitRowBytes, "inhibit row")) {
            auto& row = state_.inhibits[frame.output()];
            // Bit b of byte j stands for input 8j + b: 0x10 in byte 5 inhibits input 44. The whole
            // row is replaced, so a clear bit lifts an earlier inhibit. append_configuration packs
            // the rows the same way.
            for (int j = 0; j < 32; ++j)
                for (int b = 0; b < 8; ++b) row[j * 8 + b] = (v[j] >> b) & 1;
            log("inhibit row of output " + std::to_string(frame.output() + 1) + " stored");
        }
        break;
    case code::active_masks:
        if (expect(kMaskBytes, "active masks")) {
            state_.qmt1_8 = v[0];
            state_.qmt9_16 = v[1];
            state_.xy1_6 = v[2];
            // The masks go back to the terminal with the values received, as the answer to its
            // message.
            std::vector<uint8_t> echo;
            append_paired_frame(echo, code::active_masks, v);
            send(echo);
            log("active masks " + hex(v[0]) + " " + hex(v[1]) + " " + hex(v[2]) + " applied");
        }
        break;
    case code::button_tables:
        if (expect(kButtonTableBytes, "button tables")) store_button_tables(v);
        break;
    case code::input_links:
    case code::output_links:
        if (expect(kLinkMapBytes, "link map")) {
            const bool inputs = frame.code == code::input_links;
            // Both choices are arrays of one type, so the conditional yields a reference to the
            // state's own array and the copy lands there, not in a temporary.
            std::copy_n(v.begin(), 16, (inputs ? state_.input_link_bits : state_.output_link_bits).begin());
            log(inputs ? "input link map stored" : "output link map stored");
        }
        break;
    case code::input_sort:
    case code::output_sort:
        if (expect(kSortTableBytes, "sort table")) {
            const bool inputs = frame.code == code::input_sort;
            // The table is stored without a check of its contents; store_labels tests it when the
            // labels arrive. It must therefore come before the labels it describes.
            std::copy_n(v.begin(), kChannels, (inputs ? state_.input_sort : state_.output_sort).begin());
            log(inputs ? "input sort table stored" : "output sort table stored");
        }
        break;
    case code::input_labels:
        if (expect(kLabelBytes, "input labels")) store_labels(frame, state_.input_labels, state_.input_sort, "input");
        break;
    case code::output_labels:
        if (expect(kLabelBytes, "output labels"))
            store_labels(frame, state_.output_labels, state_.output_sort, "output");
        break;
    case code::salvo_count:
        if (expect(kSalvoCountBytes, "salvo count")) {
            // The high byte comes first: 1 and 0x2C make 300. The counts are only recorded; the
            // records that follow are not measured against them, and append_salvos counts the
            // records afresh.
            state_.announced_record_count = static_cast<uint16_t>(v[0] << 8 | v[1]);
            state_.announced_salvo_count = v[2];
            log("salvo count: " + std::to_string(state_.announced_record_count) + " records, " +
                std::to_string(v[2]) + " salvos");
        }
        break;
    case code::salvo_keys:
    case code::salvo_sort: {
        const bool keys = frame.code == code::salvo_keys;
        std::vector<uint8_t>& table = keys ? state_.salvo_keys : state_.salvo_numbers;
        // These tables vary in length, so there is no exact size to expect; entries beyond
        // kMaxSalvoLabels are left out. Entry k of either table belongs with salvo label k.
        table.assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), kMaxSalvoLabels)));
        log(std::string(keys ? "salvo key table" : "salvo sort table") + " of " + std::to_string(table.size()) +
            " stored");
        break;
    }
    case code::salvo_data:
    case code::salvo_data_more:
        store_salvo_records(frame, frame.code == code::salvo_data_more);
        break;
    case code::salvo_labels: {
        // Eight values make one label, and an incomplete last label is ignored: 17 values give 2
        // labels.
        const size_t n = std::min(v.size() / 8, kMaxSalvoLabels);
        state_.salvo_labels.resize(n);
        for (size_t k = 0; k < n; ++k)
            std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(8 * k), 8, state_.salvo_labels[k].begin());
        log("salvo labels: " + std::to_string(n) + " stored");
        break;
    }
    case code::salvo_fire:
        if (expect(kSalvoFireBytes, "salvo fire")) fire_salvo(v[0]);
        break;
    default:
        log("message 0x" + hex(frame.code) + " ignored");
        break;
    }
}

// Records the route and then reports it, even when the output already had that input. Inhibits are
// not consulted here; fire_salvo and random_take check them before calling. The input must lie in
// 0 to 255 because it is stored and sent as one byte.
void Controller::carry_out_take(int output, int input, const char* who) {
    state_.crosspoints[output] = static_cast<uint8_t>(input);
    std::vector<uint8_t> report;
    const uint8_t value = static_cast<uint8_t>(input);
    append_addressed_frame(report, code::take, output, std::span(&value, 1));
    send(report);
    log(std::string(who) + ": output " + std::to_string(output + 1) + " <- input " + std::to_string(input + 1));
}

void Controller::store_labels(const Frame& frame, std::array<Label, kChannels>& labels,
                              const std::array<uint8_t, kChannels>& sort, const char* side) {
    // Labels arrive in sorted order; the sort table sent before them says whose
    // label stands at each place. Without a usable table they are taken as they come.
    const bool sorted = is_permutation_of_channels(sort);
    for (int place = 0; place < kChannels; ++place) {
        // With sort[0] = 45, the first label belongs to channel 45. The permutation test matters
        // here: a repeated channel would be written twice, and some other channel would keep its
        // old label.
        const int channel = sorted ? sort[place] : place;
        std::copy_n(frame.values.begin() + place * 8, 8, labels[channel].begin());
    }
    log(std::string(side) + " labels stored" + (sorted ? "" : " (no sort table: taken in order)"));
}

void Controller::store_salvo_records(const Frame& frame, bool continuation) {
    // A first message replaces the old records, while a continuation adds to those held, so the
    // order of the messages matters.
    if (!continuation) state_.salvo_records.clear();
    const std::vector<uint8_t>& v = frame.values;
    const size_t records = v.size() / kValuesPerSalvoRecord;  // a trailing part record is ignored
    // The limit counts the records already held, not just those in this message. Once it is
    // reached, the rest are dropped.
    for (size_t r = 0; r < records && state_.salvo_records.size() < kMaxSalvoRecords; ++r) {
        const uint8_t* f = &v[r * kValuesPerSalvoRecord];
        state_.salvo_records.push_back(SalvoRecord{f[0], f[1], f[2], f[3], f[4], f[5]});
    }
    log(std::string(continuation ? "salvo data continued: " : "salvo data: ") +
        std::to_string(state_.salvo_records.size()) + " records held");
}

// Records are carried out in the order they are held, so if two takes name the same output, the
// later one stands. Firing an unknown number makes no takes and is still logged. The number counts
// from 0, and the log shows it from 1.
void Controller::fire_salvo(int number) {
    int takes = 0;
    int refused = 0;
    for (const SalvoRecord& record : state_.salvo_records) {
        // Relay-only events lack the take bit and are passed over. In the demo, SPORTS (number 2)
        // has three records but makes two takes.
        if (record.number != number || !(record.control & kSalvoTakeBit)) continue;
        if (state_.inhibits[record.output][record.input]) {
            ++refused;
            // An inhibited take is counted and skipped; the remaining records of the salvo still
            // go ahead.
            continue;
        }
        carry_out_take(record.output, record.input, "salvo take");
        ++takes;
    }
    log("salvo " + std::to_string(number + 1) + " fired: " + std::to_string(takes) + " takes" +
        (refused ? ", " + std::to_string(refused) + " inhibited" : ""));
}

void Controller::random_take() {
    // Another panel switches one of the installed outputs; it honours the inhibits.
    std::uniform_int_distribution<int> channel(0, kInstalledOutputs - 1);
    // The number of tries is limited because every route might be inhibited or already in place.
    // After eight unsuitable pairs no take is made this time, and tick() still moves on to the
    // next due time.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int output = channel(random_);
        const int input = channel(random_);
        if (state_.inhibits[output][input] || state_.crosspoints[output] == input) continue;
        carry_out_take(output, input, "panel take");
        return;
    }
}

void Controller::append_map(std::vector<uint8_t>& out) const {
    append_paired_frame(out, code::crosspoint_map, state_.crosspoints);
}

void Controller::append_links(std::vector<uint8_t>& out) const {
    append_paired_frame(out, code::input_links, state_.input_link_bits);
    append_paired_frame(out, code::output_links, state_.output_link_bits);
}

void Controller::append_salvos(std::vector<uint8_t>& out) const {
    const std::vector<SalvoRecord>& records = state_.salvo_records;

    // The terminal labels the runs of records in the order they stand, label j
    // for run j, so the per-salvo tables go out in run order, not label order.
    std::vector<uint8_t> run_keys;
    std::vector<uint8_t> run_labels;
    for (size_t r = 0; r < records.size() && run_keys.size() < kMaxSalvoLabels; ++r) {
        // A run ends where the salvo number changes. Records numbered 0, 0, 1, 0 make three runs,
        // so a salvo whose records are not together is listed more than once.
        if (r > 0 && records[r].number == records[r - 1].number) continue;
        const auto found = std::find(state_.salvo_numbers.begin(), state_.salvo_numbers.end(), records[r].number);
        // The place in salvo_numbers leads to the label and key. In the demo, run 0 has number 0,
        // found at place 1, which is NEWS 1. A number not found gives the table's size as k; when
        // the tables are equally long this lies past their ends, so the label is blank and the key
        // comes from the record.
        const size_t k = static_cast<size_t>(found - state_.salvo_numbers.begin());
        const Label label = k < state_.salvo_labels.size() ? state_.salvo_labels[k] : make_label("");
        run_keys.push_back(k < state_.salvo_keys.size() ? state_.salvo_keys[k] : records[r].key);
        run_labels.insert(run_labels.end(), label.begin(), label.end());
    }

    // The count goes out high byte first, as handle() reads it. The demo frame sends 0, 18 and 5.
    const uint8_t count[] = {static_cast<uint8_t>(records.size() >> 8), static_cast<uint8_t>(records.size() & 0xFF),
                             static_cast<uint8_t>(run_keys.size())};
    std::vector<uint8_t> values;
    values.reserve(records.size() * kValuesPerSalvoRecord);
    for (const SalvoRecord& record : records)
        values.insert(values.end(),
                      {record.number, record.key, record.input, record.output, record.relay, record.control});

    // Count and labels must be in before the records, which the terminal labels as they arrive.
    append_paired_frame(out, code::salvo_count, count);
    append_paired_frame(out, code::salvo_keys, run_keys);
    append_character_frame(out, code::salvo_labels, run_labels);
    append_paired_frame(out, code::salvo_data, values);
}

void Controller::append_configuration(std::vector<uint8_t>& out) const {
    append_map(out);

    append_masks(out);

    // The template numbers of the outputs go first and the 64 tables after them, the same layout
    // that store_button_tables reads.
    std::vector<uint8_t> buttons(state_.output_button_templates.begin(), state_.output_button_templates.end());
    for (const auto& table : state_.button_tables) buttons.insert(buttons.end(), table.begin(), table.end());
    append_paired_frame(out, code::button_tables, buttons);

    append_links(out);

    // Labels go out in channel order, without the sort tables, unlike the labels from the
    // terminal, which arrive in sorted order.
    for (const auto* labels : {&state_.input_labels, &state_.output_labels}) {
        std::vector<uint8_t> chars;
        chars.reserve(kChannels * 8);
        for (const Label& label : *labels) chars.insert(chars.end(), label.begin(), label.end());
        append_character_frame(out, labels == &state_.input_labels ? code::input_labels : code::output_labels, chars);
    }

    append_salvos(out);
    append_module_ports(out);
    append_description(out);

    // The inhibit rows close the stream; the terminal takes output 256's row as the end.
    for (int output = 0; output < kChannels; ++output) {
        std::array<uint8_t, 32> row{};
        for (int input = 0; input < kChannels; ++input)
            if (state_.inhibits[output][input]) row[input / 8] |= static_cast<uint8_t>(1 << (input % 8));
        append_addressed_frame(out, code::inhibit_row, output, row);
    }
}

void Controller::append_masks(std::vector<uint8_t>& out) const {
    const uint8_t masks[] = {state_.qmt1_8, state_.qmt9_16, state_.xy1_6};
    append_paired_frame(out, code::active_masks, masks);
}

// Builds 40 values: two bytes of ports for each of 16 modules, four bytes for the modules
// responding and four for the buses. Bit k stands for the k-th flag of its group; demo module 0,
// with panels on ports 0, 1, 4 and 5, sends 0x33 and then 0.
void Controller::append_module_ports(std::vector<uint8_t>& out) const {
    std::vector<uint8_t> ports;
    for (const auto& module : state_.panels) {
        uint8_t left = 0;
        uint8_t right = 0;
        for (int k = 0; k < 8; ++k) {
            left |= static_cast<uint8_t>((module[k] ? 1 : 0) << k);
            right |= static_cast<uint8_t>((module[8 + k] ? 1 : 0) << k);
        }
        ports.push_back(left);
        ports.push_back(right);
    }
    for (int j = 0; j < 4; ++j) {
        uint8_t bits = 0;
        for (int k = 0; k < 8; ++k) bits |= static_cast<uint8_t>((state_.modules_responding[8 * j + k] ? 1 : 0) << k);
        ports.push_back(bits);
    }
    for (int j = 0; j < 4; ++j) {
        uint8_t bits = 0;
        // Buses are packed six to a byte, so bits 6 and 7 stay 0 and bus index 6 is bit 0 of the
        // second byte.
        for (int k = 0; k < 6; ++k) bits |= static_cast<uint8_t>((state_.xy_buses_responding[6 * j + k] ? 1 : 0) << k);
        ports.push_back(bits);
    }
    append_paired_frame(out, code::module_ports, ports);
}

void Controller::append_description(std::vector<uint8_t>& out) const {
    std::vector<uint8_t> description;
    for (const Description& line : state_.system_description) {
        // The top bit is cleared to leave 7-bit characters. Zeros then fill each line up to 20
        // values, so the 17 lines make 340.
        for (char c : line) description.push_back(static_cast<uint8_t>(c) & 0x7F);
        description.insert(description.end(), kDescriptionBlock - line.size(), 0);
    }
    append_paired_frame(out, code::system_description, description);
}

void Controller::append_equipment(std::vector<uint8_t>& out) const {
    append_masks(out);
    append_module_ports(out);
    append_description(out);
}

void Controller::store_button_tables(const std::vector<uint8_t>& v) {
    // Templates 1 to 64 are all the panels know: a frame naming another is refused whole.
    for (int o = 0; o < kChannels; ++o) {
        // All template numbers are checked before anything is written, so a refused frame leaves
        // the tables unchanged. A stored number also stays a valid index into button_tables.
        if (v[o] >= kTemplates) {
            log("button tables refused: output " + std::to_string(o + 1) + " names template " +
                std::to_string(v[o] + 1));
            return;
        }
    }
    int changed = 0;
    std::string first_changes;
    for (int t = 0; t < kTemplates; ++t) {
        for (int b = 0; b < kButtons; ++b) {
            // The tables follow the 256 template numbers: template index 1, button 0 is value 256
            // + 64 = 320.
            const uint8_t input = v[kChannels + t * kButtons + b];
            if (state_.button_tables[t][b] == input) continue;
            // Every changed pushbutton is counted, but only the first four are spelled out, to
            // keep the log line short. Changes to the template numbers of the outputs are not part
            // of the count.
            if (++changed <= 4)
                first_changes += " template " + std::to_string(t + 1) + " pushbutton " + std::to_string(b + 1) +
                                 " -> input " + std::to_string(input + 1) + ";";
            state_.button_tables[t][b] = input;
        }
    }
    std::copy_n(v.begin(), kChannels, state_.output_button_templates.begin());
    log("button tables stored: " + std::to_string(changed) + " pushbuttons changed;" + first_changes);
}

}  // namespace sim
