#pragma once
// The operating-system layer: the framework's one direct user of Windows for processes, time and system
// information. Module-wide state only (optional functions, version, page sizes, tick count); no objects.
// Every failure is thrown as a framework exception whose message ends with fg_GetWindowsErrorText's text.
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/core/source/Config.h"
#include "dravinkel/core/source/platform/WindowsError.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/time/source/Time.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace NDvk::NSys
{
	// Functions that newer systems have and older ones may lack, bound once by fp_BindOptionalApis; a missing one
	// is null and every user tests for it. The ntdll ones marked required exist on every supported system.
	struct COptionalApis
	{
		HMODULE m_hKernel32 = nullptr;
		HMODULE m_hNtDll = nullptr;
		HMODULE m_hAdvapi32 = nullptr;

		// Required (thread-local-storage indexes, other-thread access).
		void(NTAPI *m_pRtlAcquirePebLock)() = nullptr;
		void(NTAPI *m_pRtlReleasePebLock)() = nullptr;
		ULONG(NTAPI *m_pRtlFindClearBitsAndSet)(void *_pBitmap, ULONG _Count, ULONG _Hint) = nullptr;
		void(NTAPI *m_pRtlClearBits)(void *_pBitmap, ULONG _Start, ULONG _Count) = nullptr;
		LONG(NTAPI *m_pNtQueryInformationThread)(HANDLE _hThread, ULONG _Class, void *_pInfo, ULONG _Length, ULONG *_pReturned) = nullptr;

		// Thread enumeration.
		LONG(NTAPI *m_pNtGetNextThread)(HANDLE _hProcess, HANDLE _hThread, ACCESS_MASK _Access, ULONG _Attributes, ULONG _Flags, HANDLE *_phNext) = nullptr;
		DWORD(WINAPI *m_pGetThreadId)(HANDLE _hThread) = nullptr;
		LONG(NTAPI *m_pNtQuerySystemInformation)(ULONG _Class, void *_pInfo, ULONG _Length, ULONG *_pReturned) = nullptr;

		// Exception handling.
		PVOID(WINAPI *m_pAddVectoredExceptionHandler)(ULONG _First, PVECTORED_EXCEPTION_HANDLER _pHandler) = nullptr;
		ULONG(WINAPI *m_pRemoveVectoredExceptionHandler)(PVOID _pHandle) = nullptr;
		void(WINAPI *m_pGetNativeSystemInfo)(LPSYSTEM_INFO _pInfo) = nullptr;
		BOOL(WINAPI *m_pGetProcessUserModeExceptionPolicy)(LPDWORD _pFlags) = nullptr;
		BOOL(WINAPI *m_pSetProcessUserModeExceptionPolicy)(DWORD _Flags) = nullptr;
		void *m_pKiUserApcDispatcher = nullptr;
		void *m_pKiUserCallbackDispatcher = nullptr;

		// Memory and NUMA.
		SIZE_T(WINAPI *m_pGetLargePageMinimum)() = nullptr;
		LPVOID(WINAPI *m_pVirtualAllocExNuma)(HANDLE _hProcess, LPVOID _pAddress, SIZE_T _Size, DWORD _Type, DWORD _Protect, DWORD _Node) = nullptr;
		BOOL(WINAPI *m_pGetNumaNodeProcessorMaskEx)(USHORT _Node, PGROUP_AFFINITY _pAffinity) = nullptr;
		BOOL(WINAPI *m_pSetThreadGroupAffinity)(HANDLE _hThread, GROUP_AFFINITY const *_pAffinity, PGROUP_AFFINITY _pPrevious) = nullptr;

		// Links.
		BOOLEAN(WINAPI *m_pCreateSymbolicLinkW)(LPCWSTR _pLink, LPCWSTR _pTarget, DWORD _Flags) = nullptr;
		BOOL(WINAPI *m_pCreateHardLinkW)(LPCWSTR _pLink, LPCWSTR _pTarget, LPSECURITY_ATTRIBUTES _pAttributes) = nullptr;

		// The extended version record read after the functions (major, minor, platform id, service pack).
		OSVERSIONINFOEXW m_Version = {};
	};

	// Binds the optional functions and reads the version record; does nothing once kernel32's handle is set.
	// The first step of the framework start.
	void fp_BindOptionalApis();
	// The bound functions (bound now when the start has not run yet). Writable so that tests can take a function
	// away and see the fallback run; they restore it afterwards.
	COptionalApis &fg_OptionalApis();

	// Allocation granularity and large-page unit, and the system information record they came from.
	struct CPageSizes
	{
		umint m_AllocationGranularity = 0x10000;
		// Largest of the granularity, the page size and the large-page minimum (when that function exists).
		umint m_LargePageUnit = 0x10000;
		SYSTEM_INFO m_SystemInfo = {};
	};
	// Reads the page sizes from GetSystemInfo (platform initialisation).
	void fg_InitPageSizes();
	// The page sizes (read now when platform initialisation has not run yet).
	CPageSizes const &fg_GetPageSizes();

	// Loader lock. fp_InitLoaderLockQuery prepares the query once and returns its status (0 or a Windows error
	// code, also left as the last error). fg_IsLoaderLockHeld sets o_bHeld to whether the calling thread holds the
	// loader lock: 1 on success, 0 on failure with the last error set.
	std::uint32_t fp_InitLoaderLockQuery();
	int fg_IsLoaderLockHeld(bool &o_bHeld);

	// Turns a privilege on in the process token: true only when the system granted it.
	bool fg_EnablePrivilege(wchar_t const *_pName);
	// Whether the process holds "SeLockMemoryPrivilege" / "SeCreateSymbolicLinkPrivilege"; each is requested at
	// most once per process and the answer kept.
	bool fg_HasLockMemoryPrivilege();
	bool fg_HasSymbolicLinkPrivilege();

	// The value of an environment variable in UTF-8; an unset variable or one longer than 32767 units reads empty.
	NStr::CStr fg_GetEnvironmentVariable(NStr::CStr const &_Name);
	NStr::CStrNonTracked fg_GetEnvironmentVariable(NStr::CStrNonTracked const &_Name);

	// The system's number of this process.
	std::uint32_t fg_GetProcessID();
	// The process's command line after the program name and the blanks behind it, in UTF-8.
	NStr::CStr fg_GetCommandLineArguments();
	// The same rule over a given command line: the program name ends at the first blank (8, 9, 10, 13, 32) outside
	// quotation marks.
	NStr::CStr fg_GetCommandLineArguments(wchar_t const *_pCommandLine);
	// The C runtime's wide argument vector in UTF-8, program name first.
	void fg_GetProgramArguments(NContainer::TCVector<NStr::CStr> &o_Arguments);

	// Text in the system's ANSI code page as UTF-16; throws CExceptionSystemImplementation when the system refuses.
	void fg_SystemDecodeAnsiStr(char const *_pText, NStr::CWStr &o_Result);

	// Eight bytes from the system's cryptographic random source; throws CException when it is unavailable.
	void fg_Security_GenerateHighEntropyData(std::uint64_t &o_Value);

	// The processor's time-stamp counter, read between two serialising instructions.
	std::uint64_t fg_ReadCPUTicks();

	// Source of the 32-bit millisecond counter that the 64-bit tick count extends.
	class ICTickSource
	{
	public:
		virtual std::uint32_t f_GetMilliseconds() = 0;

	protected:
		~ICTickSource() = default;
	};
	// The system's counter (timeGetTime).
	ICTickSource &fg_SystemTickSource();

	// Extends a 32-bit millisecond counter to 64 bits that never go backwards, also across wraps and for callers
	// whose reading predates another caller's wrap. Any thread may call; the state changes by compare-exchange.
	class CTickCount64
	{
	public:
		explicit CTickCount64(ICTickSource &_Source) : mp_pSource(&_Source) {}
		// Milliseconds; the first result is the counter's own reading.
		mint f_Get();

	private:
		// 0 before the first call, then the last result plus 2^32.
		std::atomic<mint> mp_State{0};
		ICTickSource *mp_pSource;
	};
	// The process's 64-bit tick count over timeGetTime.
	mint fg_GetTickCount64();

	// Seconds to add to universal time for local time: -(Bias + DaylightBias) minutes in daylight time, -Bias
	// minutes otherwise (the standard bias is not added).
	mint fg_LocalTimeOffsetSeconds(TIME_ZONE_INFORMATION const &_Zone, DWORD _ZoneAnswer);
	// The current local offset from GetTimeZoneInformation, in seconds.
	mint fg_GetLocalTimeOffsetSeconds();

	// The local offset as a time span (whole seconds).
	void fg_GetLocalTimeOffset(NTime::CTime &o_Offset);

	// The system time (universal) as a framework time.
	void fg_GetSystemTime(NTime::CTime &o_Time);
	// A Windows file time (100-nanosecond units since 1601-01-01 00:00 UTC) as a framework time: whole seconds and
	// the rest scaled to fraction units, added to the file-time origin.
	NTime::CTime fg_SystemTimeFromFileTime(std::uint64_t _FileTime);

	// The global clock's speed factor for waits (1.0 until the clock installs its own query).
	void fg_SetClockSpeedQuery(double (*_pQuery)());
	// The speed factor now (1.0 when the query answers nothing positive).
	double fg_GetClockSpeed();
	// Waits for a handle: true when the wait ended without the handle being signalled. Negative seconds wait for
	// the same time, alertably.
	bool fg_WaitForHandle(HANDLE _hHandle, double _Seconds);

	// Whether the process has a usable standard error.
	bool fg_HasStandardError();
	// Writes UTF-8 text to a standard handle (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE): to a console as UTF-16 with its
	// colours kept, to anything else as UTF-8 bytes. Reports nothing.
	void fg_WriteConsole(NStr::CStrNonTracked const &_Text, std::int32_t _StandardHandle);

	// Process-detach flag, set by the framework's shut-down; some failures are silent while the process detaches.
	void fg_SetProcessDetaching(bool _bDetaching);
	bool fg_IsProcessDetaching();

	// A Windows handle for clean-up paths.
	class CHandle
	{
	public:
		HANDLE m_hHandle = nullptr;
		// Closes the handle when it is set and nulls it.
		void f_Close();
	};

	namespace NPEB
	{
		// Offsets in the x64 process and thread environment blocks that the framework reads directly.
		constexpr umint mc_PEB_BeingDebugged = 0x2;
		constexpr umint mc_PEB_ProcessParameters = 0x20;
		constexpr umint mc_PEB_TlsBitmap = 0x78;
		constexpr umint mc_PEB_LoaderLock = 0x110;
		constexpr umint mc_PEB_TlsExpansionBitmap = 0x238;
		constexpr umint mc_TEB_ProcessEnvironmentBlock = 0x60;
		constexpr umint mc_TEB_TlsSlots = 0x1480;
		constexpr umint mc_TEB_TlsExpansionSlots = 0x1780;
		constexpr umint mc_ProcessParameters_ImagePathName = 0x60;

		// The calling thread's environment block and the process's.
		inline std::uint8_t *fg_GetTEB()
		{
			std::uint8_t *pTEB;
			__asm__("movq %%gs:0x30, %0" : "=r"(pTEB));
			return pTEB;
		}
		inline std::uint8_t *fg_GetPEB()
		{
			std::uint8_t *pPEB;
			__asm__("movq %%gs:0x60, %0" : "=r"(pPEB));
			return pPEB;
		}
		template <typename t_CType>
		t_CType &fg_At(void *_pBlock, umint _Offset)
		{
			return *reinterpret_cast<t_CType *>(static_cast<std::uint8_t *>(_pBlock) + _Offset);
		}
		// Whether a debugger is attached (the block's flag).
		inline bool fg_IsDebuggerAttached()
		{
			return fg_At<std::uint8_t>(fg_GetPEB(), mc_PEB_BeingDebugged) != 0;
		}
	}
}

namespace NDvk::NSys
{
	// The program's image path in the framework form and its directory, read once from the process parameters,
	// with UTF-16 copies.
	NStr::CStr const &fg_GetProgramPath();
	NStr::CStr const &fg_GetProgramDirectory();
	NStr::CWStr const &fg_GetProgramPathWide();
	NStr::CWStr const &fg_GetProgramDirectoryWide();
}
