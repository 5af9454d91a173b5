// The crash report's two tables: GUI objects of every process and the modules of this one.
#include "dravinkel/core/source/platform/CrashText.h"
#include "dravinkel/core/source/platform/SystemWindowsMSVC.h"

#include <psapi.h>

namespace NDvk::NSys
{
	namespace
	{
		using FEnumProcesses = BOOL(WINAPI *)(DWORD *, DWORD, DWORD *);
		using FEnumProcessModules = BOOL(WINAPI *)(HANDLE, HMODULE *, DWORD, DWORD *);
		using FGetProcessImageFileNameW = DWORD(WINAPI *)(HANDLE, LPWSTR, DWORD);
		using FGetModuleFileNameExW = DWORD(WINAPI *)(HANDLE, HMODULE, LPWSTR, DWORD);
		using FGetModuleBaseNameW = DWORD(WINAPI *)(HANDLE, HMODULE, LPWSTR, DWORD);
		using FGetModuleInformation = BOOL(WINAPI *)(HANDLE, HMODULE, LPMODULEINFO, DWORD);

		// Holds the process-status functions looked up at run time from psapi.dll. A pointer stays
		// null when the library or that export is missing, so callers test each one before use.
		struct CProcessStatus
		{
			HMODULE m_hModule = nullptr;
			FEnumProcesses m_fEnumProcesses = nullptr;
			FEnumProcessModules m_fEnumProcessModules = nullptr;
			FGetProcessImageFileNameW m_fGetProcessImageFileNameW = nullptr;
			FGetModuleFileNameExW m_fGetModuleFileNameExW = nullptr;
			FGetModuleBaseNameW m_fGetModuleBaseNameW = nullptr;
			FGetModuleInformation m_fGetModuleInformation = nullptr;

			CProcessStatus() noexcept
			{
				// If loading fails, every function pointer stays null and the destructor has
				// nothing to free.
				m_hModule = LoadLibraryW(L"psapi.dll");
				if (!m_hModule)
					return;
				m_fEnumProcesses = reinterpret_cast<FEnumProcesses>(reinterpret_cast<void *>(GetProcAddress(m_hModule, "EnumProcesses")));
				m_fEnumProcessModules =
					reinterpret_cast<FEnumProcessModules>(reinterpret_cast<void *>(GetProcAddress(m_hModule, "EnumProcessModules")));
				m_fGetProcessImageFileNameW = reinterpret_cast<FGetProcessImageFileNameW>(
					reinterpret_cast<void *>(GetProcAddress(m_hModule, "GetProcessImageFileNameW")));
				m_fGetModuleFileNameExW =
					reinterpret_cast<FGetModuleFileNameExW>(reinterpret_cast<void *>(GetProcAddress(m_hModule, "GetModuleFileNameExW")));
				m_fGetModuleBaseNameW =
					reinterpret_cast<FGetModuleBaseNameW>(reinterpret_cast<void *>(GetProcAddress(m_hModule, "GetModuleBaseNameW")));
				m_fGetModuleInformation =
					reinterpret_cast<FGetModuleInformation>(reinterpret_cast<void *>(GetProcAddress(m_hModule, "GetModuleInformation")));
			}
			// Frees the library only when loading succeeded; the function pointers must not be
			// used after this.
			~CProcessStatus()
			{
				if (m_hModule)
					FreeLibrary(m_hModule);
			}
		};

		// Writes one report row: the first cell padded to _FirstWidth, then each of the _nOthers
		// further cells padded to _OtherWidth, then a CRLF. Cells longer than their width are not
		// cut, so they push the later cells to the right.
		void fg_AddRow(CCrashText &o_Text, char const *_pFirst, mint _FirstWidth, char const *const *_pOthers, mint _nOthers, mint _OtherWidth) noexcept
		{
			o_Text.f_AddColumn(_pFirst, _FirstWidth);
			for (mint i = 0; i < _nOthers; ++i)
				o_Text.f_AddColumn(_pOthers[i], _OtherWidth);
			o_Text.f_Add("\r\n");
		}

		// Formats _Value as 0x followed by lower-case hex digits, so 4096 gives "0x1000". o_Pext
		// must hold 24 bytes, which covers the 18 characters of the largest 64-bit value plus the
		// terminator.
		void fg_HexText(char *o_pText, umint _Value) noexcept
		{
			snprintf(o_pText, 24, "0x%llx", (unsigned long long)_Value);
		}
	}

