#include "problems.h"

#include "platform/printable.h"

#include <cstdio>

namespace {
bool problem_reported = false;

// After the transcript written so far, so that in one file (a log, or a
// pipe with 2>&1) the line stands where it happened, as on a terminal.
void say(const std::string& line)
{
    std::fflush(stdout);
    std::fputs(line.c_str(), stderr);
}
} // namespace

std::string printable_name(std::string_view name)
{
    return printable_file_name(name);
}

void report_problem(std::string_view name, std::string_view reason)
{
    problem_reported = true;
    say("tavelin: " + printable_name(name) + ": " + std::string(reason) + "\n");
}

void report_notice(std::string_view name, std::string_view text)
{
    say("tavelin: " + printable_name(name) + ": " + std::string(text) + "\n");
}

bool any_problem_reported()
{
    return problem_reported;
}

void forget_reported_problems()
{
    problem_reported = false;
}
