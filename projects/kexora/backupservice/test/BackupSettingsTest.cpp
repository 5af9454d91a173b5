/*
 * Exercises the backup service's settings reader with gtest and gmock: settings text is parsed
 * into a registry and then into CKXBackupService_Settings, and each test checks the converted
 * values, the defaults, and the exact Warning lines logged. Helper conversions (numbers, security
 * protocol, path anchors, path containment, UTF-8 detection, hash-comment rewriting) are called
 * directly with tables of cases. File-level tests go through fs_ReadRegistry, for retries on a
 * held file and for comment rewriting. A few tests start a real worker in a scratch folder and
 * read its main log. Each case makes its own CLogCapture, so its expected Warnings are compared
 * against what that case logged.
 */
#include "projects/kexora/backupservice/source/BackupSettings.h"
#include "projects/kexora/backupservice/source/BackupServiceWorker.h"

#include "dravinkel/container/source/RegistryParse.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/string/source/FormatTextHelpers.h"
#include "projects/kexora/backupservice/test/BackupServiceTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using NDvk::NStr::CStr;

namespace
{
	// Fills an existing settings object, so LaterParseReplacesEverySetting can parse twice into
	// one object and check that the second parse replaces the first.
	void fg_ParseInto(CKXBackupService_Settings &_Settings, char const *_pText)
	{
		NDvk::NRegistry::CRegistry Registry;
		// The second argument names the source, and "BackupServiceSettings" is the name every
		// expected Warning quotes after "Settings file".
		Registry.f_ParseStr(CStr(_pText), CStr("BackupServiceSettings"));
		_Settings.f_Parse(Registry, CStr("BackupServiceSettings"));
	}

	// Gives a fresh settings object for each call, so no case sees values left over from another.
	CKXBackupService_Settings fg_Parse(char const *_pText)
	{
		CKXBackupService_Settings Settings;
		fg_ParseInto(Settings, _pText);
		return Settings;
	}
}

TEST(BackupSettings, EmptyFileGivesTheDefaults)
{
	// An empty text yields no keys, so every field keeps its default: the sender address has a
	// non-empty default, and the retry time defaults to 60 seconds.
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
	// An empty file has no targets; the Warning it draws for that is checked in
	// FileWithoutAUsableTargetIsWarnedAbout.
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
	// Giving a login name turns authentication on: m_bAuthenticate is 0 in the empty-file test and
	// 1 here.
	EXPECT_EQ(Settings.m_Email.m_bAuthenticate, 1u);
	EXPECT_EQ(Settings.m_Email.m_User, "mailer");
	EXPECT_EQ(Settings.m_Email.m_Password, "s3cret pass");
	EXPECT_EQ(Settings.m_Email.m_SecurityMode, CKXBackupService_EmailSettings::mc_Security_Tls);
	EXPECT_EQ(Settings.m_EnableDebug, 1);
	EXPECT_EQ(Settings.m_AdminRecipientName, "The Admin");
	EXPECT_EQ(Settings.m_AdminRecipientAddress, "admin@example.org");
	// The text value 7 is stored as the flag 1, not as 7.
	EXPECT_EQ(Settings.m_bEmailLogging, 1u);
	// ErrorRetryTime is read in minutes: 0.5 becomes 30 seconds, just as the default of 1.0 is the
	// 60 seconds of the empty-file test.
	EXPECT_EQ(Settings.m_ErrorRetryTime, NDvk::NTime::CTime::fs_Seconds(30));
	EXPECT_EQ(Settings.m_UpdateInterval, 2.5);

	// The password is never part of what is logged.
	std::string Description = Settings.f_GetDescription().f_GetStr();
	EXPECT_EQ(Description.find("s3cret"), std::string::npos);
	// The description writes the marker "password (set)" where the password would go, so it shows
	// that a password is present without its text.
	EXPECT_NE(Description.find("password (set)"), std::string::npos);
}

TEST(BackupSettings, SecurityProtocolIgnoresCase)
{
	// Matching ignores case. Any other word, including StartTls and the empty text, gives 0, the
	// same mode as None.
	struct CCase
	{
		char const *m_pText;
		std::int32_t m_Mode;
	} const Cases[] = {{"Ssl", 1}, {"SSL", 1}, {"ssl", 1}, {"Tls", 2}, {"TLS", 2}, {"tls", 2}, {"None", 0}, {"StartTls", 0}, {"", 0}};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pText);
		// EmailValuesAreConverted ties "tls" to mc_Security_Tls, the 2 of this table.
		EXPECT_EQ(fg_KXBackupService_ParseSecurityProtocol(CStr(Case.m_pText)), Case.m_Mode);
	}
}

TEST(BackupSettings, NumberConversions)
{
	// The number that starts the text counts; "clean" only when it is the whole text and fits.
	struct CIntCase
	{
		char const *m_pText;
		bool m_bClean;
		std::int32_t m_Value;
	} const IntCases[] = {{"0", true, 0}, {"-1", true, -1}, {"24", true, 24}, {"0x10", true, 16}, {"2147483647", true, 2147483647},
		{"2147483648", false, -2147483647 - 1}, {"4294967297", false, 1},
		{"18446744073709551617", false, 1}, {"0x10000000000000005", false, 5}, {"-0x7FFFFFFF", true, -2147483647}, {"0b1010", true, 10},
		{"0o17", true, 15}, {"000000000000000000000042", true, 42}, {"", false, 77}, {"abc", false, 77}, {"twenty-five", false, 77},
		{"12abc", false, 12}, {"1.5", false, 1}, {"-", false, 77},
		// Blanks around the number read alike on either side; inside it they end it.
		{" 25", true, 25}, {"25 ", true, 25}, {"\t25\t", true, 25}, {"25 x", false, 25}, {"2 5", false, 2}, {" ", false, 77}};
	// Overflow wraps to the low 32 bits and reports not clean: 4294967297 is 2^32 + 1 and reads as
	// 1, and 2147483648 lands on the lowest int32. The prefixes 0x, 0b and 0o choose bases 16, 2
	// and 8, while leading zeros stay decimal. Text with no leading digits, such as "-" or blanks
	// alone, gives the default 77.
	for (auto const &Case : IntCases)
	{
		SCOPED_TRACE(Case.m_pText);
		// Value is seeded with 12345 so that a call leaving it untouched fails the case. Every row
		// expects either the leading number or the default 77.
		std::int32_t Value = 12345;
		EXPECT_EQ(fg_KXBackupService_ConvertInt(CStr(Case.m_pText), 77, Value), Case.m_bClean);
		EXPECT_EQ(Value, Case.m_Value);
	}
	struct CFloatCase
	{
		char const *m_pText;
		bool m_bClean;
		double m_Value;
	} const FloatCases[] = {{"0.5", true, 0.5}, {"1", true, 1.0}, {" 0.25 ", true, 0.25}, {"-2", true, -2.0}, {"soon", false, 9.0},
		{"", false, 9.0}, {"0.5 min", false, 0.5}, {"2,5", false, 2.0}, {"1e999", false, 9.0}, {"inf", false, 9.0}};
	// The float and double conversions share one table. An overflowing number such as 1e999, and
	// the word inf, give the default 9.0 rather than an infinite value. A comma ends the number,
	// so "2,5" reads as 2 and is not clean.
	for (auto const &Case : FloatCases)
	{
		SCOPED_TRACE(Case.m_pText);
		float Float = 12345.0f;
		EXPECT_EQ(fg_KXBackupService_ConvertFloat(CStr(Case.m_pText), 9.0f, Float), Case.m_bClean);
		// The comparison is exact because every value in the table, such as 0.25 or 0.5, is held
		// by a float without rounding.
		EXPECT_EQ(Float, float(Case.m_Value));
		double Double = 12345.0;
		EXPECT_EQ(fg_KXBackupService_ConvertDouble(CStr(Case.m_pText), 9.0, Double), Case.m_bClean);
		EXPECT_EQ(Double, Case.m_Value);
	}
}

namespace
{
	// These are the first five lines of a valid target with its closing brace left off, so a case
	// can add keys before closing it. mc_pCompleteTarget is the same block closed, six lines long.
	constexpr char const *mc_pTargetStart = "ZentaroDatabase\n{\n\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db/Log\n\tDestination D:/Backup\n";
	constexpr char const *mc_pCompleteTarget = "ZentaroDatabase\n{\n\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db/Log\n\tDestination D:/Backup\n}\n";

	// Keeps only the Warning-severity texts, in the order they were logged. Lines of other
	// severities are dropped, so the cases compare Warnings alone.
	std::vector<std::string> fg_Warnings(NBackupServiceTest::CLogCapture &_Capture)
	{
		std::vector<std::string> Warnings;
		for (auto const &Line : _Capture.f_Lines())
		{
			if (Line.first == NDvk::NLog::ESeverity_Warning)
				Warnings.push_back(Line.second);
		}
		return Warnings;
	}
}

