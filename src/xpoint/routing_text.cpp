/*
 * Turns fixed-width labels into strings, reading at most kLabelChars cells even when a label lacks
 * its NUL.
 */
#include "xpoint/routing_text.h"

#include <cstring>

std::string label_glyphs(const Label& label) {
    std::string text(label, strnlen(label, kLabelChars));
    text.resize(kLabelChars, ' ');
    return text;
}

std::string label_words(const Label& label) {
    std::string text(label, strnlen(label, kLabelChars));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}
