// Names that Windows resolves to a device rather than a file: CON, NUL, AUX,
// PRN, COM1-COM9 and LPT1-LPT9 with any extension, in any case and as the
// last part of any path, and names in the device namespace (\\.\COM7,
// \\.\pipe\x). Reading such a device can block for ever, and writing to it
// sends the picture out of a port.
#pragma once

#include <string>

// True when the full path, as GetFullPathNameW makes it, is a device rather
// than a file: it is in the device namespace ("\\.\" or "\\?\") and is not a
// drive's path ("\\.\C:\...") or a share's ("\\?\UNC\...").
bool full_path_is_device(const std::wstring& full_path);

// True when name, taken against the current folder, names a device.
bool names_a_device(const std::wstring& name);