TEST(BackupSettings, BadValueIsReplacedWithOneWarning)
{
	using CSettings = CKXBackupService_Settings;
	// Each row pairs a file text with the single Warning it must produce (without the file prefix)
	// and a getter that reads the field back as a double. This lets fields of different types
	// share one table.
	struct CCase
	{
		std::string m_Text;
		char const *m_pWarning;
		std::function<double(CSettings const &)> m_fValue;
		double m_Value;
	};
	auto fPort = [](CSettings const &_Settings) { return double(_Settings.m_Email.m_Port); };
	// fStartHour reads m_Targets[0], so every row that uses it must hold a complete target.
	auto fStartHour = [](CSettings const &_Settings) { return double(_Settings.m_Targets[0].m_BackupStartHour); };
	// When the text starts with a number but is not only that number, the number is used instead
	// of the default: "587x" keeps 587, "3am" keeps 3, and "2 min" gives 2 minutes, which is 120
	// seconds. ErrorRetryTime at or below zero, and also 1e-45, falls back to 1.0 minute. Outside
	// quotes a back-slash drops out, so C:\Data\Db reads as C:DataDb and is kept with a Warning.
	CCase const Cases[] = {
		{"EmailServerPort twenty-five\n", "EmailServerPort \"twenty-five\" is not a port number from 1 to 65535; using 25", fPort, 25},
		{"EmailServerPort 70000\n", "EmailServerPort \"70000\" is not a port number from 1 to 65535; using 25", fPort, 25},
		{"EmailServerPort 0\n", "EmailServerPort \"0\" is not a port number from 1 to 65535; using 25", fPort, 25},
		// One above the largest port: 0 in the sixteen bits a port has.
		{"EmailServerPort 65536\n", "EmailServerPort \"65536\" is not a port number from 1 to 65535; using 25", fPort, 25},
		{"EmailServerPort 587x\n", "EmailServerPort \"587x\" is not a port number from 1 to 65535; using 587", fPort, 587},
		{"EnableDebug yes\n", "EnableDebug \"yes\" is not a whole number; using 0", [](CSettings const &_S) { return double(_S.m_EnableDebug); }, 0},
		{"EmailEnableLogging on\n", "EmailEnableLogging \"on\" is not a whole number; using 0",
			[](CSettings const &_S) { return double(_S.m_bEmailLogging); }, 0},
		{"EmailSecurityProtocol StartTls\n", "EmailSecurityProtocol \"StartTls\" is not None, Ssl or Tls; using None",
			[](CSettings const &_S) { return double(_S.m_Email.m_SecurityMode); }, 0},
		{"ErrorRetryTime later\n", "ErrorRetryTime \"later\" is not a number; using 1.0",
			[](CSettings const &_S) { return _S.m_ErrorRetryTime.f_ToSecondsDouble(); }, 60},
		{"ErrorRetryTime \"2 min\"\n", "ErrorRetryTime \"2 min\" is not a number; using 2.0",
			[](CSettings const &_S) { return _S.m_ErrorRetryTime.f_ToSecondsDouble(); }, 120},
		{"ErrorRetryTime 1e30\n", "ErrorRetryTime \"1e30\" is too large; using 1.0",
			[](CSettings const &_S) { return _S.m_ErrorRetryTime.f_ToSecondsDouble(); }, 60},
		// No pause after an error: every tick would log and mail it again.
		{"ErrorRetryTime 0\n", "ErrorRetryTime \"0\" is 0 or below (every tick would report the same error again); using 1.0",
			[](CSettings const &_S) { return _S.m_ErrorRetryTime.f_ToSecondsDouble(); }, 60},
		{"ErrorRetryTime -5\n", "ErrorRetryTime \"-5\" is 0 or below (every tick would report the same error again); using 1.0",
			[](CSettings const &_S) { return _S.m_ErrorRetryTime.f_ToSecondsDouble(); }, 60},
		{"ErrorRetryTime -0.5\n", "ErrorRetryTime \"-0.5\" is 0 or below (every tick would report the same error again); using 1.0",
			[](CSettings const &_S) { return _S.m_ErrorRetryTime.f_ToSecondsDouble(); }, 60},
		{"ErrorRetryTime \"-1 min\"\n", "ErrorRetryTime \"-1 min\" is 0 or below (every tick would report the same error again); using 1.0",
			[](CSettings const &_S) { return _S.m_ErrorRetryTime.f_ToSecondsDouble(); }, 60},
		{"ErrorRetryTime 1e-45\n", "ErrorRetryTime \"1e-45\" is 0 or below (every tick would report the same error again); using 1.0",
			[](CSettings const &_S) { return _S.m_ErrorRetryTime.f_ToSecondsDouble(); }, 60},
		{"UpdateInterval soon\n", "UpdateInterval \"soon\" is not a number; using 5.0", [](CSettings const &_S) { return _S.m_UpdateInterval; }, 5},
		{"EmailsFromName \"Backup\\r\\nBcc: someone@example.org\"\n",
			"EmailsFromName \"Backup\\r\\nBcc: someone@example.org\" holds a control character (in quotes a single back-slash starts one: "
			"write \\\\ or /); using \"Zentaro Faultpost Integration\"",
			[](CSettings const &_S) { return double(_S.m_Email.m_FromName == CKXBackupService_Settings::mc_pDefaultFromName); }, 1},
		{"EmailsFromEmail \"Backup <backup@example.org>\"\n",
			"EmailsFromEmail \"Backup <backup@example.org>\" holds an angle bracket (write the address alone); using \"backupservice@example.com\"",
			[](CSettings const &_S) { return double(_S.m_Email.m_FromAddress == CKXBackupService_Settings::mc_pDefaultFromAddress); }, 1},
		{"EmailSendAdminEmailsTo <admin@example.org>\n",
			"EmailSendAdminEmailsTo \"<admin@example.org>\" holds an angle bracket (write the address alone); using \"\"",
			[](CSettings const &_S) { return double(_S.m_AdminRecipientAddress.f_IsEmpty()); }, 1},
		{"EmailServer \"smtp.example.org>\"\n", "EmailServer \"smtp.example.org>\" holds an angle bracket (write the address alone); using \"\"",
			[](CSettings const &_S) { return double(_S.m_Email.m_Host.f_IsEmpty()); }, 1},
		{std::string(mc_pTargetStart) + "\tBackupStartHour two\n}\n",
			"ZentaroDatabase #1 (C:/Db): BackupStartHour \"two\" is not a whole number; using 2", fStartHour, 2},
		{std::string(mc_pTargetStart) + "\tBackupStartHour 3am\n}\n",
			"ZentaroDatabase #1 (C:/Db): BackupStartHour \"3am\" is not a whole number; using 3", fStartHour, 3},
		{std::string(mc_pTargetStart) + "\tLimitBackupCount \"1 0\"\n}\n",
			"ZentaroDatabase #1 (C:/Db): LimitBackupCount \"1 0\" is not a whole number; using 1",
			[](CSettings const &_S) { return double(_S.m_Targets[0].m_LimitBackupCount); }, 1},
		{"ZentaroDatabase\n{\n\tDatabasePath C:\\Data\\Db\n\tTransactionLogPath C:/Db/Log\n\tDestination D:/Backup\n}\n",
			"ZentaroDatabase #1 (C:DataDb): DatabasePath \"C:DataDb\" is relative to the current folder of its drive (outside quotes a "
			"back-slash joins the text around it); used as it is",
			[](CSettings const &_S) { return double(_S.m_Targets[0].m_DatabasePath == "C:DataDb"); }, 1},
		{std::string(mc_pTargetStart) + "\tBackupOnStart yes\n}\n", "ZentaroDatabase #1 (C:/Db): BackupOnStart \"yes\" is not a whole number; using 0",
			[](CSettings const &_S) { return double(_S.m_Targets[0].m_bBackupOnStartPending); }, 0},
	};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_Text);
		NBackupServiceTest::CLogCapture Capture;
		// Each file has a target, so that the one Warning is the value's.
		std::string Text = Case.m_Text;
		if (Text.find("ZentaroDatabase") == std::string::npos)
			Text += mc_pCompleteTarget;
		CSettings Settings = fg_Parse(Text.c_str());
		// ElementsAre demands exactly one Warning, carrying the file name given to fg_ParseInto. A
		// second message about the same value fails the case, and so does none.
		EXPECT_THAT(fg_Warnings(Capture), ::testing::ElementsAre(std::string("Settings file BackupServiceSettings: ") + Case.m_pWarning));
		// The getter's result is compared as a double, so the rows that check a path or a default
		// by equality expect 1.
		EXPECT_EQ(Case.m_fValue(Settings), Case.m_Value);
	}
}

