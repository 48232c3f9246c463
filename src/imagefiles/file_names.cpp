#include "file_names.h"

std::string& add_pcx_extension(std::string& name)
{
    if (name.find(".pcx") == std::string::npos) {
        name += ".pcx";
    }
    return name;
}

std::string& make_srd_name(std::string& name)
{
    // A "." in a folder name must not move the file elsewhere; "\" is an
    // ordinary character on POSIX.
    std::size_t slash = name.rfind('/');
    std::size_t part = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = name.find('.', part);
    if (dot == std::string::npos) {
        name += ".srd";
    } else {
        name.replace(dot, 4, ".srd");
    }
    return name;
}

void make_mono_pcx_name(const std::string& input_name, std::string& mono_pcx_name)
{
    mono_pcx_name = input_name;
    // A name that ends in "/" names a folder: replacing the "/" would put
    // the file beside that folder, in the one above it.
    if (mono_pcx_name.empty() || mono_pcx_name.back() == '/') {
        mono_pcx_name += '$';
    } else {
        mono_pcx_name.back() = '$';
    }
}
