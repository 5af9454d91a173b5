// The mail client's thread: connection, TLS, the command queue and the reply handler.
#include "projects/xrcc/source/XREmailSMTP.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/encoding/source/Base64.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Clock.h"

#include <windows.h>

#include <cstring>

using namespace NDvk;
using CStr = NStr::CStr;

CXREmailSMTP::CXREmailSMTP() = default;

CXREmailSMTP::~CXREmailSMTP()
{
	f_Stop(true);
	{
		NThread::TCScopeLock<> Lock(mp_QueueLock);
		mp_pCurrentMail.f_Clear();
		mp_MailQueue.f_Clear();
	}
	{
		NThread::TCScopeLock<> Lock(mp_LogLock);
		mp_LogEntries.f_Clear();
	}
	mp_pConnection.f_Clear();
	CXRSSL::CConnection::fs_Destroy(mp_pTLS);
	mp_TLSContext.f_Clear();
}

CStr CXREmailSMTP::f_GetThreadName()
{
	return "XR_SMTP";
}

void CXREmailSMTP::f_Start(CSettings const &_Settings)
{
	if (!fsp_IsSafeAddress(_Settings.m_Host) || !fsp_IsSafeAddress(_Settings.m_FromAddress))
		DvkThrow(NException::CException, "E-mail host or sender address holds a control character or an angle bracket");
	f_Stop(true);
	{
		NThread::TCScopeLock<> Lock(mp_QueueLock);
		mp_pCurrentMail.f_Clear();
	}
	mp_Settings = _Settings;
	CThread::f_Start(0x8000);
}

void CXREmailSMTP::f_Send(CStr const &_ToName, CStr const &_ToAddress, CStr const &_Subject, CMessage const &_Message, std::uint32_t _bImportant)
{
	if (!fsp_IsSafeAddress(_ToAddress))
		DvkThrow(NException::CException, "E-mail address holds a control character or an angle bracket");
	auto pMail = NPtr::fg_MakeUnique<CMail>();
	pMail->m_Message = NPtr::fg_MakeShared<CMessage>(_Message);
	pMail->m_ToName = fsp_NormalizeNewLines(_ToName.f_IsEmpty() ? _ToAddress : _ToName);
	pMail->m_ToAddress = fsp_NormalizeNewLines(_ToAddress);
	pMail->m_Subject = fsp_NormalizeNewLines(_Subject);
	pMail->m_bImportant = _bImportant;
	{
		NThread::TCScopeLock<> Lock(mp_QueueLock);
		mp_MailQueue.f_Insert(std::move(pMail));
	}
	mp_WakeEvent.f_Signal();
}

void CXREmailSMTP::f_WaitForSent(double _Seconds)
{
	NTime::CClock &Clock = NTime::fg_GetClock();
	NTime::CTime Deadline = Clock.f_GetTime() + NTime::CTime::fs_FromSecondsDouble(_Seconds);
	while (Clock.f_GetTime() <= Deadline)
	{
		{
			NThread::TCScopeLock<> Lock(mp_QueueLock);
			if (!mp_pCurrentMail && mp_MailQueue.f_IsEmpty())
				return;
		}
		// A short sleep instead of spinning: the caller waits for network round trips.
		Sleep(1);
	}
}

int CXREmailSMTP::f_PopLogEntry(CLogEntry &o_Entry)
{
	NThread::TCScopeLock<> Lock(mp_LogLock);
	if (mp_LogHead >= mp_LogEntries.f_GetLen())
		return 0;
	o_Entry = mp_LogEntries[mp_LogHead];
	++mp_LogHead;
	if (mp_LogHead == mp_LogEntries.f_GetLen())
	{
		mp_LogEntries.f_Clear();
		mp_LogHead = 0;
	}
	return 1;
}

void CXREmailSMTP::fp_AddLogEntry(CStr const &_Text, std::uint32_t _Kind)
{
	if (m_LogLevel == 0)
		return;
	CLogEntry Entry;
	Entry.m_Text = _Text;
	Entry.m_Kind = _Kind;
	Entry.m_Time = NTime::fg_GetClock().f_GetTime();
	NThread::TCScopeLock<> Lock(mp_LogLock);
	mp_LogEntries.f_Insert(std::move(Entry));
}

