// The service host's command line, the two files beside the program, and the dispatch of the chosen action.
#include "dravinkel/daemon/source/platform/Service.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/FormatTextHelpers.h"
#include "dravinkel/string/source/StrOps.h"

#include <windows.h>

#include <atomic>
#include <utility>

namespace NDvk::NService
{
	using NStr::CStr;

	namespace
	{
		std::atomic<bool> g_bRunningAsService{false};

		enum ENameCharacter
		{
			ENameCharacter_Other,
			ENameCharacter_Letter, // or an ASCII digit, "-", "." or "_"
			ENameCharacter_Mark,
		};

		ENameCharacter fg_ClassifyNameCharacter(wchar_t _Char, WORD _Type1, WORD _Type3)
		{
			if ((_Char >= L'a' && _Char <= L'z') || (_Char >= L'A' && _Char <= L'Z') || (_Char >= L'0' && _Char <= L'9') || _Char == L'-'
				|| _Char == L'.' || _Char == L'_')
			{
				return ENameCharacter_Letter;
			}
			if (_Char < 0x80)
				return ENameCharacter_Other;
			// Letters of any script; digits only from ASCII. A no-break space, a dash or a symbol is no letter.
			if (_Type1 & C1_ALPHA)
				return ENameCharacter_Letter;
			// The vowels and accents of many scripts are combining marks, which the system does not count as letters.
			if ((_Type3 & (C3_NONSPACING | C3_VOWELMARK)) && !(_Type1 & (C1_SPACE | C1_CNTRL)))
				return ENameCharacter_Mark;
			return ENameCharacter_Other;
		}

		// Keeps what a service name may hold: letters (of any script) with the combining marks that follow them, ASCII
		// digits, "-", "." and "_". Blanks, quotes, separators, a mark that follows no letter and every other character
		// go, which also keeps the installed command line safe.
		CStr fg_FilterServiceName(CStr const &_Name)
		{
			if (_Name.f_IsEmpty())
				return CStr();
			NStr::CWStr Wide = NSys::fg_ToWide(_Name);
			mint const Length = Wide.f_GetLen();
			if (Length == 0 || Length > 0x7FFFFFFF)
				return CStr();
			NContainer::TCVector<WORD> Types1, Types3;
			Types1.f_SetLen(Length);
			Types3.f_SetLen(Length);
			if (!GetStringTypeW(CT_CTYPE1, Wide.f_GetStr(), int(Length), Types1.f_GetArray())
				|| !GetStringTypeW(CT_CTYPE3, Wide.f_GetStr(), int(Length), Types3.f_GetArray()))
			{
				for (mint i = 0; i < Length; ++i)
					Types1[i] = Types3[i] = 0; // without the system's answer only ASCII passes
			}
			NContainer::TCVector<wchar_t> Kept;
			bool bAfterLetter = false;
			for (mint i = 0; i < Length; ++i)
			{
				wchar_t const Char = Wide.f_GetStr()[i];
				ENameCharacter const Kind = fg_ClassifyNameCharacter(Char, Types1[i], Types3[i]);
				bool const bLetter = Kind == ENameCharacter_Letter && !(Char >= L'0' && Char <= L'9') && Char != L'-' && Char != L'.' && Char != L'_';
				if (Kind == ENameCharacter_Letter || (Kind == ENameCharacter_Mark && bAfterLetter))
					Kept.f_Insert(Char);
				// A mark may follow a letter or the marks after one.
				bAfterLetter = bLetter || (Kind == ENameCharacter_Mark && bAfterLetter);
			}
			if (Kept.f_IsEmpty())
				return CStr();
			return NSys::fg_ConvertStr<CStr>(Kept.f_GetArray(), Kept.f_GetLen());
		}

