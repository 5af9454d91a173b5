// The host's command line: the option table, optional values, the custom command and the name filter. These run in
// the test process, where no "ServiceName" or "ServiceMode" file lies beside the program; nothing here writes one.
#include "dravinkel/daemon/source/platform/Service.h"

#include "dravinkel/core/source/Exception.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

using NDvk::NService::CService;
using NDvk::NStr::CStr;

namespace
{
	std::string fg_Std(CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}

	CService::CSettings fg_Parse(std::initializer_list<char const *> _Arguments, std::vector<std::string> *o_pErrors = nullptr)
	{
		CService::CSettings Settings;
		Settings.m_ServiceName = "BuiltIn";
		Settings.m_DisplayName = "Built In Service";
		Settings.m_fErrorSink = [o_pErrors](CStr const &_Message)
		{
			if (o_pErrors)
				o_pErrors->push_back(fg_Std(_Message));
		};
		NDvk::NContainer::TCVector<CStr> Arguments;
		Arguments.f_Insert(CStr("C:\\Program\\Test.exe"));
		for (char const *pArgument : _Arguments)
			Arguments.f_Insert(CStr(pArgument));
		Settings.f_ParseCommandLine(Arguments);
		return Settings;
	}

	// The arguments as one line, for the failure trace.
	std::string fg_Line(std::initializer_list<char const *> _Arguments)
	{
		std::string Line;
		for (char const *pArgument : _Arguments)
			Line += std::string(pArgument) + " ";
		return Line;
	}
}

