// Applying a setup to the machine: what is reprogrammed, what is laid out
// again, and what always happens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/chip2661.h"
#include "platform/cpu.h"
#include "platform/pic8259.h"
#include "serial_line_support.h"
#include "zemlar2/serial/line.h"
#include "zemlar2/serial/port.h"
#include "zemlar2/setup/settings.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace serial_support;
using namespace zemlar2;
using platform::FarPointer;
using platform::LinePort;

// An address that is neither the program's routine nor the ROM's, so a vector left untouched can
// be told from one that was set or restored.
const FarPointer kForeign{0x4321, 0x8765};

// Starts each test from an applied setup with known text in both rings, so that a ring laid out
// again shows by being empty.
class SerialApply : public SerialBoard {
  protected:
    // The rings are filled after the setup is applied, because applying it at the start empties
    // both.
    void SetUp() override {
        SerialBoard::SetUp();
        apply_setup_at_start();
        arrive(LinePort::b, "keep");
        pump(6);
        ring_put(session().printer_output, 'p');
        // Something else took the vector meanwhile: only the attach puts it right.
        platform::set_vector(0x45, kForeign);
    }
    // Whether the trace holds a mode-register write to the chip at base.
    static bool programmed(const std::vector<platform::PortAccess>& trace, uint16_t base) {
        for (const platform::PortAccess& a : trace)
            if (a.write && a.port == base + 2) return true;
        return false;
    }
};

// Each case changes one field and compares three effects: a mode-register write, the remote ring
// emptied, the printer ring emptied. A new remote size empties the printer ring too, since that
// ring lies directly below the remote one and has to move with it; a new printer size leaves the
// remote ring alone. The vector, the interrupt mask and the enabled interrupts must come out right
// in every case, even for a colour.
TEST_F(SerialApply, ReprogramsOnlyForLineFieldsAndLaysOutOnlyForSizes) {
    struct Case {
        const char* name;
        void (*change)();
        bool program, remote_reset, printer_reset;
    } kCases[] = {
        {"colours", [] { settings().foreground_color = 3; }, false, false, false},
        {"carrier mask", [] { settings().carrier_mask = 0x80; }, false, false, false},
        {"hang-up mask", [] { settings().hangup_mask = 0x20; }, false, false, false},
        {"bit rate", [] { settings().baud_rate = 9600; }, true, false, false},
        {"bits", [] { settings().char_bits = 7; }, true, false, false},
        {"stop bits", [] { settings().stop_bits = 2; }, true, false, false},
        {"parity", [] { settings().parity = 2; }, true, false, false},
        {"on-line mask", [] { settings().online_mask = 0x02; }, true, false, false},
        {"remote size", [] { settings().remote_buffer_size = 3000; }, false, true, true},
        {"printer size", [] { settings().printer_buffer_size = 2000; }, false, false, true},
    };
    const FarPointer routine = platform::code_address(master_interrupt_routine);
    for (const Case& c : kCases) {
        // Called by hand to give each case a new board. The framework has already called it once
        // and will call TearDown once more at the end, so both must bear being run twice in a row.
        SetUp();
        // The copy must be taken before the change, because apply_setup finds out what differs by
        // comparing the settings with it.
        KeptSettings kept = keep_settings();
        c.change();
        platform::port_trace(true);
        apply_setup(kept);
        std::vector<platform::PortAccess> trace = platform::port_trace_take();
        platform::port_trace(false);
        EXPECT_EQ(programmed(trace, 0xEC), c.program) << c.name;
        EXPECT_EQ(ring_text(session().remote_input), c.remote_reset ? "" : "keep") << c.name;
        EXPECT_EQ(ring_text(session().printer_output), c.printer_reset ? "" : "p") << c.name;
        EXPECT_EQ(platform::get_vector(0x45), routine) << c.name;
        // 0xDF has only bit 5 clear, so only interrupt request 5 gets through, the one that
        // arrives at vector 0x45.
        EXPECT_EQ(platform::board_master_pic().imr, 0xDF) << c.name;
        EXPECT_TRUE(platform::interrupts_enabled()) << c.name;
        TearDown();
    }
}

