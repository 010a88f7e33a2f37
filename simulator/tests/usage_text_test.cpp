// The usage text's layout: every line within 79 columns, each option's
// description in its own column, and wrapped lines filled as far as the
// next word allows, so that the text reads as one paragraph per option.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "simulator/options.h"

namespace {

std::vector<std::string> usage_lines(const ksim::ProgramDefaults &defaults, const std::string &folder)
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    ksim::print_usage(out, "korvalen-sim", defaults, folder);
    fclose(out);
    std::istringstream in(std::string(text, size));
    free(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(UsageText, LinesFitAndWrappedLinesAreFilled)
{
    ksim::ProgramDefaults launcher{"korvalen-sim", "the korvalen launcher", "the games and their options",
                                   "/demo", "/system", "the bundled stand-in", ""};
    const struct {
        const char *what;
        ksim::ProgramDefaults defaults;
        std::string folder;
    } cases[] = {
        {"the launcher", launcher, "/home/someone/.cache/korvalen-sim"},
        {"another program", ksim::ProgramDefaults{}, ""},
        {"a long cache folder", launcher, "/" + std::string(120, 'c')},
    };
    // A line of an option's paragraph: the option with its description
    // beside it, or a continuation in the description's column.
    const auto in_paragraph = [](const std::string &line) {
        return (line.rfind("  -", 0) == 0 && line.size() > 17 && line[16] == ' ' && line[17] != ' ') ||
               (line.rfind(std::string(17, ' '), 0) == 0 && line.size() > 17 && line[17] != ' ');
    };
    for (const auto &c : cases) {
        std::vector<std::string> lines = usage_lines(c.defaults, c.folder);
        ASSERT_GT(lines.size(), 30u) << c.what;
        int continued = 0;
        for (size_t i = 0; i < lines.size(); i++) {
            const std::string &line = lines[i];
            // (A word longer than a line stands alone on one.)
            if (line.find(' ', line.find_first_not_of(' ')) != std::string::npos) {
                EXPECT_LE(line.size(), 79u) << c.what << ": " << line;
            }
            // A continuation: the word it starts with did not fit on the line before.
            if (i > 0 && line.rfind(std::string(17, ' '), 0) == 0 && in_paragraph(line) &&
                in_paragraph(lines[i - 1])) {
                std::string word = line.substr(17, line.find(' ', 17) - 17);
                EXPECT_GT(lines[i - 1].size() + 1 + word.size(), 79u) << c.what << ":\n"
                                                                     << lines[i - 1] << "\n"
                                                                     << line;
                continued++;
            }
        }
        EXPECT_GE(continued, 5) << c.what;
        // The note that ends the text is a paragraph at the left margin.
        auto note = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string &line) { return line.rfind("Otherwise the status", 0) == 0; });
        ASSERT_NE(note, lines.end()) << c.what;
        ASSERT_GT(lines.end() - note, 1) << c.what;
        for (auto line = note + 1; line != lines.end(); ++line) {
            ASSERT_FALSE(line->empty()) << c.what;
            EXPECT_NE((*line)[0], ' ') << c.what << ": " << *line;
            std::string word = line->substr(0, line->find(' '));
            EXPECT_GT(line[-1].size() + 1 + word.size(), 79u) << c.what << ":\n" << line[-1] << "\n" << *line;
        }
    }
}

// Every option of the synopsis has its line in the list below it, in the
// same order.
TEST(UsageText, EveryOptionOfTheSynopsisIsDescribed)
{
    std::vector<std::string> lines = usage_lines(ksim::ProgramDefaults{}, "");
    std::vector<std::string> synopsis, described;
    for (const std::string &line : lines) {
        if (line.empty())
            break;
        for (size_t at = line.find('['); at != std::string::npos; at = line.find('[', at + 1))
            synopsis.push_back(line.substr(at + 1, line.find_first_of(" ]", at) - at - 1));
    }
    for (const std::string &line : lines)
        if (line.rfind("  --", 0) == 0)
            described.push_back(line.substr(2, line.find(' ', 2) - 2));
    EXPECT_EQ(synopsis, (std::vector<std::string>{"--card", "--system", "--headless", "--script", "--shots", "--fast",
                                                  "--scale", "--wav", "--record", "--power-on", "--bus-log",
                                                  "--strict", "--memory", "--version", "--help", "--"}));
    EXPECT_EQ(described, synopsis);
}

}  // namespace
