#include "projects/kexora/backupservice/source/BackupSettings.h"

#include "dravinkel/container/source/RegistryParse.h"
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/FormatNumberParse.h"
#include "dravinkel/string/source/FormatTextHelpers.h"

#include <cmath>
#include <limits>

using namespace NDvk;
using NStr::CStr;

namespace
{
	bool fg_IsBlank(char _Char)
	{
		return _Char == ' ' || _Char == '\t';
	}

	// The text without blanks before and after it: a number reads the same with them on either side.
	CStr fg_TrimBlanks(CStr const &_Text)
	{
		char const *pStart = _Text.f_GetStr();
		char const *pEnd = pStart + _Text.f_GetLen();
		while (pStart < pEnd && fg_IsBlank(*pStart))
			++pStart;
		while (pEnd > pStart && fg_IsBlank(pEnd[-1]))
			--pEnd;
		CStr Trimmed;
		Trimmed.f_AddStr(pStart, mint(pEnd - pStart));
		return Trimmed;
	}
}

bool fg_KXBackupService_ParseInt(CStr const &_Text, std::int32_t &o_Value)
{
	// Parsed as 64 bits so that a value beyond 32 bits is refused instead of wrapping; two different defaults
	// tell "no number" apart from a number equal to the default. The number must be the whole text.
	CStr Text = fg_TrimBlanks(_Text);
	char const *pCursor = Text.f_GetStr();
	std::int64_t First = NStr::fg_ParseInteger<std::int64_t>(pCursor, 0);
	if (*pCursor)
		return false;
	pCursor = Text.f_GetStr();
	std::int64_t Second = NStr::fg_ParseInteger<std::int64_t>(pCursor, 1);
	if (First != Second)
		return false;
	if (First < std::numeric_limits<std::int32_t>::min() || First > std::numeric_limits<std::int32_t>::max())
		return false;
	o_Value = std::int32_t(First);
	return true;
}

bool fg_KXBackupService_ParseFloat(CStr const &_Text, float &o_Value)
{
	CStr Text = fg_TrimBlanks(_Text);
	char const *pCursor = Text.f_GetStr();
	float First = 0.0f;
	NStr::fg_StrToFloat(pCursor, First, 0.0f);
	if (*pCursor)
		return false;
	pCursor = Text.f_GetStr();
	float Second = 0.0f;
	NStr::fg_StrToFloat(pCursor, Second, 1.0f);
	if (First != Second || !std::isfinite(First))
		return false;
	o_Value = First;
	return true;
}

std::int32_t fg_KXBackupService_ParseSecurityProtocol(CStr const &_Text)
{
	if (NStr::fg_StrCmpNoCase(_Text.f_GetStr(), "Ssl") == 0)
		return CKXBackupService_EmailSettings::mc_Security_Ssl;
	if (NStr::fg_StrCmpNoCase(_Text.f_GetStr(), "Tls") == 0)
		return CKXBackupService_EmailSettings::mc_Security_Tls;
	return CKXBackupService_EmailSettings::mc_Security_None;
}

namespace
{
	using CRegistry = NRegistry::CRegistry;

	// Intervals longer than ten years are taken for typing errors.
	constexpr std::int32_t mc_TenYearsInHours = 10 * 365 * 24;
	constexpr std::int32_t mc_TenYearsInMinutes = mc_TenYearsInHours * 60;
	constexpr std::int32_t mc_TenYearsInSeconds = mc_TenYearsInMinutes * 60;

	class CSettingsReader
	{
	public:
		CSettingsReader(CRegistry const &_Node, CStr const &_FileName, CStr const &_Where)
			: mp_Node(_Node), mp_FileName(_FileName), mp_Where(_Where)
		{
		}

		CStr f_Text(char const *_pKey, char const *_pDefault) const
		{
			return mp_Node.f_GetValue(CStr(_pKey), CStr(_pDefault));
		}

