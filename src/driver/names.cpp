#include "names.h"

#include <cstdio>

bool is_help_request(int argc, const char* const* argv)
{
    if (argc <= 1) {
        return true;
    }
    const char* arg = argv[1];
    return arg[0] == '\0' || arg[0] == ' ' || arg[0] == '?' ||
           (arg[0] == '/' && (arg[1] == 'H' || arg[1] == 'h'));
}

void print_help()
{
    std::fputs("This utility encodes a file with the SIRDS algorythm and outputs it to a file\n", stdout);
    std::fputs("with the \".SRD\" extension. It will overwrite any file without regard to it's\n", stdout);
    std::fputs("existence. Usage:\n\tTavelin myfile.pcx\n", stdout);
    std::fputs("This would encode the file \"myfile.pcx\" with the sirds that you saw onscreen.\n", stdout);
    std::fputs("It's saved format is a 640x480 monochrome packed bit format.\n", stdout);
    std::fputs("It now also saves out a file named \"myfile.pc$\"this file is a 640x480 monochrome PCX file.\n",
               stdout);
    std::fputs("You will need to rename this file and then use your favorite paint or viewer program to view.\n",
               stdout);
    std::fputs("\nOptions: ? or /H - This help screen.\n", stdout);
}

std::string& add_pcx_extension(std::string& name)
{
    if (name.find(".pcx") == std::string::npos) {
        name += ".pcx";
    }
    return name;
}

std::string& make_srd_name(std::string& name)
{
    std::size_t dot = name.find('.');
    if (dot != std::string::npos) {
        name.replace(dot, 4, ".srd");
    }
    return name;
}

void make_mono_pcx_name(const std::string& input_name, std::string& mono_pcx_name)
{
    mono_pcx_name = input_name;
    if (!mono_pcx_name.empty()) {
        mono_pcx_name.back() = '$';
    }
}
