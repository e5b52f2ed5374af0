// The routing page on the HTTP service: the page's files at "/", the JSON
// API (/api/routes, /api/inputs, /api/status, /api/inhibits, /api/take) and
// the pages' event stream at /events, fed by the network service's feed of
// confirmed state. Takes from the page are network takes of the service
// "web", made only when the program allows them (--web-takes).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace web {

struct PanelOptions {
    bool takes = false;                  // --web-takes
    std::function<std::string()> device;  // where the frame's line is, for /api/status
    std::vector<std::string> names;       // --http-name: names the page may be reached by
};

// Adds the routes and the stream to the HTTP service (before or after it
// starts) and joins the page's session to the network service, as "web" at
// the HTTP service's address.
void add_panel(PanelOptions options);
// Takes them away again (tests, the end of the program).
void remove_panel();

}  // namespace web
