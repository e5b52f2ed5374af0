// The controller's reports of the installed equipment: the system
// description (0xE5), the module port table (0xE0) and the active masks
// (0xF0), and the one of them the terminal sends, to switch a module or a bus.

#include "equipment/equipment.h"
#include "equipment/equipment_internal.h"
#include "model/configuration.h"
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
    model::equipment_received(model::EquipmentPart::description, frame.values<kDescriptionDataBytes / 2>());
}

static void received_qmt_ports(const ReceivedFrame& frame) {
    if (frame.size() != kPortTableDataBytes) return;
    model::equipment_received(model::EquipmentPart::module_ports, frame.values<kPortTableDataBytes / 2>());
    model::stage_arrived(model::Stage::module_ports);
}

static void received_active(const ReceivedFrame& frame) {
    if (frame.size() != kMaskDataBytes) return;
    model::equipment_received(model::EquipmentPart::active_masks, frame.values<kMaskDataBytes / 2>());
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
