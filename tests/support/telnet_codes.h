// Telnet commands as the bytes a test peer writes and expects.
#pragma once

#include <string>

namespace telnet_codes {

inline const std::string kIac = "\xFF";  // interpret as command
inline const std::string kWill = "\xFB", kWont = "\xFC", kDo = "\xFD", kDont = "\xFE";  // options
inline const std::string kSb = "\xFA", kSe = "\xF0";  // subnegotiation begin and end
// Option codes.
constexpr char kBinary = '\x00', kEcho = '\x01', kSga = '\x03', kTtype = '\x18', kNaws = '\x1F';

}  // namespace telnet_codes
