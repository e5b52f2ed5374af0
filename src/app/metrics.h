// The program's figures for Prometheus (/metrics over --http=): the link,
// the line's bytes and frames, the takes by origin and what became of them,
// the network clients, the process.
//
// The link's and the line's figures are read from their counters as the
// page is made; the takes (by origin, and what became of them) and the
// link's changes are counted here from the model's events.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace metrics {

// Where a take came from, as the figures name it: "terminal", "panel",
// "workstation_file", or a network protocol ("videohub", "swp08").
// A protocol's name is made from its service's name ("SW-P-08" -> "swp08").
std::string origin_name(std::string_view protocol_or_origin);
// An origin shown from the start, at zero, before its first take.
void add_take_origin(std::string_view origin);

// Counts the takes and the link's changes from the model's events, from
// now on (the program calls it once at start; again has no effect).
void start_counting();

// Every take made, from every origin (a one-line status: "1204 takes").
std::uint64_t takes_total();

// The page, in the Prometheus text format (version 0.0.4).
std::string render();
constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

// Back to zero (tests).
void reset();

}  // namespace metrics
