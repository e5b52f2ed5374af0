/*
 * Brings up the network side from the options, then keeps its takes in step with the serial line.
 * Starting is a sequence that stops at the first failure and leaves the reason in error: limits
 * first, then the protocols, then HTTP with its routes and panel. Once running, the take rate is
 * worked out from the line's format, and queued takes leave right after the receive pump has run.
 */
#include "app/network.h"

#include <algorithm>

#include "app/link_log.h"
#include "app/monitoring.h"
#include "app/options.h"
#include "model/frame.h"
#include "net/http/http_server.h"
#include "net/net_service.h"
#include "model/settings.h"
#include "net/protocols.h"
#include "net/web/web_panel.h"
#include "serial/port_driver.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"

bool start_network_services(const PlatformOptions& options, std::string& error) {
    if (options.web_takes && options.http.empty()) {
        // Said at once: else the operator waits for takes from a page nobody serves.
        error = "--web-takes goes with --http=ADDRESS[:PORT], which serves the page the takes come from";
        return false;
    }
    // Points at the address text inside options.serve, or gives null when the option is absent or
    // empty; the pointer is good as long as options is unchanged.
    const auto asked_for = [&](const net::Protocol& protocol) {
        auto asked = options.serve.find(protocol.option);
        return asked != options.serve.end() && !asked->second.empty() ? &asked->second : nullptr;
    };
    if (std::none_of(net::protocols().begin(), net::protocols().end(), asked_for) && options.http.empty()) return true;
    net::AllowList allow;
    if (!options.allow.empty() && !allow.parse(options.allow, error)) {
        error = "--allow=" + options.allow + ": " + error;
        return false;
    }
    // The allow-list, the limit and the event log are in place before the first service listens,
    // so the first client already meets them.
    net::set_allow_list(allow);
    if (options.max_per_address > 0) net::set_max_per_address(options.max_per_address);
    net::set_event_log(log_subsystem_event);
    for (const net::Protocol& protocol : net::protocols()) {
        const std::string* where = asked_for(protocol);
        if (!where) continue;
        net::ListenAddress address;
        if (!net::parse_listen_address(*where, protocol.default_port, address, error)) {
            error = std::string(protocol.option) + "=" + *where + ": " + error;
            return false;
        }
        if (!net::start_protocol(protocol, address, error)) {
            error = std::string("cannot serve ") + protocol.served + " at " + address.text() + ": " + error;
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
        std::vector<std::string> names;
        // Splits at commas and drops empty pieces: "a,,b" gives "a" and "b". Without a further
        // comma, the end of the text ends the last name.
        for (std::size_t at = 0; at < options.http_names.size();) {
            std::size_t comma = std::min(options.http_names.find(',', at), options.http_names.size());
            if (comma > at) names.push_back(options.http_names.substr(at, comma - at));
            at = comma + 1;
        }
        // The device is looked up at each call, so the panel follows a change of port.
        web::add_panel({options.web_takes, [] { return port_device(model::settings().port); }, std::move(names)});
    }
    return true;
}

bool change_allow_list(const std::string& allow, std::string& error) {
    // Parsed into a list of its own, so text that is not understood leaves the present list in
    // force.
    net::AllowList list;
    if (!allow.empty() && !list.parse(allow, error)) {
        error = "--allow=" + allow + ": " + error;
        return false;
    }
    net::set_allow_list(list);
    return true;
}

double line_take_rate(const LineFormat& format) {
    // At 19200 with 8 data bits, no parity and 1 stop bit, a byte takes 10 bits, so seven-byte
    // frames give 19200 / 10 / 7, about 274 takes a second.
    const int bits_per_byte = 1 + format.data_bits + (format.parity == 'N' ? 0 : 1) + format.stop_bits;
    return static_cast<double>(format.rate) / bits_per_byte / wire::kTakeFrameBytes;
}

void pace_network_takes_to_the_line() { net::set_take_rate(line_take_rate(port_line_format(model::settings().port))); }

std::int16_t pump_and_send_network_takes() {
    // The pump's own result is returned, so a loop sees what it would from the pump alone.
    std::int16_t dispatched = check_rcvd_data();
    net::send_queued_takes();
    return dispatched;
}
