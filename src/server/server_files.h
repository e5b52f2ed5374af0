// The network server exchange: status files published in the current
// directory for other workstations, and their take requests. With the
// server off (`run_server` 0) none of these touches any file.
#pragma once

#include <cstdint>
#include <string_view>

#include "model/events.h"

// The file a workstation drops to request a take (found whatever its case).
constexpr std::string_view workstation_request_file = "xpt00001.wcf";

// The sequence number of the crosspoint file, 0 to 254.
extern std::uint8_t server_id_num;

// Each writes its whole file; 1 when written, 0 otherwise.
int write_server_xpoint_file();
int write_server_inhibit_file();
int write_server_alpha_file();
int write_server_buttons_file();
int write_server_status_file();
// Updates the byte of output `out` and the sequence number in place.
int write_server_take(std::uint8_t out);
// Carries out a workstation's take request, if one is waiting, through the
// take installed here; without one a request is left where it is.
void read_workstation_files();
// The take is sent as a workstation file's (its origin).
using WorkstationTake = void (*)(std::int16_t out, std::int16_t in, const model::TakeOrigin& origin);
void install_workstation_take(WorkstationTake take);
void delete_server_files();

// The files follow the frame's model from now on: each is written again
// when what it holds changes (takes and maps, labels, the link, the inhibit
// matrix and the button tables as they arrive). Subscribed at start-up.
void subscribe_server_files();
