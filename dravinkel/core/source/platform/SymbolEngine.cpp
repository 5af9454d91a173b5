// The symbol engine of the crash reports: the debug help library loaded at run time, addresses resolved to module,
// symbol, source file and line, and a cache of resolved addresses whose unused records are purged now and then.
#include "dravinkel/core/source/platform/SystemWindowsMSVC.h"

#include "dravinkel/core/source/platform/ModuleLoader.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/memory/source/Alloc.h"

#include <dbghelp.h>

#include <cstring>
#include <cwchar>

namespace NDvk::NSys
{
	namespace
	{
		using FSymInitializeW = BOOL(WINAPI *)(HANDLE, PCWSTR, BOOL);
		using FSymCleanup = BOOL(WINAPI *)(HANDLE);
		using FSymRefreshModuleList = BOOL(WINAPI *)(HANDLE);
		using FSymGetSymFromAddr64 = BOOL(WINAPI *)(HANDLE, DWORD64, PDWORD64, PIMAGEHLP_SYMBOL64);
		using FSymGetLineFromAddr64 = BOOL(WINAPI *)(HANDLE, DWORD64, PDWORD, PIMAGEHLP_LINE64);
		using FSymGetModuleInfo64 = BOOL(WINAPI *)(HANDLE, DWORD64, PIMAGEHLP_MODULE64);

		// The record sizes the engine hands the library: a symbol with room for a 4096-character name, the line
		// record, and the module record of the version the engine was written against.
		constexpr DWORD gc_SymbolStructSize = 32;
		// Used as MaxNameLength in the symbol record: the number of name characters the library
		// may write after the record's fixed part.
		constexpr DWORD gc_MaxNameLength = 4096;
		// Computed as the 32-byte fixed part plus the 4096 name characters. f_Resolve clears all
		// of it before each lookup and zeroes its last byte afterwards, so the copied name always
		// ends.
		constexpr umint gc_SymbolBufferSize = 4128;
		constexpr DWORD gc_LineRecordSize = 40;
		constexpr DWORD gc_ModuleRecordSize = 0x690;
		// f_Release purges the idle records once more than this many seconds have passed since the
		// last purge.
		constexpr double gc_PurgePeriod = 10.0;

		// Milliseconds since system start, turned into seconds. This is the clock used when no
		// seconds source has been set.
		double fg_TickSeconds()
		{
			return double(GetTickCount64()) / 1000.0;
		}

		// Copies the text and its terminator into non-tracked memory, which fp_FreeSymbol frees.
		// Expects a non-null text.
		char *fg_CopyText(char const *_pText)
		{
			umint Length = std::strlen(_pText);
			umint Size = Length + 1;
			auto *pCopy = static_cast<char *>(NMem::fg_AllocNonTracked(Size));
			std::memcpy(pCopy, _pText, Length + 1);
			return pCopy;
		}

		// Casts the exported address through a void pointer to the function type. The result is
		// null when the name is not exported.
		template <typename t_CFunction>
		t_CFunction fg_Bind(HMODULE _hModule, char const *_pName)
		{
			return reinterpret_cast<t_CFunction>(reinterpret_cast<void *>(GetProcAddress(_hModule, _pName)));
		}

		// The program directory in the Windows form, with the library's relative place appended.
		void fg_ProgramRelative(wchar_t *o_pPath, umint _Size, wchar_t const *_pRelative)
		{
			// Cleared first, so the caller sees an empty path on every failure below.
			o_pPath[0] = 0;
			DWORD Length = GetModuleFileNameW(nullptr, o_pPath, DWORD(_Size));
			// A length equal to the size means the name was cut short, so it is treated as a
			// failure.
			if (Length == 0 || Length >= _Size)
			{
				o_pPath[0] = 0;
				return;
			}
			// Cutting at the last backslash leaves the directory without a trailing backslash. The
			// relative part supplies its own.
			if (wchar_t *pSlash = wcsrchr(o_pPath, L'\\'))
				pSlash[0] = 0;
			// The check counts the terminator. For example, a 100-character directory and a
			// 30-character relative part need 131 characters, which must stay below _Size.
			if (wcslen(o_pPath) + wcslen(_pRelative) + 1 >= _Size)
			{
				o_pPath[0] = 0;
				return;
			}
			wcscat(o_pPath, _pRelative);
		}
	}

