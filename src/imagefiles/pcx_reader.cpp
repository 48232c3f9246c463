#include "pcx.h"

PcxHeader pcx_header = {};

void read_pcx_depth(const std::string&)
{
}

void decode_pcx_row(std::uint16_t, std::FILE*)
{
}
