#include "serial/telnet.h"

using namespace telnet;

namespace {

// The options the client enables on its own side, and lets the server enable on its.
bool offered_by_us(std::uint8_t option) {
    return option == kComPort || option == kBinary || option == kSuppressGoAhead;
}
bool accepted_from_them(std::uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

}  // namespace

void TelnetClient::start() {
    state_ = State::data;
    sub_length_ = 0;
    ours_.fill(Side::no);
    theirs_.fill(Side::no);
    out_.clear();
    com_port_ = ComPort::asked;
    for (std::uint8_t option : {kComPort, kBinary, kSuppressGoAhead}) {
        ours_[option] = Side::asked;
        owe({IAC, WILL, option});
    }
    for (std::uint8_t option : {kBinary, kSuppressGoAhead}) {
        theirs_[option] = Side::asked;
        owe({IAC, DO, option});
    }
}

void TelnetClient::set_format(const LineFormat& format) {
    format_ = format;
    if (com_port_ == ComPort::accepted) send_line_settings();
}

void TelnetClient::lower_control_lines() {
    if (com_port_ != ComPort::accepted) return;
    owe_com_port(com_port::set_control, {com_port::dtr_off});
    owe_com_port(com_port::set_control, {com_port::rts_off});
}

void TelnetClient::send_line_settings() {
    const auto rate = static_cast<std::uint32_t>(format_.rate);
    std::uint8_t parity = format_.parity == 'E'   ? com_port::parity_even
                          : format_.parity == 'O' ? com_port::parity_odd
                                                  : com_port::parity_none;
    owe_com_port(com_port::set_baudrate, {static_cast<std::uint8_t>(rate >> 24), static_cast<std::uint8_t>(rate >> 16),
                                          static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)});
    owe_com_port(com_port::set_datasize, {static_cast<std::uint8_t>(format_.data_bits)});
    owe_com_port(com_port::set_parity, {parity});
    owe_com_port(com_port::set_stopsize, {static_cast<std::uint8_t>(format_.stop_bits)});
    // Raw, as a local line is set: no flow control, DTR and RTS up.
    owe_com_port(com_port::set_control, {com_port::no_flow_control});
    owe_com_port(com_port::set_control, {com_port::dtr_on});
    owe_com_port(com_port::set_control, {com_port::rts_on});
    // Line errors are reported; modem line changes are of no use here.
    owe_com_port(com_port::set_linestate_mask, {com_port::kLineErrors});
    owe_com_port(com_port::set_modemstate_mask, {0});
}

// ---- Received commands ----------------------------------------------------------

std::uint8_t TelnetClient::take_command(std::uint8_t byte) {
    switch (state_) {
        case State::command:
            switch (byte) {
                case WILL:
                case WONT:
                case DO:
                case DONT:
                    verb_ = byte;
                    state_ = State::option;
                    return 0;
                case SB:
                    sub_length_ = 0;
                    state_ = State::sub;
                    return 0;
                default:
                    // NOP, data mark, go-ahead, a stray SE...: nothing for the line.
                    state_ = State::data;
                    return 0;
            }
        case State::option:
            state_ = State::data;
            negotiate(verb_, byte);
            return 0;
        case State::sub:
            if (byte == IAC) {
                state_ = State::sub_command;
                return 0;
            }
            break;
        case State::sub_command:
            if (byte == SE) {
                state_ = State::data;
                return finish_subnegotiation();
            }
            if (byte != IAC) {
                // Not a subnegotiation's end nor a doubled 0xFF: the server
                // broke it off. It is dropped and the byte is a command.
                state_ = State::command;
                return take_command(byte);
            }
            state_ = State::sub;  // a doubled 0xFF inside it
            break;
        case State::data:
            return 0;
    }
    if (sub_length_ < kMaxSub) sub_[sub_length_] = byte;
    ++sub_length_;
    return 0;
}

std::uint8_t TelnetClient::finish_subnegotiation() {
    // What does not fit is no COM-port answer this client reads.
    if (sub_length_ > kMaxSub || sub_length_ < 3 || sub_[0] != kComPort) return 0;
    if (sub_[1] == com_port::kServerCode + com_port::notify_linestate) return sub_[2] & com_port::kLineErrors;
    return 0;  // the server's answers to the settings, and its other notices: nothing to act on
}

void TelnetClient::negotiate(std::uint8_t verb, std::uint8_t option) {
    const bool our_side = verb == DO || verb == DONT;
    const bool enable = verb == DO || verb == WILL;
    Side& side = our_side ? ours_[option] : theirs_[option];
    const Side before = side;
    if (enable) {
        if (side == Side::yes) return;
        if (side == Side::no) {
            bool wanted = our_side ? offered_by_us(option) : accepted_from_them(option);
            if (!wanted) {
                owe({IAC, our_side ? WONT : DONT, option});
                return;
            }
            owe({IAC, our_side ? WILL : DO, option});
        }
        side = Side::yes;
    } else {
        if (side == Side::no) return;
        if (side == Side::yes) owe({IAC, our_side ? WONT : DONT, option});
        side = Side::no;
    }
    if (our_side && option == kComPort && side != before) com_port_changed(side);
}

void TelnetClient::com_port_changed(Side now) {
    if (now == Side::yes) {
        com_port_ = ComPort::accepted;
        send_line_settings();
    } else {
        com_port_ = ComPort::refused;
    }
}

// ---- Owed bytes ---------------------------------------------------------------------

bool TelnetClient::queue_data(std::uint8_t byte) {
    std::uint8_t escaped[2];
    std::size_t n = escape(byte, escaped);
    if (out_.size() + n > kMaxOwed) return false;
    out_.append(reinterpret_cast<const char*>(escaped), n);
    return true;
}

void TelnetClient::owe(std::initializer_list<std::uint8_t> bytes) {
    if (out_.size() + bytes.size() > kMaxOwed) return;
    for (std::uint8_t byte : bytes) out_.push_back(static_cast<char>(byte));
}

void TelnetClient::owe_com_port(std::uint8_t command, std::initializer_list<std::uint8_t> value) {
    // The longest command doubles each of its four value bytes.
    if (out_.size() + 6 + 2 * value.size() > kMaxOwed) return;
    owe({IAC, SB, kComPort, command});
    for (std::uint8_t byte : value) {
        std::uint8_t escaped[2];
        std::size_t n = escape(byte, escaped);
        out_.append(reinterpret_cast<const char*>(escaped), n);
    }
    owe({IAC, SE});
}
