#include "projects/kexora/backupservice/source/BackupSettings.h"

#include "dravinkel/container/source/RegistryParse.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/File.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using NDvk::NStr::CStr;

namespace
{
	CKXBackupService_Settings fg_Parse(char const *_pText)
	{
		NDvk::NRegistry::CRegistry Registry;
		Registry.f_ParseStr(CStr(_pText), CStr("BackupServiceSettings"));
		CKXBackupService_Settings Settings;
		Settings.f_Parse(Registry, CStr("BackupServiceSettings"));
		return Settings;
	}

	std::string fg_ParseError(char const *_pText)
	{
		try
		{
			fg_Parse(_pText);
		}
		catch (NDvk::NException::CException const &_Exception)
		{
			return _Exception.f_GetErrorStr().f_GetStr();
		}
		return "no error";
	}
}

TEST(BackupSettings, EmptyFileGivesTheDefaults)
{
	CKXBackupService_Settings Settings = fg_Parse("");
	EXPECT_EQ(Settings.m_Email.m_Host, "");
	EXPECT_EQ(Settings.m_Email.m_Port, 25);
	EXPECT_EQ(Settings.m_Email.m_FromName, "Zentaro Faultpost Integration");
	EXPECT_FALSE(Settings.m_Email.m_FromAddress.f_IsEmpty());
	EXPECT_EQ(Settings.m_Email.m_bAuthenticate, 0u);
	EXPECT_EQ(Settings.m_Email.m_SecurityMode, 0);
	EXPECT_EQ(Settings.m_AdminRecipientAddress, "");
	EXPECT_EQ(Settings.m_bEmailLogging, 0u);
	EXPECT_EQ(Settings.m_EnableDebug, 0);
	EXPECT_EQ(Settings.m_ErrorRetryTime, NDvk::NTime::CTime::fs_Seconds(60));
	EXPECT_EQ(Settings.m_UpdateInterval, 5.0);
	EXPECT_EQ(Settings.m_Targets.f_GetLen(), 0);
}

TEST(BackupSettings, EmailValuesAreConverted)
{
	CKXBackupService_Settings Settings = fg_Parse(
		"EmailServer smtp.example.org\n"
		"EmailServerPort 587\n"
		"EmailsFromName \"Backup Host\"\n"
		"EmailsFromEmail backup@example.org\n"
		"EmailServerLoginName mailer\n"
		"EmailServerLoginPassword \"s3cret pass\"\n"
		"EnableDebug 1\n"
		"EmailSecurityProtocol tls\n"
		"EmailSendAdminEmailsToName \"The Admin\"\n"
		"EmailSendAdminEmailsTo admin@example.org\n"
		"EmailEnableLogging 7\n"
		"ErrorRetryTime 0.5\n"
		"UpdateInterval 2.5\n");
	EXPECT_EQ(Settings.m_Email.m_Host, "smtp.example.org");
	EXPECT_EQ(Settings.m_Email.m_Port, 587);
	EXPECT_EQ(Settings.m_Email.m_FromName, "Backup Host");
	EXPECT_EQ(Settings.m_Email.m_FromAddress, "backup@example.org");
	EXPECT_EQ(Settings.m_Email.m_bAuthenticate, 1u);
	EXPECT_EQ(Settings.m_Email.m_User, "mailer");
	EXPECT_EQ(Settings.m_Email.m_Password, "s3cret pass");
	EXPECT_EQ(Settings.m_Email.m_SecurityMode, CKXBackupService_EmailSettings::mc_Security_Tls);
	EXPECT_EQ(Settings.m_EnableDebug, 1);
	EXPECT_EQ(Settings.m_AdminRecipientName, "The Admin");
	EXPECT_EQ(Settings.m_AdminRecipientAddress, "admin@example.org");
	EXPECT_EQ(Settings.m_bEmailLogging, 1u);
	EXPECT_EQ(Settings.m_ErrorRetryTime, NDvk::NTime::CTime::fs_Seconds(30));
	EXPECT_EQ(Settings.m_UpdateInterval, 2.5);

	// The password is never part of what is logged.
	std::string Description = Settings.f_GetDescription().f_GetStr();
	EXPECT_EQ(Description.find("s3cret"), std::string::npos);
	EXPECT_NE(Description.find("password (set)"), std::string::npos);
}

