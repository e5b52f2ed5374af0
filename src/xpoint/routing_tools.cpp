/*
 * Carries a take from the operator's choice to the line. The quick take and the undo each settle
 * on an output and input, then hand them to take_or_say_why, which checks for a refusal, asks
 * about a network lock and only then calls send_take.
 */
#include "xpoint/routing_tools.h"

#include <string>

#include "model/system_tables.h"
#include "platform/screen.h"
#include "ui/screen_notes.h"
#include "xpoint/quick_take.h"
#include "xpoint/routing_text.h"
#include "xpoint/undo.h"
#include "xpoint/xpoint.h"
#include "xpoint/xpoint_internal.h"

namespace {

// Puts the cursor back where it was, since the note is drawn elsewhere on the screen.
void say(const RoutingLines& lines, const std::string& text) {
    const int x = con::where_x(), y = con::where_y();
    show_refusal(lines.note_column, lines.note_row, text);
    con::go_to(x, y);
}

}  // namespace

void take_or_say_why(const RoutingLines& lines, int output, int input) {
    // The range check comes first because take_inhibited answers false for a channel out of range,
    // which would pass as permission.
    if (output < 0 || output >= kChannels || input < 0 || input >= kChannels) return;
    if (const char* refusal = take_refusal(output, input)) {
        // send_take is not reached on this path, so the model hears of the request and its refusal
        // here.
        announce_refused_take(output, input, refusal);
        say(lines, refusal);
        return;
    }
    // A network client's lock does not bind the operator, but it is said.
    if (const std::string holder = lock_holder_text(output); !holder.empty()) {
        const std::string question =
            "Out " + std::to_string(output + 1) + " locked by " + holder + " - take anyway? Y/N";
        if (!ask_yes_no(lines.prompt, question)) return;
        // The link may have gone while the question stood.
        if (const char* refusal = take_refusal(output, input)) {
            announce_refused_take(output, input, refusal);
            say(lines, refusal);
            return;
        }
    }
    // send_take checks the inhibit again but not the link, so callers must have asked take_refusal
    // first.
    send_take(static_cast<std::int16_t>(output), static_cast<std::int16_t>(input));
}

bool quick_take_on(const RoutingLines& lines, int destination, int& output, int& input,
                   const std::function<void()>& redraw) {
    if (!quick_take::run(lines.prompt, destination, output, input, redraw)) return false;
    take_or_say_why(lines, output, input);
    return true;
}

void offer_undo(const RoutingLines& lines, int output) {
    const std::string question = undo::question(output);
    if (question.empty()) {
        say(lines, "Nothing To Undo On Out " + std::to_string(output + 1));
        return;
    }
    // The undo goes out as an ordinary take, so inhibits, link and locks apply to it too.
    if (ask_yes_no(lines.prompt, question)) take_or_say_why(lines, output, undo::previous_input(output));
}
