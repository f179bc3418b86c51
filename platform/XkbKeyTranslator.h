#pragma once

#include "platform/KeyTranslator.h"

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <memory>
#include <string>
#include <vector>

// The xkbcommon translator: a keymap and a state set from each key event's
// native modifiers, and one compose state over a Compose table. Holds a
// reference to each xkb object it is given.
class XkbKeyTranslator final : public KeyTranslator {
public:
    // `compose` may be null: dead keys then give their spacing characters.
    XkbKeyTranslator(xkb_keymap* keymap, xkb_compose_table* compose);
    ~XkbKeyTranslator() override;
    XkbKeyTranslator(const XkbKeyTranslator&) = delete;
    XkbKeyTranslator& operator=(const XkbKeyTranslator&) = delete;

    KeyText translate(const KeyInput& key) override;
    void reset() override;
    bool hasKeymap() const override { return true; }

    // Replaces the keymap (the layout changed); a waiting dead key stays.
    void setKeymap(xkb_keymap* keymap);

private:
    std::u32string spacingCharacter(xkb_keysym_t deadKey);
    std::u32string pendingText();
    void setModifiers(uint32_t nativeModifiers);

    xkb_keymap* mKeymap = nullptr;
    xkb_state* mState = nullptr;
    xkb_compose_table* mComposeTable = nullptr;
    xkb_compose_state* mCompose = nullptr;
    // A second state over the same table, to find a dead key's spacing
    // character (the dead key followed by a space).
    xkb_compose_state* mProbe = nullptr;
    // xkb modifier index of each X11 core modifier bit (Shift ... Mod5).
    xkb_mod_index_t mCoreModIndex[8] = {};
    xkb_mod_index_t mControlIndex = XKB_MOD_INVALID;
    // The keysyms of the sequence that waits (dead keys, compose key, ...).
    std::vector<xkb_keysym_t> mPending;
};

// The xkb modifier index of each X11 core modifier bit (Shift ... Mod5) of
// a keymap, XKB_MOD_INVALID where the keymap has none.
void coreModifierIndices(xkb_keymap* keymap, xkb_mod_index_t (&indices)[8]);
// Sets `state` from an X11 core event state: modifier bits 0 to 7 through
// `indices`, the keyboard group in bits 13 and 14.
void setStateFromCore(xkb_state* state, const xkb_mod_index_t (&indices)[8], uint32_t coreState);

// An xkb context with logging kept to errors and no names from the
// environment.
struct XkbContextDeleter {
    void operator()(xkb_context* c) const { xkb_context_unref(c); }
};
std::unique_ptr<xkb_context, XkbContextDeleter> makeXkbContext();

// The Compose table of a locale; for "C" and "POSIX" (or an empty name) the
// one of "C.UTF-8". Null when there is none.
xkb_compose_table* composeTableForLocale(xkb_context* context, const std::string& locale);

// The locale whose Compose table applies: the first of LC_ALL, LC_CTYPE and
// LANG that is set, as the X input methods (the toolkit's own among them)
// choose it; "C" when none is.
std::string userComposeLocale();
