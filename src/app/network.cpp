#include "app/network.h"

#include "app/link_log.h"
#include "app/monitoring.h"
#include "app/options.h"
#include "net/http/http_server.h"
#include "net/net_service.h"
#include "net/swp08/swp08_server.h"
#include "net/videohub/videohub_protocol.h"
#include "net/videohub/videohub_server.h"
#include "net/web/web_panel.h"
#include "model/settings.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "xpoint/xpoint.h"

bool start_network_services(const PlatformOptions& options, std::string& error) {
    if (options.videohub.empty() && options.swp08.empty() && options.http.empty()) return true;
    net::AllowList allow;
    if (!options.allow.empty() && !allow.parse(options.allow, error)) {
        error = "--allow=" + options.allow + ": " + error;
        return false;
    }
    net::set_allow_list(allow);
    net::install_take_sender(send_take);
    net::set_event_log([](std::string_view line) { log_link_event(line); });
    if (!options.videohub.empty()) {
        net::ListenAddress address;
        if (!net::parse_listen_address(options.videohub, videohub::kDefaultPort, address, error)) {
            error = "--videohub=" + options.videohub + ": " + error;
            return false;
        }
        if (!videohub::start_server(address, error)) {
            error = "cannot serve the Videohub protocol at " + address.text() + ": " + error;
            return false;
        }
    }
    if (!options.swp08.empty()) {
        net::ListenAddress address;
        if (!net::parse_listen_address(options.swp08, swp08::kDefaultPort, address, error)) {
            error = "--swp08=" + options.swp08 + ": " + error;
            return false;
        }
        if (!swp08::start_server(address, error)) {
            error = "cannot serve SW-P-08 at " + address.text() + ": " + error;
            return false;
        }
    }
    if (!options.http.empty()) {
        net::ListenAddress address;
        if (!net::parse_listen_address(options.http, http::kDefaultPort, address, error)) {
            error = "--http=" + options.http + ": " + error;
            return false;
        }
        add_monitoring_routes();
        if (!http::start(address, error)) {
            error = "cannot serve HTTP at " + address.text() + ": " + error;
            return false;
        }
        web::add_panel({options.web_takes, [] { return port_device(port); }});
    }
    return true;
}

std::int16_t pump_and_send_network_takes() {
    std::int16_t dispatched = check_rcvd_data();
    net::send_queued_takes();
    return dispatched;
}
