// Alphabetical order of the input and output labels.
#pragma once

// Rebuild the sorted label table and the sort table of one side.
void sort_inalphas();
void sort_outalphas();
