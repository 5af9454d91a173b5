#pragma once
// The mail client: a thread that delivers queued mails to one SMTP server over one connection that it keeps open
// between mails. For each mail it queues the commands with the reply code each one expects, sends them one at a
// time and checks every final reply line; any mismatch drops the mail. Plain connections, implicit TLS and STARTTLS
// are supported; AUTH LOGIN (or PLAIN when the server offers no LOGIN) authenticates. Nothing blocks the thread: the
// connect, the TLS handshakes and every reply are waited for on the wake event with a time-out, so a stop is seen at
// once. A mail whose connection broke is sent again after a reconnect with a growing pause. Also the message object
// and its MIME form.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/string/source/Str.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/Thread.h"
#include "dravinkel/time/source/Time.h"
#include "projects/xrcc/source/XRHostLookup.h"
#include "projects/xrcc/source/XRSSL.h"
#include "projects/xrcc/source/XRSocketConnection.h"

#include <cstdint>

class CXREmailSMTP : public NDvk::NThread::CThread
{
public:
	using CStr = NDvk::NStr::CStr;
	using CBytes = NDvk::NContainer::TCVector<std::uint8_t>;

	class CSettings
	{
	public:
		CStr m_Host;                  // also the argument of EHLO and HELO
		std::uint32_t m_Port = 25;    // the low 16 bits are used
		CStr m_FromName;
		CStr m_FromAddress;
		std::uint32_t m_bAuthenticate = 0; // EHLO and AUTH (when a user is set); 0: HELO unless TLS is asked for
		CStr m_User;                  // empty: no AUTH
		CStr m_Password;
		std::uint32_t m_SecurityMode = 0; // 0 none, 1 implicit TLS, 2 STARTTLS
		double m_ConnectTimeout = 30.0;   // seconds for the host-name lookup and the TCP connect together
		double m_ReplyTimeout = 300.0;    // seconds for the greeting, each reply and each TLS handshake

		CSettings() = default;
		CSettings(CSettings const &) = default;
		CSettings &operator=(CSettings const &) = default;
		/// Wipes the password.
		~CSettings();
		/// Overwrites the password's characters with zeros when this object holds the only reference to them.
		void f_WipePassword();
	};

	/// A mail's content: coloured paragraphs as HTML with a plain-text twin, and attachments.
	class CMessage : public NDvk::NPtr::CSharedObject
	{
	public:
		class CAttachment
		{
		public:
			CStr m_Name;
			CStr m_MimeType;
			CBytes m_Bytes;
		};

		/// Appends one paragraph of the rendered text in the colour (six hexadecimal digits) to the HTML body and the
		/// text plus LF to the plain text.
		void f_AddParagraph(CStr const &_Text, CStr const &_Colour);
		CStr f_GetText() const;
		/// The HTML page; with the attach-page flag set each call also attaches the page "Email.html".
		CStr f_GetHtml();

		CStr m_PlainText;
		CStr m_HtmlBody;
		CStr m_PageBody;
		std::uint32_t m_bAttachPage = 0;
		std::uint32_t m_bSecondFlag = 0;
		CStr m_PageScript;
		NDvk::NContainer::TCVector<CAttachment> m_Attachments;

	private:
		CStr fp_GetAttachedPage() const;
	};

	using CMessageHolder = NDvk::NPtr::TCSharedPointer<CMessage>;

	class CLogEntry
	{
	public:
		CStr m_Text;
		std::uint32_t m_Kind = 0;
		NDvk::NTime::CTime m_Time;
	};

	CXREmailSMTP();
	/// Stops the thread and drops every mail and log entry.
	~CXREmailSMTP();

	/// Stops the thread (disconnecting), keeps the queued mails, takes the settings and starts again. Throws
	/// CException when the host or the sender's address holds control characters or angle brackets.
	void f_Start(CSettings const &_Settings);
	/// Queues a mail; callable from any thread. An empty to-name shows the to-address. Throws CException when the
	/// address holds control characters or angle brackets (it would break the commands and headers).
	void f_Send(CStr const &_ToName, CStr const &_ToAddress, CStr const &_Subject, CMessage const &_Message, std::uint32_t _bImportant);
	/// Waits until no mail is current or queued, or the seconds have passed; true when nothing is left.
	bool f_WaitForSent(double _Seconds);
	/// Removes the oldest log entry into o_Entry; 0 when there is none.
	int f_PopLogEntry(CLogEntry &o_Entry);

	/// 0 keeps no log entries; any other value keeps them; 2 also records each mail's subject, parties and text.
	std::uint32_t m_LogLevel = 0;
	/// The host-name lookup (set before f_Start); empty: the system's resolver.
	CXRHostLookup::FResolve m_fResolve;

	umint f_Run() override;
	CStr f_GetThreadName() override;