	CSystemWindowsMSVC::CSymbolEngine::CSymbolEngine() = default;

	// Cleanup uses the process handle, so it runs before the handle is closed. The handle is
	// closed only when it is a real one, not the pseudo-handle. Cached symbols are freed before
	// the libraries are unloaded.
	CSystemWindowsMSVC::CSymbolEngine::~CSymbolEngine()
	{
		if (mp_bInitialised && mp_pSymCleanup)
			reinterpret_cast<FSymCleanup>(mp_pSymCleanup)(mp_hProcess);
		if (mp_hProcess && mp_hProcess != GetCurrentProcess())
			CloseHandle(mp_hProcess);
		NMem::fg_FreeNonTracked(mp_pSymbolBuffer);
		mp_Cache.f_DeleteAll([this](CSymbol *_pSymbol) { fp_FreeSymbol(_pSymbol); });
		if (mp_hSymbolServer)
			FreeLibrary(mp_hSymbolServer);
		if (mp_hDebugHelp)
			FreeLibrary(mp_hDebugHelp);
	}

	// The lists only matter for a load not yet done. Once mp_bLoaded is set, fp_EnsureLoadedLocked
	// returns without reading them.
	void CSystemWindowsMSVC::CSymbolEngine::f_SetLibraryCandidates(CLibraryCandidates const &_DebugHelp, CLibraryCandidates const &_SymbolServer)
	{
		NThread::TCScopeLock Lock(mp_Lock);
		mp_DebugHelpCandidates = _DebugHelp;
		mp_SymbolServerCandidates = _SymbolServer;
		mp_bCustomCandidates = true;
	}

	// The purge clock restarts on the new source, so the first purge waits a full period measured
	// on that source.
	void CSystemWindowsMSVC::CSymbolEngine::f_SetSecondsSource(double (*_fSeconds)())
	{
		NThread::TCScopeLock Lock(mp_Lock);
		mp_fSeconds = _fSeconds;
		mp_LastPurge = _fSeconds ? _fSeconds() : fg_TickSeconds();
	}

	// Tries the paths in order and returns the first module that loads. Null or empty entries are
	// skipped, such as a program-relative path that could not be built.
	HMODULE CSystemWindowsMSVC::CSymbolEngine::fsp_LoadFirst(CLibraryCandidates const &_Candidates, wchar_t const *_pFileName)
	{
		for (wchar_t const *pPath : _Candidates.m_pPaths)
		{
			if (!pPath || !*pPath)
				continue;
			if (HMODULE hModule = fg_LoadLibraryKeepingFilter(pPath))
				return hModule;
		}
		return nullptr;
	}

