// The not-responding watchdog: a thread that expects a heartbeat once per time-out and offers an error report
// when it is overdue. Passes that come late (the process was suspended) are not held against the heartbeat.
#include "dravinkel/core/source/platform/SystemWindowsMSVC.h"

#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/ProcessAtom.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace NDvk::NSys
{
	namespace
	{
		// Control ids of the dialog's two buttons and its static text. gc_CreateReportResult is
		// the dialog result for the report button, distinct from the 1 that every other way out
		// returns.
		constexpr int gc_ContinueWaiting = 201;
		constexpr int gc_CreateReport = 202;
		constexpr INT_PTR gc_CreateReportResult = 335;
		constexpr int gc_StaticText = 200;

		// Seconds of the performance counter.
		class CPerformanceCounterTime final : public CSystemWindowsMSVC::CDeadlockDetector::ICTimeSource
		{
		public:
			// Converts the counter to seconds by dividing by its frequency; for example,
			// 30,000,000 ticks at 10 MHz give 3.0.
			double f_GetSeconds() override
			{
				LARGE_INTEGER Frequency, Now;
				QueryPerformanceFrequency(&Frequency);
				QueryPerformanceCounter(&Now);
				return double(Now.QuadPart) / double(Frequency.QuadPart);
			}
			// fp_Pass scales its time limits by this factor, and f_Run scales its wait by it.
			double f_GetSpeed() override
			{
				return fg_GetClockSpeed();
			}
		};
		// Used by detectors constructed without a time source.
		CPerformanceCounterTime g_DefaultTime;

		// The cell every module of the process counts its crash reports in: created by the first module on the
		// process heap and published through the atoms; never freed.
		std::atomic<std::int64_t> *fg_BindSharedCounter()
		{
			// Reuses the cell whose address the atom already holds. Otherwise it allocates a cell,
			// zeroes it, publishes it, and reads the atom again, so the result is whatever address
			// the atom holds afterwards.
			std::uint64_t Address = 0;
			if (fg_ReadAtomValue(L"VrxDeadLockAtom", Address) && Address)
				return reinterpret_cast<std::atomic<std::int64_t> *>(Address);
			void *pCell = HeapAlloc(GetProcessHeap(), 0, sizeof(std::int64_t));
			auto *pCounter = new (pCell) std::atomic<std::int64_t>();
			pCounter->exchange(0);
			fg_PublishAtomValue(L"VrxDeadLockAtom", std::uint64_t(pCounter));
			// Another module may have published first: use whatever the atoms hold.
			if (fg_ReadAtomValue(L"VrxDeadLockAtom", Address) && Address)
				return reinterpret_cast<std::atomic<std::int64_t> *>(Address);
			return pCounter;
		}

		void fg_DefaultBreakpoint()
		{
			DebugBreak();
		}

		// Copies a wide string, including its terminator, one WORD per character, leaving the
		// cursor just after the terminator.
		void fg_AppendWide(WORD *&io_pCursor, wchar_t const *_pText)
		{
			do
				*io_pCursor++ = WORD(*_pText);
			while (*_pText++);
		}

		// Item templates must start on a 4-byte boundary, so this rounds up: an address ending in
		// 6 moves to the next one ending in 8.
		WORD *fg_AlignDword(WORD *_pCursor)
		{
			return reinterpret_cast<WORD *>((umint(_pCursor) + 3) & ~umint(3));
		}

		// One dialog item: template, class atom (0x0080 button, 0x0082 static), the text.
		WORD *fg_AddItem(WORD *_pCursor, DWORD _Style, short _x, short _y, short _cx, short _cy, WORD _Id, WORD _Class, wchar_t const *_pText)
		{
			_pCursor = fg_AlignDword(_pCursor);
			auto *pItem = reinterpret_cast<DLGITEMTEMPLATE *>(_pCursor);
			pItem->style = _Style;
			pItem->dwExtendedStyle = 0;
			pItem->x = _x;
			pItem->y = _y;
			pItem->cx = _cx;
			pItem->cy = _cy;
			pItem->id = _Id;
			_pCursor = reinterpret_cast<WORD *>(pItem + 1);
			*_pCursor++ = 0xFFFF;
			*_pCursor++ = _Class;
			fg_AppendWide(_pCursor, _pText);
			*_pCursor++ = 0; // no creation data
			return _pCursor;
		}
	}

	// Times are measured from construction, which keeps them small, and the breakpoint action
	// defaults to DebugBreak.
	CSystemWindowsMSVC::CDeadlockDetector::CDeadlockDetector(ICTimeSource *_pTimeSource)
		: mp_pTimeSource(_pTimeSource ? _pTimeSource : &g_DefaultTime)
		, mp_fBreakpoint(&fg_DefaultBreakpoint)
	{
		mp_CreationSeconds = mp_pTimeSource->f_GetSeconds();
		mp_pSharedCounter = fg_BindSharedCounter();
	}

	// Stops the watch thread before freeing the font the dialog may have left.
	CSystemWindowsMSVC::CDeadlockDetector::~CDeadlockDetector()
	{
		f_Stop(true);
		if (mp_hFont)
			DeleteObject(mp_hFont);
	}

	double CSystemWindowsMSVC::CDeadlockDetector::f_GetSeconds()
	{
		return mp_pTimeSource->f_GetSeconds() - mp_CreationSeconds;
	}

	// Marks the watched side as responsive now and drops the suspension allowance, which only
	// covers stalls since the last heartbeat.
	void CSystemWindowsMSVC::CDeadlockDetector::f_Heartbeat()
	{
		double Now = f_GetSeconds();
		NThread::TCScopeLock Lock(mp_Lock);
		mp_LastHeartbeat = Now;
		mp_SuspendCompensation = 0;
	}

	// Uses half the time-out, not scaled by speed. The open dialog closes itself once the
	// heartbeat is this fresh again.
	bool CSystemWindowsMSVC::CDeadlockDetector::f_IsStillUnresponsive()
	{
		double Now = f_GetSeconds();
		NThread::TCScopeLock Lock(mp_Lock);
		return Now - mp_LastHeartbeat >= mp_Timeout * 0.5;
	}

	void CSystemWindowsMSVC::CDeadlockDetector::f_SetTimeout(double _TimeoutSeconds)
	{
		NThread::TCScopeLock Lock(mp_Lock);
		mp_Timeout = _TimeoutSeconds;
	}

	void CSystemWindowsMSVC::CDeadlockDetector::f_SetProbe(ICResponseProbe *_pProbe)
	{
		mp_pProbe = _pProbe;
	}

	void CSystemWindowsMSVC::CDeadlockDetector::f_SetAskHandler(FAskHandler _fHandler)
	{
		mp_fAskHandler = _fHandler;
	}

	void CSystemWindowsMSVC::CDeadlockDetector::f_SetBreakpointAction(void (*_fAction)())
	{
		mp_fBreakpoint = _fAction ? _fAction : &fg_DefaultBreakpoint;
	}

	// The compare-exchange starts the thread only on the first call; later calls only replace the
	// time-out and the probe.
	void CSystemWindowsMSVC::CDeadlockDetector::f_StartWatching(double _TimeoutSeconds, ICResponseProbe *_pProbe)
	{
		f_SetTimeout(_TimeoutSeconds);
		f_SetProbe(_pProbe);
		std::uint32_t Expected = 0;
		if (mp_bStarted.compare_exchange_strong(Expected, 1))
			f_Start(0x8000, 0x8000);
	}

	// Sets the heartbeat and the previous pass to the same moment, so the first pass sees no
	// elapsed time.
	void CSystemWindowsMSVC::CDeadlockDetector::fp_BeginWatch()
	{
		double Now = f_GetSeconds();
		NThread::TCScopeLock Lock(mp_Lock);
		mp_LastHeartbeat = mp_PreviousPass = Now;
		mp_SuspendCompensation = 0;
	}

	// A responding probe counts as a heartbeat. The heartbeat's age, less the allowance and the
	// time since the previous pass, is compared with the speed-scaled time-out. With time-out 10,
	// speed 1 and passes every 2 s after a heartbeat at 0: at 12 this gives 12 - 2 = 10, not above
	// 10; at 14 it gives 12, and the detector reacts. If a pass comes at 30 after one at 4, those
	// 26 s are added to the allowance. The pass at 32 then sees 32 - 2 - 26 = 4.
	bool CSystemWindowsMSVC::CDeadlockDetector::fp_Pass()
	{
		if (mp_pProbe && mp_pProbe->f_IsResponding())
			f_Heartbeat();
		double Now = f_GetSeconds();
		double Speed = mp_pTimeSource->f_GetSpeed();
		double LastHeartbeat, Compensation, Timeout, Elapsed;
		{
			NThread::TCScopeLock Lock(mp_Lock);
			LastHeartbeat = mp_LastHeartbeat;
			Compensation = mp_SuspendCompensation;
			Timeout = mp_Timeout;
			Elapsed = Now - mp_PreviousPass;
			// A pass this late means the whole process stood still: that time is nobody's fault.
			if (Elapsed > Speed * Timeout * 0.5)
				mp_SuspendCompensation += Elapsed;
			mp_PreviousPass = Now;
		}
		// Compensation is the value from before this pass's addition, because Elapsed already
		// covers the current late pass.
		double Overdue = (Now - LastHeartbeat) - (Elapsed + Compensation);
		if (!(Overdue > Speed * Timeout))
			return false;

		// Asks and breaks only while the shared counter is zero. Otherwise the pass still renews
		// the heartbeat and returns true.
		if (f_GetSharedCounter().load() == 0)
		{
			CSystemWindowsMSVC *pPlatform = CSystemWindowsMSVC::fs_Get();
			char const *pName = pPlatform && !pPlatform->f_GetApplicationNameNonTracked().f_IsEmpty()
				? pPlatform->f_GetApplicationNameNonTracked().f_GetStr()
				: "The program";
			char Title[512];
			char Text[2048];
			snprintf(Title, sizeof(Title), "%s is not responding", pName);
			snprintf(Text, sizeof(Text),
				"%s is not responding. This might be temporary.\n\nWould you like to continue waiting for %s to respond?\n\n"
				"To report this problem, please press 'Create error report' to create an error report.",
				pName, pName);
			// Without a crash user interface, the breakpoint action runs at once. Otherwise it
			// runs only when fp_Ask returns false, meaning a report was asked for.
			if (pPlatform && pPlatform->f_GetNoCrashUserInterface() != 0)
				mp_fBreakpoint();
			else if (!fp_Ask(Title, Text))
				mp_fBreakpoint();
		}
		// Renewing the heartbeat after reacting means the next reaction needs another full
		// time-out.
		f_Heartbeat();
		return true;
	}

	// Runs a pass, then waits on the wake-up event for 2000 ms divided by the speed and rounded
	// up, until a stop is requested. Speed 1 gives 2000 ms and speed 4 gives 500 ms.
	umint CSystemWindowsMSVC::CDeadlockDetector::f_Run()
	{
		fp_BeginWatch();
		while (f_GetState() != mc_State_StopRequested)
		{
			fp_Pass();
			m_WakeUpEvent.f_Wait(std::uint32_t(std::ceil(2000.0 / mp_pTimeSource->f_GetSpeed())));
		}
		return 0;
	}

	NStr::CStr CSystemWindowsMSVC::CDeadlockDetector::f_GetThreadName()
	{
		return NStr::CStr(f_GetThreadNameStatic());
	}

	char const *CSystemWindowsMSVC::CDeadlockDetector::f_GetThreadNameStatic()
	{
		return "Dravinkel_Core_PlatformImp_DeadlockDetector";
	}

	// Returns true to keep waiting and false to create a report. A custom handler's nonzero result
	// means a report. When standard error is present, the message goes there and waiting
	// continues. Otherwise the dialog decides.
	bool CSystemWindowsMSVC::CDeadlockDetector::fp_Ask(char const *_pTitle, char const *_pText)
	{
		if (mp_fAskHandler)
			return !mp_fAskHandler(_pTitle, _pText);
		if (fg_HasStandardError())
		{
			// Nobody can press a button on a console: say it there and keep waiting.
			NStr::CStrNonTracked Text = NStr::CStrNonTracked(_pTitle) + "\r\n" + _pText + "\r\n";
			fg_WriteConsole(Text, STD_ERROR_HANDLE);
			return true;
		}
		// Any result other than the report button's keeps waiting, including -1 when the template
		// cannot be allocated.
		return fp_ShowDialog(_pTitle, _pText) != gc_CreateReportResult;
	}

	INT_PTR CSystemWindowsMSVC::CDeadlockDetector::fp_ShowDialog(char const *_pTitle, char const *_pText)
	{
		// These 2048 zeroed bytes hold the header, a title of at most 50 characters and the three
		// items with their short texts.
		HGLOBAL hTemplate = GlobalAlloc(GMEM_ZEROINIT, 2048);
		if (!hTemplate)
			return -1;
		wchar_t Title[51] = {};
		MultiByteToWideChar(CP_ACP, 0, _pTitle, -1, Title, 50);
		wchar_t Text[1024] = {};
		MultiByteToWideChar(CP_ACP, 0, _pText, -1, Text, 1023);
		// The static text gets its words in WM_INITDIALOG: the template keeps only short texts.
		constexpr short c_Width = 200;
		auto *pDialog = static_cast<DLGTEMPLATE *>(GlobalLock(hTemplate));
		pDialog->style = 0x80C80080;
		pDialog->dwExtendedStyle = 0;
		pDialog->cdit = 3;
		pDialog->x = 10;
		pDialog->y = 10;
		pDialog->cx = c_Width;
		pDialog->cy = 75;
		// The header is followed by the menu, class and title arrays, then by each item on a
		// 4-byte boundary.
		WORD *pCursor = reinterpret_cast<WORD *>(pDialog + 1);
		*pCursor++ = 0; // no menu
		*pCursor++ = 0; // default class
		fg_AppendWide(pCursor, Title);
		// The two 60-unit buttons with a 5-unit gap span 125 units, so x = (200 - 125) / 2 = 37
		// centres them, at 37 and 102.
		short x = (c_Width - 125) / 2;
		pCursor = fg_AddItem(pCursor, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, x, 55, 60, 14, gc_ContinueWaiting, 0x0080,
			L"Continue waiting");
		pCursor = fg_AddItem(pCursor, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, short(x + 65), 55, 60, 14, gc_CreateReport, 0x0080,
			L"Create error report");
		fg_AddItem(pCursor, WS_CHILD | WS_VISIBLE | SS_LEFT, 7, 7, 180, 45, gc_StaticText, 0x0082, L"");
		GlobalUnlock(hTemplate);

		// Passed as the init parameter. fsp_DialogProc casts it back to a struct of the same
		// layout, so the two declarations must stay alike.
		struct CDialogState
		{
			CDeadlockDetector *m_pDetector;
			wchar_t const *m_pText;
		} State{this, Text};
		INT_PTR Result = DialogBoxIndirectParamW(nullptr, static_cast<DLGTEMPLATE *>(hTemplate), nullptr, &fsp_DialogProc, LPARAM(&State));
		GlobalFree(hTemplate);
		// The dialog has ended, so its handle is cleared and the font created in WM_INITDIALOG is
		// freed.
		mp_hDialog.store(nullptr);
		if (mp_hFont)
		{
			DeleteObject(mp_hFont);
			mp_hFont = nullptr;
		}
		return Result;
	}

	INT_PTR CALLBACK CSystemWindowsMSVC::CDeadlockDetector::fsp_DialogProc(HWND _hDialog, UINT _Message, WPARAM _wParam, LPARAM _lParam)
	{
		// Null until WM_INITDIALOG stores the detector in DWLP_USER; the timer handler checks for
		// that.
		auto *pThis = reinterpret_cast<CDeadlockDetector *>(GetWindowLongPtrW(_hDialog, DWLP_USER));
		switch (_Message)
		{
		case WM_INITDIALOG:
		{
			struct CDialogState
			{
				CDeadlockDetector *m_pDetector;
				wchar_t const *m_pText;
			} const &State = *reinterpret_cast<CDialogState const *>(_lParam);
			pThis = State.m_pDetector;
			SetWindowLongPtrW(_hDialog, DWLP_USER, LONG_PTR(pThis));
			SetDlgItemTextW(_hDialog, gc_StaticText, State.m_pText);

			// Centred on the monitor that holds the mouse pointer.
			POINT Cursor = {};
			GetCursorPos(&Cursor);
			MONITORINFO Monitor = {sizeof(Monitor)};
			RECT Window;
			if (GetMonitorInfoW(MonitorFromPoint(Cursor, MONITOR_DEFAULTTONEAREST), &Monitor) && GetWindowRect(_hDialog, &Window))
			{
				int Width = Window.right - Window.left;
				int Height = Window.bottom - Window.top;
				RECT const &Work = Monitor.rcWork;
				SetWindowPos(_hDialog, HWND_TOP, Work.left + (Work.right - Work.left - Width) / 2, Work.top + (Work.bottom - Work.top - Height) / 2, 0,
					0, SWP_NOSIZE);
			}
			HDC hScreen = GetDC(nullptr);
			// A negative height asks for a character height of 80/720 inch, which is 8 points, at
			// the screen's pixels per inch. At 96 this is -MulDiv(80, 96, 720) = -11.
			int Height = -MulDiv(80, GetDeviceCaps(hScreen, LOGPIXELSY), 720);
			ReleaseDC(nullptr, hScreen);
			pThis->mp_hFont = CreateFontW(Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
				DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"MS Sans Serif");
			SendMessageW(_hDialog, WM_SETFONT, WPARAM(pThis->mp_hFont), TRUE);
			for (int Item : {gc_StaticText, gc_ContinueWaiting, gc_CreateReport})
				SendDlgItemMessageW(_hDialog, Item, WM_SETFONT, WPARAM(pThis->mp_hFont), TRUE);
			SendMessageW(_hDialog, DM_SETDEFID, gc_ContinueWaiting, 0);
			// Timer 1 fires every 100 ms so that WM_TIMER can end the dialog once the heartbeat is
			// fresh again.
			SetTimer(_hDialog, 1, 100, nullptr);
			SetForegroundWindow(_hDialog);
			BringWindowToTop(_hDialog);
			pThis->mp_hDialog.store(_hDialog);
			// Returning FALSE tells the system not to set the default focus.
			return FALSE;
		}
		case WM_COMMAND:
			if (LOWORD(_wParam) == gc_ContinueWaiting)
				EndDialog(_hDialog, 1);
			else if (LOWORD(_wParam) == gc_CreateReport)
				EndDialog(_hDialog, gc_CreateReportResult);
			return TRUE;
		// Closing the window from its system menu counts as Continue waiting.
		case WM_SYSCOMMAND:
			if ((_wParam & 0xFFF0) == SC_CLOSE)
			{
				EndDialog(_hDialog, 1);
				return TRUE;
			}
			return FALSE;
		// Ends with 1, like Continue waiting, once f_IsStillUnresponsive finds a heartbeat within
		// half the time-out.
		case WM_TIMER:
			if (pThis && !pThis->f_IsStillUnresponsive())
				EndDialog(_hDialog, 1);
			return TRUE;
		default:
			return FALSE;
		}
	}
}
