#pragma once

// A dead key (or the start of a compose sequence) that waits for its next key
// never turns a key pressed with Control or Alt into a letter.
//
// On X11 the toolkit's own input method (the Compose-table one, which it uses
// when no input-method module is chosen) composes whatever the modifiers: a
// dead circumflex followed by Ctrl+C types "ĉ" in a text field instead of
// copying. The guard follows every key press the X server sends, before the
// toolkit sees it, through a keymap and a compose state of its own (the X
// server's keymap, followed when it changes, and the Compose table of the
// user's locale, as keyTranslator() has them), fed as the input method is
// fed, so that a sequence waits in one when it waits in the other: every key
// whatever the modifiers (a dead key pressed with Control held starts a
// sequence in both), but only the keys of a control that takes input-method
// text, so that a dead key left waiting in a field still waits after keys
// typed in the code editor or on a button. When a key is pressed with
// Control or Alt (Mod1; AltGr, Mod5, chooses a character and is left alone)
// while a sequence waits, it resets the toolkit's input method, and its own
// state, before the toolkit takes the key, which then runs its shortcut or
// command as without a dead key. The input method is reset only then, so
// that an input-method framework's unfinished text is not dropped by every
// shortcut.
//
// A key that the toolkit's input method takes (a dead key, the Compose key)
// gives the toolkit no key event; pressed with Alt held, the menu bar, which
// enters its keyboard mode when Alt goes up with no other key since it went
// down, would take Alt for pressed alone, and its keyboard mode the keys
// after it. The guard tells the menu bar of such a key (a key release of no
// key, through the application's event filters, to an object of its own),
// after the toolkit has delivered the events before it. Alt pressed and let
// go alone still opens the keyboard mode.
//
// keyTranslator() (the code editor's dead keys) is reset as the toolkit
// delivers each key pressed with Control or Alt, shortcuts' keys included,
// which never reach the editor: in the keys' order, after the dead key that
// came before it, which the toolkit may deliver after the X server's later
// keys have passed the guard.
//
// Main thread only.

// Installs the guard on the running application when it runs on Qt's xcb
// platform; elsewhere (Wayland, offscreen) it does nothing. Installing it
// again does nothing; it lives as long as the application object.
void installDeadKeyGuard();

// Forgets a waiting dead key or compose sequence, for a command chosen from a
// menu (Cut, Copy, Paste), after which the next key types as it is:
// keyTranslator()'s always; the toolkit's input method's when the guard sees
// one waiting.
void forgetWaitingDeadKey();
