#include "projects/kexora/backupservice/source/BackupSettingsKeys.h"

#include "dravinkel/container/source/Vector.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/FormatTextHelpers.h"

#include <algorithm>
#include <cstdint>

using namespace NDvk;
using NStr::CStr;

namespace
{
	constexpr char const *mc_TopLevelKeys[] = {"EmailServer", "EmailServerPort", "EmailsFromName", "EmailsFromEmail", "EmailServerLoginName",
		"EmailServerLoginPassword", "EnableDebug", "EmailSecurityProtocol", "EmailSendAdminEmailsToName", "EmailSendAdminEmailsTo",
		"EmailEnableLogging", "ErrorRetryTime", "UpdateInterval", gc_KXBackupService_TargetKey};
	constexpr char const *mc_TargetKeys[] = {"DatabasePath", "TransactionLogPath", "Destination", "BackupStartHour", "BackupIntervalHours",
		"BackupIntervalRetryMinutes", "LogIntervalSeconds", "LimitBackupCount", "BackupOnStart"};
}

std::span<char const *const> fg_KXBackupService_TopLevelKeys()
{
	return mc_TopLevelKeys;
}

std::span<char const *const> fg_KXBackupService_TargetKeys()
{
	return mc_TargetKeys;
}

namespace
{
	using CRegistry = NRegistry::CRegistry;

	// The key in double quotes, every control character written as \xHH: a key from a damaged file must not break
	// the log line that names it.
	CStr fg_QuoteKey(CStr const &_Key)
	{
		CStr Quoted("\"");
		for (char const *pChar = _Key.f_GetStr(); *pChar; ++pChar)
		{
			std::uint8_t const Byte = std::uint8_t(*pChar);
			if (Byte < 0x20 || Byte == 0x7F)
				Quoted += NStr::fg_Format("\\x{nfh,sf0,sj2}", std::uint32_t(Byte));
			else if (Byte == '"' || Byte == '\\')
				Quoted += Byte == '"' ? "\\\"" : "\\\\";
			else
				Quoted.f_AddStr(pChar, 1);
		}
		return Quoted + "\"";
	}

	// The line of the key itself. The parser notes the line where an entry is complete: at its value, or at the "{"
	// of its block, either of which may stand lines below the key.
	std::uint32_t fg_KeyLine(CRegistry const &_Node)
	{
		auto fBreaks = [&](std::uint32_t _iSlot)
		{
			std::uint32_t nBreaks = 0;
			if (_Node.f_HasText(_iSlot))
			{
				for (char const *pChar = _Node.f_GetText(_iSlot).f_GetStr(); *pChar; ++pChar)
					nBreaks += *pChar == '\n' ? 1 : 0;
			}
			return nBreaks;
		};
		std::uint32_t nBreaks = 0;
		if (_Node.f_HasText(NRegistry::ERegistryText_KeyValue))
			nBreaks = fBreaks(NRegistry::ERegistryText_KeyValue);
		else
			nBreaks = fBreaks(NRegistry::ERegistryText_AfterValue) + fBreaks(NRegistry::ERegistryText_BeforeOpen);
		std::uint32_t const Line = _Node.f_GetLine();
		return Line > nBreaks ? Line - nBreaks : Line;
	}

	// The known key spelt like _Key but for the letter case, or null.
	char const *fg_SameButForCase(CStr const &_Key, std::span<char const *const> _Known)
	{
		for (char const *pKnown : _Known)
		{
			if (NStr::fg_StrCmpNoCase(_Key.f_GetStr(), pKnown) == 0)
				return pKnown;
		}
		return nullptr;
	}

	bool fg_IsOneOf(CStr const &_Key, std::span<char const *const> _Known)
	{
		for (char const *pKnown : _Known)
		{
			if (_Key == pKnown)
				return true;
		}
		return false;
	}

	class CKeyCheck
	{
	public:
		explicit CKeyCheck(CStr const &_FileName) : mp_FileName(_FileName)
		{
		}

		void f_CheckTopLevel(CRegistry const &_Registry)
		{
			fp_CheckBlock(_Registry, true, CStr());
		}

