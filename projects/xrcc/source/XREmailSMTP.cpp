// The mail client's thread: connection, TLS, the command queue and the reply handler.
#include "projects/xrcc/source/XREmailSMTP.h"

#include "dravinkel/core/source/Exception.h"
#include "dravinkel/encoding/source/Base64.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/time/source/Clock.h"

#include <windows.h>

#include <cctype>
#include <cstring>

using namespace NDvk;
using CStr = NStr::CStr;

namespace
{
	std::uint64_t fg_Now()
	{
		return GetTickCount64();
	}

	std::uint64_t fg_Milliseconds(double _Seconds)
	{
		if (!(_Seconds > 0.0))
			return 0;
		if (_Seconds > 1e9)
			return std::uint64_t(1e12);
		return std::uint64_t(_Seconds * 1000.0 + 0.5);
	}

	// A copy that shares no characters with the source, so that wiping it leaves the source alone.
	CStr fg_UniqueCopy(CStr const &_Text)
	{
		CStr Copy;
		if (!_Text.f_IsEmpty())
			Copy.f_AddStr(_Text.f_GetStr(), _Text.f_GetLen());
		return Copy;
	}

	// Overwrites the characters with zeros when nothing else refers to them (a shared text is someone else's).
	void fg_Wipe(void *_pData, mint _Length)
	{
		if (_Length <= 0)
			return;
		std::memset(_pData, 0, size_t(_Length));
		// Keeps the compiler from dropping the wipe of bytes that are freed right after it.
		asm volatile("" : : "r"(_pData) : "memory");
	}

	void fg_Wipe(CStr const &_Text)
	{
		if (!_Text.f_IsEmpty() && _Text.f_GetRefCount() == 1)
			fg_Wipe(const_cast<char *>(_Text.f_GetStr()), _Text.f_GetLen());
	}

	using NDvk::NStr::fg_StartsWithNoCase;
}

CXREmailSMTP::CSettings::~CSettings()
{
	f_WipePassword();
}

void CXREmailSMTP::CSettings::f_WipePassword()
{
	fg_Wipe(m_Password);
}

CXREmailSMTP::CXREmailSMTP()
{
	mp_IdleEvent.f_Signal();
}

CXREmailSMTP::~CXREmailSMTP()
{
	f_Stop(true);
	{
		NThread::TCScopeLock<> Lock(mp_QueueLock);
		mp_pCurrentMail.f_Clear();
		mp_MailQueue.f_Clear();
		mp_IdleEvent.f_Signal();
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
		fp_SetIdleIfEmpty();
	}
	mp_Settings.f_WipePassword();
	mp_Settings = _Settings;
	// The client's own copy, so that it can be wiped without touching the caller's.
	mp_Settings.m_Password = fg_UniqueCopy(_Settings.m_Password);
	mp_ReconnectTime = 0;
	mp_BackOff = 0;
	mp_nBroken = 0;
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
		mp_IdleEvent.f_Reset();
	}
	mp_WakeEvent.f_Signal();
}

void CXREmailSMTP::fp_SetIdleIfEmpty()
{
	// Called under the queue lock: the event follows the queue's state exactly.
	if (!mp_pCurrentMail && mp_MailQueue.f_IsEmpty())
		mp_IdleEvent.f_Signal();
}