TEST(BackupSettings, SecurityProtocolIgnoresCase)
{
	struct CCase
	{
		char const *m_pText;
		std::int32_t m_Mode;
	} const Cases[] = {{"Ssl", 1}, {"SSL", 1}, {"ssl", 1}, {"Tls", 2}, {"TLS", 2}, {"tls", 2}, {"None", 0}, {"StartTls", 0}, {"", 0}};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pText);
		EXPECT_EQ(fg_KXBackupService_ParseSecurityProtocol(CStr(Case.m_pText)), Case.m_Mode);
	}
}

TEST(BackupSettings, NumberConversions)
{
	struct CIntCase
	{
		char const *m_pText;
		bool m_bValid;
		std::int32_t m_Value;
	} const IntCases[] = {{"0", true, 0}, {"-1", true, -1}, {"24", true, 24}, {"0x10", true, 16}, {"2147483647", true, 2147483647},
		{"2147483648", false, 0}, {"", false, 0}, {"abc", false, 0}, {"12abc", false, 0}, {"1.5", false, 0},
		// Blanks around the number read alike on either side; inside it they end it.
		{" 25", true, 25}, {"25 ", true, 25}, {"\t25\t", true, 25}, {"25 x", false, 0}, {"2 5", false, 0}, {" ", false, 0}};
	for (auto const &Case : IntCases)
	{
		SCOPED_TRACE(Case.m_pText);
		std::int32_t Value = 12345;
		EXPECT_EQ(fg_KXBackupService_ParseInt(CStr(Case.m_pText), Value), Case.m_bValid);
		if (Case.m_bValid)
		{
			EXPECT_EQ(Value, Case.m_Value);
		}
	}
	float Value = 0.0f;
	EXPECT_TRUE(fg_KXBackupService_ParseFloat(CStr("0.5"), Value));
	EXPECT_EQ(Value, 0.5f);
	EXPECT_TRUE(fg_KXBackupService_ParseFloat(CStr("1"), Value));
	EXPECT_EQ(Value, 1.0f);
	EXPECT_FALSE(fg_KXBackupService_ParseFloat(CStr("soon"), Value));
	EXPECT_FALSE(fg_KXBackupService_ParseFloat(CStr(""), Value));
	EXPECT_FALSE(fg_KXBackupService_ParseFloat(CStr("0.5 min"), Value));
	EXPECT_TRUE(fg_KXBackupService_ParseFloat(CStr(" 0.25 "), Value));
	EXPECT_EQ(Value, 0.25f);
}

TEST(BackupSettings, BadValuesGiveClearErrors)
{
	struct CCase
	{
		char const *m_pText;
		char const *m_pExpected;
	} const Cases[] = {
		{"EmailServerPort smtp\n", "Settings file BackupServiceSettings: EmailServerPort \"smtp\" is not a whole number"},
		{"EnableDebug yes\n", "Settings file BackupServiceSettings: EnableDebug \"yes\" is not a whole number"},
		{"ErrorRetryTime later\n", "Settings file BackupServiceSettings: ErrorRetryTime \"later\" is not a number"},
		{"ErrorRetryTime -2\n", "ErrorRetryTime \"-2\" is not a number of minutes from 0 to 5256000"},
		{"ZentaroDatabase\n{\n\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db/Log\n\tDestination D:/Backup\n\tBackupStartHour two\n}\n",
			"ZentaroDatabase #1: BackupStartHour \"two\" is not a whole number"},
		{"ZentaroDatabase\n{\n\tDatabasePath \"C:/Db\\n12:00 Backup done\"\n\tTransactionLogPath C:/L\n\tDestination D:/B\n}\n",
			"DatabasePath is not a single line without control characters"},
		{"EmailsFromName \"Backup\\r\\nBcc: someone@example.org\"\n", "EmailsFromName is not a single line without control characters"},
	};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pText);
		std::string Error = fg_ParseError(Case.m_pText);
		EXPECT_NE(Error.find(Case.m_pExpected), std::string::npos) << Error;
	}
}