TEST(BackupSettings, ValuesTheSettingsDoNotLimitPassWithoutWarning)
{
	// Odd but workable: the schedule gives them their meaning (a negative retry is practically never due).
	struct CCase
	{
		char const *m_pKey;
		char const *m_pValue;
		// A pointer to an int32 member lets each row name which target field its value lands in.
		std::int32_t CKXBackupService_BackupTarget::*m_pField;
	} const Cases[] = {{"BackupStartHour", "-1", &CKXBackupService_BackupTarget::m_BackupStartHour},
		{"BackupStartHour", "24", &CKXBackupService_BackupTarget::m_BackupStartHour},
		{"BackupStartHour", "100", &CKXBackupService_BackupTarget::m_BackupStartHour},
		{"BackupIntervalHours", "0", &CKXBackupService_BackupTarget::m_BackupIntervalHours},
		{"BackupIntervalHours", "-24", &CKXBackupService_BackupTarget::m_BackupIntervalHours},
		{"BackupIntervalRetryMinutes", "-1", &CKXBackupService_BackupTarget::m_BackupIntervalRetryMinutes},
		{"BackupIntervalRetryMinutes", "5256001", &CKXBackupService_BackupTarget::m_BackupIntervalRetryMinutes},
		{"LogIntervalSeconds", "-1", &CKXBackupService_BackupTarget::m_LogIntervalSeconds},
		{"LimitBackupCount", "-5", &CKXBackupService_BackupTarget::m_LimitBackupCount}};
	for (auto const &Case : Cases)
	{
		// The value is quoted and compared back through std::to_string, so each row's text must be
		// the plain decimal form the field prints as.
		std::string Text = std::string(mc_pTargetStart) + "\t" + Case.m_pKey + " \"" + Case.m_pValue + "\"\n}\n";
		SCOPED_TRACE(Text);
		NBackupServiceTest::CLogCapture Capture;
		CKXBackupService_Settings Settings = fg_Parse(Text.c_str());
		EXPECT_THAT(fg_Warnings(Capture), ::testing::IsEmpty());
		// The ASSERT stops the case before m_Targets[0] is read if the target was dropped.
		ASSERT_EQ(Settings.m_Targets.f_GetLen(), 1);
		EXPECT_EQ(std::to_string(Settings.m_Targets[0].*Case.m_pField), Case.m_pValue);
	}

	NBackupServiceTest::CLogCapture Capture;
	// Outside a target, 0.01 minute is 0.6 seconds and 65535 is the largest port accepted, and
	// neither draws a Warning.
	CKXBackupService_Settings Settings = fg_Parse((std::string("ErrorRetryTime 0.01\nEmailServerPort 65535\n") + mc_pCompleteTarget).c_str());
	EXPECT_THAT(fg_Warnings(Capture), ::testing::IsEmpty());
	// EXPECT_NEAR is used because 0.01 has no exact binary form; the tolerance of 1e-6 covers the
	// rounding.
	EXPECT_NEAR(Settings.m_ErrorRetryTime.f_ToSecondsDouble(), 0.6, 1e-6);
	EXPECT_EQ(Settings.m_Email.m_Port, 65535);
}

TEST(BackupSettings, OneWarningPerBadValueAndTheRestIsKept)
{
	NBackupServiceTest::CLogCapture Capture;
	// Three bad values sit in one file. Each gives one Warning, in file order, and takes its
	// default: port 25, debug 0, interval 24 hours. Every valid key around them, including the
	// negative start hour, is still read.
	CKXBackupService_Settings Settings = fg_Parse(
		"EmailServer smtp.example.org\nEmailServerPort \"twenty-five\"\nEmailSendAdminEmailsTo admin@example.org\nEnableDebug yes\n"
		"ErrorRetryTime 0.5\n"
		"ZentaroDatabase\n{\n\tDatabasePath C:/A\n\tTransactionLogPath C:/A.log\n\tDestination D:/B\n\tBackupStartHour -1\n"
		"\tBackupIntervalHours twelve\n\tLogIntervalSeconds 30\n}\n");
	EXPECT_THAT(fg_Warnings(Capture),
		::testing::ElementsAre("Settings file BackupServiceSettings: EmailServerPort \"twenty-five\" is not a port number from 1 to 65535; using 25",
			"Settings file BackupServiceSettings: EnableDebug \"yes\" is not a whole number; using 0",
			"Settings file BackupServiceSettings: ZentaroDatabase #1 (C:/A): BackupIntervalHours \"twelve\" is not a whole number; using 24"));
	EXPECT_EQ(Settings.m_Email.m_Host, "smtp.example.org");
	EXPECT_EQ(Settings.m_AdminRecipientAddress, "admin@example.org");
	EXPECT_EQ(Settings.m_ErrorRetryTime, NDvk::NTime::CTime::fs_Seconds(30));
	ASSERT_EQ(Settings.m_Targets.f_GetLen(), 1);
	// -1 is kept as written: start hours outside 0 to 23 pass, as
	// ValuesTheSettingsDoNotLimitPassWithoutWarning also shows.
	EXPECT_EQ(Settings.m_Targets[0].m_BackupStartHour, -1);
	EXPECT_EQ(Settings.m_Targets[0].m_BackupIntervalHours, 24);
	EXPECT_EQ(Settings.m_Targets[0].m_LogIntervalSeconds, 30);
}

TEST(BackupSettings, TargetWithoutAUsablePathIsSkippedWithAWarning)
{
	struct CCase
	{
		char const *m_pPaths;
		char const *m_pWarning;
	} const Cases[] = {
		{"\tTransactionLogPath C:/Db.log\n\tDestination D:/B\n", "ZentaroDatabase #2: DatabasePath is missing or empty"},
		{"\tDatabasePath \"\"\n\tTransactionLogPath C:/Db.log\n\tDestination D:/B\n", "ZentaroDatabase #2: DatabasePath is missing or empty"},
		{"\tDatabasePath C:/Db\n\tDestination D:/B\n", "ZentaroDatabase #2 (C:/Db): TransactionLogPath is missing or empty"},
		{"\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db.log\n\tDestinaton D:/B\n", "ZentaroDatabase #2 (C:/Db): Destination is missing or empty"},
		// "\t" and "\n" inside quotes: a path written with single back-slashes.
		{"\tDatabasePath \"C:\\temp\"\n\tTransactionLogPath C:/Db.log\n\tDestination D:/B\n",
			"ZentaroDatabase #2: DatabasePath \"C:\\temp\" holds a control character (in quotes a single back-slash starts one: "
			"write \\\\ or /)"},
		{"\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db.log\n\tDestination \"D:\\new\"\n",
			"ZentaroDatabase #2 (C:/Db): Destination \"D:\\new\" holds a control character (in quotes a single back-slash starts one: "
			"write \\\\ or /)"},
		// A destination relative to the current folder would put the backups into the service's (the system folder).
		{"\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db.log\n\tDestination RelBackups\n",
			"ZentaroDatabase #2 (C:/Db): Destination \"RelBackups\" is a relative path (it would name a folder in the service's current "
			"folder, the Windows system folder): write it with its drive, as \"E:/Backups\""},
		{"\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db.log\n\tDestination \"../Backups\"\n",
			"ZentaroDatabase #2 (C:/Db): Destination \"../Backups\" is a relative path (it would name a folder in the service's current "
			"folder, the Windows system folder): write it with its drive, as \"E:/Backups\""},
		{"\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db.log\n\tDestination D:\\Backups\n",
			"ZentaroDatabase #2 (C:/Db): Destination \"D:Backups\" is relative to the current folder of its drive (outside quotes a "
			"back-slash joins the text around it)"},
		// Written so in quotes: no back-slash was lost.
		{"\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db.log\n\tDestination \"C:RelS8c\"\n",
			"ZentaroDatabase #2 (C:/Db): Destination \"C:RelS8c\" is relative to the current folder of its drive (write the folder from the "
			"drive's root, as \"E:/Backups\")"},
	};
	for (auto const &Case : Cases)
	{
		// Each case puts a complete target before its own block, so the expected Warnings number
		// the case's block #2. Only that first target survives.
		std::string Text = std::string(mc_pTargetStart) + "}\nZentaroDatabase\n{\n" + Case.m_pPaths + "}\n";
		SCOPED_TRACE(Text);
		NBackupServiceTest::CLogCapture Capture;
		CKXBackupService_Settings Settings = fg_Parse(Text.c_str());
		std::vector<std::string> Warnings = fg_Warnings(Capture);
		// A misspelt key has a Warning of its own, before the target's.
		if (Text.find("Destinaton") != std::string::npos)
		{
			ASSERT_FALSE(Warnings.empty());
			EXPECT_EQ("Settings file BackupServiceSettings, line 11: ZentaroDatabase #2: \"Destinaton\" is not a key the service reads; it is ignored",
				Warnings.front());
			Warnings.erase(Warnings.begin());
		}
		// The target's label gains its "(path)" part only once DatabasePath is usable, which is
		// why the rows about DatabasePath read "#2:" alone.
		EXPECT_THAT(Warnings,
			::testing::ElementsAre(std::string("Settings file BackupServiceSettings: ") + Case.m_pWarning + "; this target is not backed up"));
		ASSERT_EQ(Settings.m_Targets.f_GetLen(), 1);
		EXPECT_EQ(Settings.m_Targets[0].m_DatabasePath, "C:/Db");
	}
}

