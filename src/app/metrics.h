// The program's figures for Prometheus (/metrics over --http=): the link,
// the line's bytes and frames, the takes by origin and what became of them,
// the network clients, the process.
//
// The link's and the line's figures are read from their counters as the
// page is made; the takes and the link's changes are counted here as they
// happen (see the counting calls below).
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

// ---- Counting ---------------------------------------------------------------
enum class Outcome { confirmed, refused, never_confirmed };
void take_requested(std::string_view origin);
// confirmed: latency_ms from the send to the frame's report.
void take_settled(std::string_view origin, Outcome outcome, std::int64_t latency_ms = 0);
void link_changed(bool up);

// Every take made, from every origin (a one-line status: "1204 takes").
std::uint64_t takes_total();

// The page, in the Prometheus text format (version 0.0.4).
std::string render();
constexpr const char* kContentType = "text/plain; version=0.0.4; charset=utf-8";

// Back to zero (tests).
void reset();

}  // namespace metrics
