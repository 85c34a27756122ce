// The manual pages: one for every installed program and one for the
// stand-in's settings, formatted by groff without a warning, naming every
// setting that pc/SETTINGS.md lists, and installed where man finds them.
#include "support.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

using namespace kit_test;

namespace {

// Shared by the formatting test and the install test, so a page added here comes under both. The
// last character of each name is its manual section, which both tests read from there.
const char* const kPages[] = {"pixpack.1",  "huegrab.1",  "lookpic.1", "huedesk.1",    "ggrmap.1",
                              "ggrtoppm.1", "ppmtoggr.1", "palconv.1", "pc-settings.7"};

std::string text_of(const fs::path& file) {
    std::vector<uint8_t> bytes = read_file(file);
    return {bytes.begin(), bytes.end()};
}

TEST(ManPages, EveryPageFormatsWithoutAWarning) {
    if (!fs::exists("/usr/bin/groff"))
        GTEST_SKIP() << "groff is not installed";
    TempDir dir;
    for (const char* page : kPages) {
        SCOPED_TRACE(page);
        fs::path file = source(std::string("docs/man/") + page);
        // groff can exit with 0 after printing warnings, so standard error has to be empty as well
        // as the status zero.
        RunResult r =
            run_program("/usr/bin/groff", {"-man", "-Tutf8", "-ww", file.string()}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.errors, "");
        // The page is the program's: its title, and the sections a reader looks for.
        std::string name = std::string(page).substr(0, std::string(page).find('.'));
        std::string upper;
        for (char c : name)
            upper += static_cast<char>(toupper(static_cast<unsigned char>(c)));
        std::string roff = text_of(file);
        // For pixpack.1 this looks for ".TH PIXPACK 1": the name in capitals, then the section
        // digit from the end of the file name.
        EXPECT_NE(roff.find(".TH " + upper + " " + page[std::string(page).size() - 1]),
                  std::string::npos);
        EXPECT_GT(r.output.size(), 500u);
        // The newline in front makes the request start its line, so the words in running text
        // don't count as a heading.
        for (const char* section : {"NAME", "DESCRIPTION", "SEE ALSO"})
            EXPECT_NE(roff.find(std::string("\n.SH ") + section), std::string::npos) << section;
        if (name != "pc-settings") {
            for (const char* section : {"SYNOPSIS", "EXIT STATUS", "EXAMPLES"})
                EXPECT_NE(roff.find(std::string("\n.SH ") + section), std::string::npos) << section;
        }
    }
}

TEST(ManPages, TheSettingsPageNamesEverySetting) {
    // Each variable and script command of the settings table.
    std::string markdown = text_of(source("pc/SETTINGS.md"));
    std::string page = text_of(source("docs/man/pc-settings.7"));
    // Captures the first backquoted text of a table row that starts its line. Header and ruler
    // rows have no backquote there and are passed over.
    std::regex row(R"(\n\| `([^`]+)`)");
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(markdown.begin(), markdown.end(), row);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    // If the table changed its layout the pattern would match nothing and the loop below would
    // pass without checking a name.
    EXPECT_GE(names.size(), 20u);
    for (const std::string& name : names) {
        // Markdown writes a bar inside a table cell as \| while the page has a plain bar.
        std::string roff = std::regex_replace(name, std::regex(R"(\\\|)"), "|");
        // roff spells a literal hyphen as \-, so "a-b" becomes "a\-b". Stepping by two passes the
        // hyphen just written; a smaller step would find it again without end.
        for (size_t at = 0; (at = roff.find('-', at)) != std::string::npos; at += 2)
            roff.replace(at, 1, "\\-");
        EXPECT_NE(page.find("\\fB" + roff), std::string::npos)
            << name << " is not in docs/man/pc-settings.7; make it again with "
            << "docs/man/settings-page.py > docs/man/pc-settings.7";
    }
}

TEST(ManPages, InstalledIntoShareMan) {
    TempDir dir;
    const fs::path prefix = dir / "prefix";
    // Installs from the finished build tree into the temporary directory, so the machine's own
    // manual pages are not touched.
    RunResult r = run_program(KIT_CMAKE, {"--install", KIT_BUILD_DIR, "--prefix", prefix.string()},
                              dir.path());
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    for (const char* page : kPages) {
        std::string p = page;
        bool netpbm = p == "ggrtoppm.1" || p == "ppmtoggr.1";
        if (netpbm && !fs::exists(bin("ggrtoppm")))
            continue; // built without libnetpbm: neither the programs nor their pages
        // The section digit picks the directory: pixpack.1 belongs in man1, pc-settings.7 in man7.
        fs::path installed = prefix / KIT_INSTALL_MANDIR / ("man" + p.substr(p.size() - 1)) / p;
        EXPECT_TRUE(fs::exists(installed)) << installed;
        if (fs::exists(installed)) {
            EXPECT_EQ(read_file(installed), read_file(source("docs/man/" + p)));
        }
    }
    // The check in the other direction, from programs to pages. It looks at what was really
    // installed, so a program that was not built asks for no page.
    for (const char* program :
         {"pixpack", "huegrab", "lookpic", "huedesk", "ggrmap", "palconv", "ggrtoppm", "ppmtoggr"})
        if (fs::exists(prefix / "bin" / program)) {
            EXPECT_TRUE(
                fs::exists(prefix / KIT_INSTALL_MANDIR / "man1" / (std::string(program) + ".1")))
                << program << " is installed without its page";
        }
}

} // namespace
