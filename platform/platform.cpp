// Chooses the operating system's implementation of platform/platform.h.
// This is the only place that tests which platform the suite is built for.
#include "platform/platform.h"

#ifdef _WIN32
#include "platform/win32/platform.inc"
#else
#include "platform/posix/platform.inc"
#endif