TEST(ServiceCommandLine, ActionsValuesAndCustomCommands)
{
	struct CCase
	{
		std::initializer_list<char const *> m_Arguments;
		std::uint32_t m_Action;
		char const *m_pName;
		char const *m_pDisplayName;
		char const *m_pCustom;
		char const *m_pNotUnderstood = "";
	};
	CCase const Cases[] = {
		{{}, CService::EAction_None, "BuiltIn", "Built In Service", ""},
		{{"-StartService"}, CService::EAction_Start, "BuiltIn", "Built In Service", ""},
		// A replacing value does not count as a name change.
		{{"-StartService", "Other"}, CService::EAction_Start, "Other", "Built In Service", ""},
		{{"-StopService", "Other"}, CService::EAction_Stop, "Other", "Built In Service", ""},
		{{"-RestartService", "Other"}, CService::EAction_Restart, "Other", "Built In Service", ""},
		{{"-RemoveService", "Other"}, CService::EAction_Remove, "Other", "Built In Service", ""},
		{{"-Service", "Other"}, CService::EAction_Service, "Other", "Built In Service", ""},
		{{"-Exists", "Other"}, CService::EAction_Exists, "Other", "Built In Service", ""},
		{{"-RunAsProgram"}, CService::EAction_RunAsProgram, "BuiltIn", "Built In Service", ""},
		// An option is never taken as a value; a later action overrides an earlier one.
		{{"-StartService", "-StopService"}, CService::EAction_Stop, "BuiltIn", "Built In Service", ""},
		{{"-Exists", "-StartService", "Other"}, CService::EAction_Start, "Other", "Built In Service", ""},
		// Unknown options: the first one becomes the custom command only while no action is chosen; the first
		// argument not understood is kept for the help.
		{{"-Unknown"}, CService::EAction_None, "BuiltIn", "Built In Service", "Unknown", "-Unknown"},
		{{"-Unknown", "-StartService"}, CService::EAction_Start, "BuiltIn", "Built In Service", "Unknown", "-Unknown"},
		{{"-StartService", "-Unknown"}, CService::EAction_Start, "BuiltIn", "Built In Service", "", "-Unknown"},
		{{"-First", "-Second"}, CService::EAction_None, "BuiltIn", "Built In Service", "First", "-First"},
		{{"-startservice"}, CService::EAction_None, "BuiltIn", "Built In Service", "startservice", "-startservice"},
		{{"Loose", "-Unknown"}, CService::EAction_None, "BuiltIn", "Built In Service", "Unknown", "Loose"},
		// An add value that differs is a name change: the display name names the service.
		{{"-AddService", "NewName", "-DisableWriteService"}, CService::EAction_Add, "NewName", "Built In Service (NewName)", ""},
		{{"-AddService", "BuiltIn", "-DisableWriteService"}, CService::EAction_Add, "BuiltIn", "Built In Service", ""},
		{{"-DisableWriteService", "-AddServiceIfNotAdded"}, CService::EAction_Add, "BuiltIn", "Built In Service", ""},
		// Letters (of any script), digits, "-", "." and "_" make a name.
		{{"-StartService", "Dienst-\xC3\xA4.v_2"}, CService::EAction_Start, "Dienst-\xC3\xA4.v_2", "Built In Service", ""},
		{{"-StartService", "\xE5\xA4\x87\xE4\xBB\xBD\xCE\xA9"}, CService::EAction_Start, "\xE5\xA4\x87\xE4\xBB\xBD\xCE\xA9", "Built In Service", ""},
		// The vowels and accents of many scripts are combining marks, which belong to the letter before them; a
		// decomposed accent is taken in the composed form every name is kept in.
		{{"-StartService", "\u0928\u092E\u0938\u094D\u0924\u0947"}, CService::EAction_Start, "\u0928\u092E\u0938\u094D\u0924\u0947", "Built In Service", ""},
		{{"-StopService", "\u0939\u093F\u0928\u094D\u0926\u0940"}, CService::EAction_Stop, "\u0939\u093F\u0928\u094D\u0926\u0940", "Built In Service", ""},
		{{"-Exists", "\u0E44\u0E17\u0E22\u0E17\u0E35\u0E48"}, CService::EAction_Exists, "\u0E44\u0E17\u0E22\u0E17\u0E35\u0E48", "Built In Service", ""},
		{{"-AddService", "Cafe\u0301", "-DisableWriteService"}, CService::EAction_Add, "Caf\u00E9", "Built In Service (Caf\u00E9)", ""},
	};
	for (CCase const &Case : Cases)
	{
		std::vector<std::string> Errors;
		CService::CSettings Settings = fg_Parse(Case.m_Arguments, &Errors);
		SCOPED_TRACE(fg_Line(Case.m_Arguments));
		EXPECT_EQ(Settings.m_Action, Case.m_Action);
		EXPECT_EQ(fg_Std(Settings.m_ServiceName), Case.m_pName);
		// Read as C text too (the service manager's calls, the formatter): the name ends where its length says.
		EXPECT_STREQ(Settings.m_ServiceName.f_GetStr(), Case.m_pName);
		EXPECT_EQ(fg_Std(Settings.m_DisplayName), Case.m_pDisplayName);
		EXPECT_EQ(fg_Std(Settings.m_CustomCommand), Case.m_pCustom);
		EXPECT_EQ(fg_Std(Settings.m_NotUnderstood), Case.m_pNotUnderstood);
		EXPECT_EQ(Settings.m_bRefused, 0u);
		EXPECT_TRUE(Errors.empty());
	}
}

