#pragma once
// Call checks, status codes, GUID text and the volume-name look-ups shared by the requester code. Every failure
// leaves this code as a thrown HRESULT (the bare status code, no message); nothing here writes to a log. This unit
// uses no other unit of the requester: the look-up that needs a backup components object lives in the client.
#include <windows.h>

#include <iterator>
#include <string>
#include <vector>

// HRESULT_FROM_WIN32 as a function: 0 and negative values are returned unchanged.
HRESULT VssHResultFromWin32(LONG _Error);

// A negative status code is thrown.
void CheckCom(HRESULT _Result);
// FALSE reads GetLastError; a non-zero error is thrown as its HRESULT, an error of 0 counts as success.
void CheckWin32(BOOL _bResult);
// A non-zero Win32 error number is thrown as its HRESULT.
void CheckWin32Error(DWORD _Error);

// Lends a writable copy of a string (its length + 1 characters) to one platform call; on destruction the string
// takes the buffer's text up to its first NUL.
class WString2Buffer
{
public:
	explicit WString2Buffer(std::wstring &_String);
	~WString2Buffer();
	WString2Buffer(WString2Buffer const &) = delete;
	WString2Buffer &operator=(WString2Buffer const &) = delete;
	operator wchar_t *()
	{
		return m_Buffer.data();
	}

private:
	std::wstring &m_String;
	std::vector<wchar_t> m_Buffer;
};

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" in lower case.
std::wstring Guid2WString(GUID const &_Guid);
// The GUID of a text CLSIDFromString accepts; other text throws E_INVALIDARG.
GUID WString2Guid(std::wstring const &_Text);
// A string read from the service; null gives the empty string.
std::wstring BSTR2WString(wchar_t const *_pText);

// The prefix of a path in the long form, and of a network path in that form.
inline constexpr wchar_t gc_LongPathPrefix[] = L"\\\\?\\";
inline constexpr wchar_t gc_LongUncPrefix[] = L"\\\\?\\UNC\\";

std::wstring EnsureTrailingBackslash(std::wstring const &_Path);
// The path with the long-form prefix (added when missing) and without it (removed when present).
std::wstring EnsureLongPathPrefix(std::wstring const &_Path);
std::wstring StripLongPathPrefix(std::wstring const &_Path);
bool IsNetworkSharePath(std::wstring const &_Path);
// The part of a path below a root (ignoring case and trailing "\"): "" for the root itself, "\Sub\Dir" for
// C:\Sub\Dir below C:\. False when the path does not lie below the root.
bool PathBelowRoot(std::wstring const &_Path, std::wstring const &_Root, std::wstring &o_Below);
bool EqualsNoCase(std::wstring const &_Left, std::wstring const &_Right);
bool ContainsNoCase(std::vector<std::wstring> const &_List, std::wstring const &_Text);

// The unique volume name of the volume holding a path (Windows form) that is no network share: a local volume's
// \\?\Volume{GUID}\ or a cluster shared volume's name. Throws the status code of the first failing call.
std::wstring GetUniqueVolumeNameForLocalPath(std::wstring const &_Path);
// As GetUniqueVolumeNameForPath without throwing and without the network branch: false when no name was found.
bool GetUniqueVolumeNameForPathNoThrow(std::wstring const &_Path, std::wstring &o_Name);

// Binds o_pFunction to the export _pName of a loaded library (null when the library lacks it).
template <typename t_CFunction>
void VssBindExport(HMODULE _hModule, char const *_pName, t_CFunction *&o_pFunction)
{
	o_pFunction = reinterpret_cast<t_CFunction *>(reinterpret_cast<void *>(GetProcAddress(_hModule, _pName)));
}

// The failover-cluster volume calls, bound at run time (absent on systems without the cluster library).
struct CVssClusterApi
{
	BOOL(WINAPI *m_pIsPathOnSharedVolume)(LPCWSTR) = nullptr;
	BOOL(WINAPI *m_pGetVolumePathName)(LPCWSTR, LPWSTR, DWORD) = nullptr;
	BOOL(WINAPI *m_pGetVolumeNameForVolumeMountPoint)(LPCWSTR, LPWSTR, DWORD) = nullptr;
	DWORD(WINAPI *m_pPrepareSharedVolumeForBackup)(LPCWSTR, LPWSTR, LPDWORD, LPWSTR, LPDWORD) = nullptr;
};
CVssClusterApi const &VssGetClusterApi();
// Tests replace the bound calls; a null pointer restores the system's.
void VssSetClusterApiForTest(CVssClusterApi const *_pApi);

bool VssClusterIsPathOnSharedVolume(std::wstring const &_Path);
// The volume name of a cluster shared volume's mount point; empty when the call fails.
std::wstring VssClusterGetVolumeNameForVolumeMountPoint(std::wstring const &_MountPoint);