		// In the order of the file's lines: the registry keeps its children in the order of their keys.
		void f_Log()
		{
			std::sort(mp_Notes.begin(), mp_Notes.end(),
				[](CNote const &_Left, CNote const &_Right)
				{ return _Left.m_Line != _Right.m_Line ? _Left.m_Line < _Right.m_Line : _Left.m_Order < _Right.m_Order; });
			for (CNote const &Note : mp_Notes)
				DvkLog(NLog::ESeverity_Warning, "Settings file {}, line {}: {}", mp_FileName, Note.m_Line, Note.m_Text);
		}

	private:
		struct CNote
		{
			std::uint32_t m_Line = 0;
			mint m_Order = 0;
			CStr m_Text;
		};

		// The children of the top level, or of one target block.
		void fp_CheckBlock(CRegistry const &_Node, bool _bTopLevel, CStr const &_Where)
		{
			std::span<char const *const> const Known = _bTopLevel ? fg_KXBackupService_TopLevelKeys() : fg_KXBackupService_TargetKeys();
			CRegistry const *pFirstOfKey = nullptr;
			for (auto Iterator = _Node.f_GetChildIterator(); Iterator; ++Iterator)
			{
				CRegistry const &Child = *Iterator;
				if (!fg_IsOneOf(Child.m_Key, Known))
				{
					fp_NoteUnknown(Child, _bTopLevel, _Where);
					continue;
				}
				if (_bTopLevel && Child.m_Key == gc_KXBackupService_TargetKey)
				{
					// Numbered as the reading numbers them: every block of that name counts.
					fp_CheckBlock(Child, false, NStr::fg_Format("{} #{}: ", gc_KXBackupService_TargetKey, ++mp_iTarget));
					continue;
				}
				// Children come in the order of their keys, and those of one key in the file's order: the reading
				// takes the first.
				if (pFirstOfKey && pFirstOfKey->m_Key == Child.m_Key)
				{
					fp_Note(Child, NStr::fg_Format("{}{} is given again and ignored; the value on line {} is used", _Where, Child.m_Key,
						fg_KeyLine(*pFirstOfKey)));
				}
				else
					pFirstOfKey = &Child;
				CStr const Where = NStr::fg_Format("{}{}: ", _Where, Child.m_Key);
				for (auto Inner = Child.f_GetChildIterator(); Inner; ++Inner)
				{
					fp_Note(*Inner, NStr::fg_Format("{}{} is not a key the service reads (this key takes no block); it is ignored", Where,
						fg_QuoteKey(Inner->m_Key)));
				}
			}
		}

		void fp_NoteUnknown(CRegistry const &_Node, bool _bTopLevel, CStr const &_Where)
		{
			std::span<char const *const> const Known = _bTopLevel ? fg_KXBackupService_TopLevelKeys() : fg_KXBackupService_TargetKeys();
			std::span<char const *const> const Other = _bTopLevel ? fg_KXBackupService_TargetKeys() : fg_KXBackupService_TopLevelKeys();
			CStr Hint;
			if (char const *pKnown = fg_SameButForCase(_Node.m_Key, Known))
				Hint = NStr::fg_Format(" (key names are case-sensitive: did you mean {}?)", pKnown);
			else if (fg_SameButForCase(_Node.m_Key, Other))
			{
				Hint = _bTopLevel ? NStr::fg_Format(" (it is read only inside a {} block)", gc_KXBackupService_TargetKey)
								  : NStr::fg_Format(" (it is read only outside the {} blocks)", gc_KXBackupService_TargetKey);
			}
			fp_Note(_Node, NStr::fg_Format("{}{} is not a key the service reads{}; it is ignored", _Where, fg_QuoteKey(_Node.m_Key), Hint));
		}

		void fp_Note(CRegistry const &_Node, CStr const &_Text)
		{
			CNote Note;
			Note.m_Line = fg_KeyLine(_Node);
			Note.m_Order = mp_Notes.f_GetLen();
			Note.m_Text = _Text;
			mp_Notes.f_Insert(std::move(Note));
		}

		CStr const &mp_FileName;
		mint mp_iTarget = 0;
		NContainer::TCVector<CNote> mp_Notes;
	};
}

void fg_KXBackupService_WarnUnreadKeys(CRegistry const &_Registry, CStr const &_FileName)
{
	CKeyCheck Check(_FileName);
	Check.f_CheckTopLevel(_Registry);
	Check.f_Log();
}
