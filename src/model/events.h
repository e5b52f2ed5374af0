// What the frame's model announces when it changes, and how a reader
// subscribes to it.
//
// Every change to the frame's state is made by one of the model's named
// operations (model/model.h), and each announces one of the events below,
// after the state has changed, to every subscriber in the order they
// subscribed. A reader (a screen, the server files, the tally, a network
// protocol, the metrics) derives from Subscriber, overrides the events it
// cares about and subscribes once, at start-up; it reads whatever else it
// needs through the model's read-only view (model/view.h).
//
// An event's spans and texts live only for the call: a subscriber copies
// what it keeps.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "model/system_tables.h"

namespace model {

enum class Side : std::uint8_t { inputs, outputs };

// Where a take came from.
enum class Origin : std::uint8_t {
    terminal,          // the operator: map, quick take, undo, routing list, salvo editor
    panel,             // one of the frame's own panels: known only from the frame's report
    workstation_file,  // another workstation's request file
    network,           // a network client; the protocol names which
};
struct TakeOrigin {
    Origin origin = Origin::terminal;
    std::string_view protocol;  // a network protocol's name ("Videohub", "SW-P-08"), else empty
};

// The frame reported a take (its own panel's, or one asked for here).
struct TakeReported {
    std::uint8_t output;
    std::uint8_t input;
    std::uint8_t before;  // the output's route until now
    TakeOrigin origin;    // of the take sent for the output and awaited; a panel's when none was
};

// A crosspoint map arrived and was applied, changed or not.
struct MapApplied {
    std::span<const std::uint8_t> changed;         // the outputs whose route it changed, ascending
    std::span<const std::uint8_t, kChannels> before;  // every output's route until now
};

// Labels changed: received from the frame, sent to it (after an edit), or
// loaded from a file (not yet the frame's).
enum class LabelCause : std::uint8_t { received, sent, loaded };
struct LabelsChanged {
    Side side;
    std::span<const std::uint8_t> channels;  // ascending
    LabelCause cause;
};

// The operator typed into a label of the terminal's copy (not yet sent).
struct LabelEdited {
    Side side;
    std::uint8_t channel;
};

// The link to the frame was judged up or down (announced when that changes).
struct LinkJudged {
    bool up;
};

// A take was asked of the frame, from anywhere. Takes asked for away from
// the screens (a network client's, a workstation file's) come through
// model::request_take() and are then offered to carry_out_take().
struct TakeRequested {
    std::uint8_t output;
    std::uint8_t input;
    TakeOrigin origin;
};

// What became of a take that was asked for.
enum class TakeOutcome : std::uint8_t {
    sent,             // went on the line
    refused,          // did not: `reason` says why
    confirmed,        // the frame reported it: `latency_ms` after it was sent
    never_confirmed,  // no report within kTakeConfirmMs
};
// How long a take sent is awaited before it counts as never confirmed: from
// then on the model no longer awaits it, and says so at its next sweep
// (settle_overdue_takes), or before the next report or map, whichever comes first.
constexpr int kTakeConfirmMs = 2000;
struct TakeSettled {
    std::uint8_t output;
    std::uint8_t input;
    TakeOrigin origin;
    TakeOutcome outcome;
    std::string_view reason;     // refused: why, as the screens say it
    std::int64_t latency_ms = 0;  // confirmed: from the send to the report
    std::int64_t sent_ms = 0;     // when it went on the line (the platform's steady clock); refused: 0
};

// The parts of the frame's configuration, numbered as a retrieval counts
// them: a part that arrives (in a retrieval or not) leaves its stage in
// `got_sysinfo` and announces it.
enum class Stage : std::int16_t {
    none = 0,
    crosspoint_map = 1,
    active_masks = 2,
    button_tables = 3,
    input_links = 4,
    output_links = 5,
    input_labels = 6,
    output_labels = 7,
    salvo_labels = 8,
    salvo_data = 9,
    salvo_keys = 10,
    salvo_count = 11,
    module_ports = 12,
    inhibit_rows = 14,  // the last row: the configuration stream is complete
    aborted = 15,       // the retrieval gave up on the stream
};
struct StageArrived {
    Stage stage;
};

// The frame reported its equipment: the system description, the module
// port table (the panels on each port, the modules and buses answering) or
// the active masks.
enum class EquipmentPart : std::uint8_t { description, module_ports, active_masks };
struct EquipmentReported {
    EquipmentPart part;
};

// The operator sent a table of the terminal's to the frame.
enum class Table : std::uint8_t { labels, links };
struct TableSent {
    Table table;
};

// What the frame holds of the salvos changed (model/salvos_held.h): the
// salvo file was sent to it, or a retrieval made the salvo file from it.
enum class SalvoCause : std::uint8_t { sent, retrieved };
struct FrameSalvosChanged {
    SalvoCause cause;
};

// Network locks were taken, released or broken on these outputs.
struct LocksChanged {
    std::span<const std::uint8_t> outputs;
};

// How one of the terminal's tables of the frame changed: received from the
// frame, edited on this terminal, or loaded from a file (an operator's file,
// or the exit state of the last run).
enum class Change : std::uint8_t { received, edited, loaded };

// The inhibits of these outputs' rows changed (ascending).
struct InhibitsChanged {
    std::span<const std::uint8_t> outputs;
    Change change;
};

// A side's stereo links changed.
struct LinksChanged {
    Side side;
    Change change;
};

// The pushbutton templates, or the template an output's panels use, changed.
struct ButtonsChanged {
    Change change;
};

// The notes of these channels of a side changed (ascending).
struct NotesChanged {
    Side side;
    std::span<const std::uint8_t> channels;
    Change change;
};

class Subscriber {
public:
    virtual ~Subscriber() = default;
    virtual void take_reported(const TakeReported&) {}
    virtual void map_applied(const MapApplied&) {}
    virtual void labels_changed(const LabelsChanged&) {}
    virtual void label_edited(const LabelEdited&) {}
    virtual void link_judged(const LinkJudged&) {}
    virtual void take_requested(const TakeRequested&) {}
    // A take asked for through model::request_take(), offered once every
    // subscriber has heard take_requested: the one subscriber that sends
    // takes to the frame (the crosspoint folder's) sends or refuses it and
    // says which through take_sent() or take_refused(), before the request
    // returns; every other subscriber leaves it alone.
    virtual void carry_out_take(const TakeRequested&) {}
    virtual void take_settled(const TakeSettled&) {}
    virtual void locks_changed(const LocksChanged&) {}
    virtual void stage_arrived(const StageArrived&) {}
    virtual void table_sent(const TableSent&) {}
    virtual void equipment_reported(const EquipmentReported&) {}
    virtual void frame_salvos_changed(const FrameSalvosChanged&) {}
    virtual void inhibits_changed(const InhibitsChanged&) {}
    virtual void links_changed(const LinksChanged&) {}
    virtual void buttons_changed(const ButtonsChanged&) {}
    virtual void notes_changed(const NotesChanged&) {}
};

// Subscribing twice has no further effect. A subscriber unsubscribes before
// it is destroyed; it may do so from inside an event.
void subscribe(Subscriber& subscriber);
void unsubscribe(Subscriber& subscriber);

}  // namespace model
