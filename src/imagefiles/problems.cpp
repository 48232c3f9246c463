#include "problems.h"

#include "platform/printable.h"

#include <cstdio>

namespace {
bool problem_reported = false;
}

std::string printable_name(std::string_view name)
{
    return printable_file_name(name);
}

void report_problem(std::string_view name, std::string_view reason)
{
    problem_reported = true;
    std::string line = "tavelin: " + printable_name(name) + ": " + std::string(reason) + "\n";
    std::fputs(line.c_str(), stderr);
}

void report_notice(std::string_view name, std::string_view text)
{
    std::string line = "tavelin: " + printable_name(name) + ": " + std::string(text) + "\n";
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
