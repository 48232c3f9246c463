#include "file_names.h"

#include "platform/files.h"

std::string& add_pcx_extension(std::string& name)
{
    if (name.find(".pcx") == std::string::npos) {
        name += ".pcx";
    }
    return name;
}

std::string& make_srd_name(std::string& name)
{
    // A "." in a folder name must not move the file elsewhere.
    std::size_t part = file_name_start(name);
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
    // A name that ends in a folder separator names a folder: replacing it
    // would put the file beside that folder, in the one above it.
    if (file_name_start(mono_pcx_name) == mono_pcx_name.size()) {
        mono_pcx_name += '$';
    } else {
        mono_pcx_name.back() = '$';
    }
}