	// Lists each process that OpenProcess can open, with its GDI and User object counts, then a
	// Total row. Processes that cannot be opened are left out of both the rows and the totals.
	// Nothing is written when EnumProcesses is unavailable.
	void CSystemWindowsMSVC::fp_DumpGuiObjects(CCrashText &o_Text)
	{
		CProcessStatus Status;
		if (!Status.m_fEnumProcesses)
			return;
		o_Text.f_Add("\r\n\r\nDump of GDI and User Objects\r\n\r\n");
		char const *pCaptions[] = {"GDI Objects", "User Objects"};
		fg_AddRow(o_Text, "Process", 128, pCaptions, 2, 18);

		// Room for 65536 process ids is 256 KB. It is taken as scratch from a text of its own, so
		// o_Text's characters are not touched, and that text ends before this function returns.
		constexpr DWORD c_nIds = 65536;
		CCrashText Scratch;
		auto *pIds = static_cast<DWORD *>(Scratch.f_GetScratch(c_nIds * sizeof(DWORD)));
		DWORD nBytes = 0;
		if (!pIds || !Status.m_fEnumProcesses(pIds, c_nIds * sizeof(DWORD), &nBytes))
			return;
		umint TotalGdi = 0;
		umint TotalUser = 0;
		// EnumProcesses reports the bytes it wrote, so dividing by sizeof(DWORD), which is 4,
		// gives the number of ids.
		for (DWORD i = 0; i < nBytes / 4; ++i)
		{
			HANDLE hProcess = OpenProcess(PROCESS_ALL_ACCESS, FALSE, pIds[i]);
			if (!hProcess)
				continue;
			wchar_t Name[1024] = {};
			// Tries the image file name first, then the main module's file name, then its base
			// name. Each step runs only when the one before failed. If all fail, Name stays empty
			// from its zero initialisation.
			if (!(Status.m_fGetProcessImageFileNameW && Status.m_fGetProcessImageFileNameW(hProcess, Name, 1024))
				&& !(Status.m_fGetModuleFileNameExW && Status.m_fGetModuleFileNameExW(hProcess, nullptr, Name, 1024))
				&& Status.m_fGetModuleBaseNameW)
				Status.m_fGetModuleBaseNameW(hProcess, nullptr, Name, 1024);
			// 3072 bytes allows three UTF-8 bytes for each of the 1024 UTF-16 units. A failed
			// conversion leaves an empty cell.
			char NameUtf8[3072];
			if (WideCharToMultiByte(CP_UTF8, 0, Name, -1, NameUtf8, int(sizeof(NameUtf8)), nullptr, nullptr) <= 0)
				NameUtf8[0] = 0;
			DWORD nGdi = GetGuiResources(hProcess, GR_GDIOBJECTS);
			DWORD nUser = GetGuiResources(hProcess, GR_USEROBJECTS);
			CloseHandle(hProcess);
			TotalGdi += nGdi;
			TotalUser += nUser;
			CDecimalText Gdi(nGdi);
			CDecimalText User(nUser);
			char const *pCounts[] = {Gdi.m_Text, User.m_Text};
			fg_AddRow(o_Text, NameUtf8, 128, pCounts, 2, 18);
		}
		CDecimalText Gdi(TotalGdi);
		CDecimalText User(TotalUser);
		char const *pTotals[] = {Gdi.m_Text, User.m_Text};
		fg_AddRow(o_Text, "Total", 128, pTotals, 2, 18);
	}

	// Lists each module loaded in this process with its start address, its end address (start plus
	// image size) and its size in bytes. Nothing is written when EnumProcessModules is
	// unavailable.
	void CSystemWindowsMSVC::fp_DumpModules(CCrashText &o_Text)
	{
		CProcessStatus Status;
		if (!Status.m_fEnumProcessModules)
			return;
		o_Text.f_Add("\r\n\r\nDump of Process modules\r\n\r\n");
		char const *pCaptions[] = {"Start", "End", "Size"};
		fg_AddRow(o_Text, "Module", 128, pCaptions, 3, 19);

		HANDLE hProcess = GetCurrentProcess();
		DWORD nNeeded = 0;
		HMODULE hFirst;
		// The first call passes room for one handle only, to learn how many bytes the whole list
		// needs.
		if (!Status.m_fEnumProcessModules(hProcess, &hFirst, sizeof(hFirst), &nNeeded) || nNeeded == 0)
			return;
		// Room for twice the modules there are now, in case some load meanwhile.
		DWORD nBytes = nNeeded * 2;
		CCrashText Scratch;
		auto *pModules = static_cast<HMODULE *>(Scratch.f_GetScratch(nBytes));
		if (!pModules || !Status.m_fEnumProcessModules(hProcess, pModules, nBytes, &nNeeded))
			return;
		// EnumProcessModules reports the size the full list needs. This can exceed the buffer when
		// modules loaded between the two calls, so only the handles that fit are read.
		if (nNeeded > nBytes)
			nNeeded = nBytes;
		for (DWORD i = 0; i < nNeeded / sizeof(HMODULE); ++i)
		{
			wchar_t Path[1024] = {};
			GetModuleFileNameW(pModules[i], Path, 1024);
			char PathUtf8[3072];
			if (WideCharToMultiByte(CP_UTF8, 0, Path, -1, PathUtf8, int(sizeof(PathUtf8)), nullptr, nullptr) <= 0)
				PathUtf8[0] = 0;
			// Zeroed, so that without GetModuleInformation, or when it fails, the row shows 0x0
			// for both addresses and 0 for the size.
			MODULEINFO Info = {};
			if (Status.m_fGetModuleInformation)
				Status.m_fGetModuleInformation(hProcess, pModules[i], &Info, sizeof(Info));
			char Start[24], End[24];
			fg_HexText(Start, umint(Info.lpBaseOfDll));
			fg_HexText(End, umint(Info.lpBaseOfDll) + Info.SizeOfImage);
			CDecimalText Size(Info.SizeOfImage);
			char const *pColumns[] = {Start, End, Size.m_Text};
			fg_AddRow(o_Text, PathUtf8, 128, pColumns, 3, 19);
		}
	}
}
