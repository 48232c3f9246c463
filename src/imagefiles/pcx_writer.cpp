#include "pcx.h"

void write_mono_pcx(const std::string&)
{
}

void encode_pcx_row(std::int16_t, std::FILE*)
{
}