	// Text helpers of the mail form.
	/// Every LF, CR and CR LF becomes CR LF.
	static CStr fsp_NormalizeNewLines(CStr const &_Text);
	/// A header value: display names (_bQuote) quoted when they hold special characters; long, non-ASCII or
	/// control-character values become UTF-8 encoded words on folded lines.
	static CStr fsp_EncodeHeaderText(CStr const &_Text, bool _bQuote);
	/// Base64 text cut into lines of 64 characters joined by CR LF.
	static CStr fsp_SplitBase64Lines(CStr const &_Base64);
	/// Lines ended by CR, LF or CR LF; a final empty piece does not count.
	static NDvk::NContainer::TCVector<CStr> fsp_SplitLines(CStr const &_Text);
	/// One line escaped for HTML: leading blanks and tabs as non-breaking spaces, markup characters as references.
	static CStr fsp_EscapeHtml(CStr const &_Line);
	/// The MIME body of the texts and attachments.
	static CStr fsp_BuildMimeBody(CStr const &_Html, CStr const &_Text, NDvk::NContainer::TCVector<CMessage::CAttachment> const &_Attachments);
	/// The text of the DATA command: headers, MIME body, the final "." line (without its CR LF), dot-stuffed.
	static CStr fsp_BuildMailData(CSettings const &_Settings, CStr const &_ToName, CStr const &_ToAddress, CStr const &_Subject,
		std::uint32_t _bImportant, CStr const &_MimeBody, NDvk::NTime::CTime const &_LocalTime, mint _OffsetSeconds);
	/// The argument of EHLO and HELO for a host: a name as it is, an address as a literal in brackets
	/// ("[127.0.0.1]", "[IPv6:::1]"); a literal already in brackets stays as it is.
	static CStr fsp_GreetingArgument(CStr const &_Host);
	/// Whether an address or host name is safe inside a command and a header.
	static bool fsp_IsSafeAddress(CStr const &_Address);

private:
	class CMail
	{
	public:
		CMessageHolder m_Message;
		CStr m_ToName;
		CStr m_ToAddress;
		CStr m_Subject;
		std::uint32_t m_bImportant = 0;
		CStr m_MimeBody;
	};

	class CCommand
	{
	public:
		CStr m_Text;
		std::int64_t m_Expected = 0;
		std::uint32_t m_bSent = 0;
		std::uint32_t m_bSecret = 0; // logged masked
		std::uint32_t m_AuthMechanism = 0; // part of the AUTH exchange of this mechanism (mc_Auth_*); 0 none
	};

	static constexpr std::uint32_t mc_Auth_Login = 1;
	static constexpr std::uint32_t mc_Auth_Plain = 2;

	// Where the connection stands; the session itself (greeting, commands) runs in mc_Phase_Open.
	static constexpr std::uint32_t mc_Phase_None = 0;
	static constexpr std::uint32_t mc_Phase_Connecting = 1;
	static constexpr std::uint32_t mc_Phase_Handshake = 2;
	static constexpr std::uint32_t mc_Phase_Open = 3;
	static constexpr std::uint32_t mc_Phase_Resolving = 4;

	static constexpr std::uint32_t mc_MaxBrokenConnections = 5; // in a row without a delivered mail: the mails are dropped
	static constexpr std::uint64_t mc_MaxBackOffMilliseconds = 60000;

	void fp_Step();
	std::uint32_t fp_GetWaitMilliseconds();
	bool fp_HasMail();
	bool fp_IsWaitingForPeer();
	void fp_Touch(double _Seconds);
	void fp_CheckTimeOut();
	void fp_Connect();
	void fp_OnResolved();
	void fp_OnConnected();
	void fp_FailConnection(CStr const &_Failure, CStr const &_Reason);
	void fp_OnBroken(CStr const &_Reason);
	void fp_StartTLS();
	void fp_StepHandshake();
	void fp_OnHandshakeDone();
	void fp_OnEhloLine(CStr const &_Text);
	void fp_SetIdleIfEmpty();
	void fp_OnTLSResult(std::uint32_t _Result, CXRSSL::CErrorRecord const &_Record);
	void fp_Poll();
	void fp_ReadLines();
	void fp_Disconnect();
	void fp_StartNextMail();
	void fp_QueueCommands();
	void fp_QueueCommand(CStr const &_Text, std::int64_t _Expected, bool _bSecret = false, std::uint32_t _AuthMechanism = 0);
	void fp_ClearCommands();
	int fp_SendNextCommand();
	void fp_SendLine(CCommand const &_Command);
	void fp_OnReply(CStr const &_Line);
	void fp_FinishMail();
	void fp_DropAllMails();
	void fp_AddLogEntry(CStr const &_Text, std::uint32_t _Kind);

	NDvk::NThread::TMutual mp_LogLock;
	NDvk::NContainer::TCVector<CLogEntry> mp_LogEntries;
	mint mp_LogHead = 0;
	NDvk::NThread::CEventAutoResetAggregate mp_WakeEvent;
	NDvk::NThread::TMutual mp_QueueLock;
	NDvk::NThread::CEventAggregate mp_IdleEvent; // set while no mail is current or queued
	NDvk::NPtr::TCUniquePointer<CXRHostLookup> mp_pLookup;
	NDvk::NPtr::TCUniquePointer<CXRSocketConnection> mp_pConnection;
	CSettings mp_Settings;
	std::uint32_t mp_bAuthOffered = 0; // mechanisms the EHLO reply offered (mc_Auth_* bits)
	std::uint32_t mp_bInEhloReply = 0;  // the next 250 lines answer EHLO; its first line names the server
	std::uint32_t mp_bGreetingSent = 0;
	CXRSSL::CContextHolder mp_TLSContext;
	NDvk::NPtr::TCUniquePointer<CXRSSL::CConnection> mp_pTLS;
	NDvk::NContainer::TCVector<NDvk::NPtr::TCUniquePointer<CMail>> mp_MailQueue;
	NDvk::NPtr::TCUniquePointer<CMail> mp_pCurrentMail;
	std::int64_t mp_ConnectionState = 0;
	std::uint32_t mp_Phase = mc_Phase_None;
	std::uint64_t mp_Deadline = 0;       // tick count by which the peer must have answered
	std::uint64_t mp_ReconnectTime = 0;  // tick count before which no connect is started
	std::uint64_t mp_BackOff = 0;        // pause before the next reconnect after a broken connection
	std::uint32_t mp_bConnectOnStart = 0;
	std::uint32_t mp_nBroken = 0;        // connections broken with mail waiting since the last delivered mail
	NDvk::NContainer::TCVector<CCommand> mp_Commands;
	mint mp_CommandHead = 0;
};
