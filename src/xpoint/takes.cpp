// Takes in both directions, the crosspoint map message and the tally log.
//
// A take the operator asks for only goes out on the line: `outputs` changes
// when the controller reports the take back (0xFE) or sends its map (0xF6).

#include <cstdio>
#include <cstring>
#include <string>

#include "model/frame.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "ui/loop_work.h"
#include "ui/screen_kit.h"
#include "ui/screen_notes.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"
#include "ui/screen_kit.h"
#include "xpoint/crosspoint_geometry.h"
#include "xpoint/routing_list.h"
#include "xpoint/take_tracking.h"
#include "xpoint/undo.h"
#include "xpoint/xpoint.h"
#include "xpoint/xpoint_internal.h"

// Defined further down.
static void write_take_tally(std::uint8_t in, std::uint8_t out);

namespace {

constexpr int kTakeDataBytes = 3;                // one pair and the check byte
constexpr int kMapDataBytes = 2 * kChannels + 1;  // a pair per output and the check byte

bool is_channel(int index) { return index >= 0 && index < kChannels; }

// The tally file failed at the last take: the note and the log line are out.
bool tally_failing = false;
void reset_tally_failing() { tally_failing = false; }
const bool registered = (add_state_reset(reset_tally_failing), true);
// Row 1 from column 2 is background on every screen.
constexpr int kTallyNoteColumn = 2, kTallyNoteRow = 1;
constexpr const char* kTallyNoteText = "TALLY.DAT Cannot Be Opened";

// A label as text, even if a received one lost its NUL.
std::string label_text(const Label& label) { return std::string(label, strnlen(label, kLabelChars)); }

}  // namespace

bool take_inhibited(int out, int in) { return is_channel(out) && is_channel(in) && model::frame().inhibits[out][in] == 1; }

const char* take_refusal(int out, int in) {
    if (!link_up()) return kLinkDownTakeText;
    if (take_inhibited(out, in)) return kTakeInhibitedText;
    return nullptr;
}

void announce_refused_take(int out, int in, const char* reason) {
    if (!is_channel(out) || !is_channel(in)) return;
    const auto output = static_cast<std::uint8_t>(out), input = static_cast<std::uint8_t>(in);
    model::take_requested(output, input, {});
    model::take_refused(output, input, {}, reason);
}

namespace {

// Puts a take the model has heard asked for on the line, unless the
// crosspoint is inhibited.
void send_or_refuse(std::uint8_t output, std::uint8_t input, const model::TakeOrigin& origin) {
    if (take_inhibited(output, input)) {
        // The screens say why; workstations get nothing.
        model::take_refused(output, input, origin, kTakeInhibitedText);
        return;
    }
    FrameSender frame;
    frame.begin(wire::take, output);
    frame.paired(input);
    frame.end();
    // The map marks it until the frame answers, or the model gives it up after a while.
    model::take_sent(output, input, origin);
    if (model::session().screen_active == screens::crosspoint_map && xpoint_output_visible(output)) draw_take_row(output, model::frame().outputs[output]);
}

// The takes asked of the model away from the screens (a network client's,
// another workstation's file) go out here as the operator's do, after one
// more check the screens make before they send: nothing goes into a dead
// link. Whoever asked hears the answer as the take's TakeSettled.
class TakeSender final : public model::Subscriber {
    void carry_out_take(const model::TakeRequested& e) override {
        if (!link_up()) return model::take_refused(e.output, e.input, e.origin, kLinkDownTakeText);
        send_or_refuse(e.output, e.input, e.origin);
    }
};
TakeSender take_sender;

}  // namespace

void send_take(std::int16_t out, std::int16_t in, const model::TakeOrigin& origin) {
    if (!is_channel(out) || !is_channel(in)) return;
    const auto output = static_cast<std::uint8_t>(out), input = static_cast<std::uint8_t>(in);
    model::take_requested(output, input, origin);
    send_or_refuse(output, input, origin);
}

