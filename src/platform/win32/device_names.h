// Names that Windows resolves to a device rather than a file: CON, NUL, AUX,
// PRN, COM1-COM9 and LPT1-LPT9 (COM¹-COM³ and LPT¹-LPT³ too) with any
// extension, in any case and as the last part of any path, and names in the
// device namespace (\\.\COM7, \\.\pipe\x). Reading such a device can block
// for ever, and writing to it sends the picture out of a port. Also names
// of a file's stream ("pic.pcx:stream"), which are no file of their own.
#pragma once

#include <string>

// True when the full path, as GetFullPathNameW makes it, is a device rather
// than a file: it is in the device namespace ("\\.\" or "\\?\") and is not a
// drive's path ("\\.\C:\...") or a share's ("\\?\UNC\...").
bool full_path_is_device(const std::wstring& full_path);

// True when name, taken against the current folder, names a device.
bool names_a_device(const std::wstring& name);

// True when name holds a ":" other than the one after a drive letter: on
// NTFS, "pic.pcx:x" is a stream inside pic.pcx, so writing it would change
// the picture itself.
bool names_a_stream(const std::wstring& name);
