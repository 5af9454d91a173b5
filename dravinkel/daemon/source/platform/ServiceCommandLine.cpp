// The service host's command line, the two files beside the program, and the dispatch of the chosen action.
#include "dravinkel/daemon/source/platform/Service.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/FormatTextHelpers.h"
#include "dravinkel/string/source/StrOps.h"

#include <atomic>
#include <utility>

namespace NDvk::NService
{
	using NStr::CStr;

	namespace
	{
		std::atomic<bool> g_bRunningAsService{false};

		// Keeps what a service name may hold: ASCII letters, digits, "-", "." and "_", and every byte from 0x7F up
		// (so UTF-8 text stays). Blanks, quotes and separators go, which also keeps the installed command line safe.
		CStr fg_FilterServiceName(CStr const &_Name)
		{
			char const *pName = _Name.f_GetStr();
			mint Length = _Name.f_GetLen();
			CStr Result;
			if (Length == 0)
				return Result;
			char *pOut = Result.f_GetWriteBuffer(Length);
			mint nOut = 0;
			for (mint i = 0; i < Length; ++i)
			{
				unsigned char Char = static_cast<unsigned char>(pName[i]);
				if ((Char >= 'a' && Char <= 'z') || (Char >= 'A' && Char <= 'Z') || (Char >= '0' && Char <= '9') || Char == '-'
					|| Char == '.' || Char == '_' || Char >= 0x7F)
				{
					pOut[nOut++] = char(Char);
				}
			}
			Result.fp_FinishWrite(nOut);
			return Result;
		}

		// The next argument as an option's value: only when it exists and does not begin with "-".
		bool fg_TakeValue(NContainer::TCVector<CStr> &_Arguments, CStr &o_Value)
		{
			if (_Arguments.f_IsEmpty())
				return false;
			CStr const &Next = _Arguments[0];
			if (Next.f_GetStr()[0] == '-')
				return false;
			o_Value = _Arguments.f_PopFirst();
			return true;
		}
	}

	void CService::CSettings::f_ReportError(CStr const &_Message) const
	{
		if (!m_fErrorSink.f_IsEmpty())
			m_fErrorSink(_Message);
	}

	void CService::CSettings::f_ShowInformation(CStr const &_Caption, CStr const &_Text) const
	{
		if (!m_fInformation.f_IsEmpty())
			m_fInformation(_Caption, _Text);
	}

	void CService::CSettings::f_ParseCommandLine(NContainer::TCVector<CStr> const &_Arguments)
	{
		m_Action = EAction_None;
		m_bOnlyIfNotAdded = false;

		NContainer::TCVector<CStr> Arguments = _Arguments;
		if (!Arguments.f_IsEmpty())
			Arguments.f_PopFirst();

		CStr Directory = NFile::CFile::fs_GetProgramDirectory();
		CStr NameFile = NFile::CFile::fs_AppendPathStr(Directory, "ServiceName");
		CStr ModeFile = NFile::CFile::fs_AppendPathStr(Directory, "ServiceMode");

		try
		{
			if (NSys::NFile::fg_Exists(NameFile, 0x21))
			{
				CStr Name = NFile::CFile::fs_ReadStringFromFile(NameFile);
				// Compared before filtering: a file holding the name and a line end still counts as a change.
				if (!Name.f_IsEmpty() && !(Name == m_ServiceName))
				{
					m_ServiceName = Name;
					m_bNameChanged = 1;
				}
			}
		}
		catch (NException::CException const &_Exception)
		{
			f_ReportError(NStr::fg_Format("Failed to read service name file {}. The error was: {}", NameFile, _Exception.f_GetErrorStr()));
		}

		try
		{
			if (NSys::NFile::fg_Exists(ModeFile, 0x21))
			{
				CStr Mode = NFile::CFile::fs_ReadStringFromFile(ModeFile);
				if (NStr::fg_StrCmpNoCase(Mode.f_GetStr(), "AllUsers") == 0)
					m_UserMode = EUserMode_AllUsers;
				else if (NStr::fg_StrCmpNoCase(Mode.f_GetStr(), "LocalUser") == 0)
					m_UserMode = EUserMode_LocalUser;
				else
					m_UserMode = EUserMode_System;
			}
		}
		catch (NException::CException const &_Exception)
		{
			f_ReportError(NStr::fg_Format("Failed to read service mode file {}. The error was: {}", ModeFile, _Exception.f_GetErrorStr()));
		}

		bool bWriteNameFile = false;

		auto fReplaceName = [&]()
		{
			CStr Value;
			if (fg_TakeValue(Arguments, Value))
				m_ServiceName = Value;
		};
		auto fAddName = [&]()
		{
			CStr Value;
			if (fg_TakeValue(Arguments, Value))
			{
				if (!(Value == m_ServiceName))
					m_bNameChanged = 1;
				m_ServiceName = Value;
			}
			bWriteNameFile = true;
		};

		while (!Arguments.f_IsEmpty())
		{
			CStr Argument = Arguments.f_PopFirst();
			if (Argument.f_GetStr()[0] != '-')
				continue;
			char const *pOption = Argument.f_GetStr() + 1;
			auto fIs = [&](char const *_pName)
			{
				return NStr::CStr(pOption) == _pName;
			};

			if (fIs("AddService"))
			{
				m_Action = EAction_Add;
				fAddName();
			}
			else if (fIs("AddServiceIfNotAdded"))
			{
				m_Action = EAction_Add;
				m_bOnlyIfNotAdded = true;
				fAddName();
			}
			else if (fIs("RemoveService"))
			{
				m_Action = EAction_Remove;
				fReplaceName();
			}
			else if (fIs("StartService"))
			{
				m_Action = EAction_Start;
				fReplaceName();
			}
			else if (fIs("RestartService"))
			{
				m_Action = EAction_Restart;
				fReplaceName();
			}
			else if (fIs("StopService"))
			{
				m_Action = EAction_Stop;
				fReplaceName();
			}
			else if (fIs("RunAsProgram"))
				m_Action = EAction_RunAsProgram;
			else if (fIs("Exists"))
			{
				m_Action = EAction_Exists;
				fReplaceName();
			}
			else if (fIs("Service"))
			{
				m_Action = EAction_Service;
				fReplaceName();
			}
			else if (fIs("LocalUser"))
				m_UserMode = EUserMode_LocalUser;
			else if (fIs("AllUsers"))
				m_UserMode = EUserMode_AllUsers;
			else if (fIs("RunAsUser"))
				fg_TakeValue(Arguments, m_RunAsUser);
			else if (fIs("RunAsGroup"))
				fg_TakeValue(Arguments, m_RunAsGroup);
			else if (fIs("DisableWriteService"))
				m_bNoNameFile = 1;
			else if (fIs("KeepRunning"))
				m_bKeepRunning = 1;
			else if (fIs("Daemonize"))
				m_bDaemonize = 1;
			else
			{
				// Unknown: goes back to the front without its "-" and is the custom command's optional value.
				Arguments.f_Insert(CStr());
				for (mint i = Arguments.f_GetLen() - 1; i > 0; --i)
					Arguments[i] = std::move(Arguments[i - 1]);
				Arguments[0] = CStr(pOption);
				if (m_CustomCommand.f_IsEmpty() && m_Action == EAction_None)
				{
					m_Action = EAction_None;
					fg_TakeValue(Arguments, m_CustomCommand);
				}
			}
		}

		m_ServiceName = fg_FilterServiceName(m_ServiceName);

		if (m_bNameChanged)
			m_DisplayName += NStr::fg_Format(" ({})", m_ServiceName);

		if (bWriteNameFile && !m_bNoNameFile)
		{
			try
			{
				NFile::CFile::fs_WriteStringToFile(NameFile, m_ServiceName, false);
			}
			catch (NException::CException const &_Exception)
			{
				f_ReportError(NStr::fg_Format("Failed to write service name file: {}", _Exception.f_GetErrorStr()));
			}
		}
	}

