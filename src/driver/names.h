// The command line: the help test, the help screen and the three file names
// of a run, all formed from the first argument.
#pragma once

#include <string>

bool is_help_request(int argc, const char* const* argv);

void print_help();

// Appends ".pcx" unless the name already holds that sequence anywhere.
std::string& add_pcx_extension(std::string& name);

// Writes ".srd" over the first "." and the three characters after it.
std::string& make_srd_name(std::string& name);

// The input name with its last character replaced by "$".
void make_mono_pcx_name(const std::string& input_name, std::string& mono_pcx_name);
