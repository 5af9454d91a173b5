// Making the crash handler the process's last resort: the unhandled-exception filter (kept installed after DLL
// loads), the handler of uncaught C++ throws and of aborts, the vectored handler and the shared assert handler.
#include "dravinkel/core/source/platform/SystemWindowsMSVC.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/CrashText.h"
#include "dravinkel/core/source/platform/ExitInterception.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/ProcessAtom.h"

#include <unwind.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <exception>

namespace NDvk::NSys
{
	namespace
	{
		// Each DLL notification resets the poller's countdown to this many passes, and every pass
		// reinstalls the filter once. So one notification yields 40 reinstalls at the short
		// interval, unless another notification restarts the count.
		constexpr std::uint32_t gc_ReinstallCount = 40;
		// Exception code of the records built for std::terminate without an exception in flight
		// and for abort, where no thrown object exists.
		constexpr DWORD gc_FatalAppExit = 0x40000015;

		using FLdrDllNotification = void(CALLBACK *)(ULONG _Reason, void const *_pData, void *_pContext);
		using FLdrRegisterDllNotification = LONG(NTAPI *)(ULONG _Flags, FLdrDllNotification _fNotification, void *_pContext, void **o_ppCookie);
		using FLdrUnregisterDllNotification = LONG(NTAPI *)(void *_pCookie);

		// The thread's exception observer: two plain system slots, read by the vectored handler on the faulting
		// thread without allocating.
		std::atomic<DWORD> g_ObserverSlot{TLS_OUT_OF_INDEXES};
		std::atomic<DWORD> g_ObserverContextSlot{TLS_OUT_OF_INDEXES};

		// Allocates the slot's index on first use. When two threads race, the one whose
		// compare-exchange fails frees its own index and returns the winner's. A failed TlsAlloc
		// returns TLS_OUT_OF_INDEXES and leaves the slot unset, so a later call tries again.
		DWORD fg_GetSlot(std::atomic<DWORD> &_Slot) noexcept
		{
			DWORD Slot = _Slot.load();
			if (Slot != TLS_OUT_OF_INDEXES)
				return Slot;
			DWORD New = TlsAlloc();
			if (New == TLS_OUT_OF_INDEXES)
				return New;
			if (!_Slot.compare_exchange_strong(Slot, New))
			{
				TlsFree(New);
				return Slot;
			}
			return New;
		}

		// Does nothing unless fg_GetThrownObject finds an object in the record and the observer
		// slot exists. A thread that never set an observer reads null and is skipped.
		void fg_CallObserver(EXCEPTION_POINTERS *_pExceptionPointers) noexcept
		{
			void *pObject = fg_GetThrownObject(_pExceptionPointers->ExceptionRecord);
			DWORD Slot = g_ObserverSlot.load();
			if (!pObject || Slot == TLS_OUT_OF_INDEXES)
				return;
			// TlsGetValue resets the last error on success, so it is saved and restored around the
			// reads to leave the faulting code's error as it was.
			DWORD LastError = GetLastError();
			auto fObserver = reinterpret_cast<FExceptionObserver>(TlsGetValue(Slot));
			void *pContext = TlsGetValue(g_ObserverContextSlot.load());
			SetLastError(LastError);
			if (fObserver)
				fObserver(pObject, _pExceptionPointers->ExceptionRecord->ExceptionCode, pContext);
		}

