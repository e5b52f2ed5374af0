// Main-menu item 9 (and start-up with /F=Y): the frame's whole configuration
// fetched in one request. The ordinary receive handlers store what arrives
// and leave its code in got_sysinfo; the retrieval shows which part came
// last and ends with the inhibit row of the last output, then asks whether
// the salvos that came (in SALVO.001) replace the salvo file.
#pragma once

void retrieve_system_config();

// The salvo-file prompt, always at (40, 16): 1 when the operator chose to
// overwrite (the renames were made, or one failed), 0 otherwise.
int overwrite_prompt(int x, int y);
