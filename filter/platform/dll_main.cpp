// The Windows loader's notifications (process and thread attach and detach). The module keeps no
// state of its own, so there is nothing to set up or tear down: every notification succeeds.
#ifndef WIN32_LEAN_AND_MEAN
#  define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}
