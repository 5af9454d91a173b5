// The tray program without a display: the report window, the menu it would show and the message loop that the menu
// commands and the tray icon's double click drive. Messages are posted to the window before the loop runs, as the
// menu and the icon would post them.
#include "dravinkel/daemon/source/platform/Service.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

using NDvk::NService::CService;
using NDvk::NService::CServiceApplication;
using NDvk::NStr::CStr;

namespace
{
	std::vector<std::string> g_Events;

	class CTrayApplication : public CServiceApplication
	{
	public:
		CTrayApplication()
		{
			g_Events.push_back("Create");
		}
		~CTrayApplication() override
		{
			g_Events.push_back("Destroy");
		}
		void f_Pause() override
		{
			g_Events.push_back("Pause");
		}
		void f_Resume() override
		{
			g_Events.push_back("Resume");
		}
	};

	CService::CSettings fg_Settings()
	{
		CService::CSettings Settings;
		Settings.m_ServiceName = "DvkTrayTest";
		Settings.m_Action = CService::EAction_RunAsProgram;
		Settings.m_fFactory = []() -> NDvk::NPtr::TCUniquePointer<CServiceApplication>
		{
			return NDvk::NPtr::fg_MakeUnique<CTrayApplication>();
		};
		return Settings;
	}

	HWND fg_Window()
	{
		CService::CDetails::fs_CreateReportWindow(nullptr);
		return static_cast<HWND>(CService::CDetails::fs_GetReportWindow());
	}
}

TEST(ServiceTray, MenuHoldsTheFiveEntries)
{
	HMENU hMenu = static_cast<HMENU>(CService::CDetails::fs_CreateTrayMenu());
	ASSERT_NE(nullptr, hMenu);
	ASSERT_EQ(5, GetMenuItemCount(hMenu));
	struct CItem
	{
		UINT m_Id;
		char const *m_pText;
	};
	CItem const Items[] = {{123, "Pause"}, {124, "Resume"}, {125, "Quit"}, {126, ""}, {127, "Cancel"}};
	for (int i = 0; i < 5; ++i)
	{
		EXPECT_EQ(Items[i].m_Id, GetMenuItemID(hMenu, i));
		char Text[32] = {};
		GetMenuStringA(hMenu, UINT(i), Text, sizeof(Text), MF_BYPOSITION);
		EXPECT_EQ(std::string(Items[i].m_pText), Text) << i;
		EXPECT_EQ(i == 3, (GetMenuState(hMenu, UINT(i), MF_BYPOSITION) & MF_SEPARATOR) != 0) << i;
	}
	DestroyMenu(hMenu);
}

TEST(ServiceTray, MenuCommandsReachTheApplicationAndQuitEndsTheLoop)
{
	HWND hWindow = fg_Window();
	ASSERT_NE(nullptr, hWindow);
	// Without an icon resource there is no tray icon, but the window and its loop work.
	EXPECT_FALSE(CService::CDetails::fs_HasTrayIcon());

	g_Events.clear();
	{
		CService Service(fg_Settings());
		for (WPARAM Command : {123, 124, 127, 126, 125})
			PostMessageW(hWindow, WM_COMMAND, Command, 0);
		EXPECT_EQ(0u, Service.f_Run());
	}
	EXPECT_EQ((std::vector<std::string>{"Create", "Pause", "Resume", "Destroy"}), g_Events);
}

TEST(ServiceTray, DoubleClickOnTheIconQuits)
{
	HWND hWindow = fg_Window();
	ASSERT_NE(nullptr, hWindow);
	g_Events.clear();
	{
		CService Service(fg_Settings());
		// A right click would show the menu, which needs a display: only the double click is driven here.
		PostMessageW(hWindow, CService::CDetails::mc_TrayCallbackMessage, 257, WM_LBUTTONDBLCLK);
		EXPECT_EQ(0u, Service.f_Run());
	}
	EXPECT_EQ((std::vector<std::string>{"Create", "Destroy"}), g_Events);
	// Without an application the commands are answered and do nothing.
	EXPECT_EQ(1, CService::CDetails::fs_ReportWindowProc(hWindow, WM_COMMAND, 123, 0));
}
