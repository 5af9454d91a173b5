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
		// Wine now and then refuses a process creation on a loaded machine; a few tries tell that from a program
		// that cannot start, whose error then stands in the output.
		for (int iTry = 0; iTry < 5 && !Result.m_bStarted; ++iTry)
		{
			if (iTry)
				Sleep(200);
			Result.m_bStarted = CreateProcessW(_Program.c_str(), CommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
				_CurrentDirectory.empty() ? nullptr : _CurrentDirectory.c_str(), &Startup, &Process) != FALSE;
		}
		CloseHandle(hWrite);
		if (!Result.m_bStarted)
		{
			Result.m_Output = "the child did not start: error " + std::to_string(GetLastError());
			CloseHandle(hRead);
			return Result;
		}
		// The pipe is drained while the child runs (a full pipe would stall it) and once more after it has ended.
		// The end of the child's output is its process handle, not the pipe's end: a process it started (Wine's
		// desktop) can inherit the write end and keep it open long after.
		auto fDrain = [&]
		{
			char Buffer[4096];
			DWORD Available = 0;
			while (PeekNamedPipe(hRead, nullptr, 0, nullptr, &Available, nullptr) && Available)
			{
				DWORD Read = 0;
				if (!ReadFile(hRead, Buffer, Available < sizeof(Buffer) ? Available : DWORD(sizeof(Buffer)), &Read, nullptr) || !Read)
					break;
				Result.m_Output.append(Buffer, Read);
			}
		};
		ULONGLONG Deadline = GetTickCount64() + _TimeoutMs;
		for (;;)
		{
			fDrain();
			ULONGLONG Now = GetTickCount64();
			DWORD Wait = Now >= Deadline ? 0 : DWORD(Deadline - Now < 10 ? Deadline - Now : 10);
			if (WaitForSingleObject(Process.hProcess, Wait) == WAIT_OBJECT_0)
			{
				Result.m_bEnded = true;
				break;
			}
			if (Wait == 0)
				break;
		}
		if (!Result.m_bEnded)
		{
			TerminateProcess(Process.hProcess, 99);
			WaitForSingleObject(Process.hProcess, INFINITE);
		}
		fDrain();
		CloseHandle(hRead);
		GetExitCodeProcess(Process.hProcess, &Result.m_ExitCode);
		CloseHandle(Process.hProcess);
		CloseHandle(Process.hThread);
		return Result;
	}
}
