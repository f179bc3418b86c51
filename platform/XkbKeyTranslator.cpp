/*
 * Turns key events into text through xkbcommon. translate sets mState from each event's native
 * modifiers, looks up the key's keysym, and feeds it to the compose state mCompose. Keysyms of an
 * unfinished sequence wait in mPending until the sequence composes or is cancelled.
 * spacingCharacter finds a dead key's spacing form with a second compose state, mProbe, and falls
 * back to a fixed table. The free functions build the context, choose a Compose table by locale,
 * and map an X11 core modifier state onto an xkb state.
 */
#include "platform/XkbKeyTranslator.h"

#include "platform/Utf.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <cstdlib>

namespace {

bool isDeadKey(xkb_keysym_t sym) {
    return sym >= XKB_KEY_dead_grave && sym <= 0xfe93;
}

// Empty for a keysym with no Unicode value (0), for C0 controls and for DEL, otherwise one code
// point; for example, Return maps to 0x0D and gives nothing.
std::u32string characterOf(xkb_keysym_t sym) {
    const uint32_t c = xkb_keysym_to_utf32(sym);
    // Keysyms of keys like BackSpace map to control characters; those come
    // from the editing keys, never from the layout.
    if (c == 0 || c < 0x20 || c == 0x7F) return {};
    return std::u32string(1, char32_t(c));
}

// Spacing forms of dead keys, for a Compose table that lacks "dead key,
// space".
char32_t fallbackSpacing(xkb_keysym_t sym) {
    switch (sym) {
    case XKB_KEY_dead_grave:
        return U'`';
    case XKB_KEY_dead_acute:
        return U'\u00B4';
    case XKB_KEY_dead_circumflex:
        return U'^';
    case XKB_KEY_dead_tilde:
        return U'~';
    case XKB_KEY_dead_macron:
        return U'\u00AF';
    case XKB_KEY_dead_breve:
        return U'\u02D8';
    case XKB_KEY_dead_abovedot:
        return U'\u02D9';
    case XKB_KEY_dead_diaeresis:
        return U'\u00A8';
    case XKB_KEY_dead_abovering:
        return U'\u02DA';
    case XKB_KEY_dead_doubleacute:
        return U'\u02DD';
    case XKB_KEY_dead_caron:
        return U'\u02C7';
    case XKB_KEY_dead_cedilla:
        return U'\u00B8';
    case XKB_KEY_dead_ogonek:
        return U'\u02DB';
    default:
        return 0;
    }
}

} // namespace

std::unique_ptr<xkb_context, XkbContextDeleter> makeXkbContext() {
    std::unique_ptr<xkb_context, XkbContextDeleter> context(
        xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    // The log level is set only when a context was made; a failed creation returns null.
    if (context) xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_ERROR);
    return context;
}

xkb_compose_table* composeTableForLocale(xkb_context* context, const std::string& locale) {
    std::string name = locale;
    // For example, "de_DE.UTF-8" is tried first and "C.UTF-8" only when it has no table; null
    // comes back when neither has one, and the caller owns the returned reference.
    if (name.empty() || name == "C" || name == "POSIX") name = "C.UTF-8";
    xkb_compose_table* table =
        xkb_compose_table_new_from_locale(context, name.c_str(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (!table && name != "C.UTF-8")
        table = xkb_compose_table_new_from_locale(context, "C.UTF-8", XKB_COMPOSE_COMPILE_NO_FLAGS);
    return table;
}

std::string userComposeLocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, so an empty LC_ALL passes the choice to LC_CTYPE.
        if (value && *value) return value;
    }
    return "C";
}

XkbKeyTranslator::XkbKeyTranslator(xkb_keymap* keymap, xkb_compose_table* compose) {
    setKeymap(keymap);
    // Without a table, mCompose and mProbe stay null and translate takes its path without
    // composing.
    if (compose) {
        mComposeTable = xkb_compose_table_ref(compose);
        mCompose = xkb_compose_state_new(mComposeTable, XKB_COMPOSE_STATE_NO_FLAGS);
        mProbe = xkb_compose_state_new(mComposeTable, XKB_COMPOSE_STATE_NO_FLAGS);
    }
}

