/*
 * Opens a pseudo-terminal, sets its slave side raw, points the given port at it and keeps the
 * non-blocking master to read and write as the other end. hang_up closes the master and marks it
 * -1, after which sent returns nothing and send does nothing. The destructor calls it too, which
 * has no effect on a line already hung up.
 */
#include "support/fake_line.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "serial/port_driver.h"

FakeLine::FakeLine(std::int16_t port) {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    device_ = ::ptsname(master_);
    // Raw at the far end too, so bytes pass unchanged in both directions.
    int slave = ::open(device_.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    if (slave >= 0 && ::tcgetattr(slave, &t) == 0) {
        ::cfmakeraw(&t);
        ::tcsetattr(slave, TCSANOW, &t);
    }
    if (slave >= 0) ::close(slave);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    set_port_device(port, device_);
}

FakeLine::~FakeLine() { hang_up(); }

std::vector<std::uint8_t> FakeLine::sent(int wait_ms) {
    std::vector<std::uint8_t> bytes;
    if (master_ < 0) return bytes;
    pollfd p{master_, POLLIN, 0};
    // Only the first bytes are waited for; after that the loop takes what is there until a read
    // would block or fails.
    if (wait_ms > 0) ::poll(&p, 1, wait_ms);
    std::uint8_t chunk[4096];
    for (;;) {
        ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

void FakeLine::send(const std::vector<std::uint8_t>& bytes) {
    std::size_t done = 0;
    while (master_ >= 0 && done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else {
            // No bytes were taken: wait up to 100 ms for room and try again.
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

void FakeLine::hang_up() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
}
