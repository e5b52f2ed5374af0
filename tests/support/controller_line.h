// The terminal's port with its receive ring in place but no device: what
// the controller would send is put straight into the ring and pumped, and
// what the terminal sends is captured byte by byte.
#pragma once

#include <cstdint>
#include <vector>

#include "support/test_support.h"

class ControllerLine : public TerminalTest {
protected:
    ControllerLine();
    ~ControllerLine() override;

    // The bytes arrive from the controller and the pump runs once.
    void receive(const std::vector<std::uint8_t>& bytes);

public:
    // Everything the terminal sent since the fixture began (tests clear it as they go).
    static std::vector<std::uint8_t> sent;
    // Runs after each captured byte, for tests that look at the screen as frames end.
    static void (*after_byte)(std::uint8_t byte);
};
