// Forms the .srd and .pc$ names from an arbitrary first argument, as a run
// does. Besides reading or writing out of bounds, the rules fail when an
// output name leaves the input's folder, or equals the input name without the
// saving refusing it.
#include "driver/names.h"
#include "imagefiles/safe_output.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// The folder part of a name with its "/", "" for the current folder.
std::string folder_of(const std::string& name)
{
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

void check_output(const std::string& input, const std::string& output)
{
    if (folder_of(output) != folder_of(input)) {
        __builtin_trap();
    }
    // "", "." and ".." would name the folder itself or the one above it.
    const std::string file = output.substr(folder_of(output).size());
    if (file.empty() || file == "." || file == "..") {
        __builtin_trap();
    }
    // The name is the input's own, so the refusal comes before any file is
    // touched; saving it anyway would call the writer.
    if (output == input && save_output_file(output, [](std::FILE*) { __builtin_trap(); })) {
        __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A command-line argument ends at its first 0 byte.
    std::string argument(reinterpret_cast<const char*>(data), size);
    argument.resize(argument.find('\0') == std::string::npos ? size : argument.find('\0'));
    const char* argv[] = {"tavelin", argument.c_str(), nullptr};
    if (is_help_request(2, argv)) {
        return 0;
    }
    std::string name = argument;
    add_pcx_extension(name);
    set_protected_input(name);
    const std::string input = name;
    std::string mono_pcx_name;
    make_mono_pcx_name(name, mono_pcx_name);
    make_srd_name(name);
    check_output(input, mono_pcx_name);
    check_output(input, name);
    return 0;
}
