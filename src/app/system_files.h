// Main-menu items 7 and 8: the whole editable configuration saved to a file
// the operator names, and restored from one, in the exit-state file's layout.
#pragma once

void save_system_config();
// Replaces the tables only: nothing is sorted, published or sent; the
// operator sends the restored data from the editors.
void restore_system_config();
