// What the serial line has done since the program started, counted where
// each thing happens: the device (bytes sent, losses and reopens), the
// driver (bytes received, line errors, ring overflows), the receive pump
// (frames accepted and dropped, poll answers), the request sender and the
// heartbeat (times of the last answer and of the link's changes). Plain
// counts in the link's state (model/frame.h), so counting costs an add; the
// link status window and the link log read them.
#pragma once

#include <cstdint>
#include <ctime>

// Why the receive pump dropped a frame or a byte.
enum class DropReason : std::uint8_t {
    bad_check,    // the check byte did not match, or the frame ended before it had one
    too_long,     // more data bytes than the receive buffer holds
    interrupted,  // a control byte (a poll answer too) arrived inside the frame
    stray,        // a data byte or terminator with no frame open, counted per byte
    line_error,   // the driver reported a damaged byte inside the frame
    not_taken,    // a sound frame of a code the terminal has no handler for
};
constexpr int kDropReasons = 6;
// How the window and the log name a reason ("bad check", "stray bytes", ...).
const char* drop_reason_name(DropReason reason);

struct LinkCounters {
    std::uint64_t bytes_received = 0;  // from the device, before the ring
    std::uint64_t bytes_sent = 0;      // taken by the device
    std::uint64_t bytes_unsent = 0;    // dropped: the device was gone or took nothing
    // Frames handed to their handler, by control code (index code - 0x80).
    std::uint64_t frames_accepted[128] = {};
    std::uint64_t frames_dropped[kDropReasons] = {};
    // Line errors as the driver reported them, by kind.
    std::uint64_t overruns = 0;
    std::uint64_t parity_errors = 0;
    std::uint64_t framing_errors = 0;
    std::uint64_t breaks = 0;
    std::uint64_t ring_overflow_bytes = 0;  // received while the ring was full, and lost
    std::uint64_t modem_text_bytes = 0;     // the modem's own answers while dialling
    std::uint64_t frames_sent = 0;  // framed messages begun on the line (takes, labels, tables...)
    std::uint64_t polls_sent = 0;
    std::uint64_t polls_answered = 0;
    std::uint64_t map_requests = 0;
    std::uint64_t configuration_requests = 0;
    std::uint64_t device_losses = 0;
    std::uint64_t device_reopens = 0;
    // Wall-clock seconds, 0 for never. The heartbeat stamps them, to the second.
    std::time_t last_answer_at = 0;
    std::time_t went_yes_at = 0;
    std::time_t went_no_at = 0;
};
std::uint64_t frames_dropped_total();
std::uint64_t frames_accepted_total();
void reset_link_counters();

// A device lost or found again, as it happens: counted, and handed to the
// sink the program installs (the link log); nullptr for none.
enum class LinkEvent : std::uint8_t { device_lost, device_reopened };
using LinkEventSink = void (*)(LinkEvent event);
void set_link_event_sink(LinkEventSink sink);
void note_link_event(LinkEvent event);
