/*
 * Tells from the argument count and the first argument whether help is wanted, and writes the
 * fixed help text to standard output.
 */
#include "names.h"

#include <cstdio>
#include <string_view>

bool is_help_request(int argc, const char* const* argv, NameSystem system)
{
    // Must come before argv[1] is read as text: with no argument there is none to look at.
    if (argc <= 1) {
        return true;
    }
    const char* arg = argv[1];
    // The empty test comes first because it guards text[0]. The search for "/" starts at 1 to pass
    // over the leading one: "/help" has no other and asks for help, "/home/u/pic" has one at 5 and
    // does not.
    const std::string_view text = arg;
    // "/H" is a DOS switch; with another "/" it is a path such as /home/u/pic.
    if (text.empty() || text[0] == ' ' || text[0] == '?' ||
        (text.size() >= 2 && text[0] == '/' && (text[1] == 'H' || text[1] == 'h') &&
         text.find('/', 1) == std::string_view::npos)) {
        return true;
    }
    // No Windows name holds a "?".
    if (system == NameSystem::windows && text.starts_with("/?")) {
        return true;
    }
    // On any other system "/?" ends up here too and is not a request for help.
    return false;
}

void print_help()
{
    // fputs adds no line end, so each string carries its own.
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
