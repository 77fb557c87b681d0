// Submit and the restart that continues the session from ZEMLAR.SAV.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

#include "platform/dos.h"
#include "platform/process.h"
#include "program_harness.h"
#include "zemlar2/screen/ring.h"
#include "zemlar2/startup/program.h"
#include "zemlar2/state/data_segment.h"

namespace {

using namespace testing_zemlar;
using namespace zemlar2;

// ZEMLAR.SAV is as long as one SessionImage. The damaged files built further down use the same
// length, so they cannot be told from a real one by size.
constexpr size_t kImageBytes = sizeof(SessionImage);

TEST(Submit, TheMenuWritesTheBatchFileAndTheSessionImage) {
    Drive drive = make_drive();
    RunResult run = run_program(
        {"ZEMLAR2"},
        {{"Help Menu", Typed("8\r")}, {"Enter DOS command line:", Typed("ls > LIST.TXT\r")}});
    ASSERT_TRUE(run.ended);
    // The hand-over keeps the first line and adds three: the command, the default drive and
    // ZEMLAR. DOS goes on reading there once the program ends, so it runs the command and then
    // starts the batch file over.
    EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\nls > LIST.TXT\r\nA:\r\nZEMLAR\r\n");
    EXPECT_EQ(read_file(drive, "ZEMLAR.SAV").size(), kImageBytes);
    // No farewell on the way out of a hand-over.
    EXPECT_FALSE(screen_contains("Thank you"));
}

TEST(Submit, TheMenuShowsTheDefaultDriveAndEscLeavesEverything) {
    Drive drive = make_drive();
    RunResult run = run_program(
        {"ZEMLAR2"}, {{"Help Menu", Typed("8\r")}, {"Enter DOS command line:", Key("\x1b")}});
    // Esc at the prompt goes back to the menu with the program still running, so neither the image
    // nor the extra batch lines may have been written by then.
    EXPECT_FALSE(run.ended);
    EXPECT_TRUE(screen_contains("Help Menu"));
    EXPECT_FALSE(file_exists(drive, "ZEMLAR.SAV"));
    EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");
}

TEST(Submit, WithoutTheBatchFileItSaysSoAndLeavesNoImage) {
    Drive drive = make_drive();
    // The file has to go while the program runs, because start-up puts its own one-line ZEMLAR.BAT
    // on the drive.
    auto remove_batch = [&] { std::remove((drive.folder + "/ZEMLAR.BAT").c_str()); };
    RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", Typed("8\r"), remove_batch},
                                              {"Enter DOS command line:", Typed("dir\r")},
                                              {"ZEMLAR.BAT not on default drive", Key("\x1b")}});
    (void)run;
    EXPECT_FALSE(file_exists(drive, "ZEMLAR.SAV"));
}