	// Runs once under mp_Lock. A failure is remembered with its text, so later calls return the
	// same error without trying again.
	bool CSystemWindowsMSVC::CSymbolEngine::fp_EnsureLoadedLocked(NStr::CStrNonTracked &o_Error)
	{
		if (mp_bLoaded)
			return true;
		if (mp_bLoadFailed)
		{
			o_Error = mp_Error;
			return false;
		}

		// The default candidate lists point into these stack buffers, so the lists are only valid
		// during this call.
		wchar_t OwnDebugHelp[MAX_PATH * 4];
		wchar_t OwnSymbolServer[MAX_PATH * 4];
		CLibraryCandidates DebugHelp = mp_DebugHelpCandidates;
		CLibraryCandidates SymbolServer = mp_SymbolServerCandidates;
		if (!mp_bCustomCandidates)
		{
			// A copy beside the program wins over the system's.
			fg_ProgramRelative(OwnDebugHelp, MAX_PATH * 4, L"\\DebugHelp\\x64\\Dbghelp.dll");
			fg_ProgramRelative(OwnSymbolServer, MAX_PATH * 4, L"\\DebugHelp\\x64\\SymSrv.dll");
			DebugHelp = {{OwnDebugHelp, L"Dbghelp.dll"}};
			SymbolServer = {{OwnSymbolServer, L"SymSrv.dll"}};
		}

		HMODULE hDebugHelp = fsp_LoadFirst(DebugHelp, L"Dbghelp.dll");
		if (!hDebugHelp)
		{
			mp_bLoadFailed = 1;
			o_Error = mp_Error = "Dbghelp.dll not found";
			return false;
		}
		// UnDecorateSymbolName is looked up but not required: it is absent from the check below
		// and may stay null.
		mp_pSymInitializeW = reinterpret_cast<void *>(GetProcAddress(hDebugHelp, "SymInitializeW"));
		mp_pSymCleanup = reinterpret_cast<void *>(GetProcAddress(hDebugHelp, "SymCleanup"));
		mp_pSymRefreshModuleList = reinterpret_cast<void *>(GetProcAddress(hDebugHelp, "SymRefreshModuleList"));
		mp_pSymGetSymFromAddr64 = reinterpret_cast<void *>(GetProcAddress(hDebugHelp, "SymGetSymFromAddr64"));
		mp_pSymGetLineFromAddr64 = reinterpret_cast<void *>(GetProcAddress(hDebugHelp, "SymGetLineFromAddr64"));
		mp_pSymGetModuleInfo64 = reinterpret_cast<void *>(GetProcAddress(hDebugHelp, "SymGetModuleInfo64"));
		mp_pMiniDumpWriteDump = reinterpret_cast<void *>(GetProcAddress(hDebugHelp, "MiniDumpWriteDump"));
		mp_pUnDecorateSymbolName = reinterpret_cast<void *>(GetProcAddress(hDebugHelp, "UnDecorateSymbolName"));
		if (!mp_pSymInitializeW || !mp_pSymCleanup || !mp_pSymGetSymFromAddr64 || !mp_pSymGetLineFromAddr64 || !mp_pSymGetModuleInfo64
			|| !mp_pMiniDumpWriteDump || !mp_pSymRefreshModuleList)
		{
			// When a required export is missing, the library is released and every pointer is
			// reset, so no pointer is left into an unloaded module.
			FreeLibrary(hDebugHelp);
			mp_pSymInitializeW = mp_pSymCleanup = mp_pSymRefreshModuleList = mp_pSymGetSymFromAddr64 = nullptr;
			mp_pSymGetLineFromAddr64 = mp_pSymGetModuleInfo64 = mp_pMiniDumpWriteDump = mp_pUnDecorateSymbolName = nullptr;
			mp_bLoadFailed = 1;
			o_Error = mp_Error = "Dbghelp.dll dose not contain !SymInitialize || !SymCleanup || !SymGetSymFromAddr64 || !SymGetLineFromAddr64 || "
					  "!SymGetModuleInfo64 || !MiniDumpWriteDump";
			return false;
		}
		mp_hDebugHelp = hDebugHelp;
		// The symbol server is optional; a null handle here does not fail the load.
		mp_hSymbolServer = fsp_LoadFirst(SymbolServer, L"SymSrv.dll");
		mp_bLoaded = 1;
		return true;
	}

	bool CSystemWindowsMSVC::CSymbolEngine::f_EnsureLoaded(NStr::CStrNonTracked &o_Error)
	{
		NThread::TCScopeLock Lock(mp_Lock);
		return fp_EnsureLoadedLocked(o_Error);
	}

	// The program directory comes first. A symbol path variable, when set, is the only addition;
	// otherwise SystemRoot's Symbols folder and PATH follow. For example, directory C:\A with
	// _NT_SYMBOL_PATH set to S gives "C:\A;S".
	NStr::CStrNonTracked CSystemWindowsMSVC::CSymbolEngine::fs_GetSearchPath(NStr::CStrNonTracked const &_ProgramDirectory)
	{
		NStr::CStrNonTracked Path = _ProgramDirectory;
		auto fRead = [](char const *_pName) { return fg_GetEnvironmentVariable(NStr::CStrNonTracked(_pName)); };
		NStr::CStrNonTracked SymbolPath = fRead("_NT_SYMBOL_PATH");
		if (SymbolPath.f_IsEmpty())
			SymbolPath = fRead("_NT_ALTERNATE_SYMBOL_PATH");
		if (!SymbolPath.f_IsEmpty())
			return Path + ";" + SymbolPath;
		NStr::CStrNonTracked SystemRoot = fRead("SystemRoot");
		if (!SystemRoot.f_IsEmpty())
			Path = Path + ";" + SystemRoot + "\\Symbols";
		NStr::CStrNonTracked SearchPath = fRead("PATH");
		if (!SearchPath.f_IsEmpty())
			Path = Path + ";" + SearchPath;
		return Path;
	}

