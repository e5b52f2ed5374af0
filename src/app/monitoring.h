// What the facility's monitoring reads over HTTP (--http=): /healthz while
// the main loop runs, /readyz while the link is up, /metrics for
// Prometheus.
#pragma once

#include <cstdint>
#include <string>

// Adds the three routes to the HTTP service.
void add_monitoring_routes();

// Why the program is not ready, "" while the link is YES: one line.
std::string not_ready_reason();
