// The quick take's matching, its prompt line and the prompt's loop.

#include "xpoint/quick_take.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "model/frame.h"
#include "model/sorting.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/screen.h"
#include "ui/loop_work.h"
#include "ui/screen_kit.h"
#include "ui/screen_loop.h"
#include "xpoint/routing_text.h"

namespace key = platform::key;

namespace quick_take {

namespace {

// A number from 1 to 256, written with digits only; -1 otherwise.
int channel_number(std::string_view typed) {
    // Three digits are enough for 256, so longer text such as "0012" is not read as a number.
    if (typed.empty() || typed.size() > 3) return -1;
    int value = 0;
    auto [end, error] = std::from_chars(typed.data(), typed.data() + typed.size(), value);
    // The whole text must be consumed: "12A" stops at the "A" and a leading blank fails outright,
    // so both are left to the label search.
    if (error != std::errc() || end != typed.data() + typed.size()) return -1;
    // Turns the typed number into an index from 0: "7" gives 6 and "256" gives 255, while "0" and
    // "300" give -1.
    return value >= 1 && value <= kChannels ? value - 1 : -1;
}

bool printable(std::uint8_t code) { return code >= 32 && code < 127; }

// Offsets of the line's pieces from its first column.
constexpr int kOutputCaption = 0;   // "TAKE OUT["
constexpr int kOutputField = 9;
constexpr int kOutputMatch = 19;
constexpr int kInputCaption = 33;   // "IN["
constexpr int kInputField = 36;
constexpr int kInputMatch = 46;
// Four cells for the number and its blank, then 8 for the label; with kInputMatch at 46 the line
// ends after 58 cells.
constexpr int kMatchWidth = 12;     // "%3d " and the label
static_assert(kLineWidth == kInputMatch + kMatchWidth);

}  // namespace

namespace {

// Labels pad their numbers with blanks ("INPUT  7"), and nobody types two:
// a run of blanks counts as one, in the label and in what is typed.
std::string single_spaced(std::string_view text) {
    // "INPUT  7" becomes "INPUT 7". A leading run is also cut to one blank, not removed.
    std::string out;
    for (char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ') out.push_back(c);
    return out;
}

}  // namespace

// Typing "12" puts index 11 in front, then adds the other channels whose labels begin with "12".
// The result is empty when the text is empty or longer than kTypedChars.
std::vector<int> matches(const Label* labels, std::string_view typed) {
    std::vector<int> found;
    if (typed.empty() || typed.size() > static_cast<std::size_t>(kTypedChars)) return found;
    const int numbered = channel_number(typed);
    if (numbered >= 0) found.push_back(numbered);
    const std::string wanted = single_spaced(typed);
    for (int k = 0; k < kChannels; ++k) {
        // This channel is already at the front; adding it again would make Tab stop on it twice.
        if (k == numbered) continue;
        // strnlen stops at kLabelChars, so a label that fills its cells needs no terminator.
        const std::string label = single_spaced(std::string_view(labels[k], strnlen(labels[k], kLabelChars)));
        if (label.size() >= wanted.size() && label_begins_with(label.c_str(), wanted)) found.push_back(k);
    }
    return found;
}

// An index out of range, as the default -1 is, leaves the prompt empty and on the destination.
Prompt::Prompt(int destination) {
    if (destination < 0 || destination >= kChannels) return;
    // The destination is entered as if typed: index 4 becomes "5". The numbered match comes first
    // in the list, so the given channel is the one chosen, even if other labels begin with "5".
    destination_.typed = std::to_string(destination + 1);
    retype(destination_, model::frame().output_alphas);
    field_ = Field::source;
}

// Must follow each change of the text. The position goes back to 0 because the old one may lie
// past the end of a shorter list.
void Prompt::retype(Part& p, const Label* labels) {
    p.found = matches(labels, p.typed);
    p.at = 0;
}

// The position needs no range check here: retype sets it to 0 and the Tab keys wrap it within the
// list.
int Prompt::chosen(Field f) const {
    const Part& p = part(f);
    return p.found.empty() ? -1 : p.found[p.at];
}

// Changes state but draws nothing; the caller redraws while the outcome stays open.
Outcome Prompt::key(std::uint8_t code) {
    Part& p = part(field_);
    const Label* labels = field_ == Field::destination ? model::frame().output_alphas : model::frame().input_alphas;
    switch (code) {
        case key::esc:
            return Outcome::cancelled;
        case key::enter:
            // Enter is ignored while the text names no channel, so the operator can correct it.
            if (chosen(field_) < 0) return Outcome::open;
            if (field_ == Field::destination) {
                field_ = Field::source;
                return Outcome::open;
            }
            return chosen(Field::destination) >= 0 ? Outcome::take : Outcome::open;
        case key::tab:
            if (!p.found.empty()) p.at = (p.at + 1) % p.found.size();
            return Outcome::open;
        case key::shift_tab:
            // The position is unsigned, so the size is added before 1 is taken away: from 0 among
            // 3 matches, (0 + 3 - 1) % 3 gives 2.
            if (!p.found.empty()) p.at = (p.at + p.found.size() - 1) % p.found.size();
            return Outcome::open;
        case key::backspace:
            if (!p.typed.empty()) {
                p.typed.pop_back();
                retype(p, labels);
            } else if (field_ == Field::source) {
                field_ = Field::destination;  // back to the destination, as typed
            }
            return Outcome::open;
        default:
            if (printable(code) && p.typed.size() < static_cast<std::size_t>(kTypedChars)) {
                p.typed.push_back(static_cast<char>(code));
                retype(p, labels);
            }
            return Outcome::open;
    }
}

namespace {

// The prompt on its line: the two fields on light grey, each with its match
// (number and label) or "no match", the cursor at the end of the field typed.
void draw(const Prompt& prompt, const LinePlace& place) {
    const int x = place.column, y = place.row;
    fill_row(x, y, std::min(place.width, kLineWidth), ' ', con::WHITE, con::BLUE);
    put_text_at(x + kOutputCaption, y, "TAKE OUT[", con::WHITE, con::BLUE);
    put_text_at(x + kInputCaption, y, "IN[", con::WHITE, con::BLUE);

    struct Piece {
        Field field;
        int at, match_at;
        const Label* labels;
    };
    const Piece pieces[] = {{Field::destination, kOutputField, kOutputMatch, model::frame().output_alphas},
                            {Field::source, kInputField, kInputMatch, model::frame().input_alphas}};
    for (const Piece& piece : pieces) {
        std::string typed = prompt.typed(piece.field);
        // Padding to the full field width wipes characters that Backspace has removed.
        typed.resize(kTypedChars, ' ');
        put_text_at(x + piece.at, y, typed, con::BLUE, con::LIGHTGRAY);
        put_text_at(x + piece.at + kTypedChars, y, "]", con::WHITE, con::BLUE);
        const int channel = prompt.chosen(piece.field);
        if (channel >= 0) {
            char number[16];
            // The number fills four cells for channels up to 999, which is why the label starts at
            // offset 4.
            std::snprintf(number, sizeof number, "%3d ", channel + 1);
            put_text_at(x + piece.match_at, y, number, con::YELLOW, con::BLUE);
            put_text_at(x + piece.match_at + 4, y, label_glyphs(piece.labels[channel]), con::YELLOW, con::BLUE);
        } else if (prompt.typed_anything(piece.field)) {
            put_text_at(x + piece.match_at, y, "no match", con::LIGHTRED, con::BLUE);
        }
    }
    const bool on_source = prompt.field() == Field::source;
    const int typed_length = static_cast<int>(prompt.typed(prompt.field()).size());
    // With all 8 characters typed the cursor stays on the last one instead of moving onto the
    // bracket.
    con::go_to(x + (on_source ? kInputField : kOutputField) + std::min(typed_length, kTypedChars - 1), y);
}

}  // namespace

// Writes output and input on a take and leaves them untouched on a cancel.
bool run(const LinePlace& place, int destination, int& output, int& input, const std::function<void()>& redraw) {
    SavedLine saved(place);
    Prompt prompt(destination);
    con::set_cursor_shape(con::CursorShape::normal);
    draw(prompt, place);
    Outcome outcome = Outcome::open;
    static constexpr LoopStep kSteps[] = {LoopStep::heartbeat, LoopStep::workstation_reader, LoopStep::receive_pump,
                                          LoopStep::mouse, LoopStep::keys};
    run_screen({
        .steps = kSteps,
        .still_up = [&] { return outcome == Outcome::open; },
        .on_key =
            [&](std::uint8_t code) {
                outcome = prompt.key(code);
                // Once the prompt is settled nothing more is drawn, and the saved line goes back
                // when this function returns.
                if (outcome == Outcome::open) draw(prompt, place);
            },
        .on_click = [] { platform::wait_mouse_release(); },  // the line takes keys only
        .receive_pump =
            [&] {
                // The cursor position tells whether a handler drew over the screen. One that puts
                // the cursor back where it was causes no redraw here.
                const int cursor_x = con::where_x(), cursor_y = con::where_y();
                loop_work::receive_pump();
                if (con::where_x() != cursor_x || con::where_y() != cursor_y) {
                    // A handler redrew the screen and left the cursor elsewhere.
                    if (redraw) redraw();
                    // Drawn after the screen's own redraw, so the prompt ends up on top and the
                    // cursor returns to its field.
                    draw(prompt, place);
                }
            },
    });
    if (outcome != Outcome::take) return false;
    output = prompt.chosen(Field::destination);
    input = prompt.chosen(Field::source);
    return true;
}

}  // namespace quick_take