	CService::CService(CSettings const &_Settings) : mp_Settings(_Settings)
	{
		mp_pDetails = NPtr::fg_MakeUnique<CDetails>(*this);
	}

	CService::~CService()
	{
		mp_pDetails.f_Clear();
	}

	bool CService::fs_IsRunningAsService()
	{
		return g_bRunningAsService.load(std::memory_order_relaxed);
	}

	CStr CService::f_GetServiceCommandLine() const
	{
		CStr ProgramPath = NSys::fg_GetProgramPath();
		// The framework form uses "/"; the service control manager gets the Windows form.
		CStr Path;
		{
			mint Length = ProgramPath.f_GetLen();
			if (Length > 0)
			{
				char *pOut = Path.f_GetWriteBuffer(Length);
				char const *pIn = ProgramPath.f_GetStr();
				for (mint i = 0; i < Length; ++i)
					pOut[i] = pIn[i] == '/' ? '\\' : pIn[i];
				Path.fp_FinishWrite(Length);
			}
		}
		CStr CommandLine;
		if (Path.f_GetStr()[0] == '"')
			CommandLine = Path;
		else
			CommandLine = NStr::fg_Format("\"{}\"", Path);
		if (!mp_Settings.m_CustomServiceArguments.f_IsEmpty())
			CommandLine += NStr::fg_Format(" {}", mp_Settings.m_CustomServiceArguments);
		else
			CommandLine += NStr::fg_Format(" -Service {}", mp_Settings.m_ServiceName);
		return CommandLine;
	}

	std::uint32_t CService::f_Run()
	{
		bool bHandled = false;
		std::uint32_t Result = 0;
		if (!mp_Settings.m_fCommandHook.f_IsEmpty())
			Result = mp_Settings.m_fCommandHook(mp_Settings, *this, bHandled);
		if (bHandled)
			return Result;

		CDetails &Details = *mp_pDetails;
		// The stop inside stop and restart waits for a stopped service too only with -AddServiceIfNotAdded.
		bool bWait = mp_Settings.m_bOnlyIfNotAdded.value_or(false);
		switch (mp_Settings.m_Action)
		{
		case EAction_None:
			return Result;
		case EAction_Add:
			return Details.f_AddService(mp_Settings.m_bOnlyIfNotAdded.value_or(false));
		case EAction_Remove:
			return Details.f_RemoveService();
		case EAction_Start:
			return Details.f_StartService();
		case EAction_Stop:
			return Details.f_StopService(bWait);
		case EAction_Service:
			g_bRunningAsService.store(true, std::memory_order_relaxed);
			return Details.f_RunService();
		case EAction_RunAsProgram:
			return Details.f_RunAsProgram();
		case EAction_Exists:
		{
			bool bExists = false;
			if (Details.f_ServiceExists(bExists))
				return 1;
			return bExists ? 0 : 1;
		}
		case EAction_Restart:
		{
			std::uint32_t StopResult = Details.f_StopService(bWait);
			if (StopResult != 0)
				return StopResult;
			return Details.f_StartService();
		}
		default:
			return Result;
		}
	}
}
