#pragma once

#include <QKeySequence>

namespace qbx::ui {

// Key combinations as the settings file stores them: the virtual-key code of the key in the low
// byte plus 16384 for Ctrl, 8192 for Shift and 32768 for Alt (16468 is Ctrl+T). 0 is none.

// The stored code of the first combination of `keys`; 0 for an empty sequence or a key that
// has no code.
int shortcutCode(const QKeySequence& keys);

// The combination of a stored code; empty for 0 or a key code we do not know.
QKeySequence sequenceFromShortcutCode(int code);

} // namespace qbx::ui
