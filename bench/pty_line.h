// The controller's end of a pseudo-terminal, with the terminal's port open on
// the other: what the benchmarks of the senders and receivers measure on.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "model/frame.h"
#include "model/settings.h"
#include "model/system_tables.h"
#include "serial/port_driver.h"

struct PtyLine {
    int master = -1;
    PtyLine() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        ::grantpt(master);
        ::unlockpt(master);
        std::string slave = ::ptsname(master);
        reset_system_tables();
        set_port_device(model::settings().port, slave);
        setup_ports();
    }
    ~PtyLine() {
        reset_port(model::settings().port);
        ::close(master);
    }
    PtyLine(const PtyLine&) = delete;
    PtyLine& operator=(const PtyLine&) = delete;
};
