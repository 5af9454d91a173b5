#pragma once
// Runs a program as a child process of a test with its standard output and error captured.
#include <windows.h>

#include <string>

namespace NChildProcessTest
{
	struct CChildOutput
	{
		DWORD m_ExitCode = 0xFFFFFFFF;
		std::string m_Output;
		bool m_bStarted = false;
		bool m_bEnded = false;
	};

	// Runs _Program with _Arguments (after its quoted path) in _CurrentDirectory (empty: this one). A child that has
	// not ended after _TimeoutMs is killed and reported as not ended.
	inline CChildOutput fg_RunChild(std::wstring const &_Program, std::wstring const &_Arguments,
		std::wstring const &_CurrentDirectory = std::wstring(), DWORD _TimeoutMs = 120000)
	{
		CChildOutput Result;
		SECURITY_ATTRIBUTES Attributes = {sizeof(Attributes), nullptr, TRUE};
		HANDLE hRead = nullptr;
		HANDLE hWrite = nullptr;
		if (!CreatePipe(&hRead, &hWrite, &Attributes, 0))
			return Result;
		SetHandleInformation(hRead, HANDLE_FLAG_INHERIT, 0);
		STARTUPINFOW Startup = {};
		Startup.cb = sizeof(Startup);
		Startup.dwFlags = STARTF_USESTDHANDLES;
		Startup.hStdOutput = hWrite;
		Startup.hStdError = hWrite;
		Startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
		std::wstring CommandLine = L"\"" + _Program + L"\" " + _Arguments;
		PROCESS_INFORMATION Process = {};
		Result.m_bStarted = CreateProcessW(_Program.c_str(), CommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
			_CurrentDirectory.empty() ? nullptr : _CurrentDirectory.c_str(), &Startup, &Process) != FALSE;
		CloseHandle(hWrite);
		if (!Result.m_bStarted)
		{
			CloseHandle(hRead);
			return Result;
		}
		struct CReader
		{
			HANDLE m_hRead;
			std::string *m_pOutput;
		} Reader{hRead, &Result.m_Output};
		HANDLE hReader = CreateThread(nullptr, 0,
			[](void *_pContext) -> DWORD
			{
				auto *pReader = static_cast<CReader *>(_pContext);
				char Buffer[4096];
				DWORD Read = 0;
				while (ReadFile(pReader->m_hRead, Buffer, sizeof(Buffer), &Read, nullptr) && Read)
					pReader->m_pOutput->append(Buffer, Read);
				return 0;
			},
			&Reader, 0, nullptr);
		Result.m_bEnded = WaitForSingleObject(Process.hProcess, _TimeoutMs) == WAIT_OBJECT_0;
		if (!Result.m_bEnded)
			TerminateProcess(Process.hProcess, 99);
		// A process the child started (Wine's desktop) can inherit the pipe's write end and keep it open: once the
		// child has ended its output is in the pipe, so the reader gets a bounded wait and is then cancelled.
		if (hReader && WaitForSingleObject(hReader, 10000) != WAIT_OBJECT_0)
		{
			CancelSynchronousIo(hReader);
			WaitForSingleObject(hReader, INFINITE);
		}
		if (hReader)
			CloseHandle(hReader);
		CloseHandle(hRead);
		GetExitCodeProcess(Process.hProcess, &Result.m_ExitCode);
		CloseHandle(Process.hProcess);
		CloseHandle(Process.hThread);
		return Result;
	}
}