XkbKeyTranslator::~XkbKeyTranslator() {
    xkb_compose_state_unref(mProbe);
    xkb_compose_state_unref(mCompose);
    xkb_compose_table_unref(mComposeTable);
    xkb_state_unref(mState);
    xkb_keymap_unref(mKeymap);
}

void XkbKeyTranslator::setKeymap(xkb_keymap* keymap) {
    // The new keymap is referenced and its state built before the old ones are released, so
    // passing the current keymap again does not free it. mPending and mCompose are left untouched.
    xkb_keymap* ref = xkb_keymap_ref(keymap);
    xkb_state* state = xkb_state_new(ref);
    xkb_state_unref(mState);
    xkb_keymap_unref(mKeymap);
    mKeymap = ref;
    mState = state;
    // Modifier indices belong to the keymap, so they are looked up again for each new one.
    coreModifierIndices(mKeymap, mCoreModIndex);
    mControlIndex = xkb_keymap_mod_get_index(mKeymap, XKB_MOD_NAME_CTRL);
}

void XkbKeyTranslator::reset() {
    mPending.clear();
    if (mCompose) xkb_compose_state_reset(mCompose);
}

void XkbKeyTranslator::setModifiers(uint32_t nativeModifiers) {
    // Each call replaces the whole modifier state: nothing latched or locked carries over from the
    // last event.
    setStateFromCore(mState, mCoreModIndex, nativeModifiers);
}

void coreModifierIndices(xkb_keymap* keymap, xkb_mod_index_t (&indices)[8]) {
    static const char* const coreNames[8] = {
        XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_CAPS, XKB_MOD_NAME_CTRL, "Mod1", "Mod2", "Mod3", "Mod4", "Mod5"};
    for (int i = 0; i < 8; ++i)
        indices[i] = xkb_keymap_mod_get_index(keymap, coreNames[i]);
}

void setStateFromCore(xkb_state* state, const xkb_mod_index_t (&indices)[8], uint32_t coreState) {
    xkb_mod_mask_t mods = 0;
    for (int i = 0; i < 8; ++i)
        if ((coreState & (1u << i)) && indices[i] != XKB_MOD_INVALID && indices[i] < 32)
            mods |= xkb_mod_mask_t(1) << indices[i];
    // For example, coreState 0x2005 sets the Shift and Control bits (0 and 2), and (0x2005 >> 13)
    // & 3 gives layout 1, which is passed as the locked layout.
    const xkb_layout_index_t group = (coreState >> 13) & 3u;
    xkb_state_update_mask(state, mods, 0, 0, 0, 0, group);
}

std::u32string XkbKeyTranslator::spacingCharacter(xkb_keysym_t deadKey) {
    if (mProbe) {
        // The probe is reset before use, so whatever it was left in by an earlier call cannot
        // affect this answer.
        xkb_compose_state_reset(mProbe);
        xkb_compose_state_feed(mProbe, deadKey);
        xkb_compose_state_feed(mProbe, XKB_KEY_space);
        if (xkb_compose_state_get_status(mProbe) == XKB_COMPOSE_COMPOSED) {
            char utf8[64];
            const int n = xkb_compose_state_get_utf8(mProbe, utf8, sizeof utf8);
            xkb_compose_state_reset(mProbe);
            // An n of 64 or more means the output was cut short; such a result, or one that fails
            // to decode, falls through to the fixed table.
            if (n > 0 && size_t(n) < sizeof utf8)
                if (auto text = utf8ToUtf32(std::string_view(utf8, size_t(n)))) return *text;
        }
    }
    const char32_t c = fallbackSpacing(deadKey);
    return c ? std::u32string(1, c) : std::u32string();
}