umint CXREmailSMTP::f_Run()
{
	NThread::CEventAutoResetAggregate::f_Link(m_WakeUpEvent, mp_WakeEvent);
	while (f_GetState() != mc_State_StopRequested)
	{
		if (mp_Settings.m_Host.f_IsEmpty())
		{
			fp_DropAllMails();
			mp_WakeEvent.f_Wait();
			continue;
		}
		if (mp_ConnectionState == 0)
			fp_Connect();
		if (mp_ConnectionState == 2 && mp_CommandHead >= mp_Commands.f_GetLen())
			fp_StartNextMail();
		fp_Poll();
		mp_WakeEvent.f_Wait();
	}
	fp_Disconnect();
	m_WakeUpEvent.fp_UnlinkOutgoing();
	CXRSSL::fs_ThreadCleanup();
	return 0;
}

void CXREmailSMTP::fp_DropAllMails()
{
	NThread::TCScopeLock<> Lock(mp_QueueLock);
	mp_pCurrentMail.f_Clear();
	mp_MailQueue.f_Clear();
}

void CXREmailSMTP::fp_Connect()
{
	fp_Disconnect();
	mp_pConnection = NPtr::fg_MakeUnique<CXRSocketConnection>();
	fp_AddLogEntry(NStr::fg_Format("Connecting to SMTP server {}:{}", mp_Settings.m_Host, mp_Settings.m_Port), 1);
	if (mp_pConnection->f_Connect(mp_Settings.m_Host, mp_Settings.m_Port, mp_WakeEvent))
	{
		mp_ConnectionState = 1;
		fp_AddLogEntry(NStr::fg_Format("Successfully connected to SMTP server {}:{}", mp_Settings.m_Host, mp_Settings.m_Port), 2);
		if (mp_Settings.m_bAuthenticate && mp_Settings.m_SecurityMode == 1)
		{
			if (fp_StartTLS())
				fp_ReadLines(); // the greeting may have come in with the handshake's last read
		}
	}
	else
	{
		fp_AddLogEntry(NStr::fg_Format("FAILED! to connect to SMTP server {}:{}", mp_Settings.m_Host, mp_Settings.m_Port), 0);
		fp_DropAllMails();
		fp_Disconnect();
	}
}

bool CXREmailSMTP::fp_StartTLS()
{
	CXRSSL::fs_EnsureInit();
	CXRSSL::CSettings Settings; // client; the defaults verify: Windows stores trusted, host name checked, depth 9
	Settings.m_Options = CXRSSL::mc_Option_TrustWindowsStores | CXRSSL::mc_Option_CheckHostName;
	Settings.m_VerifyDepth = 9;
	Settings.m_Protocol = 0;
	mp_TLSContext = CXRSSL::fs_CreateContext(Settings, false);
	CXRSSL::fs_CreateConnection(
		mp_pTLS
		, mp_TLSContext
		, [this](std::uint32_t _Result, CXRSSL::CErrorRecord const &_Record)
		{
			fp_OnTLSResult(_Result, _Record);
		}
		, [](CXRSSL::CErrorRecord const &)
		{
		}
	);
	mp_pTLS->f_SetHostName(mp_Settings.m_Host);
	mp_pConnection->m_pTLS = mp_pTLS.f_Get();
	mp_pTLS->f_SetSocket(mp_pConnection->m_Socket.f_GetHandle());
	while (!mp_pTLS->f_HasFailed() && f_GetState() != mc_State_StopRequested)
	{
		if (mp_pTLS->f_Handshake())
			return true;
		if (mp_pTLS->f_HasFailed())
			break;
		// Socket reports signal the wake event; the time-out only guards against a report that came early.
		mp_WakeEvent.f_Wait(20);
	}
	fp_DropAllMails();
	fp_Disconnect();
	return false;
}

void CXREmailSMTP::fp_OnTLSResult(std::uint32_t _Result, CXRSSL::CErrorRecord const &_Record)
{
	if (_Result == CXRSSL::mc_Result_Success)
		fp_AddLogEntry(NStr::fg_Format("Successfully established SSL connection to SMTP server {}:{}", mp_Settings.m_Host, mp_Settings.m_Port), 2);
	else if (_Result == CXRSSL::mc_Result_Failed)
	{
		fp_AddLogEntry(NStr::fg_Format("FAILED! to establish SSL connection to SMTP server {}:{}", mp_Settings.m_Host, mp_Settings.m_Port), 0);
		fp_AddLogEntry(NStr::fg_Format("Reported errors were: {}", CXRSSL::fs_GetErrorListText(_Record)), 0);
	}
}