TEST(BackupSettings, PathAnchors)
{
	struct CCase
	{
		char const *m_pPath;
		EKXBackupService_PathAnchor m_Anchor;
	} const Cases[] = {
		{"E:/Backups", EKXBackupService_PathAnchor_Full},
		{"e:\\", EKXBackupService_PathAnchor_Full},
		{"\\\\server\\share\\B", EKXBackupService_PathAnchor_Full},
		{"//server/share", EKXBackupService_PathAnchor_Full},
		{"\\\\?\\E:\\Backups", EKXBackupService_PathAnchor_Full},
		{"/Backups", EKXBackupService_PathAnchor_CurrentDriveRoot},
		{"\\Backups", EKXBackupService_PathAnchor_CurrentDriveRoot},
		{"E:Backups", EKXBackupService_PathAnchor_DriveCurrentFolder},
		{"E:", EKXBackupService_PathAnchor_Full},
		{"RelBackups", EKXBackupService_PathAnchor_CurrentFolder},
		{"./B", EKXBackupService_PathAnchor_CurrentFolder},
		{"1:/B", EKXBackupService_PathAnchor_CurrentFolder},
	};
	for (auto const &Case : Cases)
		EXPECT_EQ(Case.m_Anchor, fg_KXBackupService_PathAnchor(CStr(Case.m_pPath))) << Case.m_pPath;
}

// A destination inside the database is copied along into every new backup: backed up, with a Warning.
TEST(BackupSettings, DestinationInsideTheDatabaseIsWarnedAbout)
{
	struct CCase
	{
		char const *m_pDatabase;
		char const *m_pDestination;
		bool m_bInside;
	} const Cases[] = {
		{"D:/Zentaro/Production", "D:/Zentaro/Production/Backups", true},
		{"D:/Zentaro/Production", "d:/zentaro/PRODUCTION/", true},
		{"D:/Zentaro/Production/", "D:/Zentaro/Production", true},
		{"D:/Zentaro/Db", "D:/Zentaro/DbConvert/Backups", true},
		{"D:/Zentaro/Production", "D:/Zentaro/ProductionBackups", false},
		{"D:/Zentaro/Production", "D:/Zentaro/Backups", false},
		{"D:/Zentaro/Production", "E:/Zentaro/Production/Backups", false},
	};
	// Containment ignores case and trailing separators. A destination equal to the database path,
	// or below it, gets the Warning, but the target is kept. ProductionBackups beside Production,
	// and a path on another drive, are not inside.
	for (auto const &Case : Cases)
	{
		std::string const Text = std::string("ZentaroDatabase\n{\n\tDatabasePath \"") + Case.m_pDatabase +
			"\"\n\tTransactionLogPath D:/Zentaro/Log\n\tDestination \"" + Case.m_pDestination + "\"\n}\n";
		SCOPED_TRACE(Text);
		NBackupServiceTest::CLogCapture Capture;
		CKXBackupService_Settings Settings = fg_Parse(Text.c_str());
		ASSERT_EQ(Settings.m_Targets.f_GetLen(), 1);
		std::vector<std::string> Expected;
		if (Case.m_bInside)
		{
			// The Warning shows the destination escaped through fg_EscapeStr, while the database
			// label uses the path as given.
			Expected.push_back("Settings file BackupServiceSettings: ZentaroDatabase #1 (" + std::string(Case.m_pDatabase) + "): Destination " +
				NBackupServiceTest::fg_Std(NDvk::NStr::fg_EscapeStr(CStr(Case.m_pDestination))) +
				" lies inside the database, so every backup also copies all the backups made before it and grows with each run; used as it is "
				"(choose a folder outside the database)");
		}
		EXPECT_EQ(Expected, fg_Warnings(Capture));
	}
	// Back-slashes and forward slashes count alike when the two paths are compared.
	EXPECT_TRUE(fg_KXBackupService_IsPathInside(CStr("D:\\Zentaro\\Production\\B"), CStr("D:/Zentaro/Production")));
}

TEST(BackupSettings, KeysTheServiceDoesNotReadAreNamedWithTheirLine)
{
	struct CCase
	{
		std::string m_Text;
		std::vector<std::string> m_Warnings; // after "Settings file BackupServiceSettings, line "
	};
	std::string const Target = mc_pCompleteTarget; // lines 1-6 when it comes first; mc_pTargetStart is lines 1-5
	// A hint in brackets is added when the key differs from a known key only in case, when a known
	// key stands at the wrong level, or when a key carries a block it does not take. Otherwise the
	// Warning names the key alone.
	CCase const Cases[] = {
		{Target + "EmailServr smtp.example.org\n", {"7: \"EmailServr\" is not a key the service reads; it is ignored"}},
		{Target + "emailServer smtp.example.org\n",
			{"7: \"emailServer\" is not a key the service reads (key names are case-sensitive: did you mean EmailServer?); it is ignored"}},
		{std::string(mc_pTargetStart) + "\tbackupOnStart 1\n}\n",
			{"6: ZentaroDatabase #1: \"backupOnStart\" is not a key the service reads (key names are case-sensitive: did you mean "
			 "BackupOnStart?); it is ignored"}},
		// A block's key is named on its own line, not on the line of its "{".
		{Target + "ZentaroDatabse\n{\n\tDatabasePath C:/Db2\n}\n", {"7: \"ZentaroDatabse\" is not a key the service reads; it is ignored"}},
		{Target + "ZentaroDatabse // the test database\n\n/* two\nlines */\n{\n}\n",
			{"7: \"ZentaroDatabse\" is not a key the service reads; it is ignored"}},
		// Where the keys belong.
		{Target + "DatabasePath C:/Db\n", {"7: \"DatabasePath\" is not a key the service reads (it is read only inside a ZentaroDatabase block); "
										   "it is ignored"}},
		{std::string(mc_pTargetStart) + "\tEmailServer smtp.example.org\n}\n",
			{"6: ZentaroDatabase #1: \"EmailServer\" is not a key the service reads (it is read only outside the ZentaroDatabase blocks); it "
			 "is ignored"}},
		{Target + "EmailServer smtp.example.org\n{\n\tPort 587\n}\n",
			{"9: EmailServer: \"Port\" is not a key the service reads (this key takes no block); it is ignored"}},
		// Keys given twice: the first is read.
		{Target + "EmailServer first.example.org\nEmailServerPort 25\nEmailServer second.example.org\n",
			{"9: EmailServer is given again and ignored; the value on line 7 is used"}},
		{std::string(mc_pTargetStart) + "\tDestination E:/Other\n}\n",
			{"6: ZentaroDatabase #1: Destination is given again and ignored; the value on line 5 is used"}},
		// Every later copy names the first one's line, the one read, not the copy just before it.
		{Target + "EmailServer first.example.org\nEmailServer second.example.org\nEmailServerPort 25\nEmailServer third.example.org\n",
			{"8: EmailServer is given again and ignored; the value on line 7 is used",
				"10: EmailServer is given again and ignored; the value on line 7 is used"}},
		{std::string(mc_pTargetStart) + "\tDestination E:/Other\n\tBackupOnStart 1\n\tDestination F:/Third\n}\n",
			{"6: ZentaroDatabase #1: Destination is given again and ignored; the value on line 5 is used",
				"8: ZentaroDatabase #1: Destination is given again and ignored; the value on line 5 is used"}},
		// A key from a damaged file cannot break the line that names it.
		{Target + "\"Bad\\r\\nKey\\\"\" 1\n", {"7: \"Bad\\x0d\\x0aKey\\\"\" is not a key the service reads; it is ignored"}},
		// In the order of the file's lines, whichever block they are in; every target block counts in the numbering.
		{"Zeta 1\n" + Target + "ZentaroDatabase\n{\n\tLimitBackupCnt 1\n}\n" + Target + "Alpha 1\n",
			{"1: \"Zeta\" is not a key the service reads; it is ignored",
				"10: ZentaroDatabase #2: \"LimitBackupCnt\" is not a key the service reads; it is ignored",
				"18: \"Alpha\" is not a key the service reads; it is ignored"}},
	};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_Text);
		NBackupServiceTest::CLogCapture Capture;
		// Only the Warnings matter here, so the parsed settings are discarded.
		fg_Parse(Case.m_Text.c_str());
		std::vector<std::string> Expected;
		for (auto const &Warning : Case.m_Warnings)
			Expected.push_back("Settings file BackupServiceSettings, line " + Warning);
		std::vector<std::string> Warnings = fg_Warnings(Capture);
		// The incomplete second target of the last case has its own Warning.
		std::erase_if(Warnings, [](std::string const &_Line) { return _Line.find("is missing or empty") != std::string::npos; });
		EXPECT_EQ(Expected, Warnings);
	}
}

