#include "raw_bitmap.h"

void write_raw_bitmap(std::string&)
{
}
