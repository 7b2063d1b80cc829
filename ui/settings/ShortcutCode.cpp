/*
 * Converts between Qt key combinations and the settings file's shortcut codes. virtualKey and
 * qtKey translate the key alone: letters and digits keep their codes in both schemes, function
 * keys go by offset, and the rest come from one shared table. shortcutCode and
 * sequenceFromShortcutCode add or check the three modifier bits around that key byte.
 */
#include "ui/settings/ShortcutCode.h"

#include <array>
#include <utility>

namespace qbx::ui {

namespace {

constexpr int kCtrl = 16384;
constexpr int kShift = 8192;
constexpr int kAlt = 32768;

// Keys whose virtual-key codes differ from their Qt codes. Letters and digits share theirs.
constexpr std::array<std::pair<int, int>, 30> kSpecialKeys{{
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},          {Qt::Key_Return, 0x0D},
    {Qt::Key_Pause, 0x13},     {Qt::Key_Escape, 0x1B},       {Qt::Key_Space, 0x20},
    {Qt::Key_PageUp, 0x21},    {Qt::Key_PageDown, 0x22},     {Qt::Key_End, 0x23},
    {Qt::Key_Home, 0x24},      {Qt::Key_Left, 0x25},         {Qt::Key_Up, 0x26},
    {Qt::Key_Right, 0x27},     {Qt::Key_Down, 0x28},         {Qt::Key_Insert, 0x2D},
    {Qt::Key_Delete, 0x2E},    {Qt::Key_Semicolon, 0xBA},    {Qt::Key_Equal, 0xBB},
    {Qt::Key_Comma, 0xBC},     {Qt::Key_Minus, 0xBD},        {Qt::Key_Period, 0xBE},
    {Qt::Key_Slash, 0xBF},     {Qt::Key_QuoteLeft, 0xC0},    {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_Backslash, 0xDC}, {Qt::Key_BracketRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
    {Qt::Key_Enter, 0x0D},     {Qt::Key_Plus, 0xBB},         {Qt::Key_Backtab, 0x09},
}};

int virtualKey(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;
    // F1 to F24 follow 0x70 in order, so F5 gives 0x74.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 0x70 + (qtKey - Qt::Key_F1);
    for (const auto& [qt, vk] : kSpecialKeys)
        if (qt == qtKey)
            return vk;
    return 0;
}

int qtKey(int vk) {
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9'))
        return vk;
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key_F1 + (vk - 0x70);
    for (const auto& [qt, v] : kSpecialKeys) // the first entry of a code is its usual key
        if (v == vk)
            return qt;
    return 0;
}

} // namespace

int shortcutCode(const QKeySequence& keys) {
    if (keys.isEmpty())
        return 0;
    // Only the first combination of a multi-key sequence is stored.
    const QKeyCombination c = keys[0];
    const int vk = virtualKey(c.key());
    if (vk == 0)
        return 0;
    const auto mods = c.keyboardModifiers();
    return vk | (mods.testFlag(Qt::ControlModifier) ? kCtrl : 0) |
           (mods.testFlag(Qt::ShiftModifier) ? kShift : 0) |
           (mods.testFlag(Qt::AltModifier) ? kAlt : 0);
}

QKeySequence sequenceFromShortcutCode(int code) {
    // The key byte is looked up before the checks; a code below 1, an unknown key or any bit
    // beyond the key byte and the three modifiers gives an empty sequence. 16468 is 84 plus Ctrl,
    // and 84 is Key_T.
    const int key = qtKey(code & 0xFF);
    if (code <= 0 || key == 0 || (code & ~(0xFF | kCtrl | kShift | kAlt)) != 0)
        return {};
    Qt::KeyboardModifiers mods;
    if (code & kCtrl)
        mods |= Qt::ControlModifier;
    if (code & kShift)
        mods |= Qt::ShiftModifier;
    if (code & kAlt)
        mods |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(mods, Qt::Key(key)));
}

} // namespace qbx::ui
