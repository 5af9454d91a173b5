// A service program built on the host, for the host's tests. It behaves as the files beside it say:
// "Behaviour" holds "NoApplication" (the factory gives nothing), "BlockCreate" (creating waits until a file
// "ReleaseCreate" appears, after writing "Creating") or "BlockStop" (stopping waits until a file "ReleaseStop" appears); the application writes its life ("Create", "Pause", "Resume", "Destroy") to "Events.txt".
// The custom command -DumpSettings prints the parse result instead of acting. Messages go to standard output; the
// exit code is the host's answer.
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/daemon/source/platform/Service.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/string/source/Format.h"

#include <windows.h>

using namespace NDvk;
using NStr::CStr;

namespace
{
	CStr fg_Beside(char const *_pName)
	{
		return NFile::CFile::fs_AppendPathStr(NFile::CFile::fs_GetProgramDirectory(), _pName);
	}

	void fg_Print(CStr const &_Text)
	{
		NSys::fg_WriteConsole(NStr::CStrNonTracked(_Text.f_GetStr()), STD_OUTPUT_HANDLE);
	}

	// Appends one line; several threads write here, each line in one call.
	void fg_AddEvent(char const *_pEvent)
	{
		NStr::CWStr Path = NSys::fg_ToWide(fg_Beside("Events.txt"));
		HANDLE hFile = CreateFileW(Path.f_GetStr(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
			FILE_ATTRIBUTE_NORMAL, nullptr);
		if (hFile == INVALID_HANDLE_VALUE)
			return;
		CStr Line = NStr::fg_Format("{}\n", _pEvent);
		DWORD Written = 0;
		WriteFile(hFile, Line.f_GetStr(), DWORD(Line.f_GetLen()), &Written, nullptr);
		CloseHandle(hFile);
	}

	CStr fg_Behaviour()
	{
		CStr Path = fg_Beside("Behaviour");
		if (!NSys::NFile::fg_Exists(Path, 0x20))
			return CStr();
		return NFile::CFile::fs_ReadStringFromFile(Path);
	}

	class CTestApplication : public NService::CServiceApplication
	{
	public:
		CTestApplication()
		{
			if (fg_Behaviour() == "BlockCreate")
			{
				fg_AddEvent("Creating"); // the test stops the service while the factory runs
				CStr Release = fg_Beside("ReleaseCreate");
				for (int i = 0; i < 6000 && !NSys::NFile::fg_Exists(Release, 0x20); ++i)
					Sleep(50);
			}
			fg_AddEvent("Create");
		}
		~CTestApplication() override
		{
			if (fg_Behaviour() == "BlockStop")
			{
				CStr Release = fg_Beside("ReleaseStop");
				for (int i = 0; i < 6000 && !NSys::NFile::fg_Exists(Release, 0x20); ++i)
					Sleep(50);
			}
			fg_AddEvent("Destroy");
		}
		void f_Pause() override
		{
			fg_AddEvent("Pause");
		}
		void f_Resume() override
		{
			fg_AddEvent("Resume");
		}
	};

	void fg_DumpSettings(NService::CService::CSettings const &_Settings, NService::CService const &_Service)
	{
		fg_Print(NStr::fg_Format("Name={}\nDisplayName={}\nAction={}\nUserMode={}\nNameChanged={}\nCommandLine={}\n",
			_Settings.m_ServiceName, _Settings.m_DisplayName, _Settings.m_Action, _Settings.m_UserMode, _Settings.m_bNameChanged,
			_Service.f_GetServiceCommandLine()));
	}
}

int main()
{
	NService::CService::CSettings Settings;
	Settings.m_ServiceName = "DvkTestService";
	Settings.m_DisplayName = "Dravinkel Test Service";
	Settings.m_Description = "Runs the service host's tests";
	Settings.m_fFactory = []() -> NPtr::TCUniquePointer<NService::CServiceApplication>
	{
		if (fg_Behaviour() == "NoApplication")
			return nullptr;
		return NPtr::fg_MakeUnique<CTestApplication>();
	};
	Settings.m_fErrorSink = [](CStr const &_Message)
	{
		fg_Print(NStr::fg_Format("Error: {}\n", _Message));
	};
	Settings.m_fInformation = [](CStr const &_Caption, CStr const &_Text)
	{
		fg_Print(NStr::fg_Format("Information: {}: {}\n", _Caption, _Text));
	};
	Settings.m_fCommandHook = [](NService::CService::CSettings &_Settings, NService::CService &_Service, bool &o_bHandled) -> std::uint32_t
	{
		if (_Settings.m_CustomCommand == "DumpSettings")
		{
			fg_DumpSettings(_Settings, _Service);
			o_bHandled = true;
		}
		return 0;
	};

	NContainer::TCVector<CStr> Arguments;
	NSys::fg_GetProgramArguments(Arguments);
	Settings.f_ParseCommandLine(Arguments);

	std::uint32_t Result;
	{
		NService::CService Service(Settings);
		Result = Service.f_Run();
	}
	return int(Result);
}
