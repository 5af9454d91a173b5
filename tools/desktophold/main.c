// Holds Wine's desktop process for a whole run. The first program that needs the desktop starts it, and the desktop
// inherits that program's standard handles and lives until the last program using it ends: started here, with its
// handles on the null device, it never holds a test's output pipe open. Asking for the desktop window starts the
// desktop and waits for it; the file named by the argument then tells the set-up that it is up. Ends when killed.
//
//   desktophold <ready file>
#include <windows.h>

int wmain(int _nArguments, wchar_t **_pArguments)
{
	if (!GetDesktopWindow())
		return 1;
	if (_nArguments > 1)
	{
		HANDLE hReady = CreateFileW(_pArguments[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
		if (hReady == INVALID_HANDLE_VALUE)
			return 2;
		CloseHandle(hReady);
	}
	Sleep(INFINITE);
	return 0;
}