bool CXREmailSMTP::f_WaitForSent(double _Seconds)
{
	std::uint64_t Deadline = fg_Now() + fg_Milliseconds(_Seconds);
	for (;;)
	{
		{
			NThread::TCScopeLock<> Lock(mp_QueueLock);
			if (!mp_pCurrentMail && mp_MailQueue.f_IsEmpty())
				return true;
		}
		std::uint64_t Now = fg_Now();
		if (Now >= Deadline)
			return false;
		std::uint64_t Left = Deadline - Now;
		mp_IdleEvent.f_Wait(std::uint32_t(Left > 0xFFFFFFF0u ? 0xFFFFFFF0u : Left));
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
	mp_bConnectOnStart = 1;
	// Every step returns without blocking; the only wait is the one below, after the stop request was checked, so
	// that a stop's signal is never consumed elsewhere.
	while (f_GetState() != mc_State_StopRequested)
	{
		if (mp_Settings.m_Host.f_IsEmpty())
			fp_DropAllMails();
		else
			fp_Step();
		if (f_GetState() == mc_State_StopRequested)
			break;
		mp_WakeEvent.f_Wait(mp_Settings.m_Host.f_IsEmpty() ? 0xFFFFFFFF : fp_GetWaitMilliseconds());
	}
	fp_Disconnect();
	m_WakeUpEvent.fp_UnlinkOutgoing();
	CXRSSL::fs_ThreadCleanup();
	return 0;
}

void CXREmailSMTP::fp_Step()
{
	if (mp_Phase == mc_Phase_None)
	{
		// Connects when the thread starts and, later, for mail to send, once the pause after a broken connection
		// has passed.
		if ((mp_bConnectOnStart || fp_HasMail()) && fg_Now() >= mp_ReconnectTime)
		{
			mp_bConnectOnStart = 0;
			fp_Connect();
		}
	}
	if (mp_Phase == mc_Phase_Open && mp_ConnectionState == 2 && mp_CommandHead >= mp_Commands.f_GetLen())
		fp_StartNextMail();
	fp_Poll();
	fp_CheckTimeOut();
}

bool CXREmailSMTP::fp_HasMail()
{
	NThread::TCScopeLock<> Lock(mp_QueueLock);
	return mp_pCurrentMail || !mp_MailQueue.f_IsEmpty();
}

bool CXREmailSMTP::fp_IsWaitingForPeer()
{
	if (mp_Phase == mc_Phase_Resolving || mp_Phase == mc_Phase_Connecting || mp_Phase == mc_Phase_Handshake)
		return true;
	if (mp_Phase != mc_Phase_Open)
		return false;
	if (mp_ConnectionState != 2)
		return true; // the greeting
	return mp_CommandHead < mp_Commands.f_GetLen() && mp_Commands[mp_CommandHead].m_bSent;
}

std::uint32_t CXREmailSMTP::fp_GetWaitMilliseconds()
{
	std::uint64_t Now = fg_Now();
	std::uint64_t Until = 0;
	if (fp_IsWaitingForPeer())
		Until = mp_Deadline;
	else if (mp_Phase == mc_Phase_None && fp_HasMail())
		Until = mp_ReconnectTime;
	else
		return 0xFFFFFFFF;
	if (Until <= Now)
		return 0;
	std::uint64_t Left = Until - Now;
	return std::uint32_t(Left > 0xFFFFFFF0u ? 0xFFFFFFF0u : Left);
}

void CXREmailSMTP::fp_Touch(double _Seconds)
{
	mp_Deadline = fg_Now() + fg_Milliseconds(_Seconds);
}

void CXREmailSMTP::fp_CheckTimeOut()
{
	if (!fp_IsWaitingForPeer() || fg_Now() < mp_Deadline)
		return;
	CStr Server = NStr::fg_Format("{}:{}", mp_Settings.m_Host, mp_Settings.m_Port);
	if (mp_Phase == mc_Phase_Resolving || mp_Phase == mc_Phase_Connecting)
	{
		fp_FailConnection(NStr::fg_Format("FAILED! to connect to SMTP server {}", Server),
			NStr::fg_Format("No connection within {} seconds", mp_Settings.m_ConnectTimeout));
	}
	else if (mp_Phase == mc_Phase_Handshake)
	{
		fp_FailConnection(NStr::fg_Format("FAILED! to establish SSL connection to SMTP server {}", Server),
			NStr::fg_Format("No TLS handshake within {} seconds", mp_Settings.m_ReplyTimeout));
	}
	else if (mp_ConnectionState != 2)
	{
		fp_FailConnection(NStr::fg_Format("FAILED! to connect to SMTP server {}", Server),
			NStr::fg_Format("No greeting within {} seconds", mp_Settings.m_ReplyTimeout));
	}
	else
		fp_OnBroken(NStr::fg_Format("No reply from SMTP server {} within {} seconds", Server, mp_Settings.m_ReplyTimeout));
}

void CXREmailSMTP::fp_DropAllMails()
{
	NThread::TCScopeLock<> Lock(mp_QueueLock);
	mp_pCurrentMail.f_Clear();
	mp_MailQueue.f_Clear();
	mp_IdleEvent.f_Signal();
}

void CXREmailSMTP::fp_Connect()
{
	fp_Disconnect();
	fp_AddLogEntry(NStr::fg_Format("Connecting to SMTP server {}:{}", mp_Settings.m_Host, mp_Settings.m_Port), 1);
	// Neither the lookup nor the connect waits: a name server that does not answer, or a peer whose accept queue is
	// full, must not hold the thread past a stop. One time-out covers both.
	try
	{
		mp_pLookup = NPtr::fg_MakeUnique<CXRHostLookup>(mp_Settings.m_Host, m_fResolve, mp_WakeEvent);
	}
	catch (NException::CException const &_Exception)
	{
		fp_FailConnection(NStr::fg_Format("FAILED! to connect to SMTP server {}:{}", mp_Settings.m_Host, mp_Settings.m_Port), _Exception.f_GetErrorStr());
		return;
	}
	mp_Phase = mc_Phase_Resolving;
	fp_Touch(mp_Settings.m_ConnectTimeout);
}

void CXREmailSMTP::fp_OnResolved()
{
	NNet::CNetAddress Address;
	CStr Error;
	if (!mp_pLookup->f_GetResult(Address, Error))
		return;
	mp_pLookup.f_Clear();
	mp_pConnection = NPtr::fg_MakeUnique<CXRSocketConnection>();
	if (!Error.f_IsEmpty() || !mp_pConnection->f_StartConnect(Address, mp_Settings.m_Port, mp_WakeEvent))
	{
		fp_FailConnection(NStr::fg_Format("FAILED! to connect to SMTP server {}:{}", mp_Settings.m_Host, mp_Settings.m_Port),
			Error.f_IsEmpty() ? mp_pConnection->m_LastError : Error);
		return;
	}
	mp_Phase = mc_Phase_Connecting;
}

void CXREmailSMTP::fp_OnConnected()
{
	mp_ConnectionState = 1;
	mp_Phase = mc_Phase_Open;
	fp_AddLogEntry(NStr::fg_Format("Successfully connected to SMTP server {}:{}", mp_Settings.m_Host, mp_Settings.m_Port), 2);
	fp_Touch(mp_Settings.m_ReplyTimeout);
	if (mp_Settings.m_SecurityMode == 1)
		fp_StartTLS();
}

void CXREmailSMTP::fp_FailConnection(CStr const &_Failure, CStr const &_Reason)
{
	// Connect, TLS and greeting failures: the server cannot take mail now, so the mails are not kept waiting.
	fp_AddLogEntry(_Failure, 0);
	if (!_Reason.f_IsEmpty())
		fp_AddLogEntry(NStr::fg_Format("Reported errors were: {}", _Reason), 0);
	fp_DropAllMails();
	fp_Disconnect();
}

void CXREmailSMTP::fp_OnBroken(CStr const &_Reason)
{
	if (!_Reason.f_IsEmpty())
		fp_AddLogEntry(_Reason, 2);
	fp_AddLogEntry("Disconnected", 2);
	fp_Disconnect();
	// The mails go out after a reconnect, unless the connections keep breaking before any mail is delivered.
	if (fp_HasMail() && ++mp_nBroken >= mc_MaxBrokenConnections)
	{
		fp_AddLogEntry(NStr::fg_Format("EMAIL DISCARDED! the connection broke {} times", mp_nBroken), 2);
		fp_DropAllMails();
		mp_nBroken = 0;
	}
	mp_ReconnectTime = fg_Now() + mp_BackOff;
	mp_BackOff = mp_BackOff == 0 ? 1000 : (mp_BackOff * 2 > mc_MaxBackOffMilliseconds ? mc_MaxBackOffMilliseconds : mp_BackOff * 2);
}

void CXREmailSMTP::fp_StartTLS()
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
	mp_Phase = mc_Phase_Handshake;
	fp_Touch(mp_Settings.m_ReplyTimeout);
	fp_StepHandshake();
}

