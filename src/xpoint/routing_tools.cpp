#include "xpoint/routing_tools.h"

#include <string>

#include "kit/system_tables.h"
#include "xpoint/quick_take.h"
#include "xpoint/routing_text.h"
#include "xpoint/undo.h"
#include "xpoint/xpoint.h"

void take_or_say_why(const LinePlace& place, int output, int input) {
    if (output < 0 || output >= kChannels || input < 0 || input >= kChannels) return;
    if (inhibits[output][input] == 1) {
        show_line_message(place, "TAKE REFUSED: IN " + std::to_string(input + 1) + " " +
                                     label_words(input_alphas[input]) + " IS INHIBITED ON OUT " +
                                     std::to_string(output + 1));
        return;
    }
    send_take(static_cast<std::int16_t>(output), static_cast<std::int16_t>(input));
}

bool quick_take_on(const LinePlace& place, int destination, int& output, int& input,
                   const std::function<void()>& redraw) {
    if (!quick_take::run(place, destination, output, input, redraw)) return false;
    take_or_say_why(place, output, input);
    return true;
}

void offer_undo(const LinePlace& place, int output) {
    const std::string question = undo::question(output);
    if (question.empty()) {
        show_line_message(place, "NOTHING TO UNDO ON OUT " + std::to_string(output + 1));
        return;
    }
    if (ask_yes_no(place, question)) take_or_say_why(place, output, undo::previous_input(output));
}
