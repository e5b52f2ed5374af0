// The network server exchange: status files published in the current
// directory for other workstations, and their take requests. With the
// server off (`run_server` 0) none of these touches any file.
#pragma once

#include <cstdint>
#include <string_view>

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
// Asks the frame's model for a workstation's take, if a request is waiting
// (model::request_take, as a workstation file's), and removes the request:
// the take goes out, or is refused, where the model's takes are sent.
void read_workstation_files();
void delete_server_files();

// The files follow the frame's model from now on: each is written again
// when what it holds changes (takes and maps, labels, the link, the inhibit
// matrix and the button tables as they arrive). Subscribed at start-up.
void subscribe_server_files();
