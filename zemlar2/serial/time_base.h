// The program's only time base: the DOS time of day in hundredths.
#pragma once

#include <cstdint>

#include "zemlar2/screen/ring.h"

namespace zemlar2 {

constexpr uint32_t kHundredthsPerDay = 8'640'000;

// ((hours * 60 + minutes) * 60 + seconds) * 100 + hundredths.
uint32_t time_of_day_hundredths();
// Elapsed tenths of a second since a time_of_day_hundredths value, across midnight.
int32_t tenths_since(uint32_t mark);
// Busy wait with a resolution of one hundredth; the keyboard is not polled.
void delay_ms(uint16_t ms);
// delay_ms that ends as soon as the ring holds a byte: a wait in fixed steps
// takes a reply when it comes, and takes as many steps when nothing does.
void delay_ms_or_arrival(uint16_t ms, const RingBuffer& ring);

}  // namespace zemlar2
