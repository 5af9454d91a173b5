/*
 * Shared helpers for the requester: status checks that turn failures into thrown HRESULTs, GUID
 * text in both directions, case-insensitive comparison, long-path and network-path tests, and
 * volume-name look-ups. The cluster calls are bound from resutils.dll once, on first use, unless a
 * test has installed its own table; a missing call is treated as no cluster. Platform calls that
 * write text go through WString2Buffer, so their result is in the string only after the buffer's
 * scope ends.
 */
#include "sdk/vss/vshadow/source/util.h"

#include <objbase.h>
#include <strsafe.h>

#include <atomic>

HRESULT VssHResultFromWin32(LONG _Error)
{
	return HRESULT_FROM_WIN32(_Error);
}

void CheckCom(HRESULT _Result)
{
	// Only negative codes throw; S_FALSE and other success codes pass through.
	if (_Result < 0)
		throw _Result;
}

void CheckWin32(BOOL _bResult)
{
	if (_bResult)
		return;
	// A FALSE result with no last error set counts as success.
	DWORD Error = GetLastError();
	if (Error != 0)
		throw VssHResultFromWin32(LONG(Error));
}

void CheckWin32Error(DWORD _Error)
{
	if (_Error != 0)
		throw VssHResultFromWin32(LONG(_Error));
}

WString2Buffer::WString2Buffer(std::wstring &_String)
	: m_String(_String)
	, m_Buffer(_String.size() + 1, L'\0')
{
	// The buffer is one character longer than the string and zero-filled, so the copy always ends
	// in a NUL.
	std::copy(_String.begin(), _String.end(), m_Buffer.begin());
}

WString2Buffer::~WString2Buffer()
{
	// Everything after the first NUL is dropped. For example, a 100-character buffer holding a
	// 38-character GUID gives back 38 characters.
	m_String.assign(m_Buffer.data());
}

std::wstring Guid2WString(GUID const &_Guid)
{
	// Room for the 38 characters of the braced form, with margin.
	size_t const TextCapacity = 100;
	std::wstring Text(TextCapacity, L'\0');
	{
		// The inner scope makes the buffer copy its text back into Text before Text is returned.
		WString2Buffer Buffer(Text);
		// Each field is printed in lower-case hex, zero-padded to its width.
		CheckCom(StringCchPrintfW(Buffer, TextCapacity, L"{%.8x-%.4x-%.4x-%.2x%.2x-%.2x%.2x%.2x%.2x%.2x%.2x}", _Guid.Data1, _Guid.Data2, _Guid.Data3,
			_Guid.Data4[0], _Guid.Data4[1], _Guid.Data4[2], _Guid.Data4[3], _Guid.Data4[4], _Guid.Data4[5], _Guid.Data4[6], _Guid.Data4[7]));
	}
	return Text;
}

GUID WString2Guid(std::wstring const &_Text)
{
	GUID Result;
	if (FAILED(CLSIDFromString(_Text.c_str(), &Result)))
		throw HRESULT(E_INVALIDARG);
	return Result;
}

std::wstring BSTR2WString(wchar_t const *_pText)
{
	return _pText ? std::wstring(_pText) : std::wstring();
}

std::wstring EnsureTrailingBackslash(std::wstring const &_Path)
{
	if (!_Path.empty() && _Path.back() == L'\\')
		return _Path;
	return _Path + L'\\';
}

namespace
{
	wchar_t fg_FoldCase(wchar_t _Char)
	{
		// Only ASCII letters are folded; every other character compares unchanged.
		return (_Char >= L'A' && _Char <= L'Z') ? wchar_t(_Char - L'A' + L'a') : _Char;
	}

	bool fg_StartsWithNoCase(std::wstring const &_Text, wchar_t const *_pPrefix)
	{
		std::wstring Prefix(_pPrefix);
		// A text shorter than the prefix never matches.
		return _Text.size() >= Prefix.size() && EqualsNoCase(_Text.substr(0, Prefix.size()), Prefix);
	}

	size_t const gc_LongPathPrefixLength = std::size(gc_LongPathPrefix) - 1;

	bool fg_HasLongPathPrefix(std::wstring const &_Path)
	{
		return _Path.compare(0, gc_LongPathPrefixLength, gc_LongPathPrefix) == 0;
	}

