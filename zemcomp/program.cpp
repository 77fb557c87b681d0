// The program around the compiler: command line, table, script, output file
// and the fatal exit.
#include "zemcomp/program.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/dos.h"
#include "zemcomp/command_line.h"
#include "zemcomp/compiler.h"
#include "zemcomp/source_map_file.h"
#include "zemcomp/table_load.h"

namespace zemcomp {

namespace {

constexpr const char* kWorkFile = "AUTO.$$$";
constexpr const char* kTempFile = "AUTO.TMP";
constexpr int kVersionMajor = 2;
constexpr int kVersionMinor = 10;
constexpr uint16_t kReadChunk = 4096;

uint16_t output_handle = 0;

void put(const std::string& text) {
    for (char ch : text) platform::console_out(static_cast<uint8_t>(ch));
}

// Drops keys typed while we worked, so that they do not reach the next
// program. With input from a pipe or a file there is nobody typing ahead.
void discard_keys() {
    if (!isatty(0)) return;
    int quiet = 0;
    // The console reports 0 once between two keys: stop at two in a row.
    for (int i = 0; i < 10000 && quiet < 2; ++i)
        quiet = platform::dos_direct_console_input() == 0 ? quiet + 1 : 0;
}

// The one way out after a failure: the message stays until a key is pressed.
int fatal_exit(const std::string& message) {
    put("\n" + message + "\nPress RETURN to continue.");
    platform::console_flush();
    (void)platform::dos_console_input_echo();
    if (output_handle != 0) {
        (void)platform::dos_close(output_handle);
        output_handle = 0;
    }
    (void)platform::dos_delete(kTempFile);
    discard_keys();
    return 1;
}

// Writes one part of the image; false when the disk took less.
bool write_part(const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) return true;
    const platform::DosResult r =
        platform::dos_write(output_handle, bytes.data(), static_cast<uint16_t>(bytes.size()));
    return r.ok() && r.value == bytes.size();
}

// Writes the file under AUTO.TMP and renames it to its name only once it is
// whole, so a full disk never leaves a cut-off file nor spoils a good ready
// file. Returns the message for the fatal exit (which closes and deletes
// AUTO.TMP), or "" once the file is in place.
std::string write_output(const ExecImage& image, const std::string& output_name) {
    // Deleted before the new file is written, not just before the rename: that
    // frees its room on a small disk, and should the new file fail, no older
    // script is left to run in its place (nor beside a permanent file).
    (void)platform::dos_delete(kWorkFile);
    const platform::DosResult created = platform::dos_create(kTempFile);
    if (!created.ok()) return "Could not create " + output_name + ".";
    output_handle = created.value;
    if (!write_part(image.head)) return "Disk full!";
    if (!write_part(image.commands)) return "Disk full.";
    if (!write_part(image.strings)) return "Disk full";
    const platform::DosResult closed = platform::dos_close(output_handle);
    output_handle = 0;
    if (!closed.ok()) return "Disk full";
    // Replaces a ready file of that name in one step.
    if (!platform::dos_rename(kTempFile, output_name.c_str()).ok())
        return "Could not create " + output_name + ".";
    return "";
}

}  // namespace

std::string usage_text() {
    return "Usage: zemcomp SCRIPT [/K] [--map]\n"
           "Compiles the autopilot script SCRIPT.AP of the current folder (an\n"
           "extension given is replaced by .AP) into AUTO.$$$, which terminal mode's\n"
           "f0 (AUTO) key runs, or with /K into SCRIPT.RDY, a ready file that stays\n"
           "(F1*.RDY-F12*.RDY run on Shift+F1-F12). Errors are reported with their\n"
           "lines, and no file is written then. The language is described in\n"
           "docs/autopilot.md.\n"
           "\n"
           "  --map      also write the script line of each command beside the output\n"
           "             (AUTO.MAP, or SCRIPT.MAP with /K), for the trace and the run's\n"
           "             messages\n"
           "  --help     show this help\n"
           "  --version  show the version\n";
}

std::string version_text() {
    char text[32];
    std::snprintf(text, sizeof text, "zemcomp %d.%02d\n", kVersionMajor, kVersionMinor);
    return text;
}

int run_compiler(int argc, const char* const* argv, const std::string& table_file) {
    char signon[64];
    std::snprintf(signon, sizeof signon, "\nZEMCOMP vers. %d.%02d\n\n", kVersionMajor,
                  kVersionMinor);
    put(signon);

    CommandLine line;
    std::string error;
    if (!parse_command_line(argc, argv, &line, &error)) return fatal_exit(error);

    CommandTable table;
    const TableLoad loaded = load_command_table(table_file, &table);
    if (loaded != TableLoad::ok) return fatal_exit(table_load_message(loaded));
    if (table.entries.empty()) return fatal_exit("Could not load command definition table.");

    const std::string script_name = line.base_name + ".AP";
    const platform::DosResult opened =
        platform::dos_open(script_name.c_str(), platform::OpenMode::read);
    if (!opened.ok()) return fatal_exit("Could not open " + script_name);

    static Compilation c;
    compile_begin(&c, &table);
    uint8_t chunk[kReadChunk];
    while (compile_reading(c)) {
        const platform::DosResult r = platform::dos_read(opened.value, chunk, kReadChunk);
        if (!r.ok() || r.value == 0) break;
        compile_feed(&c, chunk, r.value);
        put(c.console);
        c.console.clear();
    }
    (void)platform::dos_close(opened.value);

    const CompileStatus status = compile_finish(&c);
    put(c.console);
    c.console.clear();
    if (status == CompileStatus::errors) return fatal_exit("");
    if (status == CompileStatus::fatal) return fatal_exit(c.fatal);

    ExecImage image;
    if (!build_exec_image(c, &image))
        return fatal_exit("Script too large: its execution file would exceed 65535 bytes");

    const std::string output_name = line.permanent ? line.base_name + ".RDY" : kWorkFile;
    const std::string failure = write_output(image, output_name);
    if (!failure.empty()) return fatal_exit(failure);
    put(update_source_maps(c, image, output_name, script_name, line.map));
    put("\nNo errors -- output stored in " + output_name + "\n");
    discard_keys();
    return 0;
}

}  // namespace zemcomp
