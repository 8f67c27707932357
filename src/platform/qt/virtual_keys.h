// The key codes the window model's key events carry, from the keys Qt reports.
#pragma once

#include <cstdint>

namespace torvessa {

// The Windows virtual-key code of a Qt key as the model's key event carries it (Enter is 13,
// letters their capitals, shifted symbols the key they sit on in the US layout); 0 when the key
// has none, such as text arriving through an input method.
std::int32_t VirtualKeyOf(int qtKey, bool keypad = false);

}  // namespace torvessa