void CXREmailSMTP::fp_Poll()
{
	if (!mp_pConnection)
		return;
	std::uint32_t Flags = mp_pConnection->m_Socket.f_TakeReportFlags();
	if ((Flags & 0x10) || (mp_pTLS && mp_pTLS->f_HasFailed()))
	{
		// Lines that arrived before the close still count (a last reply).
		if (Flags & 1)
			fp_ReadLines();
		fp_AddLogEntry("Disconnected", 2);
		fp_Disconnect();
		return;
	}
	if (Flags & 1)
		fp_ReadLines();
	if ((Flags & 2) && mp_pConnection)
	{
		bool bPartial = false;
		if (mp_pConnection->f_Flush(bPartial) && !bPartial)
			mp_pConnection->f_Flush(bPartial);
	}
}

void CXREmailSMTP::fp_ReadLines()
{
	std::uint8_t const *pData = nullptr;
	mint Length = 0;
	while (mp_pConnection && mp_pConnection->f_ReceiveLine(pData, Length))
	{
		CStr Line;
		if (Length > 0)
			Line.f_AddStr(reinterpret_cast<char const *>(pData), Length);
		fp_OnReply(Line);
	}
}

void CXREmailSMTP::fp_Disconnect()
{
	mp_Commands.f_Clear();
	mp_CommandHead = 0;
	mp_pConnection.f_Clear();
	mp_bGreetingSent = 0;
	CXRSSL::CConnection::fs_Destroy(mp_pTLS);
	mp_ConnectionState = 0;
}

void CXREmailSMTP::fp_StartNextMail()
{
	bool bNew = false;
	if (!mp_pCurrentMail)
	{
		NThread::TCScopeLock<> Lock(mp_QueueLock);
		if (!mp_MailQueue.f_IsEmpty())
		{
			mp_pCurrentMail = std::move(mp_MailQueue[0]);
			mp_MailQueue.f_Remove(0, 1);
			bNew = true;
		}
	}
	if (bNew)
	{
		CMail &Mail = *mp_pCurrentMail;
		CStr Html = fsp_NormalizeNewLines(Mail.m_Message->f_GetHtml());
		CStr Text = fsp_NormalizeNewLines(Mail.m_Message->f_GetText());
		if (m_LogLevel == 2)
		{
			fp_AddLogEntry(Mail.m_Subject, 5);
			fp_AddLogEntry(mp_Settings.m_FromName + " <" + mp_Settings.m_FromAddress + ">", 3);
			fp_AddLogEntry(Mail.m_ToName + " <" + Mail.m_ToAddress + ">", 4);
			fp_AddLogEntry(Text, 6);
		}
		Mail.m_MimeBody = fsp_BuildMimeBody(Html, Text, Mail.m_Message->m_Attachments);
	}
	if (mp_pCurrentMail && mp_CommandHead >= mp_Commands.f_GetLen())
	{
		fp_QueueCommands();
		fp_SendNextCommand();
	}
}

void CXREmailSMTP::fp_QueueCommand(CStr const &_Text, std::int64_t _Expected, bool _bSecret)
{
	CCommand Command;
	Command.m_Text = _Text;
	Command.m_Expected = _Expected;
	Command.m_bSecret = _bSecret;
	mp_Commands.f_Insert(std::move(Command));
}

void CXREmailSMTP::fp_QueueCommands()
{
	mp_Commands.f_Clear();
	mp_CommandHead = 0;
	CMail &Mail = *mp_pCurrentMail;
	fp_QueueCommand("RSET", 250);
	if (!mp_bGreetingSent)
	{
		if (mp_Settings.m_bAuthenticate)
		{
			mp_bAuthOffered = 0;
			fp_QueueCommand("EHLO " + mp_Settings.m_Host, 250);
			if (mp_Settings.m_SecurityMode == 2)
			{
				fp_QueueCommand("STARTTLS", 220);
				fp_QueueCommand("EHLO " + mp_Settings.m_Host, 250);
			}
			if (!mp_Settings.m_User.f_IsEmpty())
			{
				fp_QueueCommand("AUTH LOGIN", 334);
				fp_QueueCommand(NDataProcessing::fg_EncodeBase64(mp_Settings.m_User), 334);
				fp_QueueCommand(NDataProcessing::fg_EncodeBase64(mp_Settings.m_Password), 235, true);
			}
		}
		else
			fp_QueueCommand("HELO " + mp_Settings.m_Host, 250);
		mp_bGreetingSent = 1;
	}
	fp_QueueCommand("MAIL FROM: <" + mp_Settings.m_FromAddress + ">", 250);
	fp_QueueCommand("RCPT TO: <" + Mail.m_ToAddress + ">", 250);
	fp_QueueCommand("DATA", 354);
	NTime::CClock &Clock = NTime::fg_GetClock();
	NTime::CTime Offset = Clock.f_GetLocalOffset();
	NTime::CTime Local = Clock.f_GetTime() + Offset;
	fp_QueueCommand(fsp_BuildMailData(mp_Settings, Mail.m_ToName, Mail.m_ToAddress, Mail.m_Subject, Mail.m_bImportant, Mail.m_MimeBody, Local,
		Offset.m_Seconds), 250);
}

