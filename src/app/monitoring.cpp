/*
 * Answers the monitoring system's requests from the model's current view of the link. The reason
 * text doubles as the readiness test: an empty string becomes 200, other text becomes the body of
 * a 503.
 */
#include "app/monitoring.h"

#include "app/metrics.h"

#include "model/frame.h"
#include "model/settings.h"
#include "model/view.h"
#include "net/http/http_server.h"
#include "serial/port_driver.h"

// The order of the tests matters: a closed device is named before a held line, and an unanswering
// controller is blamed when neither explains the silence.
std::string not_ready_reason() {
    const model::View& frame = model::view();
    if (frame.link_up()) return "";
    if (!port_connected(model::settings().port)) return "link NO: the line's device is not open";
    if (frame.line_held()) return "link NO: polling is held off (a dial or a retrieval holds the line)";
    return "link NO: the controller does not answer its polls";
}

void add_monitoring_routes() {
    metrics::start_counting();
    // Answered from the loop's own wait: a loop that is stuck answers nothing.
    http::add_route("GET", "/healthz", [](const http::Request&) { return http::text(200, "ok\n"); });
    http::add_route("GET", "/readyz", [](const http::Request&) {
        std::string reason = not_ready_reason();
        return reason.empty() ? http::text(200, "link YES\n") : http::text(503, reason + "\n");
    });
    http::add_route("GET", "/metrics", [](const http::Request&) {
        http::Response page = http::text(200, metrics::render());
        page.content_type = metrics::kContentType;
        return page;
    });
}