// A name the filter would change, or a stray word beside an action (the rest of a name with a blank, unquoted), is
// refused with one sentence: nothing is carried out under another name than the one typed.
TEST(ServiceCommandLine, NamesThatWouldChangeAreRefused)
{
	struct CCase
	{
		std::initializer_list<char const *> m_Arguments;
		char const *m_pError;
	};
	std::string const NameRule = "a service name may hold only letters, digits, \"-\", \".\" and \"_\" (no blanks); nothing was done";
	std::string const WordRule = " was not understood (a service name is one word, without blanks); nothing was done";
	CCase const Cases[] = {
		{{"-AddService", "Nightly Backup", "-DisableWriteService"}, "The service name \"Nightly Backup\" was refused: "},
		{{"-AddService", "Nightly", "Backup", "-DisableWriteService"}, "The argument \"Backup\""},
		{{"-StartService", "Nightly", "Backup"}, "The argument \"Backup\""},
		{{"-RunAsProgram", "Extra"}, "The argument \"Extra\""},
		{{"-Exists", "-StartService", "Other", "Loose", "Second"}, "The argument \"Loose\""},
		{{"-StartService", "a b/c:d\"e&f"}, "The service name \"a b/c:d\"e&f\" was refused: "},
		{{"-StopService", "x\" -Evil \"y"}, "The service name \"x\" -Evil \"y\" was refused: "},
		{{"-RemoveService", "Tab\there"}, "The service name \"Tab\there\" was refused: "},
		// Beyond ASCII only letters: a no-break space, a dash, a symbol and a digit of another script are none.
		{{"-AddService", "Nightly\xC2\xA0" "Backup", "-DisableWriteService"}, "The service name \"Nightly\xC2\xA0" "Backup\" was refused: "},
		{{"-StartService", "Daily\xE2\x80\x93Run"}, "The service name \"Daily\xE2\x80\x93Run\" was refused: "},
		{{"-StopService", "Backup\xE2\x84\xA2"}, "The service name \"Backup\xE2\x84\xA2\" was refused: "},
		{{"-Exists", "Run\xD9\xA1"}, "The service name \"Run\xD9\xA1\" was refused: "},
		// A combining mark belongs to a letter: first, or after a digit or a "-", it is none.
		{{"-StartService", "\u0301Name"}, "The service name \"\u0301Name\" was refused: "},
		{{"-StopService", "Run-\u0947"}, "The service name \"Run-\u0947\" was refused: "},
		{{"-Exists", "Run2\u093F"}, "The service name \"Run2\u093F\" was refused: "},
		// Both slips: the first is named, once.
		{{"-Service", "Two Words", "Third"}, "The service name \"Two Words\" was refused: "},
	};
	for (CCase const &Case : Cases)
	{
		std::vector<std::string> Errors;
		CService::CSettings Settings = fg_Parse(Case.m_Arguments, &Errors);
		SCOPED_TRACE(fg_Line(Case.m_Arguments));
		std::string const Expected = Case.m_pError + (std::string(Case.m_pError).find("argument") != std::string::npos ? WordRule : NameRule);
		EXPECT_EQ(std::vector<std::string>{Expected}, Errors);
		ASSERT_EQ(Settings.m_bRefused, 1u);
		// The refused line reaches no service: the host answers failure without carrying out the action.
		CService Service(Settings);
		EXPECT_EQ(Service.f_Run(), 1u);
		EXPECT_EQ(Errors.size(), 1u);
	}
}

TEST(ServiceCommandLine, Flags)
{
	CService::CSettings Settings = fg_Parse({"-RunAsUser", "svcuser", "-RunAsGroup", "staff", "-KeepRunning", "-Daemonize", "-LocalUser"});
	EXPECT_EQ(fg_Std(Settings.m_RunAsUser), "svcuser");
	EXPECT_EQ(fg_Std(Settings.m_RunAsGroup), "staff");
	EXPECT_EQ(Settings.m_bKeepRunning, 1u);
	EXPECT_EQ(Settings.m_bDaemonize, 1u);
	EXPECT_EQ(Settings.m_UserMode, uint32_t(CService::EUserMode_LocalUser));
	EXPECT_EQ(Settings.m_bOnlyIfNotAdded, false);
	EXPECT_EQ(Settings.m_bNoNameFile, 0u);

	Settings = fg_Parse({"-LocalUser", "-AllUsers", "-RunAsUser", "-DisableWriteService", "-AddServiceIfNotAdded"});
	EXPECT_EQ(Settings.m_UserMode, uint32_t(CService::EUserMode_AllUsers));
	EXPECT_TRUE(Settings.m_RunAsUser.f_IsEmpty());
	EXPECT_EQ(Settings.m_bNoNameFile, 1u);
	EXPECT_EQ(Settings.m_bOnlyIfNotAdded, true);
}
