// Salvos made from the frame's routing, and what firing one would change.
//
// A capture turns a range of outputs into one take record each, with the
// input the frame last reported there; a preview compares a salvo's takes
// with the routing the frame reports now.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/system_tables.h"
#include "platform/screen.h"
#include "salvo/salvo_records.h"

namespace salvo_capture {

struct Capture {
    std::uint8_t number = 0;            // 0-based
    char label[kLabelChars + 1] = {};   // blanks fill it to 8 characters
    int first_output = 0, last_output = 0;  // 0-based, inclusive, in either order
};

// Adds one take record per output of the range after the salvo's other
// records, all of the salvo taking the capture's label (and keeping the
// salvo's pass key, 1 for a new salvo). Returns the position of the first
// record added, or 0 when the file would pass its 1000 records.
int add_takes(salvo_records::Records& records, const Capture& capture, const std::uint8_t* routes);

// One take of a salvo against the routing: from the input the output has
// (or will have, after the salvo's earlier takes) to the take's input.
struct Step {
    int output, from, to;
    bool changes() const { return from != to; }
};
struct Preview {
    std::vector<Step> takes;
    int changes = 0;
};
Preview preview(const salvo_records::Records& records, std::uint8_t number, const std::uint8_t* routes);

// The preview as at most `rows` lines of text: the first takes, each
// "OUT LABEL  FROM -> TO" or "no change", then "and N more" when they do
// not all fit, and the count.
std::vector<std::string> preview_lines(const Preview& preview, int rows);

}  // namespace salvo_capture

// The salvo list's capture: asks for the salvo number, its label and the
// range of outputs in a box at (x, y), then adds the records to SALVO.DAT
// as one replacement. Returns the position of the first record added, or 0.
int capture_salvo(int x, int y);

// The box beside F8's prompt that shows what firing `working_salvo`'s salvo
// would change; it puts back what it covered when it goes.
class SalvoPreviewBox {
public:
    SalvoPreviewBox(int x, int y);
    ~SalvoPreviewBox();
    SalvoPreviewBox(const SalvoPreviewBox&) = delete;
    SalvoPreviewBox& operator=(const SalvoPreviewBox&) = delete;

private:
    int x_, y_, height_ = 0;
    std::vector<con::Cell> saved_;
};
