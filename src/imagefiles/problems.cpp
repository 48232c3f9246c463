#include "problems.h"

#include <cstdio>

namespace {
bool problem_reported = false;
}

std::string printable_name(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || c >= 0x80) {
            // Non-ASCII bytes are escaped as well: a stray C1 control byte
            // would otherwise reach the terminal.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            out += escaped;
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void report_problem(std::string_view name, std::string_view reason)
{
    problem_reported = true;
    std::string line = "tavelin: " + printable_name(name) + ": " + std::string(reason) + "\n";
    std::fputs(line.c_str(), stderr);
}

bool any_problem_reported()
{
    return problem_reported;
}

void forget_reported_problems()
{
    problem_reported = false;
}
