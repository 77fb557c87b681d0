// What slave mode keeps while it runs (in the data segment's static data).
#pragma once

#include "shared/le.h"

namespace zemlar2 {

struct SlaveState {
    shared::Le32 idle_limit;     // tenths of a second without activity; 0 for no limit
    shared::Le32 last_activity;  // time of day in hundredths of the last activity
};

}  // namespace zemlar2
