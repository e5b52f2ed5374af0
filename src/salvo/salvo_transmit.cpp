// Sending the salvo list to the controller, firing one salvo, and the
// salvo list the controller sends back during a retrieval, written to
// SALVO.001.
//
// The list goes out as the count, the pass keys and the salvo numbers in
// label order, the records (500 to a frame), then the labels, with a
// second's pause the controller needs between the frames.

#include <algorithm>
#include <cstring>
#include <string>

#include "model/frame.h"
#include "model/link_counters.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/salvo_file_names.h"
#include "model/settings.h"
#include "model/sorting.h"
#include "model/system_tables.h"
#include "platform/screen.h"
#include "salvo/salvo.h"
#include "salvo/salvo_capture.h"
#include "salvo/salvo_data.h"
#include "salvo/salvo_internal.h"
#include "salvo/salvo_records.h"
#include "model/salvos_held.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"
#include "ui/loop_work.h"
#include "ui/screen_kit.h"
#include "ui/screen_notes.h"

using salvo_records::Loaded;
using salvo_records::Records;

namespace {

constexpr int kRecordsPerFrame = 500;
constexpr int kValuesPerRecord = 6;
constexpr int kPauseMs = 1000;
constexpr int kCountDataBytes = 7;  // three pairs and the check byte


// Only what is sent counts: the first 1000 records, and the salvos among them.
int records_to_send(const Records& records) { return std::min(records.count(), kMaxSalvoRecords); }

void draw_formatting_box(int x, int y) {
    con::set_colors(con::LIGHTGRAY, con::BROWN);
    draw_box(x, y, kSendBoxWidth, kSendBoxHeight, BoxLines::double_);
    draw_slot(x + 5, x + 19, y, BoxLines::double_);
    put_text_at(x + 1, y + 1, " Formating Salvo Information for   ", con::LIGHTGRAY, con::BROWN);
    put_text_at(x + 1, y + 2, " Bitmapped Transmission            ", con::LIGHTGRAY, con::BROWN);
    put_text_at(x + 7, y, "PLEASE WAIT", con::WHITE, con::BROWN);
}

void draw_sending_box(int x, int y) {
    draw_progress_box(x, y, {5, 22, 7, "SENDING SALVOS", 14, "<Transmitting Salvos>"});
}

// One cell of the bar for every `inc` records; with fewer than 27 records
// every record fills one, and a full bar stays full.
struct Progress {
    int x, y;
    double inc;
    double c = 0;
    int filled = 0;

    void step() {
        if (c >= inc) {
            if (filled < kProgressCells) {
                fill_row(x + 4 + filled, y + 1, 1, glyph::full_block, con::BLUE, con::LIGHTGRAY);
                ++filled;
            }
            c = 0;
        }
        c += 1;
    }
};

void send_records(std::uint8_t code, const Records& records, int first, int last, Progress& progress) {
    FrameSender frame;
    frame.begin(code);
    for (int p = first; p <= last; ++p) {
        const std::uint8_t* r = records.at(p);
        // number, key, input, output, relay, control: the label travels apart
        for (int offset : {0, 9, 10, 11, 12, 13}) frame.paired(r[offset]);
        progress.step();
    }
    frame.end();
}

void send_table(std::uint8_t code, const std::uint8_t* values, int count) {
    FrameSender frame;
    frame.begin(code);
    for (int k = 0; k < count; ++k) frame.paired(values[k]);
    frame.end();
}

}  // namespace

bool create_salvo_alphas() {
    alpha_count = 0;
    Records records;
    if (salvo_records::load(kSalvoFile, records) == Loaded::unreadable) {
        show_salvo_file_message(kSalvoOpenError);
        return false;
    }
    const int count = records_to_send(records);
    if (count == 0) return true;  // the tables keep what they held

    // One entry per run of equal numbers: the label and key of its last record.
    Label labels[kSalvoLabels] = {};
    std::uint8_t keys[kSalvoLabels] = {}, numbers[kSalvoLabels] = {};
    int entries = 0;
    for (int p = 1; p <= count; ++p) {
        const bool run_ends = p == count || records.number_at(p + 1) != records.number_at(p);
        if (!run_ends || entries >= kSalvoLabels) continue;
        std::memcpy(labels[entries], records.at(p) + 1, kLabelChars);
        keys[entries] = records.at(p)[9];
        numbers[entries] = records.number_at(p);
        ++entries;
    }
    alpha_count = static_cast<std::int16_t>(entries);
    num_salvo_alphas = alpha_count;

    // In label order, as the channel labels are; number and key go with their label.
    std::uint8_t order[kSalvoLabels];
    sort_labels(labels, entries, salvo_alphas, order);
    for (int k = 0; k < entries; ++k) {
        salvo_sort_table[k] = numbers[order[k]];
        salvo_key_table[k] = keys[order[k]];
    }
    return true;
}

