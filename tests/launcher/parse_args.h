// The option parser run on a command line given as words, as main() gets it.
#pragma once

#include <string>
#include <vector>

#include "launcher/options.h"

namespace launcher_test {

struct Parsed {
    bool ok;
    launcher::Options options;
    std::string error;
};

// `args` without the program's name, which is put in front.
inline Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "zemlar");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    Parsed p{};
    p.ok =
        launcher::parse_options(static_cast<int>(argv.size()), argv.data(), &p.options, &p.error);
    return p;
}

}  // namespace launcher_test