// A session frozen by Submit, restarted: everything the user saw is back.
TEST(Submit, RestartContinuesTheSession) {
    Drive drive = make_drive();
    write_file(drive, "CAP.TXT", "before ");
    write_file(drive, "SEND.TXT", "data");
    std::vector<Step> none;
    run_program({"ZEMLAR2"}, none, 10);  // a fresh start to have a state
    SessionImage& s = session();
    // These values are chosen because the menu page shows them, so the restarted program's screen
    // can prove that each one came back.
    std::strcpy(s.current_setup_name, "STANDARD");
    s.setup_modified = 1;
    s.receive_errors = 7;
    s.receive_overflows = 1;
    // A newly opened file is positioned at 0. Without the seek to the end, the flush would
    // overwrite the 7 bytes of "before " instead of adding after them.
    platform::DosResult save = platform::dos_open("CAP.TXT", platform::OpenMode::read_write);
    ASSERT_TRUE(save.ok());
    (void)platform::dos_seek(save.value, 0, platform::SeekOrigin::end);
    s.save_file_handle = save.value;
    std::strcpy(s.save_file_name, "CAP.TXT");
    platform::DosResult send = platform::dos_open("SEND.TXT", platform::OpenMode::read_write);
    s.send_file_handle = send.value;
    std::strcpy(s.send_file_name, "SEND.TXT");
    // Captured but not yet written: the hand-over writes it out.
    for (char c : std::string("captured")) {
        // save_fill is the segment offset of the next free byte in the save buffer. Storing there
        // and moving it on leaves 8 bytes pending, which only the flush inside submit_command can
        // bring to CAP.TXT.
        segment_byte(s.save_fill) = static_cast<uint8_t>(c);
        ++s.save_fill;
    }
    bool ended = false;
    try {
        // A hand-over that succeeds does not return: it ends the process, which arrives here as
        // ProcessEnd. One that is refused returns 0 instead.
        submit_command("echo hi", 0);
    } catch (const platform::ProcessEnd&) {
        ended = true;
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(read_file(drive, "CAP.TXT"), "before captured");
    EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\necho hi\r\nA:\r\nZEMLAR\r\n");

    bool appended = false;
    // This runs inside the restarted program and writes through the handle found in its session.
    // The "+" lands after "captured" only if the restart opened CAP.TXT again and moved to its
    // end.
    auto append = [&] {
        // Capture after the restart appends.
        platform::DosResult w = platform::dos_write(session().save_file_handle, "+", 1);
        appended = w.ok() && w.value == 1;
    };
    RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", {}, append}});
    EXPECT_TRUE(appended);
    // A restart uses up what the hand-over left: the image is deleted, so a later start is a fresh
    // one, and the batch file is cut back to its first line.
    EXPECT_FALSE(file_exists(drive, "ZEMLAR.SAV"));
    EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");
    // Rows and columns count from 0. The left half of the page starts at column 7 and the right
    // half at column 45, and each length is that of the expected text, here 37.
    EXPECT_EQ(run.screen[20].substr(7, 37), "Setup          : STANDARD  (modified)");
    EXPECT_EQ(run.screen[18].substr(45, 18), "Errors received: 7");
    EXPECT_EQ(run.screen[19].substr(45, 16), "Memory Overflow!");
    EXPECT_EQ(run.screen[18].substr(7, 24), "Save File      : CAP.TXT");
    EXPECT_EQ(run.screen[19].substr(7, 25), "Send File      : SEND.TXT");
    EXPECT_EQ(read_file(drive, "CAP.TXT"), "before captured+");
}

TEST(Submit, AFileThatDoesNotReopenShowsNone) {
    Drive drive = make_drive();
    run_program({"ZEMLAR2"}, {}, 10);
    // No file of this name is ever created, so the restart holds a name it cannot open. The page
    // must say none, while the name itself stays in the session.
    std::strcpy(session().save_file_name, "GONE.TXT");
    try {
        submit_command("x", 0);
    } catch (const platform::ProcessEnd&) {
    }
    RunResult run = run_program({"ZEMLAR2"}, {});
    EXPECT_EQ(run.screen[18].substr(7, 21), "Save File      : none");
    EXPECT_STREQ(session().save_file_name, "GONE.TXT");
}

TEST(Submit, RestartWithAutoQueuesTheAutoKey) {
    struct Case {
        const char* argument;
        // Start-up answers -1 only when a session was restored and the argument is exactly AUTO.
        // Lower case or a longer word still starts normally, with result 0 and no key queued.
        int result;
    } cases[] = {{"AUTO", -1}, {"auto", 0}, {"AUTOX", 0}};
    for (const Case& c : cases) {
        make_drive();
        run_program({"ZEMLAR2"}, {}, 10);
        try {
            submit_command("x", 1);
        } catch (const platform::ProcessEnd&) {
        }
        // Clearing the segment makes sure that whatever the second start knows came from
        // ZEMLAR.SAV and not from the run before it.
        std::memset(&data_segment, 0, sizeof data_segment);
        const char* argv[] = {"ZEMLAR2", c.argument, nullptr};
        // Start-up returns 0 or -1 in these cases, so a 9 that survives shows that the call never
        // finished.
        int result = 9;
        call_with_keys({}, [&] { result = initialise_program(2, argv); });
        EXPECT_EQ(result, c.result) << c.argument;
        uint8_t key = 0;
        bool queued = ring_get(session().key_queue, &key) != 0;
        EXPECT_EQ(queued, c.result == -1) << c.argument;
        if (queued) {
            EXPECT_EQ(key, 214);
        }
    }
    // AUTO without a saved session is a fresh start.
    make_drive();
    const char* argv[] = {"ZEMLAR2", "AUTO", nullptr};
    std::memset(&data_segment, 0, sizeof data_segment);
    int result = 9;
    call_with_keys({}, [&] { result = initialise_program(2, argv); });
    EXPECT_EQ(result, 0);
}

// ---- ZEMLAR.BAT on a full drive ----

// Drive A: with room for `capacity` bytes in all, however much it holds.
void limit_drive(const Drive& drive, uint64_t capacity) {
    // The same folder is mapped again, so the files already in it stay and count against the new
    // capacity. Drive number 0 is A:.
    ASSERT_TRUE(platform::dos_map_drive('A', drive.folder, capacity));
    platform::dos_set_default_drive(0);
}

TEST(Submit, StartUpLeavesTheBatchFileWithItsOneLine) {
    // Another program's batch file, a leftover hand-over, a missing line end and surplus line
    // feeds must all come out as the same 12 bytes.
    for (const char* before : {"", "ECHO hello\r\n", "ZEMLAR2 %1\r\nls\r\nA:\r\nZEMLAR AUTO\r\n",
                               "ZEMLAR2 %1", "ZEMLAR2 %1\n\n"}) {
        SCOPED_TRACE(before);
        Drive drive = make_drive();
        if (before[0]) write_file(drive, "ZEMLAR.BAT", before);
        run_program({"ZEMLAR2"}, {}, 10);
        EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");
        EXPECT_FALSE(file_exists(drive, "ZEMLAR.$BA"));
    }
}

// A host command can fill a drive beyond what DOS would let it: the start-up
// that follows must neither empty ZEMLAR.BAT nor leave the hand-over's lines
// behind, which would run the command again after the program ends.
TEST(Submit, StartUpOnAFullDriveNeverEmptiesTheBatchFile) {
    struct Case {
        const char* what;
        std::string before, after;
    } cases[] = {
        {"after a hand-over: cut to its first line",
         "ZEMLAR2 %1\r\nls > LIST.TXT\r\nA:\r\nZEMLAR\r\n", "ZEMLAR2 %1\r\n"},
        {"another batch file: left whole", "ECHO hello\r\n", "ECHO hello\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drive drive = make_drive();
        write_file(drive, "ZEMLAR.BAT", c.before);
        // With 8192 bytes on a drive of 4096 there is no room to write a new file. Shortening
        // still works, so a hand-over can be cut to its first 12 bytes, but a batch file that
        // begins differently cannot be replaced.
        write_file(drive, "BIG", std::string(8192, 'x'));
        limit_drive(drive, 4096);
        RunResult run = run_program({"ZEMLAR2"}, {{"Help Menu", {}}}, 10);
        EXPECT_FALSE(run.stuck);
        EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), c.after);
        EXPECT_FALSE(file_exists(drive, "ZEMLAR.$BA"));
    }
}