void CXREmailSMTP::fp_StepHandshake()
{
	// One step per socket report; the result callback logs success and failure.
	if (mp_pTLS->f_Handshake())
	{
		fp_OnHandshakeDone();
		return;
	}
	if (mp_pTLS->f_HasFailed())
	{
		fp_DropAllMails();
		fp_Disconnect();
	}
}

void CXREmailSMTP::fp_OnHandshakeDone()
{
	mp_Phase = mc_Phase_Open;
	fp_Touch(mp_Settings.m_ReplyTimeout);
	if (mp_ConnectionState == 2)
	{
		// STARTTLS: the session goes on with the next command.
		++mp_CommandHead;
		fp_SendNextCommand();
	}
	else
		fp_ReadLines(); // the greeting may have come in with the handshake's last read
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
	if (mp_Phase == mc_Phase_Resolving)
		fp_OnResolved();
	if (!mp_pConnection)
		return;
	std::uint32_t Flags = mp_pConnection->m_Socket.f_TakeReportFlags();
	if (mp_Phase == mc_Phase_Connecting)
	{
		if (Flags & 0x10)
		{
			fp_FailConnection(NStr::fg_Format("FAILED! to connect to SMTP server {}:{}", mp_Settings.m_Host, mp_Settings.m_Port),
				mp_pConnection->m_Socket.f_GetErrorText());
			return;
		}
		if (!(Flags & 8))
			return;
		fp_OnConnected();
		if (!mp_pConnection)
			return;
	}
	if (mp_Phase == mc_Phase_Handshake)
	{
		fp_StepHandshake();
		if (mp_Phase == mc_Phase_Handshake && (Flags & 0x10))
		{
			fp_FailConnection(NStr::fg_Format("FAILED! to establish SSL connection to SMTP server {}:{}", mp_Settings.m_Host, mp_Settings.m_Port),
				mp_pConnection->m_Socket.f_GetErrorText());
		}
		return;
	}
	// Lines that arrived before a close still count (a last reply), so they are read first.
	if (Flags & (1 | 0x10))
		fp_ReadLines();
	if (!mp_pConnection || mp_Phase != mc_Phase_Open)
		return;
	if ((Flags & 0x10) || (mp_pTLS && mp_pTLS->f_HasFailed()))
	{
		fp_OnBroken(CStr());
		return;
	}
	if (Flags & 2)
	{
		mint Sent = mp_pConnection->m_TotalSent;
		bool bPartial = false;
		if (mp_pConnection->f_Flush(bPartial) && !bPartial)
			mp_pConnection->f_Flush(bPartial);
		if (mp_pConnection->m_TotalSent != Sent)
			fp_Touch(mp_Settings.m_ReplyTimeout); // a long mail still on its way is no silent server
	}
}

