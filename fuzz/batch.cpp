// The batch processor's line reader and its % expansion, on a ZEMLAR.BAT
// left in the folder: every line is read as DOS reads it, from the byte
// after the line before, and expanded with the parameters. Checked: the
// reader always moves forward and ends, a line holds no CR or LF, and the
// expansion of a line without % is the line itself. (The lines are never
// run: that would be running the input on the host.)
#include "launcher/batch.h"

#include <string>
#include <vector>

#include "fuzz/support/machine.h"
#include "zemlar2/disks/file_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 20000) return -1;
    fuzzing::fresh_machine();
    fuzzing::write_drive_file(zemlar2::kBatchFileName, data, size);
    const std::vector<std::string> parameters{"ZEMLAR", "AUTO", "%1", "", "a b"};
    uint32_t offset = 0;
    std::string line;
    for (int lines = 0;; ++lines) {
        const uint32_t before = offset;
        const launcher::LineRead read =
            launcher::read_batch_line(zemlar2::kBatchFileName, &offset, &line);
        if (read != launcher::LineRead::line) {
            fuzzing::check(read == launcher::LineRead::end, "the batch file reads to its end");
            break;
        }
        fuzzing::check(offset > before && offset <= size, "each line moves the reader on");
        fuzzing::check(line.find_first_of("\r\n") == std::string::npos, "a line holds no CR or LF");
        fuzzing::check(static_cast<size_t>(lines) <= size, "the reader ends");
        const std::string expanded = launcher::substitute(line, parameters);
        if (line.find('%') == std::string::npos)
            fuzzing::check(expanded == line, "a line without % expands to itself");
        for (const std::string& word : launcher::split_words(expanded))
            fuzzing::check(!word.empty() && word.find_first_of(" \t") == std::string::npos,
                           "a word holds no blank");
    }
    return 0;
}
