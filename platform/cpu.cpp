// First cut of the processor side: the interrupt flag and the service point.
// The controllers, chips and vector table arrive with the serial line.
#include "platform/cpu.h"

#include "platform/process.h"

namespace platform {

namespace {
bool interrupt_flag = false;
FarPointer vectors[256];
}  // namespace

void interrupts_enable(bool on) {
    interrupt_flag = on;
    if (on) service_point();
}

bool interrupts_enabled() { return interrupt_flag; }

uint8_t port_in(uint16_t) {
    service_point();
    return 0xFF;
}

void port_out(uint16_t, uint8_t) { service_point(); }

FarPointer get_vector(uint8_t number) { return vectors[number]; }
void set_vector(uint8_t number, FarPointer pointer) { vectors[number] = pointer; }

FarPointer code_address(InterruptRoutine) { return FarPointer{0, 0}; }

void service_point() {
    check_stop_request();
    if (!interrupt_flag) return;
}

void machine_reset() {
    interrupt_flag = false;
    for (auto& v : vectors) v = FarPointer{0, 0};
}

}  // namespace platform
