// --help, zemlar(1) and the README say the same: every option, every kind
// of line, the profile file's keys and the one table of exit statuses.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/exit_status.h"
#include "launcher/options.h"
#include "launcher/profiles.h"

namespace {

using Names = std::set<std::string>;

// A file that cannot be opened gives "", so a wrong path shows up as empty option sets and failed
// finds, not as an error of its own.
std::string read_source(const std::string& name) {
    std::ifstream in(std::string(ZEMLAR_SOURCE_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    // getline drops the \n and adds no empty last line for a text that ends in one: "a\n\nb\n"
    // gives "a", "" and "b".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// text with every `from` made `to` (std::regex draws false warnings from
// GCC 12 in the sanitizer build).
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on after the text put in, so a `to` that holds `from` is not replaced again.
    // `from` must not be empty: it would match everywhere and the loop would not end.
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

// What a roff line says in plain text: \- as -, fonts gone.
std::string plain_roff(std::string line) {
    // \fB\-\-baud\fP \fIRATE\fP becomes --baud RATE. Escapes not named here stay in the line.
    for (const char* font : {"\\fB", "\\fI", "\\fP", "\\fR", "\\&", "\\c"})
        line = replaced(line, font, "");
    return replaced(replaced(line, "\\-", "-"), "\\(ti", "~");
}

// A tag line of .TP: its macro gone and its words joined, as it shows.
std::string plain_tag(const std::string& line) {
    std::string text = plain_roff(line);
    // The macro ends at the first blank; a line without one stays whole, as npos + 1 is 0. With
    // quotes and blanks gone too, .BI tcp: HOST : PORT reads tcp:HOST:PORT.
    if (!text.empty() && text[0] == '.') text = text.substr(text.find(' ') + 1);
    return replaced(replaced(text, "\"", ""), " ", "");
}

// The part runs from `start`, itself included, up to `next`, left out. No `start` gives "", no
// `next` the rest of the text.
std::string section_of(const std::string& text, const std::string& start, const std::string& next) {
    size_t from = text.find(start);
    if (from == std::string::npos) return "";
    // Looked for after `start`, because "\n## Options" itself begins with "\n## " and would end
    // its own section at once.
    size_t to = text.find(next, from + start.size());
    return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

bool word_char(char c) {
    // isalnum is undefined for negative values, which bytes of UTF-8 text are where char is
    // signed; hence the cast.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
}

bool name_char(char c) {
    return std::islower(static_cast<unsigned char>(c)) ||
           std::isdigit(static_cast<unsigned char>(c)) || c == '-';
}

// The options a text names: -x or --name, not inside a word.
Names options_in(const std::string& text) {
    Names names;
    for (size_t i = 0; i < text.size(); ++i) {
        // '-' counts as a word character, so the dash in tcp-listen starts no option, nor does the
        // second dash of --baud.
        if (text[i] != '-' || (i > 0 && word_char(text[i - 1]))) continue;
        size_t end = i + (text.compare(i, 2, "--") == 0 ? 2 : 1);
        // A lower-case letter must follow the dashes: a bare "--" or "-9600" names nothing.
        if (end >= text.size() || !std::islower(static_cast<unsigned char>(text[end]))) continue;
        while (end < text.size() && name_char(text[end])) ++end;
        names.insert(text.substr(i, end - i));
        // text[end] is no name character, so the loop's ++i skips no dash. "-b, --baud RATE" gives
        // -b and --baud.
        i = end;
    }
    return names;
}

// --help's options: the first column of its option lines.
Names help_options() {
    Names names;
    for (const std::string& line : lines_of(launcher::help_text())) {
        if (line.rfind("  -", 0) != 0) continue;
        // Two blanks end the first column, so options mentioned in a description are not taken.
        // Without such a gap the whole line is read.
        const size_t gap = line.find("  ", 2);
        for (const std::string& n : options_in(line.substr(0, gap))) names.insert(n);
    }
    return names;
}

Names manual_options() {
    Names names;
    const std::vector<std::string> lines =
        lines_of(section_of(read_source("man/zemlar.1"), ".SH OPTIONS", "\n.SH "));
    // The tag stands on the line after .TP, so i + 1 must exist. Written this way the test also
    // holds for no lines, where size() - 1 would wrap.
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind(".TP", 0) == 0)
            for (const std::string& n : options_in(plain_roff(lines[i + 1]))) names.insert(n);
    return names;
}

// The README's option table: its first column.
Names readme_options() {
    Names names;
    for (const std::string& line :
         lines_of(section_of(read_source("README.md"), "\n## Options", "\n## "))) {
        if (line.rfind("| `-", 0) != 0) continue;
        for (const std::string& n : options_in(line.substr(0, line.find(" | ", 2))))
            names.insert(n);
    }
    return names;
}

TEST(Docs, HelpTheManualPageAndTheReadmeNameTheSameOptions) {
    const Names help = help_options();
    // A floor, so that a parser that finds nothing cannot pass.
    for (const char* o : {"-b", "--baud", "--phonebook", "--profile", "--profiles",
                          "--profiles-list", "--device", "--folder", "--run", "--version"})
        EXPECT_TRUE(help.count(o)) << o;
    // Sets, so order and repeats in the documents make no difference; one option more or less on
    // either side fails.
    EXPECT_EQ(manual_options(), help);
    EXPECT_EQ(readme_options(), help);
}

TEST(Docs, EveryKindOfLineIsInEach) {
    const std::string help = launcher::help_text();
    std::string manual;
    const std::vector<std::string> lines =
        lines_of(section_of(read_source("man/zemlar.1"), ".SH LINES", "\n.SH "));
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind(".TP", 0) == 0 || lines[i].rfind(".TQ", 0) == 0)
            manual += plain_tag(lines[i + 1]) + "\n";
    // The paragraph ends at the first blank line, so the kinds must stand together before it.
    const std::string readme = section_of(read_source("README.md"), "**Serial lines.**", "\n\n");
    for (const char* kind : {"none", "pty", "exec:COMMAND", "tty:DEVICE", "tcp:HOST:PORT",
                             "telnet:HOST:PORT", "rfc2217:HOST:PORT", "tcp-listen:[ADDRESS:]PORT",
                             "telnet-listen:[ADDRESS:]PORT", "modem[:LISTEN]"}) {
        EXPECT_NE(help.find(kind), std::string::npos) << "--help: " << kind;
        EXPECT_NE(manual.find(kind), std::string::npos) << "zemlar(1): " << kind << "\n" << manual;
        EXPECT_NE(readme.find(kind), std::string::npos) << "README: " << kind;
    }
}

TEST(Docs, AProfileKeyIsALongOptionOfEach) {
    const Names help = help_options();
    for (size_t i = 0; i < launcher::kProfileKeyCount; ++i)
        EXPECT_TRUE(help.count(std::string("--") + launcher::kProfileKeys[i]))
            << launcher::kProfileKeys[i];
    const std::string readme = read_source("README.md");
    // Made plain before the search: a key written port\-b would not be found as port-b.
    const std::string manual = plain_roff(read_source("man/zemlar.1"));
    for (size_t i = 0; i < launcher::kProfileKeyCount; ++i) {
        const std::string key = launcher::kProfileKeys[i];
        // "\n## " does not match "\n### ", so the section runs on through its sisters of the same
        // depth up to the next larger heading.
        EXPECT_NE(section_of(readme, "### Sessions by name", "\n## ").find("`" + key + "`"),
                  std::string::npos)
            << key;
        EXPECT_NE(section_of(manual, ".SH PROFILES", "\n.SH ").find(key), std::string::npos) << key;
    }
}

TEST(Docs, OneTableOfExitStatusesEverywhere) {
    const std::string help = launcher::help_text();
    const std::string readme = replaced(read_source("README.md"), "`", "");
    const std::vector<std::string> manual =
        lines_of(section_of(read_source("man/zemlar.1"), ".SH EXIT STATUS", "\n.SH "));
    // --help's wrapped rows, joined again.
    const std::string help_rows =
        replaced(section_of(help, "Exit status:\n", "\n\n"), "\n" + std::string(9, ' '), " ") +
        "\n";
    for (const launcher::ExitStatusRow& row : launcher::kExitStatusTable) {
        std::string padded = std::string("  ") + row.status;
        padded.resize(9, ' ');
        // A status fills nine columns with its indent: "0" becomes two blanks, 0 and six blanks.
        // Wrapped rows are indented by the same nine, which is how they were joined above. The
        // closing \n makes the whole meaning match, not just its start.
        EXPECT_NE(help_rows.find(padded + row.meaning + "\n"), std::string::npos) << row.status;
        EXPECT_NE(readme.find(std::string("| ") + row.status + " | " + row.meaning + " |"),
                  std::string::npos)
            << "README: " << row.status;
        bool found = false;
        for (size_t i = 0; i + 1 < manual.size(); ++i)
            if (manual[i] == std::string(".B ") + row.status)
                found = plain_roff(manual[i + 1]) == row.meaning;
        EXPECT_TRUE(found) << "zemlar(1): " << row.status;
    }
    // The README tells the table once: its rows are there once each.
    for (const launcher::ExitStatusRow& row : launcher::kExitStatusTable) {
        const std::string cell = std::string("| ") + row.status + " | ";
        // First and last place being the same means one occurrence. Both would be npos for a
        // missing row, but the loop above has already checked for that.
        EXPECT_EQ(readme.find(cell), readme.rfind(cell)) << row.status;
    }
}

}  // namespace