	bool fg_IsDriveRoot(std::wstring const &_Path)
	{
		// Matches exactly three characters of the form "?:\", with any first character.
		return _Path.size() == 3 && _Path[1] == L':' && _Path[2] == L'\\';
	}

	// Some systems refuse "\\?\X:\" as a mount point but take "X:\": the plain form of a drive root.
	std::wstring fg_PlainDriveRoot(std::wstring const &_Root)
	{
		std::wstring Plain = StripLongPathPrefix(_Root);
		// Roots that are not a drive root, such as a folder mount point, keep the form they were
		// given.
		return fg_IsDriveRoot(Plain) ? Plain : _Root;
	}

	// Checked on every look-up, so a test can swap the table at any time; null selects the bound
	// system calls.
	std::atomic<CVssClusterApi const *> g_pClusterApiForTest{nullptr};

	CVssClusterApi fg_BindClusterApi()
	{
		CVssClusterApi Api;
		// Bound at run time: a static import would stop the program from loading where the library lacks them.
		HMODULE hModule = LoadLibraryW(L"resutils.dll");
		// Without the library every pointer stays null, and the cluster helpers report that no
		// volume is shared.
		if (!hModule)
			return Api;
		VssBindExport(hModule, "ClusterIsPathOnSharedVolume", Api.m_pIsPathOnSharedVolume);
		VssBindExport(hModule, "ClusterGetVolumePathName", Api.m_pGetVolumePathName);
		VssBindExport(hModule, "ClusterGetVolumeNameForVolumeMountPoint", Api.m_pGetVolumeNameForVolumeMountPoint);
		VssBindExport(hModule, "ClusterPrepareSharedVolumeForBackup", Api.m_pPrepareSharedVolumeForBackup);
		return Api;
	}
}

bool EqualsNoCase(std::wstring const &_Left, std::wstring const &_Right)
{
	if (_Left.size() != _Right.size())
		return false;
	for (size_t i = 0; i < _Left.size(); ++i)
	{
		if (fg_FoldCase(_Left[i]) != fg_FoldCase(_Right[i]))
			return false;
	}
	return true;
}

bool ContainsNoCase(std::vector<std::wstring> const &_List, std::wstring const &_Text)
{
	for (auto const &Entry : _List)
	{
		if (EqualsNoCase(Entry, _Text))
			return true;
	}
	return false;
}

std::wstring EnsureLongPathPrefix(std::wstring const &_Path)
{
	// For example, "C:\x" becomes "\\?\C:\x", while a path that already has the prefix is returned
	// unchanged.
	return fg_HasLongPathPrefix(_Path) ? _Path : gc_LongPathPrefix + _Path;
}

std::wstring StripLongPathPrefix(std::wstring const &_Path)
{
	return fg_HasLongPathPrefix(_Path) ? _Path.substr(gc_LongPathPrefixLength) : _Path;
}

bool PathBelowRoot(std::wstring const &_Path, std::wstring const &_Root, std::wstring &o_Below)
{
	std::wstring Path = EnsureTrailingBackslash(_Path);
	std::wstring Root = EnsureTrailingBackslash(_Root);
	// Both sides end in a backslash first, so "C:\Subway\" does not count as lying below
	// "C:\Sub\".
	if (!EqualsNoCase(Path.substr(0, Root.size()), Root))
		return false;
	std::wstring Rest = Path.substr(Root.size());
	while (!Rest.empty() && Rest.back() == L'\\')
		Rest.pop_back();
	// For example, "D:\A\\" below "D:\" leaves Rest as "A" after the backslashes are trimmed, so
	// o_Below becomes "\A".
	o_Below = Rest.empty() ? Rest : L'\\' + Rest;
	return true;
}

bool IsNetworkSharePath(std::wstring const &_Path)
{
	// The long UNC prefix is tested first because it also begins with the long-path prefix, which
	// otherwise marks a local path.
	if (fg_StartsWithNoCase(_Path, gc_LongUncPrefix))
		return true;
	if (fg_StartsWithNoCase(_Path, gc_LongPathPrefix))
		return false;
	return fg_StartsWithNoCase(_Path, L"\\\\");
}

CVssClusterApi const &VssGetClusterApi()
{
	if (CVssClusterApi const *pTest = g_pClusterApiForTest.load())
		return *pTest;
	// Bound once, on first use; the initialization of a function-local static is thread-safe.
	static CVssClusterApi const s_Api = fg_BindClusterApi();
	return s_Api;
}

