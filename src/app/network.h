// The program's network services (each protocol's option, --allow=): started with
// the program, fed by the subsystems, their take requests sent beside the
// receive pump.
#pragma once

#include <cstdint>
#include <string>

struct PlatformOptions;
struct LineFormat;

// Starts what the options ask for; false, with the reason, when a service
// cannot listen or an option is not understood.
bool start_network_services(const PlatformOptions& options, std::string& error);
// Lets in the clients of another allow-list from now on (SIGHUP); those
// connected stay. False, with the reason, when allow is not understood.
bool change_allow_list(const std::string& allow, std::string& error);
// Takes a second on a line of this format: its rate over the bits of a take frame
// (a start bit, the data bits, parity, stop bits; seven bytes).
double line_take_rate(const LineFormat& format);
// The network's take queue paced and bounded by the line as it was opened.
void pace_network_takes_to_the_line();
// The receive pump, then the takes network clients asked for: the loops
// call it in the pump's place, so those takes go out between other frames.
std::int16_t pump_and_send_network_takes();
