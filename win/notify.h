// Telling the running programs that the per-user environment changed, as
// the system's own tools do after they change HKCU\Environment: a
// WM_SETTINGCHANGE message with the text "Environment", broadcast to every
// top-level window, so that a shell starts its next programs with the new
// values. setuservar and regtocfg send it once they changed the key.
// (Windows build only.)
#ifndef TVX_WIN_NOTIFY_H
#define TVX_WIN_NOTIFY_H

// How long one window is given to answer, in milliseconds.
enum { NOTIFY_TIMEOUT_MS = 5000 };

// Broadcasts the change and returns once every window has answered, was
// taken for hung (passed over at once) or let its NOTIFY_TIMEOUT_MS pass:
// no window can keep the caller waiting for good.
void notify_environment_change();

#endif
