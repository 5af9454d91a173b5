// smtpsink <port> <folder>: a loopback SMTP server that writes every mail it receives into <folder>: mail-<n>.txt with
// the decoded subject and plain text, then mail-<n>.eml as received (written under another name first, then renamed,
// so a reader that waits for the .eml never sees half a mail). It writes
// "ready" into the folder once it listens and ends when a file "stop" appears there.
#include "tools/smtpsink/SmtpSink.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{
	bool fg_WriteFile(std::string const &_Path, std::string const &_Content)
	{
		FILE *pFile = std::fopen(_Path.c_str(), "wb");
		if (!pFile)
			return false;
		bool bWritten = std::fwrite(_Content.data(), 1, _Content.size(), pFile) == _Content.size();
		return std::fclose(pFile) == 0 && bWritten;
	}
}

int main(int _nArguments, char **_ppArguments)
{
	if (_nArguments != 3)
	{
		std::fprintf(stderr, "usage: smtpsink <port> <folder>\n");
		return 2;
	}
	std::string Folder = _ppArguments[2];
	int nMails = 0;
	CSmtpSink Sink(std::uint16_t(std::atoi(_ppArguments[1])),
		[&](std::string const &_Mail)
		{
			std::string Name = Folder + "\\mail-" + std::to_string(++nMails);
			CSmtpSink::CDecoded Decoded = CSmtpSink::fs_Decode(_Mail);
			fg_WriteFile(Name + ".txt", "Subject: " + Decoded.m_Subject + "\n\n" + Decoded.m_Text);
			if (fg_WriteFile(Name + ".part", _Mail))
				MoveFileA((Name + ".part").c_str(), (Name + ".eml").c_str());
		});
	if (!Sink.f_IsListening())
	{
		std::fprintf(stderr, "smtpsink: cannot listen on port %s\n", _ppArguments[1]);
		return 1;
	}
	fg_WriteFile(Folder + "\\ready", std::to_string(Sink.m_Port));
	std::string StopFile = Folder + "\\stop";
	while (GetFileAttributesA(StopFile.c_str()) == INVALID_FILE_ATTRIBUTES)
		Sleep(100);
	return 0;
}
