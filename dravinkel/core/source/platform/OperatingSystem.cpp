/*
 * Wraps the Windows services the framework uses: optional system functions bound at run time, page
 * sizes, the loader-lock check, privileges, environment and command line, ANSI conversion, random
 * data, tick and wall-clock time, timed waits, console output and a process-detaching flag. Lazily
 * filled state (g_OptionalApis, g_PageSizes, the loader-lock query and the privilege answers) is
 * computed on first use and then read without further system calls. fg_IsLoaderLockHeld answers
 * only after fp_InitLoaderLockQuery has succeeded.
 */
#include "dravinkel/core/source/platform/OperatingSystem.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/thread/source/Mutual.h"

#include <mmsystem.h>
#include <wincrypt.h>

#include <cpuid.h>
#include <x86intrin.h>

#include <cmath>

extern "C" {
	// The C runtime's own argument set-up; fills its wide argument vector on first use.
	struct CDvkCrtStartupInfo
	{
		int m_NewMode;
	};
	int __cdecl __wgetmainargs(int *_pArgc, wchar_t ***_pppArgv, wchar_t ***_pppEnv, int _DoWildCard, CDvkCrtStartupInfo *_pStartInfo);
}

namespace NDvk::NSys
{
	namespace
	{
		COptionalApis g_OptionalApis;
		CPageSizes g_PageSizes;
		std::atomic<bool> g_bPageSizesRead{false};
		std::atomic<bool> g_bProcessDetaching{false};

		template <typename t_CFunction>
		void fg_Bind(t_CFunction &o_pFunction, HMODULE _hModule, char const *_pName)
		{
			// A missing module or export leaves the pointer null, so each optional function has to
			// be tested before it is called.
			o_pFunction = _hModule ? reinterpret_cast<t_CFunction>(reinterpret_cast<void *>(GetProcAddress(_hModule, _pName))) : nullptr;
		}
	}

