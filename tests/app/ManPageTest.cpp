// The man page (packaging/kadmor6.1) lists exactly the options and exit statuses that --help
// lists, so an option added to one and not the other fails here.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

struct TDocumented {
    std::set<std::string> Options;
    std::set<std::string> Statuses;
};

// Options are the "--name" at the start of --help's indented lines; statuses the numbers
// indented under "Exit status:".
TDocumented FromUsage(const std::string& usage)
{
    static const std::regex option(R"(^  (--[a-z][a-z-]*))");
    static const std::regex status(R"(^  ([0-9]+) )");
    TDocumented found;
    std::istringstream lines(usage);
    bool statuses = false;
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (line == "Exit status:")
            statuses = true;
        else if (!statuses && std::regex_search(line, m, option))
            found.Options.insert(m[1]);
        else if (statuses && std::regex_search(line, m, status))
            found.Statuses.insert(m[1]);
    }
    return found;
}

// The tags of the .TP paragraphs: every \-\-name in a tag under OPTIONS, the number of a
// ".B N" tag under EXIT STATUS.
TDocumented FromManPage(std::istream& man)
{
    static const std::regex option(R"(\\-\\-([a-z][a-z\\-]*))");
    static const std::regex status(R"(^\.B ([0-9]+)$)");
    TDocumented found;
    std::string section;
    bool tagNext = false;
    for (std::string line; std::getline(man, line);) {
        if (line.rfind(".SH ", 0) == 0) {
            section = line.substr(4);
        } else if (line == ".TP") {
            tagNext = true;
            continue;
        } else if (tagNext && section == "OPTIONS") {
            for (std::sregex_iterator m(line.begin(), line.end(), option), end; m != end; ++m)
                found.Options.insert("--" + std::regex_replace((*m)[1].str(), std::regex(R"(\\-)"), "-"));
        } else if (tagNext && section == "EXIT STATUS") {
            std::smatch m;
            if (std::regex_search(line, m, status))
                found.Statuses.insert(m[1]);
        }
        tagNext = false;
    }
    return found;
}

TEST(ManPageTest, ListsTheOptionsAndExitStatusesOfHelp)
{
    std::ifstream man(KADMOR6_SOURCE_DIR "/packaging/kadmor6.1");
    ASSERT_TRUE(man) << "packaging/kadmor6.1 not found";
    const TDocumented help = FromUsage(UsageText());
    const TDocumented page = FromManPage(man);

    ASSERT_TRUE(help.Options.count("--help") && help.Statuses.count("0")) << "--help's layout changed";
    EXPECT_EQ(page.Options, help.Options);
    EXPECT_EQ(page.Statuses, help.Statuses);
}

} // namespace