		// One form for every name: a letter with an accent typed as two characters (a decomposed "Cafe" and U+0301)
		// is the same name as the one character, and the service manager compares names character by character.
		CStr fg_NormalizeServiceName(CStr const &_Name)
		{
			NStr::CWStr Wide = NSys::fg_ToWide(_Name);
			mint const Length = Wide.f_GetLen();
			if (Length == 0 || Length > 0x3FFFFFFF)
				return _Name;
			int const Capacity = NormalizeString(NormalizationC, Wide.f_GetStr(), int(Length), nullptr, 0);
			if (Capacity <= 0)
				return _Name;
			NContainer::TCVector<wchar_t> Normal;
			Normal.f_SetLen(mint(Capacity));
			int const Written = NormalizeString(NormalizationC, Wide.f_GetStr(), int(Length), Normal.f_GetArray(), Capacity);
			if (Written <= 0)
				return _Name;
			return NSys::fg_ConvertStr<CStr>(Normal.f_GetArray(), mint(Written));
		}

		// Whether a name is taken as it is: every character is one a name may hold.
		bool fg_IsAcceptedServiceName(CStr const &_Name)
		{
			return fg_FilterServiceName(_Name) == _Name;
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

	namespace
	{
		bool fg_IsUTF8(CStr const &_Text)
		{
			if (_Text.f_IsEmpty())
				return true;
			if (_Text.f_GetLen() > 0x7FFFFFFF)
				return false;
			return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, _Text.f_GetStr(), int(_Text.f_GetLen()), nullptr, 0) > 0;
		}

		// The name file is written as UTF-8 without a mark; a mark (UTF-8 or UTF-16, from an editor) decides otherwise.
		// A file that is no UTF-8 was written in the ANSI code page by an older version, and is read that way.
		CStr fg_ReadNameText(CStr const &_NameFile)
		{
			CStr Text = NFile::CFile::fs_ReadStringFromFile(_NameFile, true);
			if (fg_IsUTF8(Text))
				return Text;
			return NFile::CFile::fs_ReadStringFromFile(_NameFile, false);
		}

		// Blanks and line ends around the name, as an editor may leave them, are no part of it.
		CStr fg_TrimNameText(CStr const &_Text)
		{
			char const *pStart = _Text.f_GetStr();
			char const *pEnd = pStart + _Text.f_GetLen();
			auto fIsBlank = [](char _Char) { return _Char == ' ' || _Char == '\t' || _Char == '\r' || _Char == '\n'; };
			while (pStart < pEnd && fIsBlank(*pStart))
				++pStart;
			while (pEnd > pStart && fIsBlank(pEnd[-1]))
				--pEnd;
			CStr Trimmed;
			if (pEnd > pStart)
				Trimmed.f_SetStr(pStart, mint(pEnd - pStart));
			return Trimmed;
		}

		// The service-name file: a name that differs from the built-in one (in one normalisation form) renames the
		// service. A name that would be refused on the command line is never filtered into another one: o_Refused
		// keeps it for the error, which counts only when no name is given on the command line.
		void fg_ReadNameFile(CService::CSettings &_Settings, CStr const &_NameFile, CStr &o_Refused)
		{
			try
			{
				if (!NSys::NFile::fg_Exists(_NameFile, 0x21))
					return;
				CStr Name = fg_TrimNameText(fg_ReadNameText(_NameFile));
				if (Name.f_IsEmpty())
					return;
				if (!fg_IsAcceptedServiceName(Name))
				{
					o_Refused = Name;
					return;
				}
				Name = fg_NormalizeServiceName(Name);
				if (!(Name == fg_NormalizeServiceName(_Settings.m_ServiceName)))
				{
					_Settings.m_ServiceName = Name;
					_Settings.m_bNameChanged = 1;
				}
			}
			catch (NException::CException const &_Exception)
			{
				_Settings.f_ReportError(
					NStr::fg_Format("Failed to read service name file {}. The error was: {}", _NameFile, _Exception.f_GetErrorStr()));
			}
		}

		void fg_ReadModeFile(CService::CSettings &_Settings, CStr const &_ModeFile)
		{
			try
			{
				if (!NSys::NFile::fg_Exists(_ModeFile, 0x21))
					return;
				CStr Mode = NFile::CFile::fs_ReadStringFromFile(_ModeFile);
				if (NStr::fg_StrCmpNoCase(Mode.f_GetStr(), "AllUsers") == 0)
					_Settings.m_UserMode = CService::EUserMode_AllUsers;
				else if (NStr::fg_StrCmpNoCase(Mode.f_GetStr(), "LocalUser") == 0)
					_Settings.m_UserMode = CService::EUserMode_LocalUser;
				else
					_Settings.m_UserMode = CService::EUserMode_System;
			}
			catch (NException::CException const &_Exception)
			{
				_Settings.f_ReportError(
					NStr::fg_Format("Failed to read service mode file {}. The error was: {}", _ModeFile, _Exception.f_GetErrorStr()));
			}
		}
	}

