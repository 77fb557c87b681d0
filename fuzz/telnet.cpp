// The telnet layer, on both sides: a hostile remote's bytes into our client
// (or our server), in pieces of the sizes the input gives. Checked: the data
// taken out fits where it was read, every answer is a whole three-byte
// command and no more than one per command received, and our side then
// settles with an honest peer of the other side in a few rounds (no answer
// starts a loop).
#include <string>
#include <vector>

#include "fuzz/support/checks.h"
#include "platform/lines.h"

namespace {

using platform::detail::HostLine;
using platform::detail::telnet_receive;
using platform::detail::telnet_start;

constexpr uint8_t kIac = 255;

// Passes one side's pending answers to the other; the bytes it passed.
size_t pass(HostLine& from, HostLine& to) {
    std::vector<uint8_t> bytes(from.out.begin(), from.out.end());
    from.out.clear();
    if (!bytes.empty()) (void)telnet_receive(&to, bytes.data(), bytes.size());
    return bytes.size();
}

void check_answers(const std::string& out, size_t from) {
    for (size_t i = from; i < out.size(); i += 3) {
        fuzzing::check(i + 3 <= out.size(), "answers are whole commands");
        fuzzing::check(static_cast<uint8_t>(out[i]) == kIac, "an answer starts with IAC");
        const uint8_t verb = static_cast<uint8_t>(out[i + 1]);
        fuzzing::check(verb >= 251 && verb <= 254, "an answer is WILL, WONT, DO or DONT");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 8192) return -1;
    const bool server = data[0] & 1;
    HostLine ours;
    telnet_start(&ours, server);
    // The piece sizes: bits 1-7 of the first byte, at least one byte.
    const size_t piece = (data[0] >> 1) + 1u;
    size_t answers_from = ours.out.size();
    std::vector<uint8_t> buffer;
    for (size_t at = 1; at < size; at += piece) {
        const size_t count = std::min(piece, size - at);
        buffer.assign(data + at, data + at + count);
        const size_t kept = telnet_receive(&ours, buffer.data(), count);
        fuzzing::check(kept <= count, "no more data than bytes received");
        check_answers(ours.out, answers_from);
        // A command takes at least three bytes; its answer is three.
        fuzzing::check(ours.out.size() - answers_from <= count + 2,
                       "at most one answer per command");
        ours.out.clear();
        answers_from = 0;
    }
    // An honest peer meets us from here: whatever state the remote left,
    // the exchange goes quiet.
    HostLine peer;
    telnet_start(&peer, !server);
    int rounds = 0;
    while (pass(ours, peer) + pass(peer, ours) > 0) {
        fuzzing::check(++rounds < 8, "option negotiation settles");
    }
    return 0;
}