		// An uncaught C++ throw ends in std::terminate, never in the unhandled-exception filter: the in-flight
		// object goes to the crash report as the record of its throw.
		void fg_TerminateHandler()
		{
			char Detail[1024] = {};
			void *pObject = nullptr;
			bool bException = false;
			if (std::current_exception())
			{
				bException = true;
				try
				{
					// Rethrowing the current exception lets the catches test its type and take the
					// address of the in-flight object.
					throw;
				}
				catch (NException::CExceptionBase &Exception)
				{
					pObject = &Exception;
				}
				catch (std::exception &Exception)
				{
					pObject = &Exception;
				}
				catch (...)
				{
					snprintf(Detail, sizeof(Detail), "Uncaught C++ exception of an unknown type");
				}
			}
			else
				snprintf(Detail, sizeof(Detail), "The program was terminated (std::terminate)");

			CONTEXT Context;
			RtlCaptureContext(&Context);
			EXCEPTION_RECORD Record = {};
			Record.ExceptionAddress = reinterpret_cast<void *>(Context.Rip);
			Record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
			if (bException)
			{
				Record.ExceptionCode = mc_GccExceptionCode;
				Record.NumberParameters = 1;
				// One parameter: the address one _Unwind_Exception before the object, where the
				// g++ run time keeps the throw's unwind header. A throw of unknown type passes 0
				// and relies on Detail.
				Record.ExceptionInformation[0] = pObject ? ULONG_PTR(static_cast<_Unwind_Exception *>(pObject) - 1) : 0;
			}
			else
				Record.ExceptionCode = gc_FatalAppExit;
			EXCEPTION_POINTERS Pointers = {&Record, &Context};
			// Without a platform instance nothing is reported, but the process still ends below
			// with mc_CrashExitCode, so the handler never returns to the run time.
			if (CSystemWindowsMSVC *pPlatform = CSystemWindowsMSVC::fs_Get())
				pPlatform->f_HandleException(&Pointers, "", Detail, nullptr, 1);
			fg_TerminateProcessSilently(mc_CrashExitCode);
		}

		// The C runtime's abort raises SIGABRT first.
		void fg_AbortHandler(int)
		{
			// Same record as a terminate without an exception; the process ends here instead of
			// going on to the run time's abort.
			CONTEXT Context;
			RtlCaptureContext(&Context);
			EXCEPTION_RECORD Record = {};
			Record.ExceptionCode = gc_FatalAppExit;
			Record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
			Record.ExceptionAddress = reinterpret_cast<void *>(Context.Rip);
			EXCEPTION_POINTERS Pointers = {&Record, &Context};
			if (CSystemWindowsMSVC *pPlatform = CSystemWindowsMSVC::fs_Get())
				pPlatform->f_HandleException(&Pointers, "", "The program called abort", nullptr, 1);
			fg_TerminateProcessSilently(mc_CrashExitCode);
		}
	}

	// The observer is per thread, and a null observer clears it. If either slot cannot be
	// allocated the call does nothing, so an observer is only ever stored together with its
	// context slot.
	void fg_SetThreadExceptionObserver(FExceptionObserver _fObserver, void *_pContext) noexcept
	{
		DWORD Slot = fg_GetSlot(g_ObserverSlot);
		DWORD ContextSlot = fg_GetSlot(g_ObserverContextSlot);
		if (Slot == TLS_OUT_OF_INDEXES || ContextSlot == TLS_OUT_OF_INDEXES)
			return;
		TlsSetValue(ContextSlot, _pContext);
		TlsSetValue(Slot, reinterpret_cast<void *>(_fObserver));
	}

	// The entry published under the assert atom, so other modules' asserts reach this platform
	// instance; without an instance the text is dropped.
	void CSystemWindowsMSVC::fs_AssertHandler(char const *_pText)
	{
		if (CSystemWindowsMSVC *pPlatform = fs_Get())
			pPlatform->f_SetAssertText(_pText);
	}

	void CSystemWindowsMSVC::f_SetAssertText(char const *_pText)
	{
		// The copy is made before the lock is taken, keeping the allocation outside the
		// crash-state lock; a null text is stored as empty.
		NStr::CStrNonTracked Text(_pText ? _pText : "");
		NThread::TCScopeLock Lock(mp_CrashStateLock);
		mp_AssertText = Text;
	}

	NStr::CStrNonTracked CSystemWindowsMSVC::f_GetAssertText()
	{
		NThread::TCScopeLock Lock(mp_CrashStateLock);
		return mp_AssertText;
	}

	void CSystemWindowsMSVC::fp_ReinstallFilter()
	{
		SetUnhandledExceptionFilter(&fs_UnhandledExceptionFilter);
		mp_FilterInstallCount.fetch_add(1);
	}