int CXREmailSMTP::fp_SendNextCommand()
{
	if (mp_CommandHead >= mp_Commands.f_GetLen())
		return 0;
	if (mp_Settings.m_bAuthenticate && !mp_bAuthOffered)
	{
		while (mp_CommandHead < mp_Commands.f_GetLen()
			&& (mp_Commands[mp_CommandHead].m_Expected == 334 || mp_Commands[mp_CommandHead].m_Expected == 235))
			++mp_CommandHead;
		if (mp_CommandHead >= mp_Commands.f_GetLen())
			return 0;
	}
	CCommand &Command = mp_Commands[mp_CommandHead];
	if (!Command.m_bSent)
	{
		Command.m_bSent = 1;
		fp_SendLine(Command);
	}
	return 1;
}

void CXREmailSMTP::fp_SendLine(CCommand const &_Command)
{
	if (!mp_pConnection)
		return;
	CStr Line = _Command.m_Text + "\r\n";
	// The password's line is kept masked: Base64 is no protection for a log that others read.
	CStr Logged = _Command.m_bSecret ? CStr("********\r\n") : Line;
	if (mp_pConnection->f_Send(Line.f_GetStr(), Line.f_GetLen()))
		fp_AddLogEntry(NStr::fg_Format("sent: {}", Logged), 2);
	else
		fp_AddLogEntry(NStr::fg_Format("FAILED! to send: {}", Logged), 1);
}

void CXREmailSMTP::fp_FinishMail()
{
	{
		NThread::TCScopeLock<> Lock(mp_QueueLock);
		mp_pCurrentMail.f_Clear();
	}
	mp_Commands.f_Clear();
	mp_CommandHead = 0;
	fp_StartNextMail();
}

void CXREmailSMTP::fp_OnReply(CStr const &_Line)
{
	if (_Line.f_GetLen() < 4)
	{
		fp_FinishMail();
		return;
	}
	fp_AddLogEntry(NStr::fg_Format("received: {}", _Line), 2);
	char const *pLine = _Line.f_GetStr();
	std::int64_t Code = 0;
	for (mint i = 0; pLine[i] >= '0' && pLine[i] <= '9' && i < 18; ++i)
		Code = Code * 10 + (pLine[i] - '0');

	if (pLine[3] != ' ')
	{
		// Any extension line means the server speaks ESMTP and may take AUTH; a server whose only extension is
		// "AUTH LOGIN" offers exactly what is sent, so that line counts too.
		if (Code == 250)
			mp_bAuthOffered = 1;
		return;
	}
	if (Code == 220 && mp_ConnectionState != 2)
	{
		mp_ConnectionState = 2;
		fp_StartNextMail();
		return;
	}
	if (mp_CommandHead >= mp_Commands.f_GetLen())
		return;
	CCommand &Head = mp_Commands[mp_CommandHead];
	if (Head.m_Expected != Code)
	{
		if (Head.m_Expected == 220 || Head.m_Expected == 235 || Head.m_Expected == 334)
			mp_bGreetingSent = 0;
		fp_AddLogEntry(NStr::fg_Format("EMAIL DISCARDED! expected return code {} but return code was {}", Head.m_Expected, Code), 2);
		fp_FinishMail();
		return;
	}
	if (Head.m_Text == "STARTTLS")
	{
		if (!fp_StartTLS())
			return; // mails dropped and disconnected
	}
	++mp_CommandHead;
	fp_SendNextCommand();
	if (mp_CommandHead >= mp_Commands.f_GetLen())
		fp_FinishMail();
}
