// lrzsz's sx and rx, the far end of the block transfer tests, and the one
// way the tests run them: behind socat's socket pair.
//
// sx and rx empty their terminal's input after each ACK and as they end. On
// a wire the next block is still on its way then; on a pseudo-terminal our
// answer is there at once, and on a busy machine it may be emptied away: the
// block is lost, and the peer asks again only after its time-out (often
// enough, over many blocks, for a transfer to give up, or for rx to end with
// an empty file). Behind socat, sx and rx read and write one end of a socket
// pair, which cannot be emptied that way; socat relays it to and from the
// terminal (which it never empties), so the tests judge the protocol and the
// data, not that race. socat ends half a second after the peer and passes
// its exit status on; until then it reads the terminal, so what is typed for
// a shell after a transfer waits for the shell's next prompt. socat's own
// messages go nowhere, so none lands on the line.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace lrzsz {

inline bool have_lrzsz() {
    return access("/usr/bin/sx", X_OK) == 0 && access("/usr/bin/rx", X_OK) == 0;
}

inline bool have_socat() {
    return access("/usr/bin/socat", X_OK) == 0;
}

// Where the peer's messages (its standard error) go: into the socket pair,
// in their order among the protocol's bytes, as they would on its own
// terminal; or nowhere, for a caller whose line must carry nothing else.
enum class Messages { on_the_line, nowhere };

// A shell command line that runs `command` (a program and its words, as
// socat's exec splits them at blanks: no quotes, no ':' or ',') behind the
// socket pair, on the terminal that is the shell's input and output. The
// shell expands a $ in it. All in lower case: the shell's echo of it goes to
// a sender that takes a capital C for a receiver's start.
inline std::string behind_socket_pair(const std::string& command,
                                      Messages messages = Messages::on_the_line) {
    if (messages == Messages::nowhere)
        return "socat -lf /dev/null stdio,raw,echo=0 \"exec:" + command + "\" 2>/dev/null";
    return "socat -lf /dev/null stdio,raw,echo=0 \"exec:" + command + ",stderr\"";
}

// The same as a program's words, for starting it without a shell.
inline std::vector<std::string> behind_socket_pair_argv(const std::string& command) {
    return {"/usr/bin/socat", "-lf", "/dev/null", "stdio,raw,echo=0",
            "exec:" + command + ",stderr"};
}

}  // namespace lrzsz
