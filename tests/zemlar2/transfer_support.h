// A scripted far end for block transfer tests: port B on a scripted line,
// the virtual clock, peers that follow the protocol (or a script of frames),
// a seeded faulty line between them and us, and runs with a time limit that
// answer the program's messages and questions.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "program_harness.h"

namespace transfer_testing {

constexpr uint8_t kSoh = 0x01;
constexpr uint8_t kEot = 0x04;
constexpr uint8_t kAck = 0x06;
constexpr uint8_t kNak = 0x15;
constexpr uint8_t kC = 0x43;
constexpr uint8_t kCan = 0x18;

// A byte we transmitted, with the virtual time it went out.
struct Sent {
    uint64_t at;
    uint8_t byte;
};

// What a seeded faulty line does to each byte, in parts per million.
struct Faults {
    uint32_t seed = 1;
    int flip = 0;       // one bit inverted
    int drop = 0;       // lost
    int duplicate = 0;  // arrives twice
    int stall = 0;      // the line stops for stall_hundredths before this byte
    int stall_hundredths = 150;
};

// The state of the far end for one test.
struct Link {
    std::vector<Sent> from_us;             // everything we sent
    std::function<void(uint8_t)> on_byte;  // the peer's reaction to one byte of ours
    std::function<void()> on_tick;         // each idle hundredth of virtual time
    Faults faults;                         // applied in both directions
    std::mt19937 random;
    uint64_t line_free_at = 0;                  // arrivals keep their order
    std::vector<std::string> messages;          // message-line texts answered with ESC
    std::vector<std::string> questions;         // "keep trying?" questions seen
    std::vector<std::string> answers;           // answers to them, in order ("Y" or "N")
    std::vector<std::string> row8_at_question;  // the retries row when each was asked
    std::vector<std::pair<uint64_t, std::string>> keys_at;  // keys typed at a time
};

// The link of the running test.
Link& link();

// Fresh program state, drive A:, port B programmed on a scripted line.
testing_zemlar::Drive set_up_transfer();
void tear_down_transfer();
// The virtual monotonic clock in hundredths.
uint64_t now();
// Bytes from the peer, after delay hundredths, through the faulty line.
void peer_send(const std::string& bytes, uint64_t delay = 1);
// Opens (creates) the save file and starts an empty save buffer.
void open_save_file(const char* name);
// Writes a host file and opens it as the send file.
void open_send_file(const testing_zemlar::Drive& drive, const char* name,
                    const std::string& content);
// One block on the line: SOH, number, complement, 128 bytes (data filled out
// with 1Ah) and the checksum or the CRC.
std::string block_frame(uint8_t number, const std::string& data, bool crc);
// The CRC of 128 data bytes as a sender computes it.
uint16_t crc_of(const std::string& data128);
// data padded with 1Ah to whole blocks of 128 (nothing for an empty text).
std::string padded(const std::string& data);
// Random bytes, seeded.
std::string random_bytes(size_t count, uint32_t seed);

// How a run ended.
struct Outcome {
    int result = -99;
    bool timed_out = false;
    uint64_t took = 0;  // virtual hundredths
};
// Runs a transfer with the link's peer attached, giving up after limit
// hundredths of virtual time.
Outcome run_transfer(const std::function<int()>& call, uint64_t limit_hundredths);

// A sender that follows the protocol (for receive tests).
struct PeerSender {
    std::string file;
    bool force_checksum = false;   // sends checksum blocks whatever it is asked
    int repeat_block = 0;          // ppm: after an ACK the same block once more
    uint64_t resend_after = 1000;  // hundredths without a reply
    // state
    bool started = false, crc = false, eot_sent = false, done = false, cancelled = false;
    size_t block = 0;  // 0-based index of the block being sent
    uint64_t last = 0;
};
// Makes the link's peer this sender.
void attach_sender(PeerSender& sender);

// A receiver that follows the protocol (for send tests).
struct PeerReceiver {
    uint8_t start_byte = kC;    // C or NAK
    uint64_t nak_after = 1000;  // hundredths of silence before it asks again
    uint8_t reply_or = 0;       // bits set on every reply (a parity bit)
    // state
    std::string file;   // data of the blocks it accepted
    std::string block;  // the block being read
    uint8_t expected = 1;
    bool done = false;
    uint64_t last = 0;
    int blocks_seen = 0;
};
// Makes the link's peer this receiver and sends its start byte.
void attach_receiver(PeerReceiver& receiver);

// A peer that answers each C, NAK or ACK of ours with the next frame.
struct ScriptPeer {
    std::vector<std::string> frames;
    size_t next = 0;
};
void attach_script(ScriptPeer& peer);
// The bytes we sent, as text.
std::string sent_bytes();

}  // namespace transfer_testing
