#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QKeyEvent;

// A key press as the window system delivered it.
struct KeyInput {
    // The key's code in the keymap (an X11/xkb keycode: evdev code + 8);
    // 0 when unknown (synthetic events).
    uint32_t nativeScanCode = 0;
    // The event's modifier state in the X11 core layout: modifier bits 0 to 7
    // (see NativeModifier) and the keyboard group in bits 13 and 14.
    uint32_t nativeModifiers = 0;
    // The toolkit's own text for the key, without control characters.
    std::u32string text;
    // For a navigation or editing key, its control character (1 Home, 4 End,
    // 8 Backspace, 9 Tab, 11 Page Up, 12 Page Down, 13 Return, 16 function
    // keys, 27 Escape, 28 to 31 Left, Right, Up, Down, 127 Delete); 0 for
    // every other key.
    char32_t editingKey = 0;
};

// Bits of KeyInput::nativeModifiers.
namespace NativeModifier {
constexpr uint32_t Shift = 1u << 0;
constexpr uint32_t CapsLock = 1u << 1;
constexpr uint32_t Control = 1u << 2;
constexpr uint32_t Alt = 1u << 3;     // Mod1
constexpr uint32_t NumLock = 1u << 4; // Mod2
constexpr uint32_t Super = 1u << 6;   // Mod4
constexpr uint32_t AltGr = 1u << 7;   // Mod5: the third level (ISO_Level3_Shift)
constexpr uint32_t group(uint32_t index) {
    return (index & 3u) << 13;
}
} // namespace NativeModifier

// What a key press types.
struct KeyText {
    // The key text: the characters to type, or the control character of a
    // navigation or editing key. Empty when the key types nothing now (a
    // modifier key, or a dead key that waits for the next key).
    std::u32string text;
    // A dead key (or the start of a compose sequence) waits for its next key.
    bool composing = false;
    friend bool operator==(const KeyText&, const KeyText&) = default;
};

// Turns key presses into key texts through the keyboard layout. Dead keys
// are composed here and nowhere else: a dead key types nothing and waits; the
// next key gives the composed character, or, when it does not combine, the
// dead key's spacing character followed by the key's own character (one key
// text); a dead key followed by a space gives the spacing character alone.
// A navigation or editing key forgets a waiting dead key. A key pressed with
// Control (when Control does not choose the key's level) is not composed
// and gives its character without the Control transformation.
// Main thread only.
class KeyTranslator {
public:
    virtual ~KeyTranslator() = default;
    virtual KeyText translate(const KeyInput& key) = 0;
    // Forgets a waiting dead key.
    virtual void reset() = 0;
    // True when keys are translated through a keymap (false: the toolkit's
    // text passes through).
    virtual bool hasKeymap() const = 0;
};

// The process-wide translator: on X11, xkbcommon with the X server's keymap
// (followed when it changes) and the Compose table of the user's locale;
// elsewhere (Wayland, offscreen) the toolkit's text passes through, the
// toolkit having composed it. Made on first use.
KeyTranslator& keyTranslator();

// Installs a replacement (tests); nullptr restores the default.
void setKeyTranslator(std::shared_ptr<KeyTranslator> replacement);

// Whether a text control should take the toolkit's input-method events.
// False when keyTranslator() composes dead keys through a keymap and the
// toolkit's only input method is its own Compose-table one (no input-method
// module chosen): that one would take the dead keys before translate() sees
// them and drop a dead key followed by a key that does not combine. True
// otherwise: an input-method framework then composes, and its text arrives
// as input-method events.
bool toolkitInputMethodWanted();

// Names of an xkb keymap (rules, model, layout, variant, options).
struct KeymapNames {
    std::string rules = "evdev";
    std::string model = "pc105";
    std::string layout = "us";
    std::string variant;
    std::string options;
};

// An xkbcommon translator with a keymap made from names and the Compose table
// of `composeLocale` (for example "en_US.UTF-8"); nullptr when the keymap
// cannot be made. Without a Compose table dead keys still give their spacing
// characters.
std::unique_ptr<KeyTranslator> makeXkbKeyTranslator(const KeymapNames& names,
                                                    const std::string& composeLocale);

// A translator without keymap: the editing key's control character, or else
// the toolkit's text.
std::unique_ptr<KeyTranslator> makePassThroughKeyTranslator();

// The input of a Qt key event (Qt-side callers): its native scan code and
// modifiers, its text without control characters (for a key typed with Ctrl,
// whose text is a control character, the key's own letter), and the control
// character of a navigation or editing key from its Qt key code (Backtab is
// Tab, the keypad's Enter is Return).
KeyInput keyInputFromEvent(const QKeyEvent& event);
