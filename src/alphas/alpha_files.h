// The default labels shipped with the program ("dfltalph.inf").
#pragma once

// Reads both label tables from the default label file; without the file
// the program cannot start and ends with status 1.
void setup_default_alphas();