// The remote ring ends at the top of memory and the printer ring ends where it starts, so the save
// area's top comes to kMemoryTop - 3000 - 1500. One byte of a ring stays unused, hence 2999 free
// out of 3000.
TEST_F(SerialApply, NewBufferSizesAreLaidOutFromTheTopDown) {
    KeptSettings kept = keep_settings();
    settings().remote_buffer_size = 3000;
    settings().printer_buffer_size = 1500;
    apply_setup(kept);
    const RingBuffer& remote = session().remote_input;
    const RingBuffer& printer = session().printer_output;
    EXPECT_EQ(remote.end, kMemoryTop);
    EXPECT_EQ(remote.start, kMemoryTop - 3000);
    EXPECT_EQ(remote.free, 2999);
    EXPECT_EQ(printer.end, remote.start);
    EXPECT_EQ(printer.start, remote.start - 1500);
    EXPECT_EQ(session().save_memory_top, printer.start);
    // The routine stores into the new ring.
    arrive(LinePort::b, "new");
    pump(5);
    EXPECT_EQ(ring_text(session().remote_input), "new");
}

// The move has two halves: the new port's vector 0x44 gets the routine, and the old vector 0x45
// goes back to its ROM entry, not to the foreign address found there. The mask changes from 0xDF
// to 0xEF, which opens request 4 and closes 5, so text arriving on port B no longer reaches the
// ring.
TEST_F(SerialApply, ChangingThePortMovesTheInterrupt) {
    KeptSettings kept = keep_settings();
    settings().port_address = 1;
    apply_setup(kept);
    EXPECT_EQ(session().port_base, 0xE8);
    EXPECT_EQ(platform::get_vector(0x44), platform::code_address(master_interrupt_routine));
    EXPECT_EQ(platform::get_vector(0x45), (FarPointer{0x45, platform::kRomSegment}));
    EXPECT_EQ(platform::board_master_pic().imr, 0xEF);
    // Clears what the set-up left in the ring, so that only text arriving after the move is
    // compared.
    ring_reset(session().remote_input);
    arrive(LinePort::a, "on A");
    arrive(LinePort::b, "on B");
    pump(8);
    EXPECT_EQ(ring_text(session().remote_input), "on A");
}

// There are no earlier settings to compare with here, so the chip is programmed and both rings are
// emptied although no field has changed.
TEST_F(SerialApply, TheStartUpPathProgramsAndLaysOutEverything) {
    platform::port_trace(true);
    apply_setup_at_start();
    std::vector<platform::PortAccess> trace = platform::port_trace_take();
    EXPECT_TRUE(programmed(trace, 0xEC));
    EXPECT_EQ(ring_text(session().remote_input), "");
    EXPECT_EQ(ring_text(session().printer_output), "");
    EXPECT_EQ(platform::get_vector(0x45), platform::code_address(master_interrupt_routine));
    EXPECT_TRUE(platform::interrupts_enabled());
}

TEST_F(SerialApply, TheOutgoingHandshakeIsLeftAtTheSendLevel) {
    // Low means send here: applying drops both lines from the on-line pattern.
    KeptSettings kept = keep_settings();
    settings().out_handshake_mask = 0xFF;
    settings().out_handshake_high = 0x00;
    apply_setup(kept);
    // Applying cuts the mask of 0xFF down to 0x22, the two command bits that serve as handshake
    // lines.
    EXPECT_EQ(settings().out_handshake_mask, 0x22);
    EXPECT_EQ(platform::board_chip(1).command & 0x22, 0x00);
    EXPECT_EQ(session().handshake_dropped, 0);
    // While the remote is held, applying leaves the stop level alone.
    settings().out_handshake_high = 0xFF;
    settings().save_xoff_xon = 0;
    // Interrupts are off while the port is programmed, so the routine cannot run against a
    // half-programmed chip.
    platform::interrupts_enable(false);
    port_program();
    platform::interrupts_enable(true);
    hold_remote(kHoldDiskWrite, 0);
    EXPECT_EQ(platform::board_chip(1).command & 0x22, 0x00);
    // The copy is taken at this moment, so no field differs and only the steps that always run are
    // tried. Raising the lines here would let the remote send during the hold; only release_remote
    // may bring them back to 0x22.
    apply_setup(keep_settings());
    EXPECT_EQ(platform::board_chip(1).command & 0x22, 0x00);
    release_remote(kHoldDiskWrite);
    EXPECT_EQ(platform::board_chip(1).command & 0x22, 0x22);
}

}  // namespace
