// Keys that only change the next key (Shift, Ctrl, Alt, the Windows keys and
// the locks) are no key press of their own, in the console as in the window.
#pragma once

#include <windows.h>

inline bool is_modifier_key(WPARAM key)
{
    switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return true;
    default:
        return false;
    }
}
