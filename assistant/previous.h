// The lookup of an earlier installation: the directory that TVXHOME names,
// taken as real only when it holds a procdos subdirectory.
#ifndef TVX_ASSISTANT_PREVIOUS_H
#define TVX_ASSISTANT_PREVIOUS_H

// The earlier installation directory (a static buffer that stays valid
// until the program ends), or null when there is none. TVXHOME comes from
// the value of HKCU\Environment when that key opens (and from nowhere else
// then), else from the process environment, else from the SET lines of
// C:\AUTOEXEC.BAT (converted from its OEM code page). Wide text, as the
// registry and the file system keep it. (Windows build only.)
const wchar_t* find_previous_installation();

#endif