	namespace
	{
		// The walk over the options, front to back, into the description.
		class CCommandLineWalk
		{
		public:
			CCommandLineWalk(CService::CSettings &_Settings, NContainer::TCVector<CStr> &&_Arguments)
				: mp_Settings(_Settings), mp_Arguments(std::move(_Arguments))
			{
			}

			void f_Walk()
			{
				while (!mp_Arguments.f_IsEmpty())
				{
					CStr Argument = mp_Arguments.f_PopFirst();
					if (Argument.f_GetStr()[0] != '-')
					{
						if (!m_bStrayWord)
							m_FirstStrayWord = Argument;
						m_bStrayWord = true;
						fp_NotUnderstood(Argument);
					}
					else if (!fp_Option(Argument.f_GetStr() + 1))
					{
						// Unknown: the custom command while no action is chosen; ignored once one is.
						if (mp_Settings.m_CustomCommand.f_IsEmpty() && mp_Settings.m_Action == CService::EAction_None)
							mp_Settings.m_CustomCommand = CStr(Argument.f_GetStr() + 1);
						fp_NotUnderstood(Argument);
					}
				}
			}

			bool m_bWriteNameFile = false;
			bool m_bNameGiven = false;
			bool m_bStrayWord = false;
			CStr m_FirstStrayWord;

		private:
			void fp_NotUnderstood(CStr const &_Argument)
			{
				if (mp_Settings.m_NotUnderstood.f_IsEmpty())
					mp_Settings.m_NotUnderstood = _Argument;
			}

			// A name from the command line is used whole or not at all: the filter would register another name than
			// the one the user typed (and later commands with the typed name would miss it).
			bool fp_TakeName(CStr &o_Name)
			{
				if (!fg_TakeValue(mp_Arguments, o_Name))
					return false;
				m_bNameGiven = true;
				if (fg_IsAcceptedServiceName(o_Name))
					o_Name = fg_NormalizeServiceName(o_Name);
				else if (!mp_Settings.m_bRefused)
				{
					mp_Settings.f_ReportError(NStr::fg_Format("The service name \"{}\" was refused: a service name may hold only letters, "
															  "digits, \"-\", \".\" and \"_\" (no blanks); nothing was done",
						o_Name));
					mp_Settings.m_bRefused = 1;
				}
				return true;
			}

			void fp_Action(std::uint32_t _Action, bool _bTakesName = true)
			{
				mp_Settings.m_Action = _Action;
				CStr Value;
				if (_bTakesName && fp_TakeName(Value))
					mp_Settings.m_ServiceName = Value;
			}

			void fp_AddAction(bool _bOnlyIfNotAdded)
			{
				mp_Settings.m_Action = CService::EAction_Add;
				if (_bOnlyIfNotAdded)
					mp_Settings.m_bOnlyIfNotAdded = true;
				CStr Value;
				if (fp_TakeName(Value))
				{
					if (!(Value == mp_Settings.m_ServiceName))
						mp_Settings.m_bNameChanged = 1;
					mp_Settings.m_ServiceName = Value;
				}
				m_bWriteNameFile = true;
			}

