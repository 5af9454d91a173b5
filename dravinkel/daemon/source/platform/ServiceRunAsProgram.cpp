// The service host without the service control manager: the application runs on the interactive desktop with a
// tray icon whose menu pauses, resumes and quits it, while the main thread runs a window message loop.
#include "dravinkel/daemon/source/platform/Service.h"

#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/string/source/Format.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace NDvk::NService
{
	namespace
	{
		// Used as both the window class name and the window title; the destructor unregisters the
		// class by it.
		constexpr char const mc_ReportWindowName[] = "CService_ReportWindow";
		// Identifies the icon together with the window, both when adding and when deleting it.
		constexpr UINT mc_TrayIconId = 257;
		// Loaded from the module given in the settings; with no module there is no icon and so no
		// tray icon.
		constexpr int mc_IconResource = 101;

		// Created once per process and kept until its exit.
		struct CReportWindow
		{
			bool m_bCreated = false;
			HWND m_hWindow = nullptr;
			bool m_bIconAdded = false;
			NOTIFYICONDATAW m_TrayIcon = {};

			// Runs at process exit. It removes the icon only if adding it succeeded, then destroys
			// the window and unregisters the class.
			~CReportWindow()
			{
				if (!m_bCreated)
					return;
				if (m_bIconAdded)
					Shell_NotifyIconW(NIM_DELETE, &m_TrayIcon);
				DestroyWindow(m_hWindow);
				UnregisterClassA(mc_ReportWindowName, GetModuleHandleW(nullptr));
			}
		};
		CReportWindow g_ReportWindow;

		// Adapts the window procedure signature to the static member, which takes platform-neutral
		// types.
		LRESULT CALLBACK fg_WindowProc(HWND _hWindow, UINT _Message, WPARAM _WParam, LPARAM _LParam)
		{
			return LRESULT(CService::CDetails::fs_ReportWindowProc(_hWindow, _Message, _WParam, _LParam));
		}
	}

	void CService::CDetails::fs_CreateReportWindow(void *_hIcon)
	{
		// A second call does nothing, so the window and icon are made once per process.
		if (g_ReportWindow.m_bCreated)
			return;
		HINSTANCE hInstance = GetModuleHandleW(nullptr);
		WNDCLASSA Class = {};
		Class.lpfnWndProc = &fg_WindowProc;
		Class.hInstance = hInstance;
		Class.lpszClassName = mc_ReportWindowName;
		RegisterClassA(&Class);
		// A message-only window: it receives tray callbacks and menu commands but is never shown.
		g_ReportWindow.m_hWindow = CreateWindowExA(0, mc_ReportWindowName, mc_ReportWindowName, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, hInstance, nullptr);
		// Set even if window creation failed, so no later call retries.
		g_ReportWindow.m_bCreated = true;

		NOTIFYICONDATAW &Icon = g_ReportWindow.m_TrayIcon;
		Icon = {};
		// Without an icon the tray data stays zeroed and nothing is added to the tray.
		if (!_hIcon)
			return;
		Icon.cbSize = sizeof(NOTIFYICONDATAW);
		Icon.hWnd = g_ReportWindow.m_hWindow;
		Icon.uID = mc_TrayIconId;
		Icon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
		Icon.uCallbackMessage = mc_TrayCallbackMessage;
		Icon.hIcon = static_cast<HICON>(_hIcon);
		CDetails *pDetails = fs_GetCurrent();
		NStr::CStr Tip = NStr::fg_Format("Double click to quit {}", pDetails ? pDetails->mp_pService->f_GetSettings().m_ServiceName : NStr::CStr());
		NStr::CWStr WideTip = NSys::fg_ToWide(Tip);
		// One slot is kept for the terminator: if szTip held 128 characters, a 200-character tip
		// would be cut to 127 and ended with a zero.
		constexpr mint c_MaxTip = sizeof(Icon.szTip) / sizeof(Icon.szTip[0]) - 1;
		mint nTip = WideTip.f_GetLen() < c_MaxTip ? WideTip.f_GetLen() : c_MaxTip;
		std::wmemcpy(Icon.szTip, WideTip.f_GetStr(), size_t(nTip));
		Icon.szTip[nTip] = 0;
		g_ReportWindow.m_bIconAdded = Shell_NotifyIconW(NIM_ADD, &Icon) != FALSE;
	}

	void *CService::CDetails::fs_GetReportWindow()
	{
		return g_ReportWindow.m_hWindow;
	}

	bool CService::CDetails::fs_HasTrayIcon()
	{
		return g_ReportWindow.m_bIconAdded;
	}

	// The caller owns the menu and destroys it. Cancel has no case in the window procedure, so
	// choosing it falls through to DefWindowProcW.
	void *CService::CDetails::fs_CreateTrayMenu()
	{
		HMENU hMenu = CreatePopupMenu();
		if (!hMenu)
			return nullptr;
		AppendMenuA(hMenu, MF_STRING, mc_Command_Pause, "Pause");
		AppendMenuA(hMenu, MF_STRING, mc_Command_Resume, "Resume");
		AppendMenuA(hMenu, MF_STRING, mc_Command_Quit, "Quit");
		AppendMenuA(hMenu, MF_SEPARATOR, mc_Command_Separator, "Separator");
		AppendMenuA(hMenu, MF_STRING, mc_Command_Cancel, "Cancel");
		return hMenu;
	}

	std::intptr_t CService::CDetails::fs_ReportWindowProc(void *_hWindow, std::uint32_t _Message, std::uintptr_t _WParam, std::intptr_t _LParam)
	{
		HWND hWindow = static_cast<HWND>(_hWindow);
		if (_Message == WM_COMMAND)
		{
			CDetails *pDetails = fs_GetCurrent();
			// The low word of wParam carries the menu command id.
			switch (LOWORD(_WParam))
			{
			case mc_Command_Pause:
				if (pDetails && pDetails->mp_pApplication)
					pDetails->mp_pApplication->f_Pause();
				return 1;
			case mc_Command_Resume:
				if (pDetails && pDetails->mp_pApplication)
					pDetails->mp_pApplication->f_Resume();
				return 1;
			case mc_Command_Quit:
				// WM_QUIT ends the message loop in f_RunAsProgram.
				PostQuitMessage(0);
				return 1;
			default:
				break;
			}
		}
		else if (_Message == mc_TrayCallbackMessage)
		{
			// For the tray callback, the low word of lParam carries the mouse message.
			if (LOWORD(_LParam) == WM_LBUTTONDBLCLK)
			{
				PostQuitMessage(0);
				return 1;
			}
			if (LOWORD(_LParam) == WM_RBUTTONUP)
			{
				SetForegroundWindow(hWindow);
				HMENU hMenu = static_cast<HMENU>(fs_CreateTrayMenu());
				if (hMenu)
				{
					POINT Cursor = {};
					GetCursorPos(&Cursor);
					// Blocks until the menu closes; without TPM_RETURNCMD, a chosen item arrives
					// as WM_COMMAND and is handled above.
					TrackPopupMenu(hMenu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, Cursor.x, Cursor.y, 0, hWindow, nullptr);
					// Lets the menu close when the user clicks elsewhere.
					PostMessageW(hWindow, WM_NULL, 0, 0);
					DestroyMenu(hMenu);
				}
				return 1;
			}
		}
		return std::intptr_t(DefWindowProcW(hWindow, _Message, WPARAM(_WParam), LPARAM(_LParam)));
	}

	// The application is created before the window, so tray commands can already reach it. The
	// loop ends on WM_QUIT (result 0) or an error (-1), and the result is always 0. The window
	// stays until process exit.
	std::uint32_t CService::CDetails::f_RunAsProgram()
	{
		fp_CreateApplication();
		HINSTANCE hModule = static_cast<HINSTANCE>(mp_pService->f_GetSettings().m_hModule);
		HICON hIcon = hModule ? LoadIconW(hModule, MAKEINTRESOURCEW(mc_IconResource)) : nullptr;
		fs_CreateReportWindow(hIcon);

		MSG Message;
		for (;;)
		{
			BOOL Result = GetMessageW(&Message, nullptr, 0, 0);
			if (Result == 0 || Result == -1 || Message.message == WM_QUIT)
				break;
			TranslateMessage(&Message);
			DispatchMessageW(&Message);
			// Pauses after every dispatched message.
			Sleep(50);
		}
		// Deleting the application stops its worker.
		mp_pApplication.f_Clear();
		return 0;
	}
}
