// Labels, sort tables and stereo-link maps on the wire: what the alpha
// editor sends, and what the controller sends back.
#pragma once

#include <cstdint>

// ---- Receiving -----------------------------------------------------------------

// Registers the receive handlers of this subsystem with the receive pump.
void register_alpha_handlers();
