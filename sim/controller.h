// A model of the frame's master control unit: it holds the frame's state
// (routing, labels, links, inhibits, buttons, salvos, modules) and answers
// the terminal as the real controller does. No I/O: bytes go in through
// receive(), answers come out of take_output(), time comes in by tick().
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/endpoint.h"
#include "sim/frames.h"

namespace sim {

inline constexpr int kChannels = 256;
inline constexpr int kTemplates = 64;
inline constexpr int kButtons = 64;
inline constexpr int kModules = 16;
inline constexpr int kDescriptionLines = 17;  // 16 modules and the controller
inline constexpr size_t kMaxSalvoRecords = 1000;
inline constexpr size_t kMaxSalvoLabels = 128;

using Label = std::array<char, 8>;
using Description = std::array<char, 16>;

// Pads or cuts text to exactly 8 characters.
Label make_label(const char* text);
// Pads or cuts text to exactly 16 characters.
Description make_description(const char* text);

// One salvo event, as the salvo data messages carry it (the label travels apart).
struct SalvoRecord {
    uint8_t number = 0;
    uint8_t key = 0;
    uint8_t input = 0;
    uint8_t output = 0;
    uint8_t relay = 0;
    uint8_t control = 0;  // 0x01 take, 0x02/0x04 summing, 0x10 momentary, 0x20 latch, 0x40 release
};

inline constexpr uint8_t kSalvoTakeBit = 0x01;

struct FrameState {
    std::array<uint8_t, kChannels> crosspoints{};  // output -> input routed to it
    std::array<Label, kChannels> input_labels{};   // channel order
    std::array<Label, kChannels> output_labels{};
    // The last sort tables received: sorted place -> channel.
    std::array<uint8_t, kChannels> input_sort{};
    std::array<uint8_t, kChannels> output_sort{};
    // Stereo pairs, bit b of byte j for channels 16j + 2b and 16j + 2b + 1.
    std::array<uint8_t, 16> input_link_bits{};
    std::array<uint8_t, 16> output_link_bits{};
    std::array<std::array<uint8_t, kChannels>, kChannels> inhibits{};  // [output][input], 1 = inhibited
    std::array<std::array<uint8_t, kButtons>, kTemplates> button_tables{};  // [template][button] -> input
    std::array<uint8_t, kChannels> output_button_templates{};

    // Salvos as the terminal last sent them: records in file order, and the
    // per-salvo tables in label order (label, pass key, salvo number).
    std::vector<SalvoRecord> salvo_records;
    std::vector<Label> salvo_labels;
    std::vector<uint8_t> salvo_keys;
    std::vector<uint8_t> salvo_numbers;
    uint16_t announced_record_count = 0;  // from the salvo count message
    uint8_t announced_salvo_count = 0;

    std::array<std::array<uint8_t, kModules>, kModules> panels{};  // [module][port]: control panel present
    std::array<uint8_t, 32> modules_responding{};
    std::array<uint8_t, 24> xy_buses_responding{};
    uint8_t qmt1_8 = 0;
    uint8_t qmt9_16 = 0;
    uint8_t xy1_6 = 0;
    std::array<Description, kDescriptionLines> system_description{};
};

// The demonstration frame: four video and audio modules, named sources and
// destinations, some stereo pairs, panels, a few salvos and a routed map.
FrameState demo_frame_state();

struct ControllerOptions {
    uint32_t seed = 1;
    int64_t random_take_every_ms = 0;  // takes from other panels; 0 = none
    int noise_percent = 0;             // chance of line noise before each answer
    int drop_percent = 0;              // chance of losing each answer byte
    int64_t silence_from_ms = -1;      // clock time the silence starts; negative = never
    int64_t silence_for_ms = 0;
    bool silence_mutes_all = false;    // silent means no answers at all, not only no poll answers
    int configuration_frames = -1;     // the configuration stream stops after this many frames; negative = whole
};

class Controller : public Endpoint {
public:
    explicit Controller(ControllerOptions options = {}, FrameState initial = demo_frame_state());

    void receive(const uint8_t* bytes, size_t n) override;
    std::vector<uint8_t> take_output() override;
    void tick(int64_t now_ms) override;
    std::optional<int64_t> next_event_ms() const override;
    void line_dropped() override;

    // Silence by hand (the program's signals), on top of the timed window.
    void set_silenced(bool silenced) { silenced_by_hand_ = silenced; }
    bool silenced() const;

    FrameState& state() { return state_; }
    const FrameState& state() const { return state_; }

    // One short line per message received, for the program's log.
    void set_logger(std::function<void(const std::string&)> logger) { logger_ = std::move(logger); }

private:
    void handle(const Frame& frame);
    void handle_request(uint8_t request);
    void carry_out_take(int output, int input, const char* who);
    void store_labels(const Frame& frame, std::array<Label, kChannels>& labels,
                      const std::array<uint8_t, kChannels>& sort, const char* side);
    void store_salvo_records(const Frame& frame, bool continuation);
    void fire_salvo(int number);
    void random_take();

    void append_map(std::vector<uint8_t>& out) const;
    void append_links(std::vector<uint8_t>& out) const;
    void append_configuration(std::vector<uint8_t>& out) const;
    void append_masks(std::vector<uint8_t>& out) const;
    void append_module_ports(std::vector<uint8_t>& out) const;
    void append_description(std::vector<uint8_t>& out) const;
    // Active masks, module ports and system description: what a controller
    // reports unasked once a terminal is on the line.
    void append_equipment(std::vector<uint8_t>& out) const;
    void store_button_tables(const std::vector<uint8_t>& values);
    void append_salvos(std::vector<uint8_t>& out) const;

    bool answers_allowed() const;
    void send(const std::vector<uint8_t>& message);
    void log(const std::string& line) const;
    bool chance(int percent);

    ControllerOptions options_;
    FrameState state_;
    FrameDecoder decoder_;
    std::vector<uint8_t> output_;
    std::mt19937 random_;
    int64_t now_ms_ = 0;
    std::optional<int64_t> next_random_take_ms_;
    bool silenced_by_hand_ = false;
    bool equipment_reported_ = false;  // since the line came up
    std::function<void(const std::string&)> logger_;
};

}  // namespace sim
