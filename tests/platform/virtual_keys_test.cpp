// Qt's keys against the virtual-key codes the model's key events carry.
#include "platform/qt/virtual_keys.h"

#include <Qt>

#include <gtest/gtest.h>

namespace torvessa {
namespace {

// Each case pairs a Qt key and whether it came from the keypad with the expected code. Return and
// keypad Enter both give 13, keypad 5 gives 0x65 rather than the main row's 0x35, and Exclam gives
// '1', the code of the key it sits on. Key_unknown and a zero key both give 0.
TEST(VirtualKeys, QtKeysMapToWindowsKeyCodes) {
    struct Case {
        int key;
        bool keypad;
        std::int32_t code;
    };
    const Case cases[] = {
        {Qt::Key_Return, false, 13},   {Qt::Key_Enter, true, 13},     {Qt::Key_A, false, 0x41},
        {Qt::Key_Z, false, 0x5A},      {Qt::Key_0, false, 0x30},      {Qt::Key_5, true, 0x65},
        {Qt::Key_Exclam, false, '1'},  {Qt::Key_Backspace, false, 8}, {Qt::Key_Escape, false, 27},
        {Qt::Key_Delete, false, 46},   {Qt::Key_Left, false, 37},     {Qt::Key_F5, false, 0x74},
        {Qt::Key_Period, false, 0xBE}, {Qt::Key_unknown, false, 0},   {0, false, 0},
    };
    for (const Case& c : cases) {
        // std::hex prints the Qt key of a failing case in hex, the form in which Qt's key
        // constants are written.
        EXPECT_EQ(VirtualKeyOf(c.key, c.keypad), c.code) << std::hex << c.key;
    }
}

// The keypad's operators have codes of their own; the same symbols elsewhere share a key.
TEST(VirtualKeys, KeypadOperatorsDifferFromTheMainKeys) {
    struct Case {
        int key;
        std::int32_t main;
        std::int32_t keypad;
    };
    const Case cases[] = {
        {Qt::Key_Asterisk, '8', 0x6A}, {Qt::Key_Plus, 0xBB, 0x6B},
        {Qt::Key_Minus, 0xBD, 0x6D},   {Qt::Key_Period, 0xBE, 0x6E},
        {Qt::Key_Slash, 0xBF, 0x6F},   {Qt::Key_Underscore, 0xBD, 0xBD},
        {Qt::Key_9, 0x39, 0x69},       {Qt::Key_Left, 37, 37},
    };
    // Each key is checked twice, once as a main-keyboard key and once with the keypad flag.
    // Underscore and Left have no keypad counterpart, so they give the same code either way, while
    // Asterisk gives '8' off the keypad but 0x6A on it.
    for (const Case& c : cases) {
        EXPECT_EQ(VirtualKeyOf(c.key, false), c.main) << std::hex << c.key;
        EXPECT_EQ(VirtualKeyOf(c.key, true), c.keypad) << std::hex << c.key;
    }
}

}  // namespace
}  // namespace torvessa
