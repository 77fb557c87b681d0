// Injected faults: counters, and what each hook does once its fault is due.
#include "platform/faults.h"

#include <csignal>

#include "platform/lines.h"

namespace platform {

namespace detail {
bool faults_watching = false;
}  // namespace detail

namespace {

struct Armed {
    Fault fault = Fault::none;
    uint32_t at = 0;
    FaultCounts counts;
    bool happened = false;
    size_t flood_left = 0;
    bool dropped = false;   // the line stays down once it dropped
    bool watching = false;  // armed (faults_hold may pause it)
};

Armed armed;

// Whether the event just counted (count) is the one the fault waits for.
bool due(Fault fault, uint32_t count) {
    return armed.fault == fault && armed.at != 0 && count == armed.at;
}

}  // namespace

void faults_arm(Fault fault, uint32_t at) {
    armed = Armed{};
    armed.fault = fault;
    armed.at = at;
    armed.watching = true;
    detail::faults_watching = true;
}

void faults_hold(bool held) {
    detail::faults_watching = held ? false : armed.watching;
}

void faults_off() {
    armed = Armed{};
    detail::faults_watching = false;
}

FaultCounts faults_counted() {
    return armed.counts;
}

bool fault_happened() {
    return armed.happened;
}

namespace detail {

uint16_t fault_write_room(uint16_t count, uint64_t position, uint64_t size) {
    if (count == 0) return 0;
    uint32_t n = ++armed.counts.writes;
    bool full = armed.fault == Fault::disk_full && armed.happened;
    if (due(Fault::disk_full, n)) {
        armed.happened = true;
        full = true;
    }
    if (!full) return count;
    // What the file holds already can be written over; it cannot grow.
    uint64_t inside = size > position ? size - position : 0;
    uint64_t room = inside;
    // The disk fills in the middle of the write that found it full.
    if (n == armed.at && count > inside) room += (count - inside) / 2;
    return room < count ? static_cast<uint16_t>(room) : count;
}

bool fault_read_fails(uint16_t count) {
    if (count == 0) return false;
    uint32_t n = ++armed.counts.reads;
    if (!due(Fault::read_error, n)) return false;
    armed.happened = true;
    return true;
}

bool fault_flood_byte(uint8_t* byte, uint8_t* error_bits) {
    if (armed.flood_left == 0) return false;
    --armed.flood_left;
    *byte = kFloodByte;
    *error_bits = 0;
    return true;
}

bool fault_received(LinePort port, uint8_t* byte, uint8_t* error_bits) {
    HostLine* line = host_line(port);
    if (armed.dropped) {
        // Gone for good: what the peer still queues never arrives.
        line->script.clear();
        line_drop(line);
        return false;
    }
    uint32_t n = ++armed.counts.received;
    if (due(Fault::line_drop, n)) {
        armed.happened = true;
        armed.dropped = true;
        line->script.clear();
        line_drop(line);
        return false;
    }
    if (due(Fault::line_flood, n)) {
        armed.happened = true;
        armed.flood_left = kFloodBytes;
    }
    if (due(Fault::line_corrupt, n)) {
        armed.happened = true;
        *byte ^= kCorruptMask;
        *error_bits |= kCorruptErrorBits;
    }
    return true;
}

void fault_service_point() {
    uint32_t n = ++armed.counts.service_points;
    if (!due(Fault::hangup_signal, n)) return;
    armed.happened = true;
    // Through the handlers the machine installed, as a real hang-up comes.
    raise(SIGHUP);
}

}  // namespace detail

}  // namespace platform
