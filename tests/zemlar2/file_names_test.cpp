// The one reading of a file name that every command uses: what it takes, the
// form it hands to DOS, and what it refuses.
#include "zemlar2/disks/file_names.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dos.h"
#include "program_harness.h"

namespace {

using zemlar2::DosName;
using zemlar2::NameKind;

struct NameCase {
    const char* text;
    NameKind kind;
    const char* form;  // nullptr: refused
};

TEST(FileNames, ANameIsReadAsDosParsesTheWholeText) {
    testing_zemlar::Drive drive = testing_zemlar::make_drive();
    ASSERT_TRUE(platform::dos_map_drive('B', drive.folder));
    const NameCase cases[] = {
        {"NOTE.TXT", NameKind::file, "NOTE.TXT"},
        {"note.txt", NameKind::file, "NOTE.TXT"},
        {"  note.txt", NameKind::file, "NOTE.TXT"},  // blanks before it skipped
        {"b:note.txt", NameKind::file, "B:NOTE.TXT"},
        {"README", NameKind::file, "README"},
        {"README.", NameKind::file, "README"},
        {"VERYLONGNAME.TEXT", NameKind::file, "VERYLONG.TEX"},  // cut as DOS cuts
        {"$&#@!%'(.)-{", NameKind::file, "$&#@!%'(.)-{"},
        {"~_^`}", NameKind::file, "~_^`}"},
        {"*.TXT", NameKind::mask, "????????.TXT"},
        {"F1*.RDY", NameKind::mask, "F1??????.RDY"},
        {"?.*", NameKind::mask, "?.???"},
        {"*.TXT", NameKind::file, nullptr},  // a file name is no pattern
        {"NOTE.TXT.", NameKind::file, nullptr},
        {"NOTE.TXT ", NameKind::file, nullptr},
        {"ZEMLAR  .BAT", NameKind::file, nullptr},
        {"A B", NameKind::file, nullptr},
        {"SUB\\IN.TXT", NameKind::file, nullptr},
        {"SUB/IN.TXT", NameKind::file, nullptr},
        {"\\NOTE.TXT", NameKind::file, nullptr},
        {"SUB\\*.*", NameKind::mask, nullptr},
        {"NO,TE", NameKind::file, nullptr},
        {"NO\x7FTE", NameKind::file, nullptr},
        {"N\x80TE", NameKind::file, nullptr},
        {"NO[TE]", NameKind::file, nullptr},
        {"Q:NOTE.TXT", NameKind::file, nullptr},  // no such drive
        {"B:", NameKind::file, nullptr},
        {"B:", NameKind::mask, nullptr},
        {".TXT", NameKind::file, nullptr},
        {"", NameKind::file, nullptr},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.text);
        DosName name;
        bool read = zemlar2::read_dos_name(c.text, c.kind, &name);
        EXPECT_EQ(read, c.form != nullptr);
        if (read && c.form) {
            EXPECT_STREQ(name.text, c.form);
        }
    }
}

// What the reading takes, DOS opens as that same file; what it refuses is
// never created under any spelling, by the one judgement received data meets.
TEST(FileNames, TheFormItHandsOnIsTheFileItRead) {
    testing_zemlar::Drive drive = testing_zemlar::make_drive();
    testing_zemlar::write_file(drive, "VERYLONG.TXT", "long");
    for (const char* text :
         {"verylong.txt", "  VeryLong.Txt", "VERYLONGNAME.TXTS", "A:VERYLONG.TXT"}) {
        SCOPED_TRACE(text);
        DosName name;
        ASSERT_TRUE(zemlar2::read_dos_name(text, NameKind::file, &name));
        EXPECT_EQ(platform::dos_host_path(name.text), drive.folder + "/VERYLONG.TXT");
    }
    for (const char* text : {"LS.BAT", "ls.batch", "  a:ls.bat", "ZEMLAR.BAT.", "SUB\\X.TXT"}) {
        SCOPED_TRACE(text);
        DosName name;
        EXPECT_FALSE(zemlar2::may_receive_into(text, &name));
    }
    DosName name;
    EXPECT_TRUE(zemlar2::may_receive_into("capture.txt", &name));
    EXPECT_STREQ(name.text, "CAPTURE.TXT");
}

}  // namespace