TEST(BackupSettings, KeysTheServiceDoesNotReadChangeNothingItReads)
{
	// Slips hold a misspelt key, a lower-case key and a repeated EmailServer. None of them may
	// change what is read: the first EmailServer and port 587 must stand.
	std::string const Slips = "EmailServr slip.example.org\nemailServerPort 2525\nEmailServer second.example.org\n";
	std::string const Read = "EmailServer first.example.org\nEmailServerPort 587\n";
	std::string const Target = std::string(mc_pTargetStart) + "\tBackupStartHour 5\n";
	// TargetSlips add a lower-case target key, a second BackupStartHour and a block after
	// LimitBackupCount. Since LimitBackupCount 1 is in both texts, the block after it must leave
	// its value alone.
	std::string const TargetSlips = "\tbackupOnStart 1\n\tBackupStartHour 7\n\tLimitBackupCount 1\n{\n\tX 1\n}\n";
	CKXBackupService_Settings WithSlips = fg_Parse((Read + Slips + Target + TargetSlips + "}\n").c_str());
	CKXBackupService_Settings Without = fg_Parse((Read + Target + "\tLimitBackupCount 1\n}\n").c_str());
	// Comparing the two descriptions checks every described setting at once, not only the fields
	// asserted below.
	EXPECT_EQ(NBackupServiceTest::fg_Std(Without.f_GetDescription()), NBackupServiceTest::fg_Std(WithSlips.f_GetDescription()));
	ASSERT_EQ(WithSlips.m_Targets.f_GetLen(), 1);
	EXPECT_EQ(WithSlips.m_Email.m_Host, "first.example.org");
	EXPECT_EQ(WithSlips.m_Targets[0].m_BackupStartHour, 5);
	EXPECT_EQ(WithSlips.m_Targets[0].m_bBackupOnStartPending, 0);
}

TEST(BackupSettings, EveryKeyTheServiceReadsPassesWithoutAWarning)
{
	NBackupServiceTest::CLogCapture Capture;
	// Every key the service reads appears once at its own level, and two complete targets follow,
	// so any Warning here would come from the key checks themselves.
	CKXBackupService_Settings Settings = fg_Parse(
		"EmailServer smtp.example.org\nEmailServerPort 587\nEmailsFromName \"Backup Host\"\nEmailsFromEmail backup@example.org\n"
		"EmailServerLoginName mailer\nEmailServerLoginPassword secret\nEnableDebug 0\nEmailSecurityProtocol Tls\n"
		"EmailSendAdminEmailsToName Admin\nEmailSendAdminEmailsTo admin@example.org\nEmailEnableLogging 1\nErrorRetryTime 5\nUpdateInterval 5\n"
		"ZentaroDatabase\n{\n\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db.log\n\tDestination D:/B\n\tBackupStartHour 1\n"
		"\tBackupIntervalHours 24\n\tBackupIntervalRetryMinutes 30\n\tLogIntervalSeconds 300\n\tLimitBackupCount 10\n\tBackupOnStart 1\n}\n"
		"ZentaroDatabase\n{\n\tDatabasePath C:/Db2\n\tTransactionLogPath C:/Db2.log\n\tDestination D:/B2\n}\n");
	EXPECT_THAT(fg_Warnings(Capture), ::testing::IsEmpty());
	EXPECT_EQ(Settings.m_Targets.f_GetLen(), 2);
}

TEST(BackupSettings, FileWithoutAUsableTargetIsWarnedAbout)
{
	// This Warning comes after any per-target Warnings, as the rows with incomplete blocks show,
	// and it is absent only when a complete target exists.
	std::string const NoTarget = "Settings file BackupServiceSettings: no backup target is configured (no ZentaroDatabase block with "
								 "DatabasePath, TransactionLogPath and Destination); the service backs nothing up and only sends the start-up report";
	struct CCase
	{
		char const *m_pText;
		std::vector<std::string> m_Warnings;
	} const Cases[] = {
		{"", {NoTarget}},
		{"EmailServer smtp.example.org\nEmailSendAdminEmailsTo admin@example.org\n", {NoTarget}},
		{"ZentaroDatabase\n{\n\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db.log\n}\n",
			{"Settings file BackupServiceSettings: ZentaroDatabase #1 (C:/Db): Destination is missing or empty; this target is not backed up",
				NoTarget}},
		{"ZentaroDatabase\n{\n}\nZentaroDatabase\n{\n\tDatabasePath \"C:\\temp\"\n\tTransactionLogPath C:/Db.log\n\tDestination D:/B\n}\n",
			{"Settings file BackupServiceSettings: ZentaroDatabase #1: DatabasePath is missing or empty; this target is not backed up",
				"Settings file BackupServiceSettings: ZentaroDatabase #2: DatabasePath \"C:\\temp\" holds a control character (in quotes a single "
				"back-slash starts one: write \\\\ or /); this target is not backed up",
				NoTarget}},
		{mc_pCompleteTarget, {}},
	};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pText);
		NBackupServiceTest::CLogCapture Capture;
		fg_Parse(Case.m_pText);
		EXPECT_EQ(Case.m_Warnings, fg_Warnings(Capture));
	}
}

TEST(BackupSettings, Utf8WithoutAMarkIsFound)
{
	struct CCase
	{
		char const *m_pName;
		std::string m_Bytes;
		mint m_Line;
	} const Cases[] = {
		{"two-byte letter", "Destination \"D:/Sauvegardes \xC3\xA9t\xC3\xA9\"\n", 1},
		{"on a later line", "A 1\r\nB 2\nC \"\xE2\x82\xAC\"\n", 3},
		{"four bytes", "A \"\xF0\x9F\x92\xBE\"", 1},
		{"ASCII only", "A 1\nB 2\n", 0},
		{"ANSI letter", "Destination \"D:/Sauvegardes \xE9t\xE9\"\n", 0},
		{"ANSI letter after a UTF-8 one", "A \"\xC3\xA9\"\nB \"\xE9\"\n", 0},
		{"cut sequence at the end", "A \xC3", 0},
		{"overlong form", "A \xC0\xAF", 0},
		{"overlong three bytes", "A \xE0\x80\xAF", 0},
		{"surrogate", "A \xED\xA0\x80", 0},
		{"above U+10FFFF", "A \xF4\x90\x80\x80", 0},
		{"UTF-8 mark", "\xEF\xBB\xBF" "A \"\xC3\xA9\"", 0},
		{"UTF-16 mark", std::string("\xFF\xFE" "A\0\xE9\0", 6), 0},
		{"empty", "", 0},
	};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		// The bytes go in as unsigned with an explicit size, so the UTF-16 row keeps its zero
		// bytes.
		EXPECT_EQ(Case.m_Line, fg_KXBackupService_FindUtf8WithoutMark(reinterpret_cast<std::uint8_t const *>(Case.m_Bytes.data()),
			mint(Case.m_Bytes.size())));
	}
}

TEST(BackupSettings, LaterParseReplacesEverySetting)
{
	CKXBackupService_Settings Settings = fg_Parse("EmailServer a\nZentaroDatabase\n{\n\tDatabasePath A\n\tTransactionLogPath B\n\tDestination C\n}\n");
	char const *pLater = "EmailServer b\nEnableDebug x\n";
	// In the second parse, EmailServer replaces the first value, the bad EnableDebug gives the
	// default 0, and the first text's target is gone.
	fg_ParseInto(Settings, pLater);
	EXPECT_EQ(Settings.m_Email.m_Host, "b");
	EXPECT_EQ(Settings.m_EnableDebug, 0);
	EXPECT_EQ(Settings.m_Targets.f_GetLen(), 0);
	// Nothing of the first parse is left: the settings read as the later text alone.
	EXPECT_EQ(fg_Parse(pLater).f_GetDescription(), Settings.f_GetDescription());
}

TEST(BackupSettings, TargetsInFileOrderWithDefaultsAndIncompleteOnesSkipped)
{
	// The text has five blocks: a complete one, an "Other" block the settings do not read as a
	// target, one without Destination, and two identical complete ones. Three targets remain, in
	// file order.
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
	// A target that sets only its paths gets the defaults: start hour 2, interval 24 hours, retry
	// 60 minutes, log interval 600 seconds, LimitBackupCount -1, and no pending backup on start.
	EXPECT_EQ(First.m_BackupStartHour, 2);
	EXPECT_EQ(First.m_BackupIntervalHours, 24);
	EXPECT_EQ(First.m_BackupIntervalRetryMinutes, 60);
	EXPECT_EQ(First.m_LogIntervalSeconds, 600);
	EXPECT_EQ(First.m_LimitBackupCount, -1);
	EXPECT_EQ(First.m_bBackupOnStartPending, 0);
	// The parser sets no schedule, so the next run and the last success both start invalid.
	EXPECT_TRUE(First.m_NextRun.f_IsInvalid());
	EXPECT_TRUE(First.m_LastSuccess.f_IsInvalid());

	auto const &Second = Settings.m_Targets[1];
	EXPECT_EQ(Second.m_DatabasePath, "C:/Db3");
	EXPECT_EQ(Second.m_BackupStartHour, 23);
	EXPECT_EQ(Second.m_BackupIntervalHours, 12);
	// Zero values are kept as written, with no Warning about them.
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
	// The settings file sits in the program's folder and has no extension.
	EXPECT_EQ(Path, NDvk::NFile::CFile::fs_GetProgramDirectory() + "/BackupServiceSettings");

	CStr Scratch = NDvk::NFile::CFile::fs_GetProgramDirectory() + "/BackupSettingsTest.tmp";
	NDvk::NFile::CFile::fs_WriteStringToFile(Scratch, CStr("EmailServer host\nEmailServerPort 2525\n"), true);
	NDvk::NRegistry::CRegistry Registry;
	// fs_ReadRegistry reads the file into Registry, and f_Parse then reads Registry, using the
	// path as the name in its messages.
	CKXBackupService_Settings::fs_ReadRegistry(Scratch, Registry);
	CKXBackupService_Settings Settings;
	Settings.f_Parse(Registry, Scratch);
	EXPECT_EQ(Settings.m_Email.m_Host, "host");
	EXPECT_EQ(Settings.m_Email.m_Port, 2525);
	// An empty file is an empty registry.
	NDvk::NFile::CFile::fs_WriteStringToFile(Scratch, CStr(), false);
	// Reading into the same Registry replaces its earlier keys: after the first read it held
	// EmailServer, and now it has no children.
	CKXBackupService_Settings::fs_ReadRegistry(Scratch, Registry);
	EXPECT_FALSE(Registry.f_HasChildren());
	NDvk::NFile::CFile::fs_DeleteDirectoryRecursive(Scratch, true);

	// The file was deleted just above, so reading it now throws.
	EXPECT_THROW(CKXBackupService_Settings::fs_ReadRegistry(Scratch, Registry), NDvk::NException::CException);
}