	// File names starting with one of the listed prefixes get that prefix replaced by a fixed
	// root. Every other name is returned unchanged.
	NStr::CStrNonTracked CSystemWindowsMSVC::CSymbolEngine::fs_MapSourceFile(char const *_pFile)
	{
		static char const *const s_pPrefixes[] = {"f:\\rtm\\vctools\\crt_bld\\self_x86\\crt\\src\\",
			"f:\\sp\\vctools\\crt_bld\\self_x86\\crt\\src\\", "f:\\dd\\vctools\\crt_bld\\self_x86\\crt\\src\\"};
		for (char const *pPrefix : s_pPrefixes)
		{
			umint Length = std::strlen(pPrefix);
			if (std::strncmp(_pFile, pPrefix, Length) == 0)
				return NStr::CStrNonTracked("X:\\Apps\\Dev\\VS.2010\\VC\\Crt\\src\\") + (_pFile + Length);
		}
		return NStr::CStrNonTracked(_pFile);
	}

	// Loads first if needed, then initialises once. An initialise failure is remembered like a
	// load failure.
	bool CSystemWindowsMSVC::CSymbolEngine::fp_EnsureInitialisedLocked(NStr::CStrNonTracked &o_Error)
	{
		if (mp_bInitialised)
			return true;
		if (mp_bInitialiseFailed)
		{
			o_Error = mp_Error;
			return false;
		}
		if (!fp_EnsureLoadedLocked(o_Error))
			return false;

		wchar_t ProgramDirectory[MAX_PATH * 4];
		fg_ProgramRelative(ProgramDirectory, MAX_PATH * 4, L"");
		char ProgramDirectoryUtf8[MAX_PATH * 12];
		// When the conversion fails, the directory is left empty and the search path starts with
		// ";".
		if (WideCharToMultiByte(CP_UTF8, 0, ProgramDirectory, -1, ProgramDirectoryUtf8, int(sizeof(ProgramDirectoryUtf8)), nullptr, nullptr) <= 0)
			ProgramDirectoryUtf8[0] = 0;
		NStr::CStrNonTracked SearchPath = fs_GetSearchPath(NStr::CStrNonTracked(ProgramDirectoryUtf8));

		// A real handle is opened rather than the pseudo-handle; the destructor closes it.
		HANDLE hProcess = OpenProcess(PROCESS_ALL_ACCESS, FALSE, GetCurrentProcessId());
		if (!hProcess)
		{
			mp_bInitialiseFailed = 1;
			o_Error = mp_Error = "Could not open process handle";
			return false;
		}
		mp_hProcess = hProcess;

		// The first call only measures, and its count includes the terminator. If it fails, a
		// single empty character is allocated instead.
		int nWide = MultiByteToWideChar(CP_UTF8, 0, SearchPath.f_GetStr(), -1, nullptr, 0);
		umint Size = umint(nWide > 0 ? nWide : 1) * sizeof(wchar_t);
		auto *pWide = static_cast<wchar_t *>(NMem::fg_AllocNonTracked(Size));
		pWide[0] = 0;
		MultiByteToWideChar(CP_UTF8, 0, SearchPath.f_GetStr(), -1, pWide, nWide);
		auto fInitialize = reinterpret_cast<FSymInitializeW>(mp_pSymInitializeW);
		// Initialising with the built path is tried first. If that fails, the library's default
		// search path is used.
		BOOL bOk = fInitialize(mp_hProcess, pWide, FALSE) || fInitialize(mp_hProcess, nullptr, FALSE);
		// The error is read before the free, so the free cannot overwrite it.
		DWORD Error = GetLastError();
		NMem::fg_FreeNonTracked(pWide);
		if (!bOk)
		{
			mp_bInitialiseFailed = 1;
			o_Error = mp_Error = NStr::CStrNonTracked("SymInitialize failed with ") + fg_GetWindowsErrorTextNonTracked(Error);
			return false;
		}
		// The shared buffer is allocated once and reused by every f_Resolve under the lock.
		if (!mp_pSymbolBuffer)
		{
			umint BufferSize = gc_SymbolBufferSize;
			mp_pSymbolBuffer = static_cast<std::uint8_t *>(NMem::fg_AllocNonTracked(BufferSize));
		}
		// The module list is refreshed right away, because initialise was told not to load the
		// process's modules.
		reinterpret_cast<FSymRefreshModuleList>(mp_pSymRefreshModuleList)(mp_hProcess);
		mp_bInitialised = 1;
		return true;
	}

