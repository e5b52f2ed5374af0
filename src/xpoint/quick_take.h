// The quick take: a one-line prompt that names a destination and a source
// by number or by the beginning of a label, and takes one onto the other.
//
// The matching and the prompt's state are pure, so tests drive them with
// keys alone; `run_quick_take` is the modal prompt the screens open.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/system_tables.h"
#include "xpoint/line_prompt.h"

namespace quick_take {

constexpr int kTypedChars = kLabelChars;  // a label is matched on at most its 8 characters

// The channels the typed text names, in the order Tab visits them: the
// channel of that number first when the text is a number from 1 to 256,
// then every channel whose label begins with the text, from channel 1 up,
// compared as the label editor's search compares. Nothing typed names nothing.
std::vector<int> matches(const Label* labels, std::string_view typed);

enum class Field { destination, source };
enum class Outcome { open, take, cancelled };

// What the operator has typed and which match each field stands on.
class Prompt {
public:
    // Opens on the destination, or on the source when the destination is given.
    explicit Prompt(int destination = -1);

    // Acts on one key; `take` once both fields name a channel and Enter is
    // pressed in the source, `cancelled` on Esc.
    Outcome key(std::uint8_t code);

    Field field() const { return field_; }
    const std::string& typed(Field f) const { return part(f).typed; }
    // The channel the field stands on, or -1 when its text names none.
    int chosen(Field f) const;
    bool typed_anything(Field f) const { return !part(f).typed.empty(); }

private:
    struct Part {
        std::string typed;
        std::vector<int> found;
        std::size_t at = 0;  // which of `found` is shown
    };
    Part& part(Field f) { return f == Field::destination ? destination_ : source_; }
    const Part& part(Field f) const { return f == Field::destination ? destination_ : source_; }
    void retype(Part& p, const Label* labels);

    Field field_ = Field::destination;
    Part destination_, source_;
};

// Cells the prompt's line needs.
constexpr int kLineWidth = 58;

// The modal prompt: runs the heartbeat, the workstation reader and the
// receive pump while the operator types, and puts the line's cells back
// when it closes. Returns true with the chosen output and input when Enter
// took them; `redraw` is called after the pump has run, so a screen that a
// received map redrew can draw its selection again before the prompt.
bool run(const LinePlace& place, int destination, int& output, int& input,
         const std::function<void()>& redraw = {});

}  // namespace quick_take