	void fp_BindOptionalApis()
	{
		COptionalApis &Apis = g_OptionalApis;
		// m_hKernel32 is set only at the very end, so a non-null handle means every pointer below
		// has been bound.
		if (Apis.m_hKernel32)
			return;
		HMODULE hKernel32 = GetModuleHandleW(L"kernel32.dll");
		HMODULE hNtDll = GetModuleHandleW(L"ntdll.dll");
		Apis.m_hAdvapi32 = GetModuleHandleW(L"advapi32.dll");
		Apis.m_hNtDll = hNtDll;

		fg_Bind(Apis.m_pRtlAcquirePebLock, hNtDll, "RtlAcquirePebLock");
		fg_Bind(Apis.m_pRtlReleasePebLock, hNtDll, "RtlReleasePebLock");
		fg_Bind(Apis.m_pRtlFindClearBitsAndSet, hNtDll, "RtlFindClearBitsAndSet");
		fg_Bind(Apis.m_pRtlClearBits, hNtDll, "RtlClearBits");
		fg_Bind(Apis.m_pNtQueryInformationThread, hNtDll, "NtQueryInformationThread");
		fg_Bind(Apis.m_pNtGetNextThread, hNtDll, "NtGetNextThread");
		fg_Bind(Apis.m_pGetThreadId, hKernel32, "GetThreadId");
		fg_Bind(Apis.m_pNtQuerySystemInformation, hNtDll, "NtQuerySystemInformation");
		fg_Bind(Apis.m_pAddVectoredExceptionHandler, hKernel32, "AddVectoredExceptionHandler");
		fg_Bind(Apis.m_pRemoveVectoredExceptionHandler, hKernel32, "RemoveVectoredExceptionHandler");
		fg_Bind(Apis.m_pGetNativeSystemInfo, hKernel32, "GetNativeSystemInfo");
		fg_Bind(Apis.m_pGetProcessUserModeExceptionPolicy, hKernel32, "GetProcessUserModeExceptionPolicy");
		fg_Bind(Apis.m_pSetProcessUserModeExceptionPolicy, hKernel32, "SetProcessUserModeExceptionPolicy");
		fg_Bind(Apis.m_pKiUserApcDispatcher, hNtDll, "KiUserApcDispatcher");
		fg_Bind(Apis.m_pKiUserCallbackDispatcher, hNtDll, "KiUserCallbackDispatcher");
		fg_Bind(Apis.m_pGetLargePageMinimum, hKernel32, "GetLargePageMinimum");
		fg_Bind(Apis.m_pVirtualAllocExNuma, hKernel32, "VirtualAllocExNuma");
		fg_Bind(Apis.m_pGetNumaNodeProcessorMaskEx, hKernel32, "GetNumaNodeProcessorMaskEx");
		fg_Bind(Apis.m_pSetThreadGroupAffinity, hKernel32, "SetThreadGroupAffinity");
		fg_Bind(Apis.m_pCreateSymbolicLinkW, hKernel32, "CreateSymbolicLinkW");
		fg_Bind(Apis.m_pCreateHardLinkW, hKernel32, "CreateHardLinkW");

		Apis.m_Version = {};
		Apis.m_Version.dwOSVersionInfoSize = sizeof(Apis.m_Version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
		GetVersionExW(reinterpret_cast<OSVERSIONINFOW *>(&Apis.m_Version));
#pragma GCC diagnostic pop
		// Set last: a set handle means the binding is complete.
		std::atomic_thread_fence(std::memory_order_release);
		Apis.m_hKernel32 = hKernel32;
	}

	COptionalApis &fg_OptionalApis()
	{
		if (!g_OptionalApis.m_hKernel32) [[unlikely]]
			fp_BindOptionalApis();
		return g_OptionalApis;
	}

	void fg_InitPageSizes()
	{
		CPageSizes &Sizes = g_PageSizes;
		GetSystemInfo(&Sizes.m_SystemInfo);
		Sizes.m_AllocationGranularity = Sizes.m_SystemInfo.dwAllocationGranularity;
		// The large unit is the largest of allocation granularity, page size and large-page
		// minimum. With 65536, 4096 and 2097152 it is 2097152; a minimum of 0 leaves it at 65536.
		umint LargeUnit = Sizes.m_AllocationGranularity;
		if (Sizes.m_SystemInfo.dwPageSize > LargeUnit)
			LargeUnit = Sizes.m_SystemInfo.dwPageSize;
		if (auto pGetLargePageMinimum = fg_OptionalApis().m_pGetLargePageMinimum)
		{
			umint Minimum = pGetLargePageMinimum();
			if (Minimum > LargeUnit)
				LargeUnit = Minimum;
		}
		Sizes.m_LargePageUnit = LargeUnit;
		g_bPageSizesRead.store(true, std::memory_order_release);
	}

	CPageSizes const &fg_GetPageSizes()
	{
		if (!g_bPageSizesRead.load(std::memory_order_acquire)) [[unlikely]]
			fg_InitPageSizes();
		return g_PageSizes;
	}

	// Loader lock

	namespace
	{
		struct CLoaderLockQuery
		{
			std::atomic<bool> m_bReady{false};
			BOOL(WINAPI *m_pPrivIsDllSynchronizationHeld)() = nullptr;
			bool m_bPlatform1 = false;
			DWORD m_PlatformId = 0;
			DWORD m_Major = 0;
			DWORD m_Minor = 0;
			// The PEB-owner method: the owning-thread field of the loader lock's critical section.
			std::atomic<bool> m_bOwnerReady{false};
			bool m_bOwnerFailed = false;
			HANDLE volatile *m_pOwnerField = nullptr;
		};
		CLoaderLockQuery g_LoaderLock;
	}

	std::uint32_t fp_InitLoaderLockQuery()
	{
		CLoaderLockQuery &Query = g_LoaderLock;
		if (Query.m_bReady.load(std::memory_order_acquire))
			return ERROR_SUCCESS;
		OSVERSIONINFOW Version = {};
		Version.dwOSVersionInfoSize = sizeof(Version);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
		GetVersionExW(&Version);
#pragma GCC diagnostic pop
		DWORD Status = ERROR_SUCCESS;
		// Only platform ids 1 and 2 are handled. Any other id fails with ERROR_INVALID_PARAMETER
		// and leaves the query not ready, so a later call tries again.
		if (Version.dwPlatformId != 1 && Version.dwPlatformId != 2)
			Status = ERROR_INVALID_PARAMETER;
		else
		{
			HMODULE hKernel32 = GetModuleHandleW(L"kernel32.dll");
			HMODULE hNtDll = Version.dwPlatformId == 2 ? GetModuleHandleW(L"ntdll.dll") : nullptr;
			if (!hKernel32 || (Version.dwPlatformId == 2 && !hNtDll))
				Status = ERROR_MOD_NOT_FOUND;
			else if (Version.dwPlatformId == 2)
			{
				if (!GetProcAddress(hNtDll, "NtSetSystemInformation"))
					Status = ERROR_INVALID_PARAMETER;
				else
				{
					// The last error is cleared first so that a null result can be judged. A
					// missing export is no failure; the query then falls back to reading the
					// loader lock's owner.
					SetLastError(0);
					Query.m_pPrivIsDllSynchronizationHeld = reinterpret_cast<BOOL(WINAPI *)()>(
						reinterpret_cast<void *>(GetProcAddress(hKernel32, "PrivIsDllSynchronizationHeld")));
					DWORD Error = GetLastError();
					if (!Query.m_pPrivIsDllSynchronizationHeld && Error != 0 && Error != ERROR_PROC_NOT_FOUND)
						Status = Error;
				}
			}
			else
				Query.m_bPlatform1 = true;
		}
		if (Status == ERROR_SUCCESS)
		{
			Query.m_PlatformId = Version.dwPlatformId;
			Query.m_Major = Version.dwMajorVersion;
			Query.m_Minor = Version.dwMinorVersion;
			Query.m_bReady.exchange(true);
		}
		// The status is also left as the thread's last error; m_bReady is set only on success.
		SetLastError(Status);
		return Status;
	}

	int fg_IsLoaderLockHeld(bool &o_bHeld)
	{
		// Returns 1 with o_bHeld set, or 0 with the reason as the last error. The reason is
		// ERROR_INVALID_FUNCTION before a successful fp_InitLoaderLockQuery, and
		// ERROR_INVALID_PARAMETER when no method applies.
		CLoaderLockQuery &Query = g_LoaderLock;
		if (!Query.m_bOwnerReady.load(std::memory_order_acquire))
		{
			if (!Query.m_bReady.load(std::memory_order_acquire))
			{
				SetLastError(ERROR_INVALID_FUNCTION);
				return 0;
			}
			if (Query.m_bPlatform1)
			{
				o_bHeld = false;
				return 1;
			}
			if (Query.m_pPrivIsDllSynchronizationHeld)
			{
				o_bHeld = Query.m_pPrivIsDllSynchronizationHeld() != FALSE;
				return 1;
			}
			if (Query.m_bOwnerFailed || Query.m_Major < 5)
			{
				// A failed owner method is remembered, so later calls fail at once.
				Query.m_bOwnerFailed = true;
				SetLastError(ERROR_INVALID_PARAMETER);
				return 0;
			}
			// The loader lock's critical section is found through the process block once. Its
			// owning-thread field holds the owner's thread id, which is compared below with this
			// thread's id.
			auto *pLoaderLock = NPEB::fg_At<RTL_CRITICAL_SECTION *>(NPEB::fg_GetPEB(), NPEB::mc_PEB_LoaderLock);
			Query.m_pOwnerField = &pLoaderLock->OwningThread;
			Query.m_bOwnerReady.exchange(true);
		}
		HANDLE Owner = *Query.m_pOwnerField;
		o_bHeld = Owner != nullptr && umint(Owner) == umint(GetCurrentThreadId());
		return 1;
	}

	// Privileges

	bool fg_EnablePrivilege(wchar_t const *_pName)
	{
		HANDLE hToken = nullptr;
		if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &hToken))
			return false;
		bool bAnswer = false;
		TOKEN_PRIVILEGES Privileges = {};
		if (LookupPrivilegeValueW(nullptr, _pName, &Privileges.Privileges[0].Luid))
		{
			Privileges.PrivilegeCount = 1;
			Privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
			// Success with ERROR_NOT_ALL_ASSIGNED means the token lacks the privilege.
			if (AdjustTokenPrivileges(hToken, FALSE, &Privileges, 0, nullptr, nullptr))
				bAnswer = GetLastError() == ERROR_SUCCESS;
		}
		CloseHandle(hToken);
		return bAnswer;
	}

	namespace
	{
		// Computed once under its lock; later readers take the kept answer without locking.
		class CPrivilegeAnswer
		{
		public:
			explicit CPrivilegeAnswer(wchar_t const *_pName) : mp_pName(_pName) {}
			bool f_Get()
			{
				if (mp_bComputed.load(std::memory_order_acquire))
					return mp_bAnswer;
				NThread::TCScopeLock<NThread::TMutual> Lock(mp_Lock);
				if (!mp_bComputed.load(std::memory_order_relaxed))
				{
					mp_bAnswer = fg_EnablePrivilege(mp_pName);
					mp_bComputed.store(true, std::memory_order_release);
				}
				return mp_bAnswer;
			}

		private:
			wchar_t const *mp_pName;
			NThread::TMutual mp_Lock;
			std::atomic<bool> mp_bComputed{false};
			bool mp_bAnswer = false;
		};

		CPrivilegeAnswer &fg_LockMemoryPrivilege()
		{
			// Function-local statics, built on the first call.
			static CPrivilegeAnswer s_Answer(L"SeLockMemoryPrivilege");
			return s_Answer;
		}
		CPrivilegeAnswer &fg_SymbolicLinkPrivilege()
		{
			static CPrivilegeAnswer s_Answer(L"SeCreateSymbolicLinkPrivilege");
			return s_Answer;
		}
	}

	bool fg_HasLockMemoryPrivilege()
	{
		return fg_LockMemoryPrivilege().f_Get();
	}

	bool fg_HasSymbolicLinkPrivilege()
	{
		return fg_SymbolicLinkPrivilege().f_Get();
	}

	// Environment and command line

	namespace
	{
		template <typename t_CStr>
		t_CStr fg_ReadEnvironmentVariable(t_CStr const &_Name)
		{
			using CWide = std::conditional_t<t_CStr::CTraits::CParams::mc_bTracked, NStr::CWStr, NStr::CWStrNonTracked>;
			// The wide name is tracked or not, to match t_CStr.
			CWide Name = fg_ConvertStr<CWide>(_Name);
			constexpr DWORD c_BufferSize = 32768;
			umint Size = c_BufferSize * sizeof(wchar_t);
			auto *pBuffer = static_cast<wchar_t *>(NMem::fg_AllocNonTracked(Size));
			pBuffer[0] = 0;
			// GetEnvironmentVariableW returns the length without the terminator when the value
			// fits, the needed size with the terminator when it does not, and 0 when the variable
			// is missing. Only 0 < Length < 32768 yields text; a missing, empty or longer value
			// all give an empty result.
			DWORD Length = GetEnvironmentVariableW(Name.f_GetStr(), pBuffer, c_BufferSize);
			t_CStr Result;
			try
			{
				if (Length > 0 && Length < c_BufferSize)
					Result = fg_ConvertStr<t_CStr>(pBuffer, mint(Length));
			}
			catch (...)
			{
				NMem::fg_FreeNonTracked(pBuffer);
				throw;
			}
			NMem::fg_FreeNonTracked(pBuffer);
			return Result;
		}

		bool fg_IsBlank(wchar_t _Char)
		{
			// Five character codes count as blanks when the command line is split.
			return _Char == 8 || _Char == 9 || _Char == 10 || _Char == 13 || _Char == 32;
		}
	}

	NStr::CStr fg_GetEnvironmentVariable(NStr::CStr const &_Name)
	{
		return fg_ReadEnvironmentVariable(_Name);
	}

	NStr::CStrNonTracked fg_GetEnvironmentVariable(NStr::CStrNonTracked const &_Name)
	{
		return fg_ReadEnvironmentVariable(_Name);
	}

	NStr::CStr fg_GetCommandLineArguments(wchar_t const *_pCommandLine)
	{
		if (!_pCommandLine)
			return {};
		// Skips the program name. Quotes toggle whether a blank ends it, so "C:\My Tools\a.exe" -x
		// y gives -x y; the blanks after the name are skipped too.
		wchar_t const *pCursor = _pCommandLine;
		bool bQuoted = false;
		for (; *pCursor; ++pCursor)
		{
			if (*pCursor == L'"')
				bQuoted = !bQuoted;
			else if (!bQuoted && fg_IsBlank(*pCursor))
				break;
		}
		while (*pCursor && fg_IsBlank(*pCursor))
			++pCursor;
		return fg_ConvertStr<NStr::CStr>(pCursor);
	}

	std::uint32_t fg_GetProcessID()
	{
		return GetCurrentProcessId();
	}

	NStr::CStr fg_GetCommandLineArguments()
	{
		return fg_GetCommandLineArguments(GetCommandLineW());
	}

	void fg_GetProgramArguments(NContainer::TCVector<NStr::CStr> &o_Arguments)
	{
		int Argc = 0;
		wchar_t **ppArgv = nullptr;
		wchar_t **ppEnv = nullptr;
		CDvkCrtStartupInfo StartInfo = {0};
		// A negative result or no vector leaves Argc at 0, giving an empty list. The fourth
		// argument of 0 asks for no wildcard expansion.
		if (__wgetmainargs(&Argc, &ppArgv, &ppEnv, 0, &StartInfo) < 0 || !ppArgv)
			Argc = 0;
		o_Arguments.f_SetLen(Argc);
		for (int i = 0; i < Argc; ++i)
			o_Arguments[i] = fg_ConvertStr<NStr::CStr>(ppArgv[i]);
	}

	void fg_SystemDecodeAnsiStr(char const *_pText, NStr::CWStr &o_Result)
	{
		if (!_pText || !*_pText)
		{
			o_Result.f_Clear();
			return;
		}
		// The last error is read right after the failing call: making the exception may change it.
		auto fThrow = [](DWORD _Error) {
			DvkThrow(NException::CExceptionSystemImplementation,
				NStr::fg_Format("Windows returned an error from MultiByteToWideChar: {}", fg_GetWindowsErrorText(_Error)));
		};
		// With -1 as the input length, the count includes the terminator: "abc" gives 4, so the
		// result is finished at 3 characters.
		int Length = MultiByteToWideChar(CP_ACP, 0, _pText, -1, nullptr, 0);
		if (Length <= 0)
			fThrow(GetLastError());
		NStr::CWStr Result;
		wchar_t *pBuffer = Result.f_GetWriteBuffer(Length);
		if (MultiByteToWideChar(CP_ACP, 0, _pText, -1, pBuffer, Length) <= 0)
			fThrow(GetLastError());
		Result.fp_FinishWrite(Length - 1);
		o_Result = static_cast<NStr::CWStr &&>(Result);
	}

	void fg_Security_GenerateHighEntropyData(std::uint64_t &o_Value)
	{
		HCRYPTPROV hProvider = 0;
		if (!CryptAcquireContextW(&hProvider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT | CRYPT_SILENT))
		{
			DWORD Error = GetLastError();
			DvkThrow(NException::CException, NStr::fg_Format("Windows returned an error from CryptAcquireContextW: {}", fg_GetWindowsErrorText(Error)));
		}
		BOOL bGenerated = CryptGenRandom(hProvider, sizeof(o_Value), reinterpret_cast<BYTE *>(&o_Value));
		// The error is read before CryptReleaseContext, which can change it.
		DWORD Error = GetLastError();
		CryptReleaseContext(hProvider, 0);
		if (!bGenerated)
			DvkThrow(NException::CException, NStr::fg_Format("Windows returned an error from CryptGenRandom: {}", fg_GetWindowsErrorText(Error)));
	}

	std::uint64_t fg_ReadCPUTicks()
	{
		unsigned a, b, c, d;
		// CPUID before and after keeps earlier and later instructions from moving across the
		// time-stamp read.
		__cpuid(0, a, b, c, d);
		std::uint64_t Ticks = __rdtsc();
		__cpuid(0, a, b, c, d);
		return Ticks;
	}

	// Time

	namespace
	{
		class CSystemTickSource final : public ICTickSource
		{
		public:
			std::uint32_t f_GetMilliseconds() override { return timeGetTime(); }
		};
	}

	ICTickSource &fg_SystemTickSource()
	{
		static CSystemTickSource s_Source;
		return s_Source;
	}

	mint CTickCount64::f_Get()
	{
		// mp_State keeps the last millisecond reading in its low 32 bits and the wrap count plus 1
		// in the high bits, so a set state is never 0 and 0 means no reading yet. Every result
		// subtracts that extra c_Wrap. A first call with Now 1000 stores 0x1000003E8 and returns
		// 1000.
		constexpr mint c_Wrap = mint(1) << 32;
		constexpr mint c_HighMask = ~mint(0xFFFFFFFF);
		for (;;)
		{
			mint State = mp_State.load(std::memory_order_acquire);
			std::uint32_t Now = mp_pSource->f_GetMilliseconds();
			mint New;
			if (State == 0)
				New = mint(Now) + c_Wrap;
			else
			{
				std::uint32_t Low = std::uint32_t(State);
				// A reading near the top while the stored one is near the bottom means another
				// caller already counted a wrap that this reading predates. The stored value is
				// returned, so results never go back.
				if (Low < 0x40000000u && Now > 0xC0000000u)
					return State - c_Wrap; // read before a wrap that another caller has counted already
				if (Now < 0x40000000u && Low > 0xC0000000u)
					New = (State & c_HighMask) + c_Wrap + mint(Now);
				else if (Now <= Low)
					return State - c_Wrap;
				else
					New = (State & c_HighMask) | mint(Now);
			}
			// The compare-exchange fails if another caller changed the state, or spuriously; the
			// loop then reads both again.
			if (mp_State.compare_exchange_weak(State, New, std::memory_order_acq_rel))
				return New - c_Wrap;
		}
	}

	mint fg_GetTickCount64()
	{
		static CTickCount64 s_TickCount(fg_SystemTickSource());
		return s_TickCount.f_Get();
	}

	mint fg_LocalTimeOffsetSeconds(TIME_ZONE_INFORMATION const &_Zone, DWORD _ZoneAnswer)
	{
		// Bias is in minutes, with UTC = local time + bias, so the offset is its negative in
		// seconds. With Bias -60 and DaylightBias -60 during daylight time, Bias becomes -120 and
		// the result is 7200. Any other answer uses Bias alone.
		mint Bias = _Zone.Bias;
		if (_ZoneAnswer == TIME_ZONE_ID_DAYLIGHT)
			Bias += _Zone.DaylightBias;
		return -Bias * 60;
	}

	mint fg_GetLocalTimeOffsetSeconds()
	{
		TIME_ZONE_INFORMATION Zone = {};
		DWORD Answer = GetTimeZoneInformation(&Zone);
		return fg_LocalTimeOffsetSeconds(Zone, Answer);
	}

	void fg_GetLocalTimeOffset(NTime::CTime &o_Offset)
	{
		o_Offset = NTime::CTime::fs_Seconds(fg_GetLocalTimeOffsetSeconds());
	}

	NTime::CTime fg_SystemTimeFromFileTime(std::uint64_t _FileTime)
	{
		constexpr std::uint64_t c_UnitsPerSecond = 10000000;
		// File times count 100-nanosecond units. 15000000 gives 1 second plus a fraction of 0.5
		// scaled to NTime's fraction units, and the span is added to the file-time origin.
		NTime::CTime Span(mint(_FileTime / c_UnitsPerSecond),
			std::uint64_t(double(_FileTime % c_UnitsPerSecond) / double(c_UnitsPerSecond) * NTime::mc_FractionUnitsDouble));
		return NTime::CTime(NTime::mc_FileTimeOriginSeconds, 0) + Span;
	}

	void fg_GetSystemTime(NTime::CTime &o_Time)
	{
		FILETIME FileTime = {};
		GetSystemTimeAsFileTime(&FileTime);
		o_Time = fg_SystemTimeFromFileTime((std::uint64_t(FileTime.dwHighDateTime) << 32) | FileTime.dwLowDateTime);
	}

	namespace
	{
		double fg_DefaultClockSpeed()
		{
			return 1.0;
		}
		std::atomic<double (*)()> g_pClockSpeedQuery{&fg_DefaultClockSpeed};
	}

	void fg_SetClockSpeedQuery(double (*_pQuery)())
	{
		// Null restores the default query, which answers 1.0.
		g_pClockSpeedQuery.store(_pQuery ? _pQuery : &fg_DefaultClockSpeed);
	}

	double fg_GetClockSpeed()
	{
		double Speed = g_pClockSpeedQuery.load()();
		// A speed not above 0, NaN included, counts as 1.0.
		return Speed > 0.0 ? Speed : 1.0;
	}

	bool fg_WaitForHandle(HANDLE _hHandle, double _Seconds)
	{
		double Speed = g_pClockSpeedQuery.load()();
		if (!(Speed > 0.0))
			Speed = 1.0;
		// The wait is divided by the clock speed: 0.5 s at speed 2 waits 250 ms. It is capped at
		// INFINITE - 1, so it never becomes infinite. Negative seconds select an alertable wait,
		// and the result is true for any outcome other than a signalled handle.
		double Milliseconds = std::ceil(std::fabs(_Seconds) * 1000.0 / Speed);
		DWORD Wait = Milliseconds >= double(INFINITE - 1) ? INFINITE - 1 : DWORD(Milliseconds);
		return WaitForSingleObjectEx(_hHandle, Wait, _Seconds < 0.0 ? TRUE : FALSE) != WAIT_OBJECT_0;
	}

	// Console

	bool fg_HasStandardError()
	{
		HANDLE hError = GetStdHandle(STD_ERROR_HANDLE);
		if (!hError || hError == INVALID_HANDLE_VALUE)
			return false;
		SetLastError(0);
		// GetFileType returns FILE_TYPE_UNKNOWN both for an unknown type and on failure; only the
		// cleared last error tells the two apart.
		if (GetFileType(hError) != FILE_TYPE_UNKNOWN)
			return true;
		return GetLastError() == 0;
	}

	void fg_WriteConsole(NStr::CStrNonTracked const &_Text, std::int32_t _StandardHandle)
	{
		HANDLE hOutput = GetStdHandle(DWORD(_StandardHandle));
		if (!hOutput || hOutput == INVALID_HANDLE_VALUE)
			return;
		constexpr mint c_Piece = 2047;
		// A console gets UTF-16 through WriteConsoleW, and any other handle gets the raw bytes
		// through WriteFile. Both write in pieces of at most 2047 units and stop silently at the
		// first failure.
		if (GetFileType(hOutput) == FILE_TYPE_CHAR)
		{
			NStr::CWStrNonTracked Wide = fg_ConvertStr<NStr::CWStrNonTracked>(_Text);
			wchar_t const *pText = Wide.f_GetStr();
			mint Left = Wide.f_GetLen();
			while (Left > 0)
			{
				DWORD Count = DWORD(Left < c_Piece ? Left : c_Piece);
				CONSOLE_SCREEN_BUFFER_INFO Info = {};
				// The attributes read before each piece are set again after it is written.
				bool bHaveInfo = GetConsoleScreenBufferInfo(hOutput, &Info) != FALSE;
				if (bHaveInfo)
					SetConsoleTextAttribute(hOutput, Info.wAttributes);
				DWORD Written = 0;
				BOOL bWritten = WriteConsoleW(hOutput, pText, Count, &Written, nullptr);
				if (bHaveInfo)
					SetConsoleTextAttribute(hOutput, Info.wAttributes);
				if (!bWritten)
					return;
				pText += Count;
				Left -= Count;
			}
			return;
		}
		char const *pText = _Text.f_GetStr();
		mint Left = _Text.f_GetLen();
		while (Left > 0)
		{
			DWORD Count = DWORD(Left < c_Piece ? Left : c_Piece);
			DWORD Written = 0;
			if (!WriteFile(hOutput, pText, Count, &Written, nullptr))
				return;
			pText += Count;
			Left -= Count;
		}
	}

	void fg_SetProcessDetaching(bool _bDetaching)
	{
		// Release and acquire order this flag with the memory written before it is set.
		g_bProcessDetaching.store(_bDetaching, std::memory_order_release);
	}

	bool fg_IsProcessDetaching()
	{
		return g_bProcessDetaching.load(std::memory_order_acquire);
	}

	void CHandle::f_Close()
	{
		// The handle is cleared after closing, so a second call does nothing.
		if (m_hHandle)
		{
			CloseHandle(m_hHandle);
			m_hHandle = nullptr;
		}
	}
}