void VssSetClusterApiForTest(CVssClusterApi const *_pApi)
{
	g_pClusterApiForTest.store(_pApi);
}

bool VssClusterIsPathOnSharedVolume(std::wstring const &_Path)
{
	auto const &Api = VssGetClusterApi();
	// Without the bound call, every path is taken as not being on a shared volume.
	return Api.m_pIsPathOnSharedVolume && Api.m_pIsPathOnSharedVolume(_Path.c_str());
}

std::wstring VssClusterGetVolumeNameForVolumeMountPoint(std::wstring const &_MountPoint)
{
	std::wstring Name(MAX_PATH, L'\0');
	auto const &Api = VssGetClusterApi();
	if (Api.m_pGetVolumeNameForVolumeMountPoint)
	{
		WString2Buffer Buffer(Name);
		// A failed call writes a NUL at the start, so the copy-back yields an empty name.
		if (!Api.m_pGetVolumeNameForVolumeMountPoint(_MountPoint.c_str(), Buffer, MAX_PATH))
			static_cast<wchar_t *>(Buffer)[0] = L'\0';
	}
	else
		Name.clear();
	return Name;
}

namespace
{
	// The local look-up: the volume root of the path, then the name of the volume mounted there. _fCheck decides
	// what a failing call does: it throws, or it returns false and the look-up ends without a name.
	template <typename tf_CCheck>
	bool fg_ReadLocalVolumeName(std::wstring const &_Path, std::wstring &o_Name, tf_CCheck &&_fCheck)
	{
		std::wstring Root(MAX_PATH, L'\0');
		std::wstring Name(MAX_PATH, L'\0');
		{
			WString2Buffer RootBuffer(Root);
			if (!_fCheck(GetVolumePathNameW(_Path.c_str(), RootBuffer, MAX_PATH)))
				return false;
		}
		{
			WString2Buffer NameBuffer(Name);
			// A drive root goes in its plain form; any other root is passed as GetVolumePathNameW
			// returned it.
			if (!_fCheck(GetVolumeNameForVolumeMountPointW(fg_PlainDriveRoot(Root).c_str(), NameBuffer, MAX_PATH)))
				return false;
		}
		// Both buffers have copied back by now, so Name holds only the text up to its NUL.
		o_Name = Name;
		return true;
	}
}

std::wstring GetUniqueVolumeNameForLocalPath(std::wstring const &_Path)
{
	std::wstring Path = EnsureTrailingBackslash(_Path);
	std::wstring Name(MAX_PATH, L'\0');
	if (VssClusterIsPathOnSharedVolume(Path))
	{
		auto const &Api = VssGetClusterApi();
		// A shared volume cannot be resolved without the prepare call, so ERROR_PROC_NOT_FOUND is
		// thrown as its HRESULT.
		if (!Api.m_pPrepareSharedVolumeForBackup)
			throw VssHResultFromWin32(ERROR_PROC_NOT_FOUND);
		std::wstring Root(MAX_PATH, L'\0');
		DWORD RootLength = MAX_PATH;
		DWORD NameLength = MAX_PATH;
		WString2Buffer RootBuffer(Root);
		WString2Buffer NameBuffer(Name);
		// The buffers copy back into Root and Name when this branch's block ends, which is before
		// Name is returned.
		CheckWin32Error(Api.m_pPrepareSharedVolumeForBackup(Path.c_str(), RootBuffer, &RootLength, NameBuffer, &NameLength));
	}
	else
	{
		fg_ReadLocalVolumeName(Path, Name,
			[](BOOL _bResult)
			{
				CheckWin32(_bResult);
				return true;
			});
	}
	return std::wstring(Name.c_str());
}

bool GetUniqueVolumeNameForPathNoThrow(std::wstring const &_Path, std::wstring &o_Name)
{
	std::wstring Path = EnsureTrailingBackslash(_Path);
	if (!VssClusterIsPathOnSharedVolume(Path))
		return fg_ReadLocalVolumeName(Path, o_Name, [](BOOL _bResult) { return _bResult != FALSE; });

	auto const &Api = VssGetClusterApi();
	std::wstring Root(MAX_PATH, L'\0');
	{
		WString2Buffer RootBuffer(Root);
		if (Api.m_pGetVolumePathName && Api.m_pGetVolumePathName(Path.c_str(), RootBuffer, MAX_PATH))
			return false;
	}
	o_Name.clear();
	return true;
}