TEST(BackupSettings, NumbersOutsideTheirRangeAreRefused)
{
	// Each key at the values just outside its range, then at its limits.
	struct CCase
	{
		char const *m_pKey;
		bool m_bTarget;
		char const *m_pRange;
		std::vector<char const *> m_Refused;
		std::vector<char const *> m_Accepted;
	} const Cases[] = {
		{"EmailServerPort", false, "a whole number from 1 to 65535", {"0", "-1", "65536", "70000"}, {"1", "65535"}},
		{"ErrorRetryTime", false, "a number of minutes from 0 to 5256000", {"-0.5", "5256001", "1e30"}, {"0", "5256000"}},
		{"BackupStartHour", true, "a whole number from 0 to 23", {"-1", "24", "25"}, {"0", "23"}},
		{"BackupIntervalHours", true, "a whole number from 1 to 87600", {"0", "-24", "87601"}, {"1", "87600"}},
		{"BackupIntervalRetryMinutes", true, "a whole number from 0 to 5256000", {"-1", "5256001"}, {"0", "5256000"}},
		{"LogIntervalSeconds", true, "a whole number from 0 to 315360000", {"-1", "315360001"}, {"0", "315360000"}},
	};
	auto fText = [](CCase const &_Case, char const *_pValue)
	{
		std::string Entry = std::string(_Case.m_pKey) + " \"" + _pValue + "\"\n";
		if (!_Case.m_bTarget)
			return Entry;
		return "ZentaroDatabase\n{\n\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db/Log\n\tDestination D:/Backup\n\t" + Entry + "}\n";
	};
	for (auto const &Case : Cases)
	{
		for (char const *pValue : Case.m_Refused)
		{
			SCOPED_TRACE(fText(Case, pValue));
			std::string Where = Case.m_bTarget ? "ZentaroDatabase #1: " : "";
			EXPECT_EQ(fg_ParseError(fText(Case, pValue).c_str()),
				"Settings file BackupServiceSettings: " + Where + Case.m_pKey + " \"" + pValue + "\" is not " + Case.m_pRange);
		}
		for (char const *pValue : Case.m_Accepted)
		{
			SCOPED_TRACE(fText(Case, pValue));
			EXPECT_EQ(fg_ParseError(fText(Case, pValue).c_str()), "no error");
		}
	}

	// The values come through with blanks on either side.
	CKXBackupService_Settings Settings = fg_Parse("EmailServerPort \" 587\"\nErrorRetryTime \"0.5 \"\n"
		"ZentaroDatabase\n{\n\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db/Log\n\tDestination D:/Backup\n\tBackupStartHour \" 23 \"\n}\n");
	EXPECT_EQ(Settings.m_Email.m_Port, 587);
	EXPECT_EQ(Settings.m_ErrorRetryTime.f_ToSecondsDouble(), 30.0);
	ASSERT_EQ(Settings.m_Targets.f_GetLen(), 1);
	EXPECT_EQ(Settings.m_Targets[0].m_BackupStartHour, 23);
}

TEST(BackupSettings, FailedParseLeavesEarlierSettings)
{
	NDvk::NRegistry::CRegistry Good;
	Good.f_ParseStr(CStr("EmailServer a\nZentaroDatabase\n{\n\tDatabasePath A\n\tTransactionLogPath B\n\tDestination C\n}\n"), CStr("S"));
	CKXBackupService_Settings Settings;
	Settings.f_Parse(Good, CStr("S"));
	NDvk::NRegistry::CRegistry Bad;
	Bad.f_ParseStr(CStr("EmailServer b\nEnableDebug x\n"), CStr("S"));
	EXPECT_THROW(Settings.f_Parse(Bad, CStr("S")), NDvk::NException::CException);
	EXPECT_EQ(Settings.m_Email.m_Host, "a");
	EXPECT_EQ(Settings.m_Targets.f_GetLen(), 1);
}

