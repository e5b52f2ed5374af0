/*
 * Runs the program on the real clock and the platform's wait sources, with no terminal.
 * Construction installs the object as backend and remembers the one before; destruction puts that
 * one back, so nested instances must end in reverse order. A wait polls the registered
 * descriptors, passes ready ones to their handlers, then serves the deadlines that have come.
 */
#include "platform/real_time_backend.h"

#include <poll.h>
#include <time.h>

#include <chrono>
#include <thread>

#include "platform/platform.h"
#include "platform/platform_internal.h"
#include "platform/test_backend.h"

RealTimeBackend::RealTimeBackend() : previous_(platform::installed_backend()) { platform::set_backend(this); }

RealTimeBackend::~RealTimeBackend() { platform::set_backend(previous_); }

void RealTimeBackend::press_key(std::uint8_t code) {
    platform::InputEvent event;
    event.key = code;
    platform::deliver_event(event);
    key_pressed_ = true;
}

void RealTimeBackend::wait(int timeout_ms) {
    // The flag is spent before any polling, so sources and deadlines are left to a later wait.
    // Several keys pressed before one wait cause a single early return.
    if (key_pressed_) {
        key_pressed_ = false;
        return;
    }
    pollfd fds[platform::kWaitSlots];
    int slots[platform::kWaitSlots];
    nfds_t count = 0;
    for (int slot = 0; slot < platform::kWaitSlots; ++slot) {
        int fd = platform::wait_source(slot).fd;
        if (fd < 0) continue;
        slots[count] = slot;
        fds[count++] = {fd, platform::wait_source_events(slot), 0};
    }
    int deadline = platform::wait_deadline_ms();
    // A negative timeout means no limit, so any deadline replaces it: -1 with a deadline of 40
    // gives 40, while 20 with 40 stays 20.
    if (deadline >= 0 && (timeout_ms < 0 || deadline < timeout_ms)) timeout_ms = deadline;
    int ready = ::poll(fds, count, timeout_ms);
    for (nfds_t i = 0; ready > 0 && i < count; ++i) {
        if (!fds[i].revents) continue;
        ++source_wakeups;
        const platform::WaitSource& source = platform::wait_source(slots[i]);
        // An earlier handler in this loop may have changed the slot, so the descriptor is compared
        // again; the copy keeps the handler alive if it replaces its own registration.
        if (source.fd == fds[i].fd && source.on_ready) {
            auto on_ready = source.on_ready;
            on_ready(fds[i].revents);
        }
        // A hung-up source its owner keeps must not make the next wait return at once.
        if (fds[i].revents & (POLLHUP | POLLERR | POLLNVAL)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    platform::serve_wait_deadlines();
}

void RealTimeBackend::pause(int ms) {
    if (platform::pause_sources_present())
        platform::serve_pause_sources(ms);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (after_sleep) after_sleep();
}

std::int64_t RealTimeBackend::monotonic_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t RealTimeBackend::wall_ms() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void RealTimeBackend::sleep_ms(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (after_sleep) after_sleep();
}

// Throws instead of ending the process, so the stack unwinds and a test can catch the status.
void RealTimeBackend::exit_process(int status) { throw platform::ProcessExited{status}; }