static void received_take_command(const ReceivedFrame& frame) {
    if (frame.size() != kTakeDataBytes) return;
    model::take_reported(frame.output(), frame.value(0));
}

static void received_xmap(const ReceivedFrame& frame) {
    if (frame.size() != kMapDataBytes) return;
    std::uint8_t routes[kChannels];
    for (int o = 0; o < kChannels; ++o) routes[o] = frame.value(o);
    model::map_applied(routes);
    model::stage_arrived(model::Stage::crosspoint_map);
}

namespace {

// What the crosspoint folder keeps of the frame's routing: the undo
// history, the takes awaited, the tally, the map and the routing list.
class CrosspointReaders final : public model::Subscriber {
    void take_reported(const model::TakeReported& e) override {
        undo::note_confirmed_route(e.output, e.before, e.input);
        if (model::settings().tally_active == 1) write_take_tally(e.input, e.output);
        if (model::session().screen_active == screens::crosspoint_map && xpoint_output_visible(e.output)) draw_take_row(e.output, e.input);
        routing_list::show_output(e.output);
    }

    void map_applied(const model::MapApplied& e) override {
        const model::View& frame = model::view();
        for (int o = 0; o < kChannels; ++o) undo::note_confirmed_route(o, e.before[o], frame.route(o));
        // The heartbeat's periodic refresh usually brings nothing new: then
        // the screen is not touched (but for the marks of the takes it
        // shows carried out, which go as they settle).
        if (e.changed.empty()) return;
        if (model::session().screen_active == screens::crosspoint_map) put_crosspoints();
        routing_list::show_all();
    }

    // A take confirmed (reported, or shown by a map, changed or not) loses its mark.
    void take_settled(const model::TakeSettled& e) override {
        if (e.outcome != model::TakeOutcome::confirmed) return;
        if (model::session().screen_active == screens::crosspoint_map && xpoint_output_visible(e.output))
            draw_take_row(e.output, model::view().route(e.output));
    }

    // The module port table marks the panels on the map.
    void equipment_reported(const model::EquipmentReported& e) override {
        if (e.part == model::EquipmentPart::module_ports) show_qmtprts_xy();
    }
};
CrosspointReaders crosspoint_readers;

}  // namespace

static void write_take_tally(std::uint8_t in, std::uint8_t out) {
    if (model::settings().tally_active == 0) return;
    // Never through a link another workstation planted, nor into a FIFO.
    std::FILE* tally = platform::open_for_append("tally.dat");
    if (!tally) {
        // The take itself is already stored and published; only the log line
        // is lost. This runs inside the receive pump: nothing here may wait
        // for a key, or the polls, the line and the network stop with it. So
        // the operator is told in a note, and the log, once for each run of
        // takes the file does not take.
        if (!tally_failing) {
            tally_failing = true;
            show_note(kTallyNoteColumn, kTallyNoteRow, kTallyNoteText, 0);
            loop_work::log_event("TALLY.DAT CANNOT BE OPENED: TAKES ARE NOT LOGGED THERE");
        }
        return;
    }
    if (tally_failing) {
        tally_failing = false;
        loop_work::log_event("TALLY.DAT WRITTEN AGAIN");
    }
    const std::string when(model::link().prt_str, strnlen(model::link().prt_str, sizeof model::link().prt_str));
    std::fprintf(tally, "%s  TAKE - %s [In %03d] To %s [Out %03d]\r\n", when.c_str(),
                 label_text(model::frame().input_alphas[in]).c_str(), in + 1, label_text(model::frame().output_alphas[out]).c_str(),
                 out + 1);
    std::fclose(tally);
}

void register_xpoint_handlers() {
    subscribe_take_tracking();
    model::subscribe(crosspoint_readers);
    model::subscribe(take_sender);
    register_receive_handler(wire::take, received_take_command);
    register_receive_handler(wire::crosspoint_map, received_xmap);
    register_receive_handler(wire::inhibit_row, received_inhibits);
}
