// Labels as the routing tools show them.
#pragma once

#include <string>

#include "model/system_tables.h"

// The label's 8 cells: an early NUL ends it, blanks fill the rest.
std::string label_glyphs(const Label& label);
// The label without its trailing blanks, for a sentence.
std::string label_words(const Label& label);

struct LateTake;
// What a late report did, for the note row: "Out 10 took INPUT100 late",
// or without "late" where the frame reports another input than was asked.
std::string late_take_text(const LateTake& late);

// Who holds a network lock on the output, "127.0.0.1 (Videohub)", or empty.
std::string lock_holder_text(int output);