			// Carries out a known option (without its "-"); false for an unknown one.
			bool fp_Option(char const *_pOption)
			{
				CStr const Option(_pOption);
				if (Option == "AddService" || Option == "AddServiceIfNotAdded")
					fp_AddAction(Option == "AddServiceIfNotAdded");
				else if (Option == "RemoveService")
					fp_Action(CService::EAction_Remove);
				else if (Option == "StartService")
					fp_Action(CService::EAction_Start);
				else if (Option == "RestartService")
					fp_Action(CService::EAction_Restart);
				else if (Option == "StopService")
					fp_Action(CService::EAction_Stop);
				else if (Option == "RunAsProgram")
					fp_Action(CService::EAction_RunAsProgram, false);
				else if (Option == "Exists")
					fp_Action(CService::EAction_Exists);
				else if (Option == "Service")
					fp_Action(CService::EAction_Service);
				else if (Option == "LocalUser")
					mp_Settings.m_UserMode = CService::EUserMode_LocalUser;
				else if (Option == "AllUsers")
					mp_Settings.m_UserMode = CService::EUserMode_AllUsers;
				else if (Option == "RunAsUser")
					fg_TakeValue(mp_Arguments, mp_Settings.m_RunAsUser);
				else if (Option == "RunAsGroup")
					fg_TakeValue(mp_Arguments, mp_Settings.m_RunAsGroup);
				else if (Option == "DisableWriteService")
					mp_Settings.m_bNoNameFile = 1;
				else if (Option == "KeepRunning")
					mp_Settings.m_bKeepRunning = 1;
				else if (Option == "Daemonize")
					mp_Settings.m_bDaemonize = 1;
				else
					return false;
				return true;
			}

			CService::CSettings &mp_Settings;
			NContainer::TCVector<CStr> mp_Arguments;
		};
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
		CStr RefusedFileName;
		fg_ReadNameFile(*this, NameFile, RefusedFileName);
		fg_ReadModeFile(*this, NFile::CFile::fs_AppendPathStr(Directory, "ServiceMode"));

		CCommandLineWalk Walk(*this, std::move(Arguments));
		Walk.f_Walk();

		// A stray word beside an action is most often the second half of a name with a blank, given without quotes:
		// acting on the first half would quietly use another name.
		if (m_Action != EAction_None && Walk.m_bStrayWord && !m_bRefused)
		{
			f_ReportError(NStr::fg_Format("The argument \"{}\" was not understood (a service name is one word, without blanks); nothing "
										  "was done",
				Walk.m_FirstStrayWord));
			m_bRefused = 1;
		}

		// The name file names the service every plain option addresses: one whose name would be refused addresses none.
		// (The tray program addresses no service.)
		if (!RefusedFileName.f_IsEmpty() && !Walk.m_bNameGiven && m_Action != EAction_None && m_Action != EAction_RunAsProgram && !m_bRefused)
		{
			f_ReportError(NStr::fg_Format("The service name file {} holds the name \"{}\", which was refused: a service name may hold only "
										  "letters, digits, \"-\", \".\" and \"_\" (no blanks); nothing was done. Give the name on the command "
										  "line, or add the service again",
				NameFile, RefusedFileName));
			m_bRefused = 1;
		}

		m_ServiceName = fg_NormalizeServiceName(fg_FilterServiceName(m_ServiceName));

		if (m_bNameChanged)
			m_DisplayName += NStr::fg_Format(" ({})", m_ServiceName);

		if (Walk.m_bWriteNameFile && !m_bNoNameFile && !m_bRefused)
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
				pOut[Length] = 0;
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
		// Already reported by the parse; not even the hook acts on a command line that was not understood.
		if (mp_Settings.m_bRefused)
			return 1;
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
