// The controller's reports of the installed equipment: the system
// description (0xE5), the module port table (0xE0) and the active masks
// (0xF0), and the one of them the terminal sends, to switch a module or a bus.

#include <cstring>

#include "equipment/equipment.h"
#include "equipment/equipment_internal.h"
#include "model/frame.h"
#include "model/link_state.h"
#include "model/model.h"
#include "model/system_tables.h"
#include "serial/receive_pump.h"
#include "serial/wire.h"

namespace {

constexpr int kDescriptionDataBytes = 681;  // 340 pairs and the check byte
constexpr int kPortTableDataBytes = 81;     // 40 pairs and the check byte
constexpr int kMaskDataBytes = 7;           // 3 pairs and the check byte

constexpr int kDescriptionBlock = 20;  // values per line; the last 4 are not used
constexpr int kDescriptionChars = 16;
constexpr int kXyBuses = 6;

void send_masks(std::uint8_t modules_1_8, std::uint8_t modules_9_16, std::uint8_t xy_buses) {
    FrameSender frame;
    frame.begin(wire::active_masks);
    frame.paired(modules_1_8);
    frame.paired(modules_9_16);
    frame.paired(xy_buses);
    frame.end();
}

void set_bit(std::uint8_t& mask, int bit, int active) {
    if (active == 1) mask = static_cast<std::uint8_t>(mask | (1 << bit));
    else mask = static_cast<std::uint8_t>(mask & ~(1 << bit));
}

}  // namespace

static void received_sysdesc(const ReceivedFrame& frame) {
    if (frame.size() != kDescriptionDataBytes) return;
    for (int e = 0; e < kSystemLines; ++e) {
        std::memset(model::frame().system_defstr[e], ' ', kDescriptionChars);
        model::frame().system_defstr[e][kDescriptionChars] = '\0';
        for (int c = 0; c < kDescriptionChars; ++c)
            model::frame().system_defstr[e][c] = static_cast<char>(frame.value(kDescriptionBlock * e + c) & 0x7F);
    }
    model::equipment_reported(model::EquipmentPart::description);
}

static void received_qmt_ports(const ReceivedFrame& frame) {
    if (frame.size() != kPortTableDataBytes) return;
    for (int m = 0; m < kModules; ++m) {
        const std::uint8_t left = frame.value(2 * m), right = frame.value(2 * m + 1);
        for (int k = 0; k < 8; ++k) {
            model::frame().qmt_ports[m][k] = (left >> k) & 1;
            model::frame().qmt_ports[m][8 + k] = (right >> k) & 1;
        }
    }
    for (int j = 0; j < 4; ++j) {
        const std::uint8_t modules = frame.value(32 + j), buses = frame.value(36 + j);
        for (int k = 0; k < 8; ++k) model::frame().active_qmts[8 * j + k] = (modules >> k) & 1;
        for (int k = 0; k < kXyBuses; ++k) model::frame().active_xys[kXyBuses * j + k] = (buses >> k) & 1;
    }
    model::equipment_reported(model::EquipmentPart::module_ports);
    model::stage_arrived(model::Stage::module_ports);
}

static void received_active(const ReceivedFrame& frame) {
    if (frame.size() != kMaskDataBytes) return;
    model::frame().qmt1_8 = frame.value(0);
    model::frame().qmt9_16 = frame.value(1);
    model::frame().xy1_6 = frame.value(2);
    model::equipment_reported(model::EquipmentPart::active_masks);
    model::stage_arrived(model::Stage::active_masks);
}

// Until the controller has reported its masks in this run they are
// unknown: a frame built on zeros would switch off every other module and bus.
void send_qmt_active(int qmt, int active) {
    if (qmt < 0 || qmt >= kModules || model::link().got_mcu_masks != 1) return;
    std::uint8_t modules_1_8 = model::frame().qmt1_8, modules_9_16 = model::frame().qmt9_16;
    set_bit(qmt < 8 ? modules_1_8 : modules_9_16, qmt % 8, active);
    send_masks(modules_1_8, modules_9_16, model::frame().xy1_6);
}

void send_xy_active(int xy, int active) {
    if (xy < 0 || xy >= kXyBuses || model::link().got_mcu_masks != 1) return;
    std::uint8_t buses = model::frame().xy1_6;
    set_bit(buses, xy, active);
    send_masks(model::frame().qmt1_8, model::frame().qmt9_16, buses);
}

namespace {

// The window's tabs show what the frame reports while they are up.
class EquipmentWindow final : public model::Subscriber {
    void equipment_reported(const model::EquipmentReported& e) override {
        switch (e.part) {
            case model::EquipmentPart::description: draw_info_screen(); break;
            case model::EquipmentPart::module_ports:
                show_qmtprt_active();
                show_qmt_active();
                show_info_info();
                break;
            case model::EquipmentPart::active_masks:
                show_qmt_active();
                show_xy_active();
                break;
        }
    }
};
EquipmentWindow equipment_window;

}  // namespace

void register_equipment_handlers() {
    model::subscribe(equipment_window);
    register_receive_handler(wire::system_description, received_sysdesc);
    register_receive_handler(wire::module_port_table, received_qmt_ports);
    register_receive_handler(wire::active_masks, received_active);
}