TEST(Submit, ABatchFileThatCannotBeWrittenStaysWhole) {
    Drive drive = make_drive();
    run_program({"ZEMLAR2"}, {}, 10);
    ASSERT_EQ(read_file(drive, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");
    // Room for ZEMLAR.SAV beside the batch file's cluster, and no more.
    limit_drive(drive, 1024 + 4096);
    int result = 9;
    EXPECT_TRUE(call_with_steps({{"Could not create batch file on A:", Key("\x1b")}},
                                [&] { result = submit_command("echo hi", 0); }));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(read_file(drive, "ZEMLAR.BAT"), "ZEMLAR2 %1\r\n");
    // An image left behind after the refusal would make the next start continue this session as if
    // a command had been submitted.
    EXPECT_FALSE(file_exists(drive, "ZEMLAR.SAV"));
    EXPECT_FALSE(file_exists(drive, "ZEMLAR.$BA"));
}

// A ZEMLAR.SAV from anywhere: short, random or crafted. The program must go
// on without crashing or hanging (the sanitizer build checks every access).
TEST(Submit, DamagedSessionFilesNeverCrashOrHang) {
    // The fixed seed gives the same sequence on each run, so the image number in a failure message
    // identifies the same bytes again.
    std::mt19937 random(1234);
    std::vector<std::string> images;
    images.push_back(std::string(10, 'x'));              // short
    images.push_back(std::string(kImageBytes, '\xff'));  // every byte FFh
    images.push_back(std::string(kImageBytes, '\0'));    // every byte 0
    for (int i = 0; i < 12; ++i) {
        std::string bytes(kImageBytes, '\0');
        for (char& b : bytes) b = static_cast<char>(random());
        images.push_back(bytes);
    }
    // Crafted: rings, positions and names pointing at the segment's end.
    std::string crafted(kImageBytes, '\0');
    {
        SessionImage image{};
        // Fields not set below keep this filling, so a 16-bit one reads 0x4141, or 16705.
        std::memset(&image, 'A', sizeof image);  // names without a terminating zero
        image.setup.settings.baud_rate = 300;
        image.setup.settings.port_address = 2;
        image.setup.settings.plain_text_display = 1;
        // The end lies below the start. In 16-bit arithmetic 0x0004 - 0xFFF0 is 0x0014, a ring of
        // 20 bytes that runs over the top of the segment.
        image.key_queue.start = 0xFFF0;
        image.key_queue.end = 0x0004;
        image.remote_input.start = 0xFFFE;
        image.remote_input.end = 0xFFFF;
        image.printer_output.free = 0xFFFF;
        // The fill position claims 15 pending bytes just under the segment's end, while the space
        // left claims room for 65535 more.
        image.save_buffer_start = 0xFFF0;
        image.save_fill = 0xFFFF;
        image.save_space_left = 0xFFFF;
        image.send_read_position = 0xFFFF;
        image.send_read_count = 0xFFFF;
        image.screen_top = 0xFFFF;
        image.cursor_row = 0xFFFF;
        image.cursor_column = 0xFFFF;
        // Two buffers of 65535 bytes need 131070, which a segment of 65536 cannot hold.
        image.setup.settings.remote_buffer_size = 0xFFFF;
        image.setup.settings.printer_buffer_size = 0xFFFF;
        std::memcpy(crafted.data(), &image, sizeof image);
    }
    images.push_back(crafted);
    for (size_t i = 0; i < images.size(); ++i) {
        Drive drive = make_drive();
        write_file(drive, "ZEMLAR.SAV", images[i]);
        // Answer whatever it asks with ESC, look at two menus, then quit.
        std::vector<std::string> keys{"\x1b", "\x1b", "\x1b"};
        for (const std::string& k : Typed("Q\r9\r8\r\x1b")) keys.push_back(k);
        for (const std::string& k : Typed("10\r")) keys.push_back(k);
        RunResult run = run_program({"ZEMLAR2", "AUTO"}, {{"", keys}}, 300);
        EXPECT_FALSE(run.stuck) << "image " << i;
        // A damaged image must be removed like a good one, or every later start would meet it
        // again.
        EXPECT_FALSE(file_exists(drive, "ZEMLAR.SAV")) << "image " << i;
    }
}

}  // namespace
