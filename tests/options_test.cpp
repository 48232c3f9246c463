// The command line's options as parsed, case after case in one process, as
// a program that parses twice would.
#include "driver/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Covers bundled letters ("-in"), options after pictures, a long name cut short ("--no-vie") and
// "--", after which "-x" is a picture.
TEST(Options, ParsedAsGnuWouldParseThem)
{
    struct Case {
        std::vector<const char*> args;
        // The message parse_options returns, empty when the line is accepted.
        std::string problem;
        // any is true once an option is seen, and "--" alone is enough.
        bool any, invert, no_view, output;
        std::string output_name;
        bool seed_given;
        std::uint32_t seed;
        std::vector<std::string> pictures;
    };
    // The seed keeps its low 32 bits: 4294967373 is 4294967296 + 77, so 77 is stored. An output
    // name of "" with output set means that no single name was given, as with --png.
    const Case cases[] = {
        {{"a", "b"}, "", false, false, false, false, "", false, 0, {"a", "b"}},
        {{"a", "-n", "b"}, "", true, false, true, false, "", false, 0, {"a", "b"}},
        {{"-in", "c"}, "", true, true, true, false, "", false, 0, {"c"}},
        {{"--", "-x", "y"}, "", true, false, false, false, "", false, 0, {"-x", "y"}},
        {{"-o", "-", "p"}, "", true, false, false, true, "-", false, 0, {"p"}},
        {{"p", "--output=o.png"}, "", true, false, false, true, "o.png", false, 0, {"p"}},
        {{"-Oq"}, "unknown option -q; tavelin --help lists the options", true, false, false, true, "", false, 0, {}},
        {{"--png", "p", "q"}, "", true, false, false, true, "", false, 0, {"p", "q"}},
        {{"-s", "4294967373", "p"}, "", true, false, false, false, "", true, 77, {"p"}},
        {{"--seed=007", "p"}, "", true, false, false, false, "", true, 7, {"p"}},
        {{"--seed=", "p"}, "--seed takes a whole number of 0 or more, not \"\"", true, false, false, false, "", false, 0, {}},
        {{"--output=", "p"}, "--output needs a file name, or - for standard output", true, false, false, false, "", false, 0, {}},
        {{"-o", "x", "p", "q"}, "--output=x names one file for 2 pictures; --png names each PNG after its picture", true,
         false, false, true, "x", false, 0, {"p", "q"}},
        {{"-n"}, "no picture named; tavelin --help lists the options", true, false, true, false, "", false, 0, {}},
        {{"--no-vie", "p"}, "", true, false, true, false, "", false, 0, {"p"}},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"tavelin"};
        std::string shown;
        for (const char* arg : c.args) {
            argv.push_back(arg);
            shown += std::string("[") + arg + "]";
        }
        argv.push_back(nullptr);
        // New for each case, so a value left from an earlier row can come only from the parser
        // itself.
        Options options;
        // The closing null pointer is in argv but not in the count.
        EXPECT_EQ(parse_options(static_cast<int>(argv.size()) - 1, argv.data(), options), c.problem) << shown;
        // After a problem, a row without pictures is done and its other columns are not compared.
        // The row with "-o x" and two pictures goes on, as its options are still filled in when
        // the message is returned.
        if (!c.problem.empty() && c.pictures.empty()) {
            continue;
        }
        EXPECT_EQ(options.any, c.any) << shown;
        EXPECT_EQ(options.invert, c.invert) << shown;
        EXPECT_EQ(options.no_view, c.no_view) << shown;
        EXPECT_EQ(options.output, c.output) << shown;
        EXPECT_EQ(options.output_name, c.output_name) << shown;
        EXPECT_EQ(options.seed_given, c.seed_given) << shown;
        EXPECT_EQ(options.seed, c.seed) << shown;
        EXPECT_EQ(options.pictures, c.pictures) << shown;
    }
}

} // namespace