		// Any whole number: switches, where every value but 0 means on, and counts whose sign has a meaning.
		std::int32_t f_Int(char const *_pKey, char const *_pDefault) const
		{
			return f_Int(_pKey, _pDefault, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
		}

		std::int32_t f_Int(char const *_pKey, char const *_pDefault, std::int32_t _Min, std::int32_t _Max) const
		{
			CStr Text = f_Text(_pKey, _pDefault);
			std::int32_t Value = 0;
			if (!fg_KXBackupService_ParseInt(Text, Value))
				fp_Invalid(_pKey, Text, "a whole number");
			if (Value < _Min || Value > _Max)
				fp_Invalid(_pKey, Text, NStr::fg_Format("a whole number from {} to {}", _Min, _Max));
			return Value;
		}

		float f_Float(char const *_pKey, char const *_pDefault, std::int32_t _Min, std::int32_t _Max, char const *_pUnit) const
		{
			CStr Text = f_Text(_pKey, _pDefault);
			float Value = 0.0f;
			if (!fg_KXBackupService_ParseFloat(Text, Value))
				fp_Invalid(_pKey, Text, "a number");
			if (!(Value >= float(_Min) && Value <= float(_Max)))
				fp_Invalid(_pKey, Text, NStr::fg_Format("a number of {} from {} to {}", _pUnit, _Min, _Max));
			return Value;
		}

		// Paths and mail header texts are single lines: a control character (a line break above all) cannot be
		// part of a path and would forge lines in the log that quotes it or headers in the mails that carry it.
		CStr f_Line(char const *_pKey, char const *_pDefault) const
		{
			CStr Text = f_Text(_pKey, _pDefault);
			for (char const *pChar = Text.f_GetStr(); *pChar; ++pChar)
			{
				if (std::uint8_t(*pChar) < 0x20 || *pChar == 0x7F)
					fp_Invalid(_pKey, CStr(), "a single line without control characters");
			}
			return Text;
		}

		[[noreturn]] void fp_Invalid(char const *_pKey, CStr const &_Text, CStr const &_Expected) const
		{
			if (_Text.f_IsEmpty())
				DvkThrow(NException::CException, NStr::fg_Format("Settings file {}: {}{} is not {}", mp_FileName, mp_Where, _pKey, _Expected));
			DvkThrow(NException::CException,
				NStr::fg_Format("Settings file {}: {}{} {} is not {}", mp_FileName, mp_Where, _pKey, NStr::fg_EscapeStr(_Text), _Expected));
		}

	private:
		CRegistry const &mp_Node;
		CStr const &mp_FileName;
		CStr mp_Where;
	};
}

CStr CKXBackupService_Settings::fs_GetSettingsPath()
{
	return NFile::CFile::fs_AppendPathStr(NFile::CFile::fs_GetProgramDirectory(), mc_pFileName);
}

void CKXBackupService_Settings::fs_ReadRegistry(CStr const &_Path, NRegistry::CRegistry &o_Registry)
{
	CStr Text = NFile::CFile::fs_ReadStringFromFile(_Path);
	o_Registry.f_DeleteChildren();
	o_Registry.f_ParseStr(Text, _Path);
}

void CKXBackupService_Settings::f_Parse(NRegistry::CRegistry const &_Registry, CStr const &_FileName)
{
	CSettingsReader Top(_Registry, _FileName, CStr());

	CKXBackupService_EmailSettings Email;
	Email.m_Host = Top.f_Line("EmailServer", "");
	Email.m_Port = Top.f_Int("EmailServerPort", "25", 1, 65535);
	Email.m_FromName = Top.f_Line("EmailsFromName", mc_pDefaultFromName);
	Email.m_FromAddress = Top.f_Line("EmailsFromEmail", mc_pDefaultFromAddress);
	Email.m_User = Top.f_Line("EmailServerLoginName", "");
	Email.m_Password = Top.f_Text("EmailServerLoginPassword", "");
	Email.m_bAuthenticate = Email.m_User.f_IsEmpty() ? 0 : 1;
	std::int32_t EnableDebug = Top.f_Int("EnableDebug", "0");
	Email.m_SecurityMode = fg_KXBackupService_ParseSecurityProtocol(Top.f_Text("EmailSecurityProtocol", "None"));
	CStr AdminName = Top.f_Line("EmailSendAdminEmailsToName", "");
	CStr AdminAddress = Top.f_Line("EmailSendAdminEmailsTo", "");
	std::uint32_t bEmailLogging = Top.f_Int("EmailEnableLogging", "0") != 0 ? 1 : 0;

	float RetryMinutes = Top.f_Float("ErrorRetryTime", "1", 0, mc_TenYearsInMinutes, "minutes");
	float RetrySeconds = RetryMinutes * 60.0f; // single precision, as the time span has always been computed

	// The update interval has no effect of its own: text that is not a number keeps the default.
	double UpdateInterval = 5.0;
	{
		CStr Text = fg_TrimBlanks(Top.f_Text("UpdateInterval", "5"));
		char const *pCursor = Text.f_GetStr();
		NStr::fg_StrToDouble(pCursor, UpdateInterval, 5.0);
	}

	NContainer::TCVector<CKXBackupService_BackupTarget> Targets;
	mint iKey = 0;
	for (auto Iterator = _Registry.f_FindChildren("ZentaroDatabase"); Iterator; ++Iterator)
	{
		if (!(Iterator->m_Key == "ZentaroDatabase"))
			break;
		++iKey;
		CSettingsReader Child(*Iterator, _FileName, NStr::fg_Format("ZentaroDatabase #{}: ", iKey));
		CKXBackupService_BackupTarget Target;
		Target.m_DatabasePath = Child.f_Line("DatabasePath", "");
		Target.m_TransactionLogPath = Child.f_Line("TransactionLogPath", "");
		Target.m_Destination = Child.f_Line("Destination", "");
		if (Target.m_DatabasePath.f_IsEmpty() || Target.m_TransactionLogPath.f_IsEmpty() || Target.m_Destination.f_IsEmpty())
			continue;
		Target.m_BackupStartHour = Child.f_Int("BackupStartHour", "2", 0, 23);
		Target.m_BackupIntervalHours = Child.f_Int("BackupIntervalHours", "24", 1, mc_TenYearsInHours);
		Target.m_BackupIntervalRetryMinutes = Child.f_Int("BackupIntervalRetryMinutes", "60", 0, mc_TenYearsInMinutes);
		Target.m_LogIntervalSeconds = Child.f_Int("LogIntervalSeconds", "600", 0, mc_TenYearsInSeconds);
		Target.m_LimitBackupCount = Child.f_Int("LimitBackupCount", "-1");
		Target.m_bBackupOnStartPending = Child.f_Int("BackupOnStart", "0") != 0 ? 1 : 0;
		Target.m_NextRun = NTime::CTime();
		Target.m_LastSuccess = NTime::CTime();
		Targets.f_Insert(std::move(Target));
	}

	// Nothing is changed unless the whole file converted.
	m_Email = std::move(Email);
	m_AdminRecipientName = std::move(AdminName);
	m_AdminRecipientAddress = std::move(AdminAddress);
	m_bEmailLogging = bEmailLogging;
	m_EnableDebug = EnableDebug;
	m_ErrorRetryTime = NTime::CTime::fs_FromSecondsDouble(double(RetrySeconds));
	m_UpdateInterval = UpdateInterval;
	m_Targets = std::move(Targets);
}

CStr CKXBackupService_Settings::f_GetDescription() const
{
	static constexpr char const *c_pSecurity[] = {"None", "Ssl", "Tls"};
	char const *pSecurity = m_Email.m_SecurityMode >= 0 && m_Email.m_SecurityMode <= 2 ? c_pSecurity[m_Email.m_SecurityMode] : "None";
	CStr Text = NStr::fg_Format("E-mail server: {}:{} security {}; from \"{}\" <{}>; login {}; password {}\n", m_Email.m_Host,
		m_Email.m_Port, pSecurity, m_Email.m_FromName, m_Email.m_FromAddress,
		m_Email.m_bAuthenticate ? m_Email.m_User : CStr("(none)"), m_Email.m_Password.f_IsEmpty() ? "(not set)" : "(set)");
	Text += NStr::fg_Format("Administrator: \"{}\" <{}>; e-mail logging {}; debug {}; error retry {} s; update interval {} s\n",
		m_AdminRecipientName, m_AdminRecipientAddress, m_bEmailLogging, m_EnableDebug, m_ErrorRetryTime.f_ToSecondsDouble(), m_UpdateInterval);
	for (mint i = 0; i < m_Targets.f_GetLen(); ++i)
	{
		auto const &Target = m_Targets[i];
		Text += NStr::fg_Format("Target {}: database {}; transaction log {}; destination {}; start hour {}; interval {} h; retry {} min; "
			"progress every {} s; limit {}; on start {}\n", i, Target.m_DatabasePath, Target.m_TransactionLogPath, Target.m_Destination,
			Target.m_BackupStartHour, Target.m_BackupIntervalHours, Target.m_BackupIntervalRetryMinutes, Target.m_LogIntervalSeconds,
			Target.m_LimitBackupCount, std::int32_t(Target.m_bBackupOnStartPending));
	}
	return Text;
}