void CXREmailSMTP::fp_ReadLines()
{
	std::uint8_t const *pData = nullptr;
	mint Length = 0;
	// A handshake started by a reply (STARTTLS) takes over the socket: no line is read through it meanwhile.
	while (mp_pConnection && mp_Phase == mc_Phase_Open && mp_pConnection->f_ReceiveLine(pData, Length))
	{
		CStr Line;
		if (Length > 0)
			Line.f_AddStr(reinterpret_cast<char const *>(pData), Length);
		fp_Touch(mp_Settings.m_ReplyTimeout);
		fp_OnReply(Line);
	}
}

void CXREmailSMTP::fp_Disconnect()
{
	fp_ClearCommands();
	mp_pLookup.f_Clear();
	mp_pConnection.f_Clear();
	mp_bGreetingSent = 0;
	mp_bInEhloReply = 0;
	CXRSSL::CConnection::fs_Destroy(mp_pTLS);
	mp_ConnectionState = 0;
	mp_Phase = mc_Phase_None;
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

void CXREmailSMTP::fp_QueueCommand(CStr const &_Text, std::int64_t _Expected, bool _bSecret, std::uint32_t _AuthMechanism)
{
	CCommand Command;
	Command.m_Text = _Text;
	Command.m_Expected = _Expected;
	Command.m_bSecret = _bSecret;
	Command.m_AuthMechanism = _AuthMechanism;
	mp_Commands.f_Insert(std::move(Command));
}

void CXREmailSMTP::fp_ClearCommands()
{
	// The AUTH lines hold the password: wiped before they are freed.
	for (CCommand &Command : mp_Commands)
	{
		if (Command.m_bSecret)
			fg_Wipe(Command.m_Text);
	}
	mp_Commands.f_Clear();
	mp_CommandHead = 0;
}

CStr CXREmailSMTP::fsp_GreetingArgument(CStr const &_Host)
{
	// Servers refuse a bare address where a domain is expected: an address goes in as a literal.
	char const *pHost = _Host.f_GetStr();
	if (_Host.f_IsEmpty() || pHost[0] == '[')
		return _Host;
	bool bColon = false;
	bool bOnlyDigitsAndDots = true;
	mint nDots = 0;
	for (char const *pChar = pHost; *pChar; ++pChar)
	{
		if (*pChar == ':')
			bColon = true;
		else if (*pChar == '.')
			++nDots;
		else if (*pChar < '0' || *pChar > '9')
			bOnlyDigitsAndDots = false;
	}
	if (bColon)
		return "[IPv6:" + _Host + "]";
	if (bOnlyDigitsAndDots && nDots == 3)
		return "[" + _Host + "]";
	return _Host;
}

void CXREmailSMTP::fp_QueueCommands()
{
	fp_ClearCommands();
	CMail &Mail = *mp_pCurrentMail;
	if (!mp_bGreetingSent)
	{
		// A secured session asks for TLS before anything else; a server may refuse every other command before it.
		if (mp_Settings.m_bAuthenticate || mp_Settings.m_SecurityMode != 0)
		{
			fp_QueueCommand("EHLO " + fsp_GreetingArgument(mp_Settings.m_Host), 250);
			if (mp_Settings.m_SecurityMode == 2)
			{
				fp_QueueCommand("STARTTLS", 220);
				fp_QueueCommand("EHLO " + fsp_GreetingArgument(mp_Settings.m_Host), 250);
			}
			if (mp_Settings.m_bAuthenticate && !mp_Settings.m_User.f_IsEmpty())
			{
				// Both exchanges are queued; the EHLO reply decides which one is sent, if any.
				fp_QueueCommand("AUTH LOGIN", 334, false, mc_Auth_Login);
				fp_QueueCommand(NDataProcessing::fg_EncodeBase64(mp_Settings.m_User), 334, true, mc_Auth_Login);
				fp_QueueCommand(NDataProcessing::fg_EncodeBase64(mp_Settings.m_Password), 235, true, mc_Auth_Login);
				// PLAIN: NUL, user, NUL, password.
				mint UserLength = mp_Settings.m_User.f_GetLen();
				mint PasswordLength = mp_Settings.m_Password.f_GetLen();
				CBytes Plain;
				Plain.f_SetLen(2 + UserLength + PasswordLength);
				std::uint8_t *pPlain = Plain.f_GetArray();
				pPlain[0] = 0;
				std::memcpy(pPlain + 1, mp_Settings.m_User.f_GetStr(), size_t(UserLength));
				pPlain[1 + UserLength] = 0;
				std::memcpy(pPlain + 2 + UserLength, mp_Settings.m_Password.f_GetStr(), size_t(PasswordLength));
				fp_QueueCommand("AUTH PLAIN " + NDataProcessing::fg_EncodeBase64(Plain), 235, true, mc_Auth_Plain);
				fg_Wipe(pPlain, Plain.f_GetLen());
			}
		}
		else
			fp_QueueCommand("HELO " + fsp_GreetingArgument(mp_Settings.m_Host), 250);
		mp_bGreetingSent = 1;
	}
	fp_QueueCommand("RSET", 250);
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
	// Only the exchange of the mechanism chosen from the EHLO reply is sent: LOGIN, else PLAIN, else none.
	std::uint32_t Mechanism = (mp_bAuthOffered & mc_Auth_Login) ? mc_Auth_Login : (mp_bAuthOffered & mc_Auth_Plain) ? mc_Auth_Plain : 0;
	while (mp_CommandHead < mp_Commands.f_GetLen() && mp_Commands[mp_CommandHead].m_AuthMechanism != 0
		&& mp_Commands[mp_CommandHead].m_AuthMechanism != Mechanism)
		++mp_CommandHead;
	if (mp_CommandHead >= mp_Commands.f_GetLen())
		return 0;
	CCommand &Command = mp_Commands[mp_CommandHead];
	if (!Command.m_bSent)
	{
		Command.m_bSent = 1;
		if (fg_StartsWithNoCase(Command.m_Text.f_GetStr(), "EHLO "))
		{
			mp_bAuthOffered = 0;
			mp_bInEhloReply = 1;
		}
		fp_Touch(mp_Settings.m_ReplyTimeout);
		fp_SendLine(Command);
	}
	return 1;
}

void CXREmailSMTP::fp_SendLine(CCommand const &_Command)
{
	if (!mp_pConnection)
		return;
	CStr Line = _Command.m_Text + "\r\n";
	// The AUTH lines are kept masked: Base64 is no protection for a log that others read. The entry leaves out the
	// line end: the log writer ends every entry with its own.
	CStr Logged = _Command.m_bSecret ? CStr("********") : _Command.m_Text;
	if (mp_pConnection->f_Send(Line.f_GetStr(), Line.f_GetLen(), _Command.m_bSecret))
		fp_AddLogEntry(NStr::fg_Format("sent: {}", Logged), 2);
	else
		fp_AddLogEntry(NStr::fg_Format("FAILED! to send: {}", Logged), 1);
	if (_Command.m_bSecret)
		fg_Wipe(Line);
}

void CXREmailSMTP::fp_FinishMail()
{
	{
		NThread::TCScopeLock<> Lock(mp_QueueLock);
		mp_pCurrentMail.f_Clear();
		fp_SetIdleIfEmpty();
	}
	fp_ClearCommands();
	fp_StartNextMail();
}

void CXREmailSMTP::fp_OnEhloLine(CStr const &_Text)
{
	// One keyword line of the EHLO reply: "AUTH" followed by the mechanisms (also the older "AUTH=" form).
	char const *pText = _Text.f_GetStr();
	if (!fg_StartsWithNoCase(pText, "AUTH") || (pText[4] != ' ' && pText[4] != '='))
		return;
	char const *pWord = pText + 5;
	while (*pWord)
	{
		while (*pWord == ' ')
			++pWord;
		char const *pEnd = pWord;
		while (*pEnd && *pEnd != ' ')
			++pEnd;
		mint Length = mint(pEnd - pWord);
		if (Length == 5 && fg_StartsWithNoCase(pWord, "LOGIN"))
			mp_bAuthOffered |= mc_Auth_Login;
		else if (Length == 5 && fg_StartsWithNoCase(pWord, "PLAIN"))
			mp_bAuthOffered |= mc_Auth_Plain;
		pWord = pEnd;
	}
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
	bool bFinal = pLine[3] == ' ';

	if (mp_bInEhloReply && Code == 250)
	{
		// The first line names the server; the others are one keyword each.
		if (mp_bInEhloReply == 2)
			fp_OnEhloLine(CStr(pLine + 4));
		mp_bInEhloReply = bFinal ? 0 : 2;
	}
	if (!bFinal)
		return;
	mp_bInEhloReply = 0;

	if (Code == 421)
	{
		// The server is closing the session: the mail is not refused, it goes out again after a reconnect.
		fp_OnBroken(CStr());
		return;
	}
	if (mp_ConnectionState != 2)
	{
		if (Code == 220)
		{
			mp_ConnectionState = 2;
			fp_StartNextMail();
			return;
		}
		// Any other greeting refuses the session.
		fp_FailConnection(NStr::fg_Format("FAILED! SMTP server {}:{} refused the session", mp_Settings.m_Host, mp_Settings.m_Port), _Line);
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
		fp_StartTLS(); // the next command follows once the handshake is done
		return;
	}
	++mp_CommandHead;
	fp_SendNextCommand();
	if (mp_CommandHead >= mp_Commands.f_GetLen())
	{
		// A delivered mail: the server works.
		mp_BackOff = 0;
		mp_nBroken = 0;
		fp_FinishMail();
	}
}
