// What a run did, read from its trace: the texts its PRO commands were given
// (expanded, so "/C(1)" shows counter 1) and the results of its commands.
#pragma once

#include <string>
#include <vector>

#include "autopilot_support.h"

namespace autopilot_testing {

// The trace of a test's runs, with the PRO texts and the results by key.
struct CommandTrace : Trace {
    // The texts of the PRO commands run, in order, unquoted.
    std::vector<std::string> shown() const {
        const std::string mark = " PRO \"";
        std::vector<std::string> texts;
        for (const std::string& line : lines()) {
            size_t at = line.find(mark);
            if (at == std::string::npos) continue;
            std::string text;
            for (size_t i = at + mark.size(); i < line.size() && line[i] != '"'; ++i) {
                char c = line[i];
                if (c == '\\' && i + 1 < line.size()) {
                    char e = line[++i];
                    c = e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
                }
                text += c;
            }
            texts.push_back(text);
        }
        return texts;
    }
    // The result of each command with this key ("SLI" ...), in order.
    std::vector<int> results(const std::string& key) const {
        std::vector<int> out;
        for (const std::string& line : lines()) {
            // "  index KEY arguments = result -> next"
            size_t at = line.find_first_not_of(' ');
            if (at == std::string::npos) continue;
            at = line.find_first_not_of("0123456789", at);
            if (at == std::string::npos || line.compare(at, key.size() + 2, " " + key + " ") != 0)
                continue;
            size_t result = line.rfind(" = ");
            if (result != std::string::npos) out.push_back(std::stoi(line.substr(result + 3)));
        }
        return out;
    }
};

// The text the default error exit shows when the run reaches label 99.
inline const std::string kDefaultErrorExit = "\nDefault error exit (Label(99))\n";

}  // namespace autopilot_testing