	bool CSystemWindowsMSVC::CSymbolEngine::f_EnsureInitialised(NStr::CStrNonTracked &o_Error)
	{
		NThread::TCScopeLock Lock(mp_Lock);
		return fp_EnsureInitialisedLocked(o_Error);
	}

	// Works for any position in the idle list. At either end it moves mp_pIdleFirst or
	// mp_pIdleLast instead of a neighbour's link.
	void CSystemWindowsMSVC::CSymbolEngine::fp_IdleUnlink(CSymbol *_pSymbol)
	{
		(_pSymbol->m_pIdlePrevious ? _pSymbol->m_pIdlePrevious->m_pIdleNext : mp_pIdleFirst) = _pSymbol->m_pIdleNext;
		(_pSymbol->m_pIdleNext ? _pSymbol->m_pIdleNext->m_pIdlePrevious : mp_pIdleLast) = _pSymbol->m_pIdlePrevious;
		_pSymbol->m_pIdlePrevious = _pSymbol->m_pIdleNext = nullptr;
	}

	// The three texts from fg_CopyText are freed, then the record is destroyed and its memory
	// freed, matching the placement new in f_Resolve.
	void CSystemWindowsMSVC::CSymbolEngine::fp_FreeSymbol(CSymbol *_pSymbol)
	{
		NMem::fg_FreeNonTracked(_pSymbol->m_pName);
		NMem::fg_FreeNonTracked(_pSymbol->m_pModule);
		NMem::fg_FreeNonTracked(_pSymbol->m_pFile);
		_pSymbol->~CSymbol();
		NMem::fg_FreeNonTracked(_pSymbol);
	}