// A settings file that another program holds open without sharing (an editor saving it) is read once it lets go; the
// log says why the start waits.
TEST(BackupSettings, HeldSettingsFileIsReadOnceReleased)
{
	NBackupServiceTest::CScratchFolder Folder;
	CStr const Path = Folder.f_Path("BackupServiceSettings");
	NDvk::NFile::CFile::fs_WriteStringToFile(Path, CStr("EmailServer held.example.org\n"), false);
	NBackupServiceTest::CLogCapture Capture;
	// Share mode 0 denies every other open, so the reader gets a sharing violation until the
	// handle is closed.
	HANDLE hHeld = CreateFileW(NDvk::NSys::fg_ToWide(Path).f_GetStr(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
	NDvk::NRegistry::CRegistry Registry;
	std::atomic<bool> bDone{false};
	std::string Failure;
	// The reader runs in its own thread because fs_ReadRegistry keeps retrying, and so stays
	// inside the call, while the file is held.
	std::thread Reader(
		[&]
		{
			try
			{
				CKXBackupService_Settings::fs_ReadRegistry(Path, Registry);
			}
			catch (NDvk::NException::CException const &_Exception)
			{
				Failure = NBackupServiceTest::fg_Std(_Exception.f_GetErrorStr());
			}
			bDone = true;
		});
	// Waits until the reader has logged its first Warning, or has finished, so the handle is
	// closed only after at least one attempt has failed.
	NBackupServiceTest::fg_WaitFor([&] { return bDone || !fg_Warnings(Capture).empty(); });
	CloseHandle(hHeld);
	Reader.join();
	// An empty Failure means no attempt gave up, and the registry then holds the file's text.
	EXPECT_EQ("", Failure);
	EXPECT_EQ(Registry.f_GetValue(CStr("EmailServer"), CStr()), "held.example.org");
	std::vector<std::string> const Warnings = fg_Warnings(Capture);
	// There is exactly one Warning for the whole wait, however many attempts it took.
	ASSERT_EQ(1u, Warnings.size());
	EXPECT_EQ(0u, Warnings[0].find("Settings file " + NBackupServiceTest::fg_Std(Path) + " cannot be read yet (")) << Warnings[0];
	EXPECT_NE(std::string::npos, Warnings[0].find("); it is tried again for about half a minute")) << Warnings[0];
}

// Only a file another program holds is waited for: a missing file or a denied access (a folder in the file's place)
// fails at its first attempt, without a pause, with the system's reason and no "tried again" Warning, and a file still
// held when the attempts are spent fails as held after a pause between each two.
TEST(BackupSettings, OnlyAHeldFileIsTriedAgain)
{
	NBackupServiceTest::CScratchFolder Folder;
	CStr const Held = Folder.f_Path("Held");
	NDvk::NFile::CFile::fs_WriteStringToFile(Held, CStr("EmailServer x\n"), false);
	NDvk::NSys::NFile::fg_CreateDirectoryHelper(Folder.f_Path("Folder"));
	HANDLE hHeld = CreateFileW(NDvk::NSys::fg_ToWide(Held).f_GetStr(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
	ASSERT_NE(hHeld, INVALID_HANDLE_VALUE);
	struct CCase
	{
		char const *m_pName;
		mint m_nAttempts;
		bool m_bInUse;
		char const *m_pReason;
		bool m_bWarning;
		mint m_nPauses;
	};
	// mc_ReadAttempts is passed for the missing file and for the folder, which shows that even the
	// full count of attempts stops at the first failure for them.
	CCase const Cases[] = {
		{"Missing", CKXBackupService_Settings::mc_ReadAttempts, false, "File not found", false, 0},
		// Opening a folder as a file is denied.
		{"Folder", CKXBackupService_Settings::mc_ReadAttempts, false, "Access denied", false, 0},
		{"Held", 3, true, "Sharing violation", true, 2},
		{"Held", 1, true, "Sharing violation", false, 0},
	};
	for (CCase const &Case : Cases)
	{
		// The trace names both the file and the attempt count, because "Held" appears in two rows.
		SCOPED_TRACE(std::string(Case.m_pName) + " " + std::to_string(Case.m_nAttempts));
		NBackupServiceTest::CLogCapture Capture;
		NDvk::NRegistry::CRegistry Registry;
		std::string Failure;
		bool bInUse = false;
		mint nPauses = 0;
		try
		{
			// The callback runs at each pause between attempts, so counting its calls gives the
			// number of pauses.
			CKXBackupService_Settings::fs_ReadRegistry(Folder.f_Path(Case.m_pName), Registry, Case.m_nAttempts, [&] { ++nPauses; });
		}
		catch (NDvk::NFile::CExceptionFileInUse const &_Exception)
		{
			Failure = NBackupServiceTest::fg_Std(_Exception.f_GetErrorStr());
			bInUse = true;
		}
		catch (NDvk::NFile::CExceptionFile const &_Exception)
		{
			Failure = NBackupServiceTest::fg_Std(_Exception.f_GetErrorStr());
		}
		// Failure must name the file: its name follows a back-slash and is followed by a comma.
		EXPECT_NE(std::string::npos, Failure.find(std::string("\\") + Case.m_pName + ",")) << Failure;
		EXPECT_NE(std::string::npos, Failure.find(Case.m_pReason)) << Failure;
		EXPECT_EQ(Case.m_bInUse, bInUse) << Failure;
		EXPECT_EQ(Case.m_bWarning ? 1u : 0u, fg_Warnings(Capture).size());
		EXPECT_EQ(Case.m_nPauses, nPauses) << "pauses between attempts";
	}
	// The handle stays open until every row has run, because the Held rows need the file held.
	CloseHandle(hHeld);
}

namespace
{
	// Runs a worker on _Settings (written to the folder's settings file) until a framework log message contains
	// _pUntil, stops it and answers the main log's text.
	std::string fg_RunWorkerUntil(NBackupServiceTest::CScratchFolder &_Folder, std::string const &_Settings, char const *_pUntil)
	{
		NBackupServiceTest::CLogCapture Capture;
		CStr const SettingsPath = _Folder.f_Path("BackupServiceSettings");
		// The bytes as they are: no mark added, a zero byte kept.
		NDvk::NFile::CFile::fs_WriteFile(_Settings.data(), mint(_Settings.size()), SettingsPath);
		// The reporter writes its logs under the scratch folder, and the worker gets the settings
		// path and a Translations folder inside it.
		auto pReporter = CKXBackupService_Reporter::fs_Create("BackupService", _Folder.m_Path);
		{
			// Its scope ends right after the wait, so the worker is destroyed before f_SyncLogs
			// and its last lines reach the log files.
			CKXBackupService_ServiceInternal Worker(pReporter, SettingsPath, _Folder.f_Path("Translations/"));
			Worker.f_Start(0x8000);
			// If the awaited text never appears, the test fails with that text; fg_WaitFor answers
			// whether it was seen.
			EXPECT_TRUE(NBackupServiceTest::fg_WaitFor(
				[&]
				{
					for (auto const &Message : Capture.f_Messages())
					{
						if (Message.find(_pUntil) != std::string::npos)
							return true;
					}
					return false;
				}))
				<< _pUntil;
		}
		pReporter->f_SyncLogs();
		std::string Log;
		// Every file in the Log folder is appended, so the result spans all the main log files, in
		// the order fs_FindFiles gives.
		for (auto const &Path : NDvk::NFile::CFile::fs_FindFiles(_Folder.f_Path("Log") + "/*", NDvk::NFile::EFileAttrib_File, false, false))
			Log += NBackupServiceTest::fg_Std(NDvk::NFile::CFile::fs_ReadStringFromFile(Path));
		return Log;
	}

	std::string fg_Target(std::string const &_Db, char const *_pMore)
	{
		// Destination is the database path plus "Backups", a sibling folder, so it is not inside
		// the database and draws no Warning of its own.
		return "ZentaroDatabase\n{\n\tDatabasePath \"" + _Db + "\"\n\tTransactionLogPath \"" + _Db + ".log\"\n\tDestination \"" + _Db +
			"Backups\"\n" + _pMore + "}\n";
	}
}

TEST(BackupSettings, BadValuesReachTheMainLogAndTheServiceGoesOn)
{
	NBackupServiceTest::CScratchFolder Folder;
	std::string const Db = NBackupServiceTest::fg_Std(Folder.f_Path("Data/Db"));
	std::string const Log = fg_RunWorkerUntil(Folder,
		"EmailServerPort twenty-five\nEmailsFromEmail \"Backup <backup@example.org>\"\n" + fg_Target(Db, "\tBackupStartHour -1\n") + "ZentaroDatabase\n{\n\tDatabasePath C:/Other\n\tDestination D:/B\n}\n"
		"ErrorRetryTime 0\nEmailServr smtp.example.org\n",
		"scheduled for");
	std::string const File = "Settings file " + NBackupServiceTest::fg_Std(Folder.f_Path("BackupServiceSettings"));
	std::string const Prefix = "( Warning) : " + File + ": ";
	EXPECT_NE(Log.find(Prefix + "ErrorRetryTime \"0\" is 0 or below (every tick would report the same error again); using 1.0\r\n"),
		std::string::npos)
		<< Log;
	EXPECT_NE(Log.find("( Warning) : " + File + ", line 16: \"EmailServr\" is not a key the service reads; it is ignored\r\n"), std::string::npos)
		<< Log;
	EXPECT_NE(Log.find(Prefix + "EmailServerPort \"twenty-five\" is not a port number from 1 to 65535; using 25\r\n"), std::string::npos)
		<< Log;
	// The mail client would refuse this sender, and with it the whole e-mail set-up.
	EXPECT_NE(Log.find(Prefix + "EmailsFromEmail \"Backup <backup@example.org>\" holds an angle bracket (write the address alone); using "
						   "\"backupservice@example.com\"\r\n"),
		std::string::npos)
		<< Log;
	EXPECT_NE(Log.find(Prefix + "ZentaroDatabase #2 (C:/Other): TransactionLogPath is missing or empty; this target is not backed up\r\n"),
		std::string::npos)
		<< Log;
	// The start hour -1 is 23:00 of the day before: the next 23:00.
	EXPECT_TRUE(std::regex_search(Log, std::regex("\\(    Info\\) : Backup of " + std::regex_replace(Db, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
		" scheduled for [0-9-]+ 23:00:00\\.000\r\n")))
		<< Log;
	// The target without TransactionLogPath is never scheduled.
	EXPECT_EQ(Log.find("C:/Other scheduled"), std::string::npos) << Log;
}

TEST(BackupSettings, MainLogOfABackupHasNoBlankLine)
{
	// System error texts quoted in log lines (such as why no snapshot service answers) end where the line ends.
	NBackupServiceTest::CScratchFolder Folder;
	std::string const Db = NBackupServiceTest::fg_Std(Folder.f_Path("Data/Db"));
	// A real folder holding one file gives the backup something to copy, so the run can reach
	// "Database backup completed.".
	NDvk::NSys::NFile::fg_CreateDirectoryHelper(Folder.f_Path("Data/Db"));
	NDvk::NFile::CFile::fs_WriteStringToFile(Folder.f_Path("Data/Db/a.txt"), CStr("alpha"), false);
	std::string const Log = fg_RunWorkerUntil(Folder, fg_Target(Db, "\tBackupOnStart 1\n"), "Database backup completed.");
	// Neither an LF before CR LF nor two LFs in a row may appear, so no message may bring its own
	// line end.
	EXPECT_EQ(Log.find("\n\r\n"), std::string::npos) << Log;
	EXPECT_EQ(Log.find("\n\n"), std::string::npos) << Log;
	EXPECT_EQ(Log.find("Database backup failed."), std::string::npos) << Log;
}

TEST(BackupSettings, FileOfJunkEndingAtAZeroByteIsWarnedAbout)
{
	NBackupServiceTest::CScratchFolder Folder;
	// These are twenty bytes that are not settings text, with zero bytes among them; the length is
	// given explicitly so the zeros are kept.
	std::string const Junk("\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0DIHDR\x00\x00\x01\x00", 20);
	// The worker must get through the bytes to the no-target Warning rather than fail on them.
	std::string const Log = fg_RunWorkerUntil(Folder, Junk, "no backup target is configured");
	EXPECT_NE(Log.find("( Warning) : Settings file " + NBackupServiceTest::fg_Std(Folder.f_Path("BackupServiceSettings")) +
				  ": no backup target is configured (no ZentaroDatabase block with DatabasePath, TransactionLogPath and Destination); the "
				  "service backs nothing up and only sends the start-up report\r\n"),
		std::string::npos)
		<< Log;
}

TEST(BackupSettings, Utf8FileWithoutAMarkIsWarnedAboutAndReadAsBefore)
{
	struct CCase
	{
		char const *m_pName;
		char const *m_pStart; // put before the settings text
		char const *m_pDestination;
		bool m_bWarning;
	} const Cases[] = {
		{"UTF-8 without a mark", "", "Sauvegardes \xC3\xA9t\xC3\xA9", true},
		{"UTF-8 with a mark", "\xEF\xBB\xBF", "Sauvegardes \xC3\xA9t\xC3\xA9", false},
		{"ANSI", "", "Sauvegardes \xE9t\xE9", false},
	};
	// Only UTF-8 without a byte-order mark draws the Warning. With a mark, or as single-byte ANSI,
	// the same Destination draws no Warning about the file.
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		NBackupServiceTest::CScratchFolder Folder;
		std::string const Settings = std::string(Case.m_pStart) + "// Backups\nZentaroDatabase\n{\n\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db.log\n"
			"\tDestination \"D:/" + Case.m_pDestination + "\"\n}\n";
		std::string const Log = fg_RunWorkerUntil(Folder, Settings, "scheduled for");
		std::string const Warning = "( Warning) : Settings file " + NBackupServiceTest::fg_Std(Folder.f_Path("BackupServiceSettings")) +
			" has no byte-order mark, so it is read in the system's ANSI code page, but it holds UTF-8 text (first on line 6): it was probably "
			"saved as UTF-8, and letters beyond ASCII (in paths too) read wrongly. Save it as UTF-8 with a byte-order mark, or as UTF-16\r\n";
		EXPECT_EQ(Case.m_bWarning, Log.find(Warning) != std::string::npos) << Log;
		// Nothing else about the file: the text reads as it did.
		size_t nWarnings = 0;
		// Counts every Warning about the settings file, so the UTF-8 Warning must be the only one
		// and the other rows must have none.
		for (size_t Position = Log.find("Warning) : Settings file"); Position != std::string::npos; Position = Log.find("Warning) : Settings file", Position + 1))
			++nWarnings;
		EXPECT_EQ(Case.m_bWarning ? 1u : 0u, nWarnings) << Log;
	}
}

TEST(BackupSettings, HashAndSemicolonLinesBecomeComments)
{
	struct CCase
	{
		char const *m_pName;
		char const *m_pText;
		std::vector<mint> m_Lines;
		char const *m_pResult; // null: unchanged
	};
	// Only a # or ; standing where a key would begin is rewritten, each to //. Inside a value, a
	// token, quotes or a block comment it stays text. The returned list holds the 1-based line of
	// each rewrite.
	CCase const Cases[] = {
		{"first line", "# Mail\nEmailServer x\n", {1}, "// Mail\nEmailServer x\n"},
		{"indented, CR LF", "A 1\r\n\t ; retry\r\nB 2\r\n", {2}, "A 1\r\n\t // retry\r\nB 2\r\n"},
		{"several, last without a line end", "#a\n\n\t#b\nC 1\n;", {1, 3, 5}, "//a\n\n\t//b\nC 1\n//"},
		// Where a key would stand: after a value, a brace or a block comment.
		{"after a value", "EmailServerPort 587 # submission port\nErrorRetryTime 2\n", {1},
			"EmailServerPort 587 // submission port\nErrorRetryTime 2\n"},
		{"after a quoted value, then a brace", "A \"x y\" ;note\nB\n{ # block\n}\n", {1, 3}, "A \"x y\" //note\nB\n{ // block\n}\n"},
		{"after a closing brace", "B\n{\n\tC 1\n} # end of B\n", {4}, "B\n{\n\tC 1\n} // end of B\n"},
		{"after a block comment that ends on the line", "/* a */ #x 1\n", {1}, "/* a */ //x 1\n"},
		// A value, or a part of one, is text.
		{"as a value", "EmailServerLoginPassword #secret\nA 1\n", {}, nullptr},
		{"value on the next line", "A\n\t#1\n", {2}, "A\n\t//1\n"},
		{"inside a token", "A pass#word B x;y\n", {}, nullptr},
		{"inside a block comment", "/* notes\n# inside\n*/\n", {}, nullptr},
		// The lines of a block comment count.
		{"lines after a block comment", "/* one\ntwo\n*/\nA 1 # c\n#d\n", {4, 5}, "/* one\ntwo\n*/\nA 1 // c\n//d\n"},
		{"after a line comment", "// c\n#x\n", {2}, "// c\n//x\n"},
		{"in quotes, then a real one", "A \"#\"\n#real\n", {2}, "A \"#\"\n//real\n"},
		// The escaped quote does not end the quoted text, so its "/*" starts no comment.
		{"escaped quote in quotes", "A \"x\\\" /* \" B 1\n#c\n", {2}, "A \"x\\\" /* \" B 1\n//c\n"},
		{"continued token", "A b\\\n#c\n", {}, nullptr},
		{"key of a block", "ZentaroDatabase\n{\n\t# the test database\n\tDatabasePath C:/Db\n}\n", {3},
			"ZentaroDatabase\n{\n\t// the test database\n\tDatabasePath C:/Db\n}\n"},
		{"none", "A 1\nB \"C:/x\"\n", {}, nullptr},
	};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pName);
		CStr Text(Case.m_pText);
		// The text is rewritten in place, and the lines come back in a container that is copied
		// into a vector for the comparison.
		auto Lines = fg_KXBackupService_CommentOutHashLines(Text);
		EXPECT_EQ(Case.m_Lines, std::vector<mint>(Lines.begin(), Lines.end()));
		// A null m_pResult means the text must come out byte for byte unchanged.
		EXPECT_EQ(Case.m_pResult ? Case.m_pResult : Case.m_pText, NBackupServiceTest::fg_Std(Text));
	}
}

// A file written with "#" comments: one Warning names the lines and the comment the format has, and the keys below
// keep their values (with an odd number of words on such a line, each later key would pair with the wrong value).
TEST(BackupSettings, HashCommentLinesGetOneWarningAndSwallowNothing)
{
	NBackupServiceTest::CScratchFolder Folder;
	CStr const Path = Folder.f_Path("BackupServiceSettings");
	NDvk::NFile::CFile::fs_WriteStringToFile(Path,
		"# Mail server for the reports\n"
		"EmailServer smtp.example.org\n"
		"; retry after an error\n"
		"ErrorRetryTime 5\n"
		"ZentaroDatabase\n{\n"
		"\t# the main database\n"
		"\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db/Log\n\tDestination D:/Backup # nightly copies\n}\n"
		"EmailServerPort 587 # submission port\n"
		"/* the rest\n   of the mail settings */\n"
		"EmailSendAdminEmailsTo dba@example.org ; the admins\n",
		false);
	NBackupServiceTest::CLogCapture Capture;
	NDvk::NRegistry::CRegistry Registry;
	// fs_ReadRegistry alone logs the Warning, as the loop below also shows, and f_Parse then reads
	// the keys with their values intact.
	CKXBackupService_Settings::fs_ReadRegistry(Path, Registry);
	CKXBackupService_Settings Settings;
	Settings.f_Parse(Registry, Path);
	std::string const File = NBackupServiceTest::fg_Std(Path);
	EXPECT_EQ(std::vector<std::string>{"Settings file " + File + ", lines 1, 3, 7, 10, 12 and 15: the settings format has no \"#\" or \";\" "
		"comments; they are read as if they began with //, which is how a comment is written"}, fg_Warnings(Capture));
	EXPECT_EQ(Settings.m_Email.m_Host, "smtp.example.org");
	EXPECT_EQ(Settings.m_Email.m_Port, 587);
	EXPECT_EQ(Settings.m_AdminRecipientAddress, "dba@example.org");
	// ErrorRetryTime 5 is five minutes, which is 300 seconds.
	EXPECT_EQ(Settings.m_ErrorRetryTime, NDvk::NTime::CTime::fs_Seconds(300));
	ASSERT_EQ(Settings.m_Targets.f_GetLen(), 1);
	EXPECT_EQ(Settings.m_Targets[0].m_DatabasePath, "C:/Db");
	// Destination ends before its comment, so none of the comment's words reach the path.
	EXPECT_EQ(Settings.m_Targets[0].m_Destination, "D:/Backup");

	// One such line is named alone; eleven are counted past the first ten.
	std::string Many;
	// With eleven "#" lines, the Warning lists the first ten and counts the eleventh as "1 more".
	for (int i = 0; i < 11; ++i)
		Many += "#\n";
	// Each pair holds a file text and the start that its single Warning must have after the file
	// name.
	for (auto const &[Text, Lines] : {std::pair<std::string, std::string>{"A 1\n# one\n", "line 2: "},
			 {Many, "lines 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 and 1 more: "}})
	{
		NDvk::NFile::CFile::fs_WriteStringToFile(Path, CStr(Text.c_str()), false);
		// f_Clear drops the previous file's Warning, so each run of the loop finds exactly one.
		Capture.f_Clear();
		CKXBackupService_Settings::fs_ReadRegistry(Path, Registry);
		std::vector<std::string> Warnings = fg_Warnings(Capture);
		ASSERT_EQ(1u, Warnings.size());
		EXPECT_EQ(0u, Warnings[0].find("Settings file " + File + ", " + Lines)) << Warnings[0];
	}
}

TEST(BackupSettings, NamesEndingInBlanksOrDotsAreTrimmedWithAWarning)
{
	struct CCase
	{
		char const *m_pPath;
		char const *m_pUsed; // null: the target is left out
	};
	// Each part of the path loses its trailing blanks and dots, and a doubled back-slash in quotes
	// reads as one: "Backups. . " becomes "Backups" and "QVT " becomes "QVT". The parts "." and
	// ".." stay. A part made of blanks and dots alone, such as " . " or "...", drops the target.
	CCase const Cases[] = {
		{"C:/QVT/Backups ", "C:/QVT/Backups"},
		{"C:/QVT/Backups. . /Day", "C:/QVT/Backups/Day"},
		{"C:\\\\QVT \\\\Backups\\\\", "C:\\QVT\\Backups\\"},
		{"D:/x/../y./.", "D:/x/../y/."},
		{"//server /share/B", "//server/share/B"},
		{"C:/QVT/ . /Backups", nullptr},
		{"C:/QVT/.../Backups", nullptr},
	};
	for (auto const &Case : Cases)
	{
		SCOPED_TRACE(Case.m_pPath);
		NBackupServiceTest::CLogCapture Capture;
		CKXBackupService_Settings Settings =
			fg_Parse((std::string("ZentaroDatabase\n{\n\tDatabasePath C:/Db\n\tTransactionLogPath C:/Db/Log\n\tDestination \"") + Case.m_pPath +
				"\"\n}\n").c_str());
		std::string const Quoted = std::string("\"") + Case.m_pPath + "\""; // as written in the file
		std::string const Prefix = "Settings file BackupServiceSettings: ZentaroDatabase #1 (C:/Db): Destination " + Quoted;
		if (Case.m_pUsed)
		{
			ASSERT_EQ(Settings.m_Targets.f_GetLen(), 1);
			EXPECT_EQ(Settings.m_Targets[0].m_Destination, Case.m_pUsed);
			// The used path is shown through fg_EscapeStr, so the back-slash row expects it
			// escaped, unlike the path as written in Quoted.
			std::string const Used = NBackupServiceTest::fg_Std(NDvk::NStr::fg_EscapeStr(CStr(Case.m_pUsed)));
			EXPECT_EQ(std::vector<std::string>{Prefix + " has a name that ends in a blank or a dot, which Windows drops; using " + Used},
				fg_Warnings(Capture));
		}
		else
		{
			EXPECT_EQ(Settings.m_Targets.f_GetLen(), 0);
			std::vector<std::string> Warnings = fg_Warnings(Capture);
			ASSERT_FALSE(Warnings.empty());
			// Only the first Warning is checked: with the target dropped, the file has no target
			// left, so the no-target Warning follows.
			EXPECT_EQ(Prefix + " has a name of blanks and dots alone; this target is not backed up", Warnings[0]);
		}
	}

	// The source paths are read the same way; the target is named by the trimmed database path.
	NBackupServiceTest::CLogCapture Capture;
	// The DatabasePath Warning has no "(path)" label, since that path is what the label would
	// show; the later TransactionLogPath Warning already uses the trimmed C:/Db.
	CKXBackupService_Settings Settings =
		fg_Parse("ZentaroDatabase\n{\n\tDatabasePath \"C:/Db.\"\n\tTransactionLogPath \"C:/Db/Log \"\n\tDestination D:/Backup\n}\n");
	ASSERT_EQ(Settings.m_Targets.f_GetLen(), 1);
	EXPECT_EQ(Settings.m_Targets[0].m_DatabasePath, "C:/Db");
	EXPECT_EQ(Settings.m_Targets[0].m_TransactionLogPath, "C:/Db/Log");
	EXPECT_EQ((std::vector<std::string>{
				  "Settings file BackupServiceSettings: ZentaroDatabase #1: DatabasePath \"C:/Db.\" has a name that ends in a blank or a dot, "
				  "which Windows drops; using \"C:/Db\"",
				  "Settings file BackupServiceSettings: ZentaroDatabase #1 (C:/Db): TransactionLogPath \"C:/Db/Log \" has a name that ends in a "
				  "blank or a dot, which Windows drops; using \"C:/Db/Log\""}),
		fg_Warnings(Capture));
}
