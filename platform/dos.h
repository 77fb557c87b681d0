// The hosted DOS services (INT 21h) that the programs use: drives, file
// handles, the file-control-block directory search, file sizes, name parsing
// and the printer. Every call is a service point.
//
// Drives are host folders: A: is the starting folder unless mapped otherwise,
// more come from dos_map_drive. Names are DOS 8.3 names (with an optional drive
// and folders separated by \ or /), matched case-insensitively against the
// host folder; new files are created in upper case. Host files whose names do
// not fit 8.3 are not seen. Every name is resolved inside its drive's folder:
// no "..", absolute path or symbolic link may reach outside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// DOS error codes (carry set, AX = code).
enum class DosError : uint16_t {
    none = 0,
    invalid_function = 1,
    file_not_found = 2,
    path_not_found = 3,
    too_many_open_files = 4,
    access_denied = 5,
    invalid_handle = 6,
    invalid_access = 12,
    invalid_drive = 15,
    not_same_device = 17,
};

// Result of a handle call: error none and the value (a handle, a byte count).
struct [[nodiscard]] DosResult {
    DosError error;
    uint16_t value;
    bool ok() const { return error == DosError::none; }
};

// Result of a seek: the new position.
struct [[nodiscard]] DosSeekResult {
    DosError error;
    uint32_t position;
    bool ok() const { return error == DosError::none; }
};

enum class OpenMode : uint8_t { read = 0, write = 1, read_write = 2 };
enum class SeekOrigin : uint8_t { start = 0, current = 1, end = 2 };

// Attribute bits of directory entries.
constexpr uint8_t kAttrReadOnly = 0x01;
constexpr uint8_t kAttrHidden = 0x02;
constexpr uint8_t kAttrSystem = 0x04;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;

// --- configuration (not DOS calls) ---

// Maps drive letter 'A'-'Z' to a host folder. capacity_bytes 0 means no limit;
// otherwise writes that would make the files of the folder larger than that
// write only what fits (a full disk). Returns false when the folder is missing.
bool dos_map_drive(char letter, const std::string& host_folder, uint64_t capacity_bytes = 0);
// Forgets all drives and closes all handles (tests and start of the machine).
void dos_reset();
// Closes every handle a program left open (DOS does this at end of process).
void dos_close_all_handles();
// Host folder of a drive (1 = A), empty when not mapped.
std::string dos_drive_folder(uint8_t drive);
// Host path of a DOS name resolved inside its drive, empty when it resolves
// nowhere or outside the drive. For the batch processor and tests.
std::string dos_host_path(const char* name);

// The drives as a program that the batch processor starts on the same
// machine (the compiler) must see them: "NAME=VALUE" texts for its
// environment, ZEMLAR_DRIVE_L=SIZE:FOLDER for each drive L (SIZE its capacity
// in bytes, 0 without a limit; FOLDER its real path) and
// ZEMLAR_DEFAULT_DRIVE=L for the default drive.
std::vector<std::string> dos_drive_environment();
// The names of all the variables dos_drive_environment may set.
std::vector<std::string> dos_drive_variable_names();
// Maps the drives that such variables in this process's environment describe,
// with their capacities, and makes the default one current. False, with
// nothing changed, when they name no default drive that could be mapped.
bool dos_map_drives_from_environment();

// --- INT 21h ---

// 19h: current drive, 0 = A.
uint8_t dos_get_default_drive();
// 0Eh: select the default drive (0 = A); ignored for drives that are not mapped.
void dos_set_default_drive(uint8_t drive);

// 3Ch: create or truncate a file. attribute as DOS (0 normal).
DosResult dos_create(const char* name, uint8_t attribute = 0);
// 3Dh: open an existing file.
DosResult dos_open(const char* name, OpenMode mode);
// 3Eh: close a handle.
DosResult dos_close(uint16_t handle);
// 3Fh: read up to count bytes; value = bytes read (0 at end of file).
DosResult dos_read(uint16_t handle, void* buffer, uint16_t count);
// 40h: write count bytes; value = bytes written, fewer than count when the
// disk is full. A count of 0 truncates the file at the current position.
DosResult dos_write(uint16_t handle, const void* buffer, uint16_t count);
// 41h: delete a file.
DosResult dos_delete(const char* name);
// 56h: renames a file within its drive. Unlike DOS, a file that already has
// the new name is replaced in the same step (unless it is a folder or
// read-only), so a file written beside another takes its place without a
// moment in which neither is there.
DosResult dos_rename(const char* from, const char* to);
// 42h: move the file pointer.
DosSeekResult dos_seek(uint16_t handle, int32_t offset, SeekOrigin origin);

// 1Ah: set the disk transfer address (a 128-byte area) used by 11h and 12h.
void dos_set_dta(uint8_t* dta);
// 11h / 12h: search first / next with an FCB, normal or extended (first byte
// FFh, attribute at offset 6, the normal FCB from offset 7). Returns 00h when
// an entry was found (written to the DTA as an unopened FCB: for an extended
// search FFh, five zeros, the attribute, then drive at 7, name and extension
// at 8-18, the entry's attribute at 19, time at 30, date at 32, size at
// 36-39), FFh when there is none.
uint8_t dos_search_first(const uint8_t* fcb);
uint8_t dos_search_next();
// 23h: file size. The FCB (normal) names the file, its record size word at
// offset 14 says the record length; on success the random-record field at
// offset 33 gets the size in records, a partial record counting whole.
// Returns 00h, or FFh when no file matches.
uint8_t dos_file_size(uint8_t* fcb);
// 29h: parse a file name into an FCB (37 bytes) with the parse control bits of
// AL. Returns AL (00h no wildcards, 01h wildcards, FFh invalid drive);
// *consumed receives the number of characters used.
uint8_t dos_parse_file_name(const char* text, uint8_t control, uint8_t* fcb, size_t* consumed);
// 30h: DOS version, major in the low byte, minor in the high byte.
uint16_t dos_get_version();

// --- printer ---

// Printer sink: "none" (discards, always ready), a file path (appended), or
// "|COMMAND" (a pipe to a command run by /bin/sh; ready when writable).
// Returns false with a message in *error when it cannot be opened.
bool printer_open(const std::string& spec, std::string* error);
void printer_close();
// 05h: printer output, one byte.
void dos_printer_output(uint8_t byte);
// ROM 0040:004B with AX = 0200h: printer status; ready when bit 15 is set.
uint16_t rom_printer_status();

}  // namespace platform
