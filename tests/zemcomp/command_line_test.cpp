// The compiler's command line: script names and options.
#include "zemcomp/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The base name is upper-cased and loses what follows the first dot after the last folder
// separator, so login.txt.bak gives LOGIN. At most 17 characters stay; the 16 letters of
// abcdefghijklmnop.ap fit whole.
TEST(CommandLine, ScriptBaseNames) {
    struct Case {
        const char* argument;
        const char* base;
    };
    const Case cases[] = {
        {"myscript", "MYSCRIPT"},
        {"MyScript.ap", "MYSCRIPT"},
        {"login.txt.bak", "LOGIN"},
        {"a:\\sub\\login.scr", "A:\\SUB\\LOGIN"},
        {"b:login", "B:LOGIN"},
        {"..\\up.ap", "..\\UP"},  // a dot in a folder is no extension
        {"old.dir/x.ap", "OLD.DIR/X"},
        {"abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQ"},  // the first 17 characters
        {"abcdefghijklmnop.ap", "ABCDEFGHIJKLMNOP"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(zemcomp::script_base_name(k.argument), k.base) << k.argument;
}

TEST(CommandLine, OptionsAndFaults) {
    struct Case {
        std::vector<const char*> args;
        bool ok;
        bool permanent;
        const char* error;
    };
    // The program's own name comes first in args, as in argv. Options are matched in either case
    // and may stand before the script, but error texts quote them upper-cased. A bare .ap counts
    // as no script, since nothing is left before the dot.
    const Case cases[] = {
        {{"zemcomp", "x"}, true, false, ""},
        {{"zemcomp", "x", "/K"}, true, true, ""},
        {{"zemcomp", "x", "/k"}, true, true, ""},
        {{"zemcomp", "/k", "x"}, true, true, ""},
        {{"zemcomp"}, false, false, "No script file specified."},
        {{"zemcomp", "/K"}, false, false, "No script file specified."},
        {{"zemcomp", ".ap"}, false, false, "No script file specified."},
        {{"zemcomp", "x", "/q"}, false, false, "Unrecognized command line option: /Q"},
        {{"zemcomp", "x", "/kk"}, false, false, "Unrecognized command line option: /KK"},
        {{"zemcomp", "x", "y"}, false, false, "Unrecognized command line option: Y"},
    };
    for (const Case& k : cases) {
        zemcomp::CommandLine line;
        std::string error;
        // The vector has no null pointer behind its last element, unlike a real argv, so the
        // parser has to go by the count.
        const bool ok = zemcomp::parse_command_line(static_cast<int>(k.args.size()), k.args.data(),
                                                    &line, &error);
        EXPECT_EQ(ok, k.ok) << k.args.size();
        if (ok) {
            // The accepted cases all name the script x; one with another name would need its own
            // expected base name.
            EXPECT_EQ(line.base_name, "X");
            EXPECT_EQ(line.permanent, k.permanent);
        } else {
            EXPECT_EQ(error, k.error);
        }
    }
}

}  // namespace
