// Problems with the run's files are told to the user on standard error, one
// line each, and make the run end with status 1. The transcript on standard
// output never changes because of them.
#pragma once

#include <string>
#include <string_view>

// Writes "tavelin: NAME: REASON" on standard error, NAME made printable.
void report_problem(std::string_view name, std::string_view reason);

bool any_problem_reported();

// The same line for something the user should know that is no failure: the
// run's status stays as it is.
void report_notice(std::string_view name, std::string_view text);

// Starts the record afresh, for a program that makes more than one run.
void forget_reported_problems();

// A file name with control characters and invalid bytes escaped, safe to
// put on a terminal.
std::string printable_name(std::string_view name);
