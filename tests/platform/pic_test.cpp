// The 8259A model: priority, masks, EOI and register reads.
#include <gtest/gtest.h>

#include "platform/pic8259.h"

namespace {

using namespace platform;

TEST(Pic, PowerOnMasksEverything) {
    Pic8259 pic;
    pic_reset(&pic);
    EXPECT_EQ(pic_read(&pic, 1), 0xFF);
    pic_set_input(&pic, 2, true);
    EXPECT_EQ(pic_pending(&pic), -1);
    pic_write(&pic, 1, 0xFB);
    EXPECT_EQ(pic_read(&pic, 1), 0xFB);
    EXPECT_EQ(pic_pending(&pic), 2);
}

TEST(Pic, LowestInputWinsAndNestsFully) {
    Pic8259 pic;
    pic_write(&pic, 1, 0x00);
    pic_set_input(&pic, 5, true);
    pic_set_input(&pic, 4, true);
    EXPECT_EQ(pic_acknowledge(&pic), 4);
    // 4 in service holds off itself and 5 below it.
    EXPECT_EQ(pic_pending(&pic), -1);
    pic_set_input(&pic, 1, true);
    EXPECT_EQ(pic_acknowledge(&pic), 1);
    EXPECT_EQ(pic.isr, 0x12);
    // Non-specific EOI ends the highest-priority one (1), so 4 stays.
    pic_write(&pic, 0, kPicEoiNonSpecific);
    EXPECT_EQ(pic.isr, 0x10);
    pic_set_input(&pic, 1, false);
    EXPECT_EQ(pic_pending(&pic), -1);
    pic_write(&pic, 0, kPicEoiNonSpecific);
    EXPECT_EQ(pic.isr, 0x00);
    EXPECT_EQ(pic_pending(&pic), 4);
}

TEST(Pic, MaskedInputIsNotPendingButStaysRequested) {
    Pic8259 pic;
    pic_write(&pic, 1, 0xEF);  // only 4 open
    pic_set_input(&pic, 3, true);
    pic_set_input(&pic, 6, true);
    EXPECT_EQ(pic_pending(&pic), -1);
    pic_write(&pic, 0, kPicReadIrr);
    EXPECT_EQ(pic_read(&pic, 0), 0x48);
    pic_set_input(&pic, 4, true);
    EXPECT_EQ(pic_acknowledge(&pic), 4);
}

TEST(Pic, Ocw3SelectsIsrOrIrrForTheCommandPort) {
    Pic8259 pic;
    pic_write(&pic, 1, 0x00);
    pic_set_input(&pic, 6, true);
    pic_set_input(&pic, 2, true);
    ASSERT_EQ(pic_acknowledge(&pic), 2);
    pic_write(&pic, 0, kPicReadIsr);
    EXPECT_EQ(pic_read(&pic, 0), 0x04);
    EXPECT_EQ(pic_read(&pic, 0), 0x04);  // the selection stays
    pic_write(&pic, 0, kPicReadIrr);
    EXPECT_EQ(pic_read(&pic, 0), 0x44);
    // An EOI does not change which register is read.
    pic_write(&pic, 0, kPicEoiNonSpecific);
    EXPECT_EQ(pic_read(&pic, 0), 0x44);
    // The mask port always reads IMR.
    EXPECT_EQ(pic_read(&pic, 1), 0x00);
}

TEST(Pic, SlaveInputStillInServiceAfterEoiKeepsIsrNonzero) {
    // Two slave inputs in service (5, then 2 above it): the routine for 2
    // sends its EOI, reads ISR, finds 5 still there and leaves the master.
    Pic8259 slave;
    pic_write(&slave, 1, 0x00);
    pic_set_input(&slave, 5, true);
    ASSERT_EQ(pic_acknowledge(&slave), 5);
    pic_set_input(&slave, 2, true);
    ASSERT_EQ(pic_acknowledge(&slave), 2);
    pic_write(&slave, 0, kPicEoiNonSpecific);
    pic_write(&slave, 0, kPicReadIsr);
    EXPECT_EQ(pic_read(&slave, 0), 0x20);
    pic_write(&slave, 0, kPicEoiNonSpecific);
    EXPECT_EQ(pic_read(&slave, 0), 0x00);
}

TEST(Pic, SpecificEoiAndInitialisationWords) {
    Pic8259 pic;
    pic_write(&pic, 1, 0x00);
    pic_set_input(&pic, 3, true);
    pic_set_input(&pic, 0, true);
    pic_acknowledge(&pic);  // 0
    pic_set_input(&pic, 0, false);
    pic.isr |= 0x08;
    pic_write(&pic, 0, 0x63);  // specific EOI for 3
    EXPECT_EQ(pic.isr, 0x01);
    pic_write(&pic, 0, 0x13);  // ICW1: ignored, the ROM's setup stands
    EXPECT_EQ(pic.imr, 0x00);
    EXPECT_EQ(pic.isr, 0x01);
}

}  // namespace