TEST(BackupSettings, TargetsInFileOrderWithDefaultsAndIncompleteOnesSkipped)
{
	CKXBackupService_Settings Settings = fg_Parse(
		"ZentaroDatabase\n{\n"
		"\tDatabasePath \"C:/Data/Main Db\"\n\tTransactionLogPath C:/Data/Main.log\n\tDestination \"D:/Backups/Main\"\n"
		"}\n"
		"Other\n{\n\tDatabasePath X\n\tTransactionLogPath Y\n\tDestination Z\n}\n"
		"ZentaroDatabase\n{\n"
		"\tDatabasePath C:/Db2\n\tTransactionLogPath C:/Db2.log\n"
		"}\n"
		"ZentaroDatabase\n{\n"
		"\tDatabasePath C:/Db3\n\tTransactionLogPath C:/Db3.log\n\tDestination E:/B3\n"
		"\tBackupStartHour 23\n\tBackupIntervalHours 12\n\tBackupIntervalRetryMinutes 0\n\tLogIntervalSeconds 0\n"
		"\tLimitBackupCount 0\n\tBackupOnStart 1\n"
		"}\n"
		"ZentaroDatabase\n{\n"
		"\tDatabasePath C:/Db3\n\tTransactionLogPath C:/Db3.log\n\tDestination E:/B3\n"
		"}\n");
	ASSERT_EQ(Settings.m_Targets.f_GetLen(), 3);

	auto const &First = Settings.m_Targets[0];
	EXPECT_EQ(First.m_DatabasePath, "C:/Data/Main Db");
	EXPECT_EQ(First.m_TransactionLogPath, "C:/Data/Main.log");
	EXPECT_EQ(First.m_Destination, "D:/Backups/Main");
	EXPECT_EQ(First.m_BackupStartHour, 2);
	EXPECT_EQ(First.m_BackupIntervalHours, 24);
	EXPECT_EQ(First.m_BackupIntervalRetryMinutes, 60);
	EXPECT_EQ(First.m_LogIntervalSeconds, 600);
	EXPECT_EQ(First.m_LimitBackupCount, -1);
	EXPECT_EQ(First.m_bBackupOnStartPending, 0);
	EXPECT_TRUE(First.m_NextRun.f_IsInvalid());
	EXPECT_TRUE(First.m_LastSuccess.f_IsInvalid());

	auto const &Second = Settings.m_Targets[1];
	EXPECT_EQ(Second.m_DatabasePath, "C:/Db3");
	EXPECT_EQ(Second.m_BackupStartHour, 23);
	EXPECT_EQ(Second.m_BackupIntervalHours, 12);
	EXPECT_EQ(Second.m_BackupIntervalRetryMinutes, 0);
	EXPECT_EQ(Second.m_LogIntervalSeconds, 0);
	EXPECT_EQ(Second.m_LimitBackupCount, 0);
	EXPECT_EQ(Second.m_bBackupOnStartPending, 1);

	// The same paths twice are two independent targets.
	EXPECT_EQ(Settings.m_Targets[2].m_DatabasePath, "C:/Db3");
	EXPECT_EQ(Settings.m_Targets[2].m_bBackupOnStartPending, 0);
}

TEST(BackupSettings, SettingsFileBesideTheProgram)
{
	CStr Path = CKXBackupService_Settings::fs_GetSettingsPath();
	EXPECT_EQ(Path, NDvk::NFile::CFile::fs_GetProgramDirectory() + "/BackupServiceSettings");

	CStr Scratch = NDvk::NFile::CFile::fs_GetProgramDirectory() + "/BackupSettingsTest.tmp";
	NDvk::NFile::CFile::fs_WriteStringToFile(Scratch, CStr("EmailServer host\nEmailServerPort 2525\n"), true);
	NDvk::NRegistry::CRegistry Registry;
	CKXBackupService_Settings::fs_ReadRegistry(Scratch, Registry);
	CKXBackupService_Settings Settings;
	Settings.f_Parse(Registry, Scratch);
	EXPECT_EQ(Settings.m_Email.m_Host, "host");
	EXPECT_EQ(Settings.m_Email.m_Port, 2525);
	NDvk::NFile::CFile::fs_DeleteDirectoryRecursive(Scratch, true);

	EXPECT_THROW(CKXBackupService_Settings::fs_ReadRegistry(Scratch, Registry), NDvk::NException::CException);
}
