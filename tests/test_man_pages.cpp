// The manual pages: one for every installed program, one for the stand-in's
// settings and one for the Mode X library, formatted by groff without a
// warning, naming every setting that pc/SETTINGS.md lists and every routine
// and variable that modex.h declares, and installed where man finds them.
#include "support.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

using namespace kit_test;

namespace {

const char* const kPages[] = {"pixpack.1",  "huegrab.1",  "lookpic.1", "huedesk.1",     "ggrmap.1",
                              "ggrtoppm.1", "ppmtoggr.1", "palconv.1", "pc-settings.7", "modex.3"};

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
        EXPECT_NE(roff.find(".TH " + upper + " " + page[std::string(page).size() - 1]),
                  std::string::npos);
        EXPECT_GT(r.output.size(), 500u);
        for (const char* section : {"NAME", "DESCRIPTION", "SEE ALSO"})
            EXPECT_NE(roff.find(std::string("\n.SH ") + section), std::string::npos) << section;
        const char section_of_page = page[std::string(page).size() - 1];
        if (section_of_page != '7') {
            // A program ends with a status, a library routine returns a value.
            const char* ending = section_of_page == '1' ? "EXIT STATUS" : "RETURN VALUE";
            for (const char* section : {"SYNOPSIS", ending, "EXAMPLES"})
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

// modex.h's code without comments or preprocessor lines, in one line, with
// no blanks around punctuation: two spellings of one declaration compare
// equal.
std::string normalised_code(std::string text) {
    text = std::regex_replace(text, std::regex("//[^\n]*"), "");
    text = std::regex_replace(text, std::regex("(^|\n)#[^\n]*"), "$1");
    text = std::regex_replace(text, std::regex(R"(__attribute__\(\([^;]*\)\))"), "");
    text = std::regex_replace(text, std::regex(R"(\s+)"), " ");
    text = std::regex_replace(text, std::regex(R"( ?([(),;{}\[\]=&*]) ?)"), "$1");
    return std::regex_replace(text, std::regex("^ | $"), "");
}

// The statements of modex.h, each up to its semicolon.
std::vector<std::string> header_statements() {
    std::string code = normalised_code(text_of(source("modex/modex.h")));
    std::vector<std::string> statements;
    size_t start = 0;
    for (size_t end; (end = code.find(';', start)) != std::string::npos; start = end + 1)
        statements.push_back(code.substr(start, end + 1 - start));
    return statements;
}

// The names modex.h declares: routines, variables and types.
std::set<std::string> header_names() {
    std::set<std::string> names;
    const std::regex routine(R"(\b(x_\w+)\()");
    const std::regex variable(R"(^(?:extern|inline)\b.*?(\w+)(?:\[\d+\])?(?:=[^=]*)?;$)");
    const std::regex type(R"(^(?:struct (\w+)\{|typedef .*?(\w+);$))");
    std::smatch m;
    for (const std::string& statement : header_statements()) {
        if (std::regex_search(statement, m, routine))
            names.insert(m[1]);
        else if (std::regex_search(statement, m, variable))
            names.insert(m[1]);
        else if (std::regex_search(statement, m, type))
            names.insert(m[1].matched ? m[1].str() : m[2].str());
    }
    return names;
}

TEST(ManPages, TheLibraryPageHasAnEntryForEveryNameInModexHAndNoOther) {
    const std::set<std::string> names = header_names();
    for (const char* expected :
         {"x_set_mode", "x_put_cursor", "CurrXMode", "PhysicalStartY", "PageAddrTable",
          "VisiblePageOffs", "F8x14Ptr", "MouseColor", "_palstruc", "PAL_STRUC"})
        EXPECT_EQ(names.count(expected), 1u) << expected << " not found in modex.h";
    EXPECT_GE(names.size(), 90u);

    // An entry is a tag of a .TP or .TQ paragraph that starts with the name.
    const std::string page = text_of(source("docs/man/modex.3"));
    const std::regex tag(R"(\n\.T[PQ]\n\.B[IR]? ([A-Za-z_]\w*))");
    std::set<std::string> entries;
    for (auto it = std::sregex_iterator(page.begin(), page.end(), tag);
         it != std::sregex_iterator(); ++it)
        entries.insert((*it)[1].str());
    for (const std::string& name : names) {
        if (name == "_palstruc" || name == "PAL_STRUC") // the types are told of under Palettes
            EXPECT_NE(page.find("\n.B " + std::string(name == "_palstruc" ? "struct " : "") + name),
                      std::string::npos)
                << name;
        else
            EXPECT_EQ(entries.count(name), 1u) << name << " has no entry in docs/man/modex.3";
    }
    for (const std::string& entry : entries)
        EXPECT_EQ(names.count(entry), 1u)
            << "docs/man/modex.3 has an entry for " << entry << ", which modex.h does not declare";
}

TEST(ManPages, TheLibraryPageShowsModexHsDeclarationsInTheirOrder) {
    // The synopsis's example block, as plain text.
    const std::string page = text_of(source("docs/man/modex.3"));
    const size_t from = page.find("\n.SH SYNOPSIS");
    const size_t to = page.find("\n.SH DESCRIPTION");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    std::string synopsis;
    bool in_block = false;
    std::istringstream lines(page.substr(from, to - from));
    for (std::string line; std::getline(lines, line);) {
        if (line == ".EX" || line == ".EE")
            in_block = line == ".EX";
        else if (in_block)
            synopsis += line + "\n";
    }
    synopsis = std::regex_replace(synopsis, std::regex(R"(\\f[BIRP])"), "");
    synopsis = std::regex_replace(synopsis, std::regex(R"(\\-)"), "-");
    synopsis = normalised_code(synopsis);

    const std::vector<std::string> statements = header_statements();
    EXPECT_GE(statements.size(), 100u);
    size_t at = 0;
    for (const std::string& statement : statements) {
        const size_t found = synopsis.find(statement, at);
        EXPECT_NE(found, std::string::npos)
            << statement << " is not in the synopsis of docs/man/modex.3 (after "
            << synopsis.substr(at > 40 ? at - 40 : 0, 40) << ")";
        if (found != std::string::npos)
            at = found + statement.size();
    }
}

TEST(ManPages, InstalledIntoShareMan) {
    TempDir dir;
    const fs::path prefix = dir / "prefix";
    RunResult r = run_program(KIT_CMAKE, {"--install", KIT_BUILD_DIR, "--prefix", prefix.string()},
                              dir.path());
    ASSERT_EQ(r.status, 0) << r.output << r.errors;
    for (const char* page : kPages) {
        std::string p = page;
        bool netpbm = p == "ggrtoppm.1" || p == "ppmtoggr.1";
        if (netpbm && !fs::exists(bin("ggrtoppm")))
            continue; // built without libnetpbm: neither the programs nor their pages
        fs::path installed = prefix / KIT_INSTALL_MANDIR / ("man" + p.substr(p.size() - 1)) / p;
        EXPECT_TRUE(fs::exists(installed)) << installed;
        if (fs::exists(installed)) {
            EXPECT_EQ(read_file(installed), read_file(source("docs/man/" + p)));
        }
    }
    for (const char* program :
         {"pixpack", "huegrab", "lookpic", "huedesk", "ggrmap", "palconv", "ggrtoppm", "ppmtoggr"})
        if (fs::exists(prefix / "bin" / program)) {
            EXPECT_TRUE(
                fs::exists(prefix / KIT_INSTALL_MANDIR / "man1" / (std::string(program) + ".1")))
                << program << " is installed without its page";
        }
    // Each routine of the library has a page of its name that leads to modex(3).
    std::set<std::string> routines;
    for (const std::string& name : header_names())
        if (name.rfind("x_", 0) == 0)
            routines.insert(name + ".3");
    std::set<std::string> sourcing;
    const fs::path man3 = prefix / KIT_INSTALL_MANDIR / "man3";
    for (const std::string& entry : folder_entries(man3))
        if (entry != "modex.3") {
            sourcing.insert(entry);
            EXPECT_EQ(text_of(man3 / entry), ".so man3/modex.3\n") << entry;
        }
    EXPECT_EQ(sourcing, routines);
}

} // namespace
