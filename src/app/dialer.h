// Modem dialing: F2 of the main menu reaches the frame through a Hayes
// modem on the port, calling the number given with /C=. Once the modem has
// connected, the line is simply the serial link again.
#pragma once

#include <cstdint>

void dial_modem();

// Watches the modem's answer for "CONNECT": a candidate of six bytes starts
// at a "C" and is held against "CONNEC"; one that differs is dropped whole
// and the search starts again with the next byte.
struct ConnectMatcher {
    std::uint8_t buffer[6] = {};
    int position = 0;
    // Takes one received byte; true when it completes "CONNEC".
    bool take(std::uint8_t byte);
};

// Watches the modem's answer for the result words that end a call without
// a connection: "BUSY", "NO CARRIER", "NO DIALTONE", "NO DIAL TONE",
// "NO ANSWER" and "ERROR", wherever they stand in the text.
struct RefusalMatcher {
    char recent[12] = {};  // the last bytes received, the newest last
    // Takes one received byte; the word it completes, or nullptr.
    const char* take(std::uint8_t byte);
};
