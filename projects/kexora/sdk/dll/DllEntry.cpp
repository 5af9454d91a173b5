// The entry of QVTSdk.x64.dll. Sessions start in QVTSdk_SessionOpen; the entry itself only returns success.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
	return TRUE;
}