bool send_salvos(int x, int y) {
    const int saved_x = con::where_x(), saved_y = con::where_y();
    const std::uint64_t losses_before = model::link_counters().device_losses;
    alpha_count = static_cast<std::int16_t>(std::clamp<int>(alpha_count, 0, kSalvoLabels));

    Records records;
    const Loaded loaded = salvo_records::load(kSalvoFile, records);
    if (loaded == Loaded::unreadable) {
        show_salvo_file_message(kSalvoOpenError);
        return false;
    }
    // No file sends the empty list.
    if (loaded == Loaded::missing) alpha_count = 0;
    const int count = records_to_send(records);
    const int first_batch = std::min(count, kRecordsPerFrame);
    Progress progress{x, y, static_cast<double>(count / kProgressCells)};

    remember_text1(x, y, x + kSendBoxWidth, y + kSendBoxHeight - 1);
    draw_formatting_box(x, y);

    // The count says how many records go out, never more than are sent.
    const std::uint8_t count_values[] = {static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count & 0xFF),
                                         static_cast<std::uint8_t>(alpha_count & 0xFF)};
    send_table(wire::salvo_count, count_values, 3);
    send_table(wire::salvo_key_table, salvo_key_table, alpha_count);
    pause_between_frames(model::settings().port, kPauseMs);
    send_table(wire::salvo_sort_table, salvo_sort_table, alpha_count);
    pause_between_frames(model::settings().port, kPauseMs);

    draw_sending_box(x, y);
    send_records(wire::salvo_data, records, 1, first_batch, progress);
    if (count > kRecordsPerFrame) {
        pause_between_frames(model::settings().port, kPauseMs);
        send_records(wire::salvo_data_continuation, records, first_batch + 1, count, progress);
    }
    pause_between_frames(model::settings().port, kPauseMs);

    FrameSender labels;
    labels.begin(wire::salvo_labels);
    // Masked to 7 bits, so no stored byte can become a control byte on the line.
    for (int k = 0; k < alpha_count; ++k)
        for (int c = 0; c < kLabelChars; ++c) labels.character(static_cast<std::uint8_t>(salvo_alphas[k][c]) & 0x7F);
    labels.end();

    drain_port(model::settings().port);
    // A device lost on the way took some frames with it: the frame's copy is
    // not what was sent, and the list goes on saying NOT SENT.
    const bool whole = !port_lost(model::settings().port) && model::link_counters().device_losses == losses_before;
    if (whole) remember_salvos_sent(records);

    restore_text1();
    con::go_to(saved_x, saved_y);
    number_of_salvos = static_cast<std::uint16_t>(std::min(records.count(), 0xFFFF));
    return whole;
}

int trigger_prompt(int x, int y) {
    // The frame fires its own copy: an edit not sent does not reach it.
    const char* note = salvos_differ_from_sent() ? kFrameHoldsLastSentText : nullptr;
    const SalvoPreviewBox preview(x, y + 7);  // under the prompt and its shadow
    const int answer =
        events_prompt(x, y, {"OK To Execute the events for", screens::salvo_trigger_prompt, false, note});
    model::session().screen_active = screens::salvo_list;
    return answer;
}

void trigger_salvo() {
    // The controller carries out the takes and reports each one back.
    FrameSender frame;
    frame.begin(wire::salvo_trigger);
    frame.paired(working_salvo->number);
    frame.end();
}

// The salvo labels (0xEC): 8 characters each, as many as came, up to 128.
static void received_salvo_labels(const ReceivedFrame& frame) {
    const int count = std::min((frame.size() - 1) / kLabelChars, kSalvoLabels);
    for (int k = 0; k < count; ++k)
        for (int m = 0; m < kLabelChars; ++m)
            salvo_alphas[k][m] = static_cast<char>(frame.data[static_cast<std::size_t>(kLabelChars * k + m)]);
    model::stage_arrived(model::Stage::salvo_labels);
}

static void received_salvo_count(const ReceivedFrame& frame) {
    if (frame.size() != kCountDataBytes) return;
    number_of_salvos = static_cast<std::uint16_t>(frame.value(0) * 256 + frame.value(1));
    num_salvo_alphas = frame.value(2);
    model::stage_arrived(model::Stage::salvo_count);
}

static void received_salvo_key(const ReceivedFrame& frame) {
    if (frame.size() < 1) return;
    const int values = std::min((frame.size() - 1) / 2, kSalvoLabels);
    for (int k = 0; k < values; ++k) salvo_key_table[k] = frame.value(k);
    model::stage_arrived(model::Stage::salvo_keys);
}

static void received_salvo_data(const ReceivedFrame& frame) {
    if (frame.size() < 1) return;
    const int count = (frame.size() - 1) / 2 / kValuesPerRecord;  // a part record at the end is left out
    number_of_salvos = 0;

    Records records;
    records.bytes.reserve(static_cast<std::size_t>(count) * kSalvoRecordBytes);
    for (int r = 0; r < count; ++r) {
        const int v = r * kValuesPerRecord;
        SALVO s{};
        s.number = frame.value(v);
        std::memset(s.label, ' ', kLabelChars);
        s.key = frame.value(v + 1);
        s.input = frame.value(v + 2);
        s.output = frame.value(v + 3);
        s.relay = frame.value(v + 4);
        s.control = frame.value(v + 5);
        salvo_records::insert_at(records, r + 1, s);
    }

    // Label j goes to the j-th run of equal numbers, in the order the runs arrived.
    const int labels = std::clamp<int>(num_salvo_alphas, 0, kSalvoLabels);
    int p = 1;
    for (int j = 0; j < labels && p <= count; ++j) {
        const std::uint8_t number = records.number_at(p);
        for (; p <= count && records.number_at(p) == number; ++p) std::memcpy(records.at(p) + 1, salvo_alphas[j], kLabelChars);
    }

    if (!salvo_records::save(kReceivedSalvoFile, records)) {
        // Inside the receive pump nothing waits for a key: a note, and the log.
        show_note(2, 1, "SALVO.001 Cannot Be Created", 0);
        loop_work::log_event("SALVO.001 CANNOT BE CREATED: THE SALVOS RECEIVED ARE NOT KEPT");
        return;
    }
    number_of_salvos = static_cast<std::uint16_t>(count);
    model::stage_arrived(model::Stage::salvo_data);
}

void register_salvo_handlers() {
    register_receive_handler(wire::salvo_labels, received_salvo_labels);
    register_receive_handler(wire::salvo_count, received_salvo_count);
    register_receive_handler(wire::salvo_key_table, received_salvo_key);
    register_receive_handler(wire::salvo_data, received_salvo_data);
}
