// Key sequences from the host terminal: the decoder that turns them into the
// H19 keyboard's byte groups. Checked: the partial sequence stays within its
// buffer, every group is non-empty and short, and a time-out leaves nothing
// waiting.
#include <string>

#include "fuzz/support/checks.h"
#include "platform/console_keys.h"

namespace {

using platform::detail::KeyDecoder;
using platform::detail::KeyGroups;

void check_groups(const KeyGroups& groups) {
    for (const std::string& g : groups) {
        fuzzing::check(!g.empty(), "a key is at least one byte");
        fuzzing::check(g.size() <= sizeof(KeyDecoder::pending),
                       "a key is no longer than a sequence");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return -1;
    KeyDecoder decoder{};
    platform::detail::keys_reset(decoder);
    KeyGroups out;
    size_t fed = 0;
    for (size_t i = 0; i < size; ++i) {
        // 0xFF stands for the lone-Esc time-out passing between two bytes.
        if (data[i] == 0xFF) {
            platform::detail::keys_expire(decoder, out);
            fuzzing::check(!platform::detail::keys_waiting(decoder),
                           "nothing waits after a time-out");
            continue;
        }
        platform::detail::keys_feed(decoder, data[i], out);
        ++fed;
        fuzzing::check(decoder.size <= sizeof decoder.pending,
                       "the partial sequence fits its buffer");
    }
    platform::detail::keys_expire(decoder, out);
    fuzzing::check(!platform::detail::keys_waiting(decoder), "nothing waits after a time-out");
    check_groups(out);
    fuzzing::check(out.size() <= fed, "no byte makes more than one key");
    return 0;
}
