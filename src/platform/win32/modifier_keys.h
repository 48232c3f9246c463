// Windows' key codes for the keys that only change the next key (Shift,
// Ctrl, Alt, the Windows keys and the locks), in the console as in the window.
#pragma once

#include "viewer_rules.h"

#include <optional>

#include <windows.h>

inline std::optional<ModifierKey> modifier_of(WPARAM key)
{
    switch (key) {
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
        return ModifierKey::shift;
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
        return ModifierKey::control;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
        return ModifierKey::alt;
    case VK_LWIN:
    case VK_RWIN:
        return ModifierKey::system;
    case VK_CAPITAL:
        return ModifierKey::caps_lock;
    case VK_NUMLOCK:
        return ModifierKey::num_lock;
    case VK_SCROLL:
        return ModifierKey::scroll_lock;
    default:
        return std::nullopt;
    }
}

// A key going down that is a key press of its own: no modifier alone. Ctrl-C
// never reaches here from the console, whose own handling takes it.
inline bool counts_as_key(WPARAM key)
{
    KeyDown down;
    down.modifier = modifier_of(key);
    return meaning_of_key_down(down, false) != KeyMeaning::nothing;
}
