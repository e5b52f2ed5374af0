// The printed label report of one side: a heading, then 64 lines of four
// numbered labels with the stereo-link marks between the pairs.
#pragma once

#include <string>

// The report's text, every line ended by "\n\r".
std::string alpha_report_text(int inout);
// Prints the report of one side (inout 0 inputs, 1 outputs); a printer that
// does not take it shows a message box.
void print_alphas(int inout);