	// Returns a cached or new record with its reference count raised, which the caller hands back
	// through f_Release. Returns null when initialisation fails or no symbol is found.
	CSystemWindowsMSVC::CSymbolEngine::CSymbol *CSystemWindowsMSVC::CSymbolEngine::f_Resolve(umint _Address)
	{
		NThread::TCScopeLock Lock(mp_Lock);
		NStr::CStrNonTracked Error;
		if (!fp_EnsureInitialisedLocked(Error))
			return nullptr;
		if (CSymbol *pFound = mp_Cache.f_FindEqual(_Address))
		{
			// A record going from 0 to 1 references is idle, so it leaves the idle list and cannot
			// be purged.
			if (pFound->m_nReferences++ == 0)
				fp_IdleUnlink(pFound);
			return pFound;
		}

		// The buffer is shared, so its header is rebuilt for each lookup.
		std::memset(mp_pSymbolBuffer, 0, gc_SymbolBufferSize);
		auto *pSymbolRecord = reinterpret_cast<IMAGEHLP_SYMBOL64 *>(mp_pSymbolBuffer);
		pSymbolRecord->SizeOfStruct = gc_SymbolStructSize;
		pSymbolRecord->MaxNameLength = gc_MaxNameLength;
		DWORD64 Displacement = 0;
		if (!reinterpret_cast<FSymGetSymFromAddr64>(mp_pSymGetSymFromAddr64)(mp_hProcess, _Address, &Displacement, pSymbolRecord))
			return nullptr;
		mp_pSymbolBuffer[gc_SymbolBufferSize - 1] = 0;

		// Placement new into non-tracked memory; fp_FreeSymbol undoes both steps.
		umint Size = sizeof(CSymbol);
		CSymbol *pSymbol = new (NMem::fg_AllocNonTracked(Size)) CSymbol();
		pSymbol->m_Address = _Address;
		pSymbol->m_nReferences = 1;
		pSymbol->m_pName = fg_CopyText(pSymbolRecord->Name);

		IMAGEHLP_LINE64 Line = {};
		Line.SizeOfStruct = gc_LineRecordSize;
		DWORD LineDisplacement = 0;
		// Without a file, m_pFile becomes an empty text rather than null, and m_Line keeps its
		// default.
		if (reinterpret_cast<FSymGetLineFromAddr64>(mp_pSymGetLineFromAddr64)(mp_hProcess, _Address, &LineDisplacement, &Line) && Line.FileName)
		{
			pSymbol->m_pFile = fg_CopyText(fs_MapSourceFile(Line.FileName).f_GetStr());
			pSymbol->m_Line = Line.LineNumber;
		}
		else
			pSymbol->m_pFile = fg_CopyText("");

		// The module record lives on the stack, sized by gc_ModuleRecordSize and zeroed, with that
		// size announced to the library.
		alignas(16) std::uint8_t ModuleRecord[gc_ModuleRecordSize] = {};
		auto *pModule = reinterpret_cast<IMAGEHLP_MODULE64 *>(ModuleRecord);
		pModule->SizeOfStruct = gc_ModuleRecordSize;
		if (reinterpret_cast<FSymGetModuleInfo64>(mp_pSymGetModuleInfo64)(mp_hProcess, _Address, pModule))
			pSymbol->m_pModule = fg_CopyText(pModule->ModuleName);
		else
			pSymbol->m_pModule = fg_CopyText("");
		// The cache is keyed by address, which f_FindEqual searches on the next resolve of the
		// same address.
		mp_Cache.f_Insert(*pSymbol);
		return pSymbol;
	}

	// A null record is ignored. At zero references the record joins the tail of the idle list but
	// stays in the cache, so resolving it again revives it. The purge check runs on every release:
	// with the last purge at 100.0 and now at 110.5, the 10.5-second gap exceeds the period and
	// the idle records are purged.
	void CSystemWindowsMSVC::CSymbolEngine::f_Release(CSymbol *_pSymbol)
	{
		if (!_pSymbol)
			return;
		NThread::TCScopeLock Lock(mp_Lock);
		if (--_pSymbol->m_nReferences == 0)
		{
			_pSymbol->m_pIdlePrevious = mp_pIdleLast;
			(mp_pIdleLast ? mp_pIdleLast->m_pIdleNext : mp_pIdleFirst) = _pSymbol;
			mp_pIdleLast = _pSymbol;
		}
		double Now = mp_fSeconds ? mp_fSeconds() : fg_TickSeconds();
		if (Now - mp_LastPurge > gc_PurgePeriod)
		{
			fp_PurgeUnused();
			mp_LastPurge = Now;
		}
	}

	// Removes every idle record from both the idle list and the cache and frees it. Referenced
	// records are never on that list, so they stay.
	void CSystemWindowsMSVC::CSymbolEngine::fp_PurgeUnused()
	{
		while (CSymbol *pSymbol = mp_pIdleFirst)
		{
			fp_IdleUnlink(pSymbol);
			mp_Cache.f_Remove(*pSymbol);
			fp_FreeSymbol(pSymbol);
		}
	}

	// Counts by walking the whole tree under the lock, so the cost grows with the number of cached
	// records.
	mint CSystemWindowsMSVC::CSymbolEngine::f_GetCachedCount()
	{
		NThread::TCScopeLock Lock(mp_Lock);
		mint Count = 0;
		for (CTree::CIterator Iterator(mp_Cache); Iterator; ++Iterator)
			++Count;
		return Count;
	}

	// Counts only records with no references, that is, those the next purge would free.
	mint CSystemWindowsMSVC::CSymbolEngine::f_GetIdleCount()
	{
		NThread::TCScopeLock Lock(mp_Lock);
		mint Count = 0;
		for (CSymbol *pSymbol = mp_pIdleFirst; pSymbol; pSymbol = pSymbol->m_pIdleNext)
			++Count;
		return Count;
	}
}
