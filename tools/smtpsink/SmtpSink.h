/*
 * A loopback SMTP server and a decoder for the mails it keeps. The constructor binds a
 * non-blocking listening socket and starts one thread that accepts one session at a time and runs
 * the SMTP dialogue. That thread appends each command line and each finished mail under mp_Lock,
 * and f_Mails and f_Commands hand out copies. Every wait is a poll on mp_bStop, which lets the
 * destructor end the thread and join it. fs_Decode is static and works on any stored mail text.
 */
#pragma once
// A small SMTP server on loopback that accepts every mail and keeps it: the demo's mail peer and the tests'.
// One session at a time on its own thread; plain text only (HELO or EHLO, AUTH LOGIN, MAIL, RCPT, DATA, RSET, NOOP,
// QUIT). Any login is accepted.
// Written against plain Winsock so that it shares nothing with the mail client it receives from.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSmtpSink
{
public:
	// Listens on 127.0.0.1 at _Port (0: any free port, see m_Port). _fOnMail is called on the server's thread with
	// each mail's data (dot-stuffing undone, without the final "." line).
	explicit CSmtpSink(std::uint16_t _Port = 0, std::function<void(std::string const &)> _fOnMail = {})
		: mp_fOnMail(std::move(_fOnMail))
	{
		// Paired with the WSACleanup in the destructor, which runs even when binding failed.
		WSADATA Data;
		WSAStartup(MAKEWORD(2, 2), &Data);
		mp_hListen = socket(AF_INET, SOCK_STREAM, 0);
		sockaddr_in Address = {};
		Address.sin_family = AF_INET;
		Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
		Address.sin_port = htons(_Port);
		// On failure no thread starts, f_IsListening is false and m_Port stays 0.
		if (bind(mp_hListen, reinterpret_cast<sockaddr *>(&Address), sizeof(Address)) != 0 || listen(mp_hListen, 4) != 0)
		{
			closesocket(mp_hListen);
			mp_hListen = INVALID_SOCKET;
			return;
		}
		int Length = sizeof(Address);
		// With _Port 0 the system picks the port; reading it back makes m_Port the real one.
		getsockname(mp_hListen, reinterpret_cast<sockaddr *>(&Address), &Length);
		m_Port = ntohs(Address.sin_port);
		u_long NonBlocking = 1;
		// accept then returns at once instead of blocking, so fp_Run can see mp_bStop every 5 ms
		// and the destructor's join cannot hang.
		ioctlsocket(mp_hListen, FIONBIO, &NonBlocking);
		mp_Thread = std::thread([this] { fp_Run(); });
	}

	~CSmtpSink()
	{
		// The flag goes first: each loop of the thread checks it, so join returns within
		// milliseconds, and the sockets close only after.
		mp_bStop = true;
		if (mp_Thread.joinable())
			mp_Thread.join();
		if (mp_hListen != INVALID_SOCKET)
			closesocket(mp_hListen);
		WSACleanup();
	}

	CSmtpSink(CSmtpSink const &) = delete;
	CSmtpSink &operator=(CSmtpSink const &) = delete;

	bool f_IsListening() const
	{
		return mp_hListen != INVALID_SOCKET;
	}

	std::vector<std::string> f_Mails()
	{
		std::lock_guard<std::mutex> Lock(mp_Lock);
		return mp_Mails;
	}

	// Every command line received, in order.
	std::vector<std::string> f_Commands()
	{
		std::lock_guard<std::mutex> Lock(mp_Lock);
		return mp_Commands;
	}

	// The port in use, set before the thread starts; 0 if not listening.
	std::uint16_t m_Port = 0;

	// What a reader wants of a mail: its subject (encoded words decoded) and its plain-text part (transfer encoding
	// undone, CR LF as LF).
	struct CDecoded
	{
		std::string m_Subject;
		std::string m_Text;
	};

	static CDecoded fs_Decode(std::string const &_Mail)
	{
		CDecoded Decoded;
		size_t HeaderEnd = _Mail.find("\r\n\r\n");
		std::string Headers = _Mail.substr(0, HeaderEnd);
		// Unfolds the subject's continuation lines.
		size_t Subject = Headers.find("Subject: ");
		if (Subject != std::string::npos)
		{
			// 9 is the length of "Subject: ". Example: in "Subject: A\r\n B\r\nTo: x", the first
			// CR LF is followed by a blank, so the search goes on; the next is followed by 'T', so
			// Value is "A\r\n B".
			size_t End = Subject + 9;
			while ((End = Headers.find("\r\n", End)) != std::string::npos && End + 2 < Headers.size() &&
				(Headers[End + 2] == ' ' || Headers[End + 2] == '\t'))
				End += 2;
			std::string Value = Headers.substr(Subject + 9, End == std::string::npos ? std::string::npos : End - Subject - 9);
			Decoded.m_Subject = fsp_DecodeWords(Value);
		}
		// Only the first text/plain header counts; without one, the whole body after the first
		// blank line is the text.
		size_t Plain = _Mail.find("Content-Type: text/plain");
		if (Plain == std::string::npos)
		{
			Decoded.m_Text = HeaderEnd == std::string::npos ? std::string() : fsp_Lines(_Mail.substr(HeaderEnd + 4));
			return Decoded;
		}
		size_t PartHeaderEnd = _Mail.find("\r\n\r\n", Plain);
		std::string PartHeaders = _Mail.substr(Plain, PartHeaderEnd - Plain);
		size_t BodyStart = PartHeaderEnd + 4;
		// The part ends at the first CR LF followed by "--", the start of a MIME boundary line.
		size_t BodyEnd = _Mail.find("\r\n--", BodyStart);
		std::string Body = _Mail.substr(BodyStart, BodyEnd == std::string::npos ? std::string::npos : BodyEnd - BodyStart);
		bool bBase64 = false;
		// Any "base64" in the part's headers, in any case, marks the body as base64.
		for (size_t i = 0; i + 6 <= PartHeaders.size(); ++i)
		{
			if (_strnicmp(PartHeaders.c_str() + i, "base64", 6) == 0)
				bBase64 = true;
		}
		Decoded.m_Text = fsp_Lines(bBase64 ? fsp_DecodeBase64(Body) : Body);
		return Decoded;
	}

private:
	// Turns each CR LF into LF; a CR on its own is kept.
	static std::string fsp_Lines(std::string const &_Text)
	{
		std::string Result;
		for (size_t i = 0; i < _Text.size(); ++i)
		{
			if (_Text[i] == '\r' && i + 1 < _Text.size() && _Text[i + 1] == '\n')
				continue;
			Result += _Text[i];
		}
		return Result;
	}

	// Gathers 6 bits per character, skipping padding and line breaks, and emits a byte whenever 8
	// are ready. Example: "TWE=": T(19) and W(22) give 12 bits and the byte 77 'M', with 4 bits
	// left; E(4) adds 6 and gives 97 'a'.
	static std::string fsp_DecodeBase64(std::string const &_Text)
	{
		std::string Result;
		std::uint32_t Bits = 0;
		int nBits = 0;
		for (char Char : _Text)
		{
			int Value;
			if (Char >= 'A' && Char <= 'Z')
				Value = Char - 'A';
			else if (Char >= 'a' && Char <= 'z')
				Value = Char - 'a' + 26;
			else if (Char >= '0' && Char <= '9')
				Value = Char - '0' + 52;
			else if (Char == '+')
				Value = 62;
			else if (Char == '/')
				Value = 63;
			else
				continue;
			Bits = (Bits << 6) | std::uint32_t(Value);
			nBits += 6;
			if (nBits >= 8)
			{
				nBits -= 8;
				Result += char((Bits >> nBits) & 0xFF);
			}
		}
		return Result;
	}

	// "=?UTF-8?B?...?=" words decoded and joined (blanks between two words dropped); other text kept.
	static std::string fsp_DecodeWords(std::string const &_Value)
	{
		std::string Result;
		std::string Pending; // blanks seen after an encoded word
		size_t Position = 0;
		bool bAfterWord = false;
		while (Position < _Value.size())
		{
			// If any '?' or the closing "?=" is missing, the "=?" is kept as plain text.
			if (_Value.compare(Position, 2, "=?") == 0)
			{
				size_t Charset = _Value.find('?', Position + 2);
				size_t Text = Charset == std::string::npos ? Charset : _Value.find('?', Charset + 1);
				size_t End = Text == std::string::npos ? Text : _Value.find("?=", Text + 1);
				if (End != std::string::npos)
				{
					char Encoding = char(toupper(static_cast<unsigned char>(_Value[Charset + 1])));
					std::string Word = _Value.substr(Text + 1, End - Text - 1);
					// Blanks between two encoded words are dropped. Blanks between plain text and
					// an encoded word are kept: "x =?UTF-8?B?QQ==?=" gives "x A".
					if (!bAfterWord)
						Result += Pending;
					Pending.clear();
					if (Encoding == 'B')
						Result += fsp_DecodeBase64(Word);
					else
					{
						// Every encoding other than B is read as Q: '_' is a blank and "=XX" is a
						// hex byte.
						for (size_t i = 0; i < Word.size(); ++i)
						{
							if (Word[i] == '_')
								Result += ' ';
							else if (Word[i] == '=' && i + 2 < Word.size())
							{
								Result += char(std::stoi(Word.substr(i + 1, 2), nullptr, 16));
								i += 2;
							}
							else
								Result += Word[i];
						}
					}
					Position = End + 2;
					bAfterWord = true;
					continue;
				}
			}
			// Folding line breaks vanish. Blanks wait in Pending until the next character decides
			// whether they stay.
			char Char = _Value[Position++];
			if (Char == '\r' || Char == '\n')
				continue;
			if (Char == ' ' || Char == '\t')
			{
				Pending += Char;
				continue;
			}
			Result += Pending;
			Pending.clear();
			Result += Char;
			bAfterWord = false;
		}
		// Blanks after a final encoded word are dropped; after plain text they are kept.
		return Result + (bAfterWord ? std::string() : Pending);
	}

	void fp_Run()
	{
		while (!mp_bStop)
		{
			// Sessions run one after another: a second client waits in the backlog of 4 until this
			// session closes.
			SOCKET hSession = accept(mp_hListen, nullptr, nullptr);
			if (hSession == INVALID_SOCKET)
			{
				Sleep(5);
				continue;
			}
			u_long NonBlocking = 1;
			// Non-blocking, so fp_Send and fp_ReadLine can notice mp_bStop while they wait.
			ioctlsocket(hSession, FIONBIO, &NonBlocking);
			fp_Session(hSession);
			closesocket(hSession);
		}
	}

	// Loops until the whole line with its CR LF is out. Returns false on a send error or on stop.
	bool fp_Send(SOCKET _hSession, std::string const &_Line)
	{
		std::string Data = _Line + "\r\n";
		size_t Position = 0;
		while (Position < Data.size() && !mp_bStop)
		{
			int Sent = send(_hSession, Data.data() + Position, int(Data.size() - Position), 0);
			if (Sent > 0)
				Position += size_t(Sent);
			else if (WSAGetLastError() == WSAEWOULDBLOCK)
				Sleep(1);
			else
				return false;
		}
		return Position == Data.size();
	}

	// The next line without its CR LF; false when the peer closed or the server stops.
	bool fp_ReadLine(SOCKET _hSession, std::string &io_Buffer, std::string &o_Line)
	{
		for (;;)
		{
			// io_Buffer keeps what follows the line, since one recv may bring several lines or
			// half of one.
			size_t End = io_Buffer.find("\r\n");
			if (End != std::string::npos)
			{
				o_Line = io_Buffer.substr(0, End);
				io_Buffer.erase(0, End + 2);
				return true;
			}
			if (mp_bStop)
				return false;
			char Chunk[4096];
			int Received = recv(_hSession, Chunk, sizeof(Chunk), 0);
			if (Received > 0)
				io_Buffer.append(Chunk, size_t(Received));
			else if (Received < 0 && WSAGetLastError() == WSAEWOULDBLOCK)
				Sleep(1);
			else
				return false;
		}
	}

	void fp_Session(SOCKET _hSession)
	{
		std::string Buffer;
		std::string Line;
		if (!fp_Send(_hSession, "220 localhost SMTP sink ready"))
			return;
		while (fp_ReadLine(_hSession, Buffer, Line))
		{
			{
				std::lock_guard<std::mutex> Lock(mp_Lock);
				mp_Commands.push_back(Line);
			}
			// The verb is compared in upper case, so "ehlo" and "EHLO" act alike.
			std::string Word = Line.substr(0, Line.find(' '));
			for (char &Char : Word)
				Char = char(toupper(static_cast<unsigned char>(Char)));
			std::string Reply = "250 OK";
			if (Word == "EHLO")
			{
				// A two-line reply whose last line advertises AUTH LOGIN.
				if (!fp_Send(_hSession, "250-localhost"))
					return;
				Reply = "250 AUTH LOGIN";
			}
			else if (Word == "AUTH")
			{
				// User name and password, each asked for in base64 ("Username:", "Password:").
				for (char const *pPrompt : {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6"})
				{
					// The base64 answers are logged as command lines too; no check is made on
					// them.
					if (!fp_Send(_hSession, pPrompt) || !fp_ReadLine(_hSession, Buffer, Line))
						return;
					std::lock_guard<std::mutex> Lock(mp_Lock);
					mp_Commands.push_back(Line);
				}
				Reply = "235 Authentication successful";
			}
			else if (Word == "DATA")
			{
				if (!fp_Send(_hSession, "354 End data with <CR><LF>.<CR><LF>"))
					return;
				std::string Mail;
				for (;;)
				{
					if (!fp_ReadLine(_hSession, Buffer, Line))
						return;
					if (Line == ".")
						break;
					// A leading dot is dropped from stuffed lines, and each line gets its CR LF
					// back.
					Mail += (Line.size() > 1 && Line[0] == '.' ? Line.substr(1) : Line) + "\r\n";
				}
				{
					std::lock_guard<std::mutex> Lock(mp_Lock);
					mp_Mails.push_back(Mail);
				}
				// Runs outside the lock. The final "250 OK" goes out only after it returns, so a
				// client that has its reply knows the callback is done.
				if (mp_fOnMail)
					mp_fOnMail(Mail);
			}
			else if (Word == "QUIT")
			{
				fp_Send(_hSession, "221 Bye");
				return;
			}
			else if (Word != "HELO" && Word != "MAIL" && Word != "RCPT" && Word != "RSET" && Word != "NOOP")
				Reply = "502 Command not implemented";
			if (!fp_Send(_hSession, Reply))
				return;
		}
	}

	std::function<void(std::string const &)> mp_fOnMail;
	SOCKET mp_hListen = INVALID_SOCKET;
	// Atomic because the destructor sets it on the owner's thread while the server thread reads
	// it.
	std::atomic<bool> mp_bStop{false};
	std::thread mp_Thread;
	// Guards mp_Mails and mp_Commands, which the server thread fills while callers copy them.
	std::mutex mp_Lock;
	std::vector<std::string> mp_Mails;
	std::vector<std::string> mp_Commands;
};
