#include "file_names.h"

#include "platform/files.h"

namespace {
// The ASCII letter in either case, as Windows compares an extension.
bool is_letter_in_any_case(char c, char lower)
{
    return c == lower || c == static_cast<char>(lower - 'a' + 'A');
}

bool holds_pcx_in_any_case(const std::string& name)
{
    for (std::size_t at = 0; at + 4 <= name.size(); ++at) {
        if (name[at] == '.' && is_letter_in_any_case(name[at + 1], 'p') && is_letter_in_any_case(name[at + 2], 'c') &&
            is_letter_in_any_case(name[at + 3], 'x')) {
            return true;
        }
    }
    return false;
}
} // namespace

std::string& add_pcx_extension(std::string& name, NameSystem system)
{
    const bool holds = system == NameSystem::windows ? holds_pcx_in_any_case(name)
                                                     : name.find(".pcx") != std::string::npos;
    if (!holds) {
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

namespace {
// Where the last extension of the file-name part begins, or the name's end.
// A leading "." names a hidden file, not an extension.
std::size_t extension_start(const std::string& name)
{
    const std::size_t part = file_name_start(name);
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > part ? dot : name.size();
}

std::string ascii_lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}
} // namespace

std::string pcx_name_for_picture(const std::string& name)
{
    return name.substr(0, extension_start(name)) + ".pcx";
}

std::string stereogram_png_name(const std::string& input, const std::vector<std::string>& taken)
{
    const std::string base = input.substr(0, extension_start(input));
    auto is_taken = [&](const std::string& candidate) {
        const std::string lower = ascii_lower(candidate);
        if (lower == ascii_lower(input)) {
            return true;
        }
        for (const std::string& name : taken) {
            if (lower == ascii_lower(name)) {
                return true;
            }
        }
        return false;
    };
    std::string name = base + ".png";
    for (int n = 1; is_taken(name); ++n) {
        name = base + "-stereogram";
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        name += ".png";
    }
    return name;
}
