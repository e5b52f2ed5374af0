/*
 * Builds the strings the routing screens print, turning fixed-size labels and zero-based outputs
 * into padded cells, sentences and lock notices.
 */
#include "xpoint/routing_text.h"

#include "model/frame.h"
#include "net/net_service.h"
#include "xpoint/take_tracking.h"

#include <cstring>

std::string label_glyphs(const Label& label) {
    // strnlen stops at kLabelChars, so a label that fills its cells with no NUL is not read past
    // its end.
    std::string text(label, strnlen(label, kLabelChars));
    text.resize(kLabelChars, ' ');
    return text;
}

std::string label_words(const Label& label) {
    std::string text(label, strnlen(label, kLabelChars));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Output 9 prints as "Out 10".
std::string late_take_text(const LateTake& late) {
    std::string text = "Out " + std::to_string(late.output + 1) + " took " + label_words(model::frame().input_alphas[late.input]);
    if (late.as_asked) text += " late";
    return text;
}

std::string lock_holder_text(int output) {
    const std::string& holder = net::lock_holder(output);
    if (holder.empty()) return {};
    const std::string& protocol = net::lock_protocol(output);
    return protocol.empty() ? holder : holder + " (" + protocol + ")";
}