// The characters of a sequence that did not compose: dead keys as their
// spacing characters, other keys as their own characters (a compose key has
// none).
std::u32string XkbKeyTranslator::pendingText() {
    std::u32string text;
    for (xkb_keysym_t sym : mPending)
        text += isDeadKey(sym) ? spacingCharacter(sym) : characterOf(sym);
    mPending.clear();
    return text;
}

KeyText XkbKeyTranslator::translate(const KeyInput& key) {
    if (key.editingKey) {
        // Editing keys bypass xkb and abandon any waiting sequence.
        reset();
        return {std::u32string(1, key.editingKey), false};
    }
    const xkb_keycode_t code = key.nativeScanCode;
    // Codes outside the keymap fall back to the event's own text; the flag reports whether a
    // sequence still waits.
    if (code == 0 || code < xkb_keymap_min_keycode(mKeymap) || code > xkb_keymap_max_keycode(mKeymap) ||
        !xkb_keymap_key_get_name(mKeymap, code))
        return {key.text, !mPending.empty()};

    // The keysym depends on the level, so the modifiers must be set first.
    setModifiers(key.nativeModifiers);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(mState, code);
    if (sym == XKB_KEY_NoSymbol) return {key.text, !mPending.empty()};

    // Control that does not choose the key's level makes a shortcut: the
    // key's character, not composed, and a waiting dead key keeps waiting.
    if (mControlIndex != XKB_MOD_INVALID &&
        xkb_state_mod_index_is_active(mState, mControlIndex, XKB_STATE_MODS_EFFECTIVE) > 0 &&
        xkb_state_mod_index_is_consumed(mState, code, mControlIndex) == 0)
        return {characterOf(sym), !mPending.empty()};

    if (!mCompose) {
        // With no table, mProbe is null too: a dead key such as dead_circumflex gives "^" from the
        // fixed table at once.
        if (isDeadKey(sym)) return {spacingCharacter(sym), false};
        return {characterOf(sym), false};
    }

    // An ignored keysym leaves the compose state as it was, so Shift pressed in mid-sequence does
    // not cancel it.
    if (xkb_compose_state_feed(mCompose, sym) == XKB_COMPOSE_FEED_IGNORED)
        return {std::u32string(), !mPending.empty()}; // a modifier key
    switch (xkb_compose_state_get_status(mCompose)) {
    case XKB_COMPOSE_COMPOSING:
        // The keysym is kept so that a cancelled sequence can still give back text.
        mPending.push_back(sym);
        return {std::u32string(), true};
    case XKB_COMPOSE_COMPOSED: {
        std::u32string text;
        char utf8[64];
        const int n = xkb_compose_state_get_utf8(mCompose, utf8, sizeof utf8);
        // When the string is empty or does not fit, the single composed keysym's character is used
        // instead.
        if (n > 0 && size_t(n) < sizeof utf8) {
            if (auto decoded = utf8ToUtf32(std::string_view(utf8, size_t(n)))) text = *decoded;
        } else {
            text = characterOf(xkb_compose_state_get_one_sym(mCompose));
        }
        reset();
        return {text, false};
    }
    case XKB_COMPOSE_CANCELLED: {
        // For example, dead_acute followed by a key the table pairs with nothing gives the acute's
        // spacing form, then that key's character.
        std::u32string text = pendingText();
        xkb_compose_state_reset(mCompose);
        // A dead key that ends a sequence begins the next one.
        if (isDeadKey(sym)) {
            xkb_compose_state_feed(mCompose, sym);
            if (xkb_compose_state_get_status(mCompose) == XKB_COMPOSE_COMPOSING) {
                mPending.push_back(sym);
                return {text, true};
            }
            // The dead key starts no sequence either, so it gives its spacing form now.
            xkb_compose_state_reset(mCompose);
            return {text + spacingCharacter(sym), false};
        }
        return {text + characterOf(sym), false};
    }
    case XKB_COMPOSE_NOTHING:
    default:
        // Outside any sequence, the key gives its own character and nothing waits.
        mPending.clear();
        if (isDeadKey(sym)) return {spacingCharacter(sym), false};
        return {characterOf(sym), false};
    }
}