	void CSystemWindowsMSVC::fp_StartPoller()
	{
		std::int64_t Expected = 0;
		if (!mp_bPollerStarted.compare_exchange_strong(Expected, 1))
			return;
		mp_pFilterPoller->f_Start(0x8000, 0x8000);
	}

	// Every notification, load or unload alike, restarts the countdown, then wakes the running
	// poller or starts it on first use.
	void CALLBACK CSystemWindowsMSVC::fsp_DllNotification(ULONG _Reason, void const *_pData, void *_pContext)
	{
		// Modules leaving at process exit need no filter any more, and no thread may start then.
		using FShutdownInProgress = BOOLEAN(NTAPI *)();
		// Looked up once. Where ntdll lacks the export, the check is skipped and every
		// notification restarts the countdown.
		static FShutdownInProgress s_fShutdownInProgress = reinterpret_cast<FShutdownInProgress>(
			reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlDllShutdownInProgress")));
		if (s_fShutdownInProgress && s_fShutdownInProgress())
			return;
		auto *pThis = static_cast<CSystemWindowsMSVC *>(_pContext);
		pThis->mp_ReinstallCountdown.store(gc_ReinstallCount);
		if (pThis->mp_bPollerStarted.load())
			pThis->mp_pFilterPoller->m_WakeUpEvent.f_Signal();
		else
			pThis->fp_StartPoller();
	}

	void CSystemWindowsMSVC::f_InstallCrashHandling()
	{
		if (mp_bCrashHandlingInstalled)
			return;
		mp_bCrashHandlingInstalled = true;
		CCrashText::fs_ReserveRegion();

		std::uint64_t Handler = 0;
		bool bLibrary = f_IsLibrary();
		if (bLibrary)
		{
			// A library uses the program's assert entry and leaves the last resort to the program.
			if (fg_ReadAtomValue(L"VrxAssertAtom", Handler))
				mp_fAssertHandler = reinterpret_cast<void (*)(char const *)>(Handler);
			return;
		}
		// A program takes an entry another module already published under the atom, and only
		// publishes its own when none is there.
		if (fg_ReadAtomValue(L"VrxAssertAtom", Handler))
			mp_fAssertHandler = reinterpret_cast<void (*)(char const *)>(Handler);
		else
		{
			fg_PublishAtomValue(L"VrxAssertAtom", std::uint64_t(&fs_AssertHandler));
			mp_fAssertHandler = &fs_AssertHandler;
		}

		mp_pPreviousFilter = SetUnhandledExceptionFilter(&fs_UnhandledExceptionFilter);
		mp_FilterInstallCount.fetch_add(1);
		std::set_terminate(&fg_TerminateHandler);
		std::signal(SIGABRT, &fg_AbortHandler);
		// Polling counts as needed until the loader accepts the DLL notification. With
		// notifications the poller starts at the first load or unload; otherwise it starts now and
		// reinstalls on every long-interval pass.
		mp_bPollNeeded = 1;
		mp_pDllNotificationCookie = nullptr;
		mp_pFilterPoller = new CExceptionFilterPoller(*this);

		HMODULE hNtDll = GetModuleHandleW(L"ntdll.dll");
		auto fRegister = hNtDll ? reinterpret_cast<FLdrRegisterDllNotification>(
								   reinterpret_cast<void *>(GetProcAddress(hNtDll, "LdrRegisterDllNotification")))
								: nullptr;
		if (fRegister && fRegister(0, &fsp_DllNotification, this, &mp_pDllNotificationCookie) >= 0)
			mp_bPollNeeded = 0;
		else
			mp_pDllNotificationCookie = nullptr;
		if (mp_bPollNeeded)
			fp_StartPoller();
	}

	void CSystemWindowsMSVC::f_InstallVectoredHandler()
	{
		COptionalApis &Apis = fg_OptionalApis();
		if (!Apis.m_pAddVectoredExceptionHandler || !Apis.m_pGetNativeSystemInfo || mp_hVectoredHandler)
			return;
		bool bPatching = false;
		DWORD Policy = 0;
		if (Apis.m_pGetProcessUserModeExceptionPolicy)
		{
			if (Apis.m_pGetProcessUserModeExceptionPolicy(&Policy) && Apis.m_pSetProcessUserModeExceptionPolicy)
				Apis.m_pSetProcessUserModeExceptionPolicy(Policy & ~DWORD(1));
		}
		else
		{
			// Older systems swallow exceptions that cross kernel callbacks unless the unwind information says so.
			SYSTEM_INFO Info = {};
			Apis.m_pGetNativeSystemInfo(&Info);
			OSVERSIONINFOEXW const &Version = Apis.m_Version;
			// Version 6.0 with a service pack, or any 6.1, counts as old; patching is chosen only
			// there and only on AMD64.
			bool bOldSystem = Version.dwMajorVersion == 6
				&& ((Version.dwMinorVersion == 0 && Version.wServicePackMajor > 0) || Version.dwMinorVersion == 1);
			bPatching = bOldSystem && Info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
		}
		mp_bPatchingVectoredHandler = bPatching;
		mp_hVectoredHandler = Apis.m_pAddVectoredExceptionHandler(1, bPatching ? &fsp_VectoredHandlerPatching : &fsp_VectoredHandler);
	}

	LONG CALLBACK CSystemWindowsMSVC::fsp_VectoredHandler(EXCEPTION_POINTERS *_pExceptionPointers)
	{
		fg_CallObserver(_pExceptionPointers);
		return EXCEPTION_CONTINUE_SEARCH;
	}

	// Besides calling the observer, walks up to 1024 frames of its own stack. It clears the
	// handler flags of each frame whose language handler lies in [Low, High) between the two
	// dispatcher addresses.
	LONG CALLBACK CSystemWindowsMSVC::fsp_VectoredHandlerPatching(EXCEPTION_POINTERS *_pExceptionPointers)
	{
		fg_CallObserver(_pExceptionPointers);
		COptionalApis &Apis = fg_OptionalApis();
		umint Low = umint(Apis.m_pKiUserApcDispatcher);
		umint High = umint(Apis.m_pKiUserCallbackDispatcher);
		if (!Low || !High)
			return EXCEPTION_CONTINUE_SEARCH;
		if (Low > High)
			std::swap(Low, High);
		CONTEXT Context;
		RtlCaptureContext(&Context);
		for (int iFrame = 0; iFrame < 1024 && Context.Rip; ++iFrame)
		{
			DWORD64 ImageBase = 0;
			PRUNTIME_FUNCTION pFunction = RtlLookupFunctionEntry(Context.Rip, &ImageBase, nullptr);
			// A frame without a function entry is taken as a leaf: its return address sits at Rsp,
			// and popping it gives the caller's frame.
			if (!pFunction)
			{
				Context.Rip = *reinterpret_cast<DWORD64 const *>(Context.Rsp);
				Context.Rsp += 8;
				continue;
			}
			void *pHandlerData = nullptr;
			DWORD64 EstablisherFrame = 0;
			PEXCEPTION_ROUTINE pHandler = RtlVirtualUnwind(
				UNW_FLAG_EHANDLER | UNW_FLAG_UHANDLER, ImageBase, Context.Rip, pFunction, &Context, &pHandlerData, &EstablisherFrame, nullptr);
			if (pHandler && umint(pHandler) >= Low && umint(pHandler) < High)
			{
				// The first byte of the unwind information holds the version (3 bits) and the flags (5 bits).
				auto *pUnwindFlags = reinterpret_cast<std::uint8_t *>(ImageBase + pFunction->UnwindData);
				DWORD OldProtection;
				// 0x18 is UNW_FLAG_EHANDLER (1) and UNW_FLAG_UHANDLER (2) shifted past the three
				// version bits. Clearing them leaves that frame with no handler to call, and the
				// old protection is restored after the one-byte write.
				if (VirtualProtect(pUnwindFlags, 1, PAGE_READWRITE, &OldProtection))
				{
					*pUnwindFlags &= std::uint8_t(~0x18);
					VirtualProtect(pUnwindFlags, 1, OldProtection, &OldProtection);
				}
			}
		}
		return EXCEPTION_CONTINUE_SEARCH;
	}

	void CSystemWindowsMSVC::fp_StopFilterPoller()
	{
		if (mp_pFilterPoller)
			mp_pFilterPoller->f_Stop(true);
	}

	void CSystemWindowsMSVC::f_ShutdownCrashHandling()
	{
		// The poller stops first so it cannot reinstall the filter after the previous one is
		// restored below.
		fp_StopFilterPoller();
		// Unregistered before the poller is deleted, since fsp_DllNotification signals or starts
		// mp_pFilterPoller.
		if (mp_pDllNotificationCookie)
		{
			HMODULE hNtDll = GetModuleHandleW(L"ntdll.dll");
			auto fUnregister = hNtDll ? reinterpret_cast<FLdrUnregisterDllNotification>(
											reinterpret_cast<void *>(GetProcAddress(hNtDll, "LdrUnregisterDllNotification")))
									  : nullptr;
			if (fUnregister)
				fUnregister(mp_pDllNotificationCookie);
			mp_pDllNotificationCookie = nullptr;
		}
		delete mp_pFilterPoller;
		mp_pFilterPoller = nullptr;
		{
			NThread::TCScopeLock Lock(mp_CrashStateLock);
			mp_AssertText.f_Clear();
		}
		if (mp_hVectoredHandler)
		{
			if (COptionalApis &Apis = fg_OptionalApis(); Apis.m_pRemoveVectoredExceptionHandler)
				Apis.m_pRemoveVectoredExceptionHandler(mp_hVectoredHandler);
			mp_hVectoredHandler = nullptr;
		}
		// Only a program installed the filter. SetUnhandledExceptionFilter returns the filter it
		// replaced; if that is not ours, another module installed its own since, and it is put
		// back.
		if (mp_bCrashHandlingInstalled && !f_IsLibrary())
		{
			// Our filter goes with the module: what was there before takes its place again.
			LPTOP_LEVEL_EXCEPTION_FILTER pCurrent = SetUnhandledExceptionFilter(mp_pPreviousFilter);
			if (pCurrent != &fs_UnhandledExceptionFilter)
				SetUnhandledExceptionFilter(pCurrent);
		}
		mp_bCrashHandlingInstalled = false;
	}

	CSystemWindowsMSVC::CExceptionFilterPoller::~CExceptionFilterPoller()
	{
		f_Stop(true);
	}

	// Each pass reinstalls while polling is needed or the countdown runs. The countdown is
	// decremented by compare-exchange, so a concurrent reset to gc_ReinstallCount is not
	// overwritten by the stale value minus one.
	umint CSystemWindowsMSVC::CExceptionFilterPoller::f_Run()
	{
		while (f_GetState() != mc_State_StopRequested)
		{
			std::uint32_t Countdown = mp_Platform.mp_ReinstallCountdown.load();
			if (mp_Platform.mp_bPollNeeded || Countdown)
			{
				if (Countdown)
					mp_Platform.mp_ReinstallCountdown.compare_exchange_strong(Countdown, Countdown - 1);
				mp_Platform.fp_ReinstallFilter();
			}
			// Waits ceil(25.0 / fg_GetClockSpeed()) while the countdown runs, or ceil(5000.0 /
			// fg_GetClockSpeed()) when polling; otherwise it waits until m_WakeUpEvent is
			// signalled.
			if (mp_Platform.mp_ReinstallCountdown.load())
				m_WakeUpEvent.f_Wait(std::uint32_t(std::ceil(25.0 / fg_GetClockSpeed())));
			else if (mp_Platform.mp_bPollNeeded)
				m_WakeUpEvent.f_Wait(std::uint32_t(std::ceil(5000.0 / fg_GetClockSpeed())));
			else
				m_WakeUpEvent.f_Wait();
		}
		return 0;
	}

	NStr::CStr CSystemWindowsMSVC::CExceptionFilterPoller::f_GetThreadName()
	{
		return NStr::CStr(f_GetThreadNameStatic());
	}

	char const *CSystemWindowsMSVC::CExceptionFilterPoller::f_GetThreadNameStatic()
	{
		return "Dravinkel_Core_PlatformImp_ExceptionFilterPoller";
	}
}
