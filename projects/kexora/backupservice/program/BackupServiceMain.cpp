// The backup service program: describes the service to the host, lets the host parse the command line and carry out
// the one action it asks for, and shows a failure of that action once. Always exits with 0.
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/daemon/source/platform/Service.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Severity.h"
#include "dravinkel/string/source/Format.h"
#include "projects/kexora/backupservice/source/BackupInstanceLock.h"
#include "projects/kexora/backupservice/source/BackupServiceCommandLine.h"
#include "projects/kexora/backupservice/source/BackupSettings.h"
#include "projects/kexora/backupservice/source/BackupServiceWorker.h"

#include <windows.h>

using namespace NDvk;
using NStr::CStr;

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace
{
	// A console is usable unless standard output is missing or of unknown type with an error set.
	bool fg_HasConsole()
	{
		HANDLE hOutput = GetStdHandle(STD_OUTPUT_HANDLE);
		if (!hOutput)
			return false;
		SetLastError(0);
		return !(GetFileType(hOutput) == FILE_TYPE_UNKNOWN && GetLastError() != 0);
	}

	void fg_Print(CStr const &_Text)
	{
		NSys::fg_WriteConsole(NStr::CStrNonTracked(NStr::fg_Format("{}\n", _Text).f_GetStr()), STD_OUTPUT_HANDLE);
	}

	int fg_MessageBox(CStr const &_Caption, CStr const &_Text, UINT _Style)
	{
		return MessageBoxW(nullptr, NSys::fg_ToWide(_Text).f_GetStr(), NSys::fg_ToWide(_Caption).f_GetStr(), _Style);
	}

	void fg_ShowError(CStr const &_Caption, CStr const &_Text)
	{
		if (fg_HasConsole())
			return fg_Print(_Text);
		fg_MessageBox(_Caption, _Text, MB_ICONERROR);
	}

	void fg_ShowInformation(CStr const &_Caption, CStr const &_Text)
	{
		if (fg_HasConsole())
			return fg_Print(_Text);
		fg_MessageBox(_Caption, _Text, MB_ICONINFORMATION);
	}

	std::uint32_t fg_AskYesNo(CStr const &_Caption, CStr const &_Text, std::uint32_t _DefaultAnswer)
	{
		if (fg_HasConsole())
		{
			fg_Print(_Text);
			return _DefaultAnswer;
		}
		switch (fg_MessageBox(_Caption, _Text, MB_YESNO | MB_ICONERROR))
		{
		case IDYES:
			return 1;
		case IDNO:
			return 0;
		default:
			return 2;
		}
	}

	NPtr::TCUniquePointer<NService::CServiceApplication> fg_CreateServiceObject()
	{
		return NPtr::fg_MakeUnique<CKXBackupService_Service>();
	}

	// The name the service runs under, for the plain options after it. Written only once the service manager has
	// started the program: -Service typed by hand fails, and must not make later options address another service.
	void fg_OnServiceStarted(NService::CService::CSettings const &_Settings)
	{
		CStr Path = NFile::CFile::fs_AppendPathStr(NFile::CFile::fs_GetProgramDirectory(), "ServiceName");
		try
		{
			NFile::CFile::fs_WriteStringToFile(Path, _Settings.m_ServiceName, false);
		}
		catch (NException::CException const &_Exception)
		{
			// Nobody reads the error sink of a service: the framework log reaches the service's log file.
			DvkLog(NLog::ESeverity_Error, "Unable to write {}: {}", Path, _Exception.f_GetErrorStr());
		}
	}

	std::uint32_t fg_OnServiceCommand(NService::CService::CSettings &_Settings, NService::CService &_Service, bool &o_bHandled)
	{
		if (_Settings.m_Action == NService::CService::EAction_RunAsProgram)
		{
			// Beside a running instance the program would only undo its work (the snapshot's link beside the
			// database): it says so and ends at once. The lock stays taken for the worker, which holds it to the end.
			CStr Refusal;
			if (!CKXBackupService_InstanceLock::fs_TakeForThisProcess(CKXBackupService_Settings::fs_GetSettingsPath(), Refusal))
			{
				_Settings.f_ReportError(NStr::fg_Format("{}. Nothing was started; {}", Refusal, mc_KXBackupService_OwnFolderAdvice));
				o_bHandled = true;
				return 1;
			}
		}
		else if (_Settings.m_Action == NService::CService::EAction_None)
			_Settings.f_ShowInformation("Command Line Options", fg_KXBackupService_HelpText(_Settings.m_NotUnderstood));
		return 0;
	}
}

int main()
{
	CStr ErrorText;
	NService::CService::CSettings Settings;
	Settings.m_ServiceName = "QVTBackupService";
	Settings.m_DisplayName = "Zentaro Backup Service Services";
	Settings.m_Description = "Manages Backup Service services";
	Settings.m_fFactory = &fg_CreateServiceObject;
	Settings.m_fCommandHook = &fg_OnServiceCommand;
	Settings.m_fServiceStarted = &fg_OnServiceStarted;
	Settings.m_fErrorSink = [&ErrorText](CStr const &_Message)
	{
		if (!ErrorText.f_IsEmpty())
			ErrorText += "\r\n";
		ErrorText += _Message;
	};
	Settings.m_fQuestion = [](CStr const &_Text, std::uint32_t _DefaultAnswer) -> std::uint32_t
	{
		return fg_AskYesNo("Error", _Text, _DefaultAnswer);
	};
	Settings.m_fInformation = &fg_ShowInformation;
	Settings.m_hModule = &__ImageBase;

	{
		NContainer::TCVector<CStr> Arguments;
		NSys::fg_GetProgramArguments(Arguments);
		Settings.f_ParseCommandLine(Arguments);
	}

	std::uint32_t Result;
	std::uint32_t Action;
	{
		NService::CService Service(Settings);
		Result = Service.f_Run();
		// A refused command line did nothing: its own sentence says why, without an action's "Failed to ...".
		Action = Settings.m_bRefused ? std::uint32_t(NService::CService::EAction_None) : Service.f_GetSettings().m_Action;
	}
	if (Result != 0)
		fg_ShowError("Error", fg_KXBackupService_FailureText(Action, ErrorText));
	return 0;
}
