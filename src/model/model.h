// The frame's model: the named operations that change the frame's state.
// Each one changes the state and then announces its event (model/events.h)
// to the subscribers; readers read it back through model/view.h.
#pragma once

#include <cstdint>
#include <span>

#include "model/events.h"
#include "model/view.h"

namespace model {

// The frame reported a take: the output now carries the input.
void take_reported(std::uint8_t output, std::uint8_t input);
// A crosspoint map arrived: routes[o] is output o's input. Announced even
// when nothing changed, so pending takes the map shows carried out settle;
// with the first map in, the heartbeat stops asking for one.
void map_applied(std::span<const std::uint8_t, kChannels> routes);

// A side's 256 labels arrived from the frame: 8 bytes each, as received.
void labels_received(Side side, std::span<const std::uint8_t> bytes);
// The labels the run starts with (the default label file), before anyone
// hears of labels: written, not announced; the start announces what it then
// holds with labels_loaded().
void start_with_labels(const Label (&inputs)[kChannels], const Label (&outputs)[kChannels]);
// The operator typed into a label: the terminal's copy changes at once, the
// frame's only when the labels are sent (labels_sent). Announced as
// LabelEdited; the labels' own announcements still measure from what was
// last announced, so the frame's readers hear of it once it is sent.
void label_edited(Side side, std::uint8_t channel, const Label& text);

// The labels of both sides changed in place (loaded from a file, recalled,
// edited and sent): the channels that differ from what was last announced
// are announced, a side at a time, inputs first. Labels sent are then
// announced as a table sent, changed or not.
void labels_loaded();
void labels_sent();
// The stereo links were sent to the frame.
void links_sent();
// The labels as they stand count as announced: a reader that has just
// started (and dumps them in full) hears only of later changes.
void count_labels_announced();

// The link was judged up or down: its judge calls this when that changes.
void link_judged(bool up);

// A take was asked for, and what became of it: sent (then awaited until the
// frame reports the output, or a map shows the input on it) or refused.
// One take is awaited per output: a second one replaces the first.
void take_requested(std::uint8_t output, std::uint8_t input, const TakeOrigin& origin);
// A take asked for away from the screens (a network client's, another
// workstation's file): announced as asked for, then offered to the
// subscriber that sends takes (carry_out_take), whose answer (sent or
// refused, as a TakeSettled) the asker hears before this returns.
void request_take(std::uint8_t output, std::uint8_t input, const TakeOrigin& origin);
void take_sent(std::uint8_t output, std::uint8_t input, const TakeOrigin& origin);
void take_refused(std::uint8_t output, std::uint8_t input, const TakeOrigin& origin, std::string_view reason);
// Announces as never confirmed every take awaited for kTakeConfirmMs or
// more, in the order their time ran out: the heartbeat calls it every
// second, a screen that shows the takes when the next one runs out, and a
// report or a map settles them first.
void settle_overdue_takes();

// Network locks changed on these outputs.
void locks_changed(std::span<const std::uint8_t> outputs);

// A part of the frame's configuration arrived (the retrieval follows them).
void stage_arrived(Stage stage);

}  // namespace model
