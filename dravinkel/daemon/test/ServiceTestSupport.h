#pragma once
// Support for the tests that run the test service program: a scratch copy of it in a directory of its own (so the
// files beside it belong to one test), a runner that captures its output and exit code, and a guard that stops and
// removes a service on every path, also when a test fails (a leftover automatic service would start at every boot
// of the prefix).
#include "dravinkel/core/test/ChildProcessTestSupport.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/PlatformText.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace NServiceTest
{
	inline std::wstring fg_Wide(std::string const &_Text)
	{
		NDvk::NStr::CWStr Wide = NDvk::NSys::fg_ToWide(NDvk::NStr::CStr(_Text.c_str()));
		return std::wstring(Wide.f_GetStr(), size_t(Wide.f_GetLen()));
	}

	inline std::string fg_Narrow(wchar_t const *_pText)
	{
		NDvk::NStr::CStr Text = NDvk::NSys::fg_ToUTF8(_pText);
		return std::string(Text.f_GetStr(), size_t(Text.f_GetLen()));
	}

	// Polls a condition every 20 ms for at most _Seconds (generous: the waits are for states, not for speed).
	template <typename tf_FCondition>
	bool fg_WaitFor(tf_FCondition &&_fCondition, double _Seconds = 120.0)
	{
		ULONGLONG End = GetTickCount64() + ULONGLONG(_Seconds * 1000.0);
		while (true)
		{
			if (_fCondition())
				return true;
			if (GetTickCount64() > End)
				return false;
			Sleep(20);
		}
	}

	// Stops (when running) and deletes a service of that name; waits for the stop.
	inline void fg_RemoveServiceNow(std::wstring const &_Name)
	{
		SC_HANDLE hManager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
		if (!hManager)
			return;
		SC_HANDLE hService = OpenServiceW(hManager, _Name.c_str(), SERVICE_ALL_ACCESS);
		if (hService)
		{
			SERVICE_STATUS Status = {};
			ControlService(hService, SERVICE_CONTROL_STOP, &Status);
			fg_WaitFor(
				[&]
				{
					return !QueryServiceStatus(hService, &Status) || Status.dwCurrentState == SERVICE_STOPPED;
				},
				60.0);
			DeleteService(hService);
			CloseServiceHandle(hService);
		}
		CloseServiceHandle(hManager);
	}

	// The service of that name is removed when the guard is made (a leftover of a crashed run) and when it goes.
	// Held by every test that installs a service, across the test programs CTest runs at once: the service manager
	// starts one service at a time and refuses another start with "database locked" after a few seconds, and one
	// test holds its service in the starting state on purpose.
	class CServiceManagerLock
	{
	public:
		CServiceManagerLock() : m_hMutex(CreateMutexW(nullptr, FALSE, L"DvkServiceTestsOneAtATime"))
		{
			if (m_hMutex)
				WaitForSingleObject(m_hMutex, INFINITE); // an abandoned mutex is owned all the same
		}
		~CServiceManagerLock()
		{
			if (m_hMutex)
			{
				ReleaseMutex(m_hMutex);
				CloseHandle(m_hMutex);
			}
		}
		CServiceManagerLock(CServiceManagerLock const &) = delete;
		CServiceManagerLock &operator=(CServiceManagerLock const &) = delete;

	private:
		HANDLE m_hMutex;
	};

	class CServiceGuard
	{
	public:
		explicit CServiceGuard(std::wstring _Name) : m_Name(std::move(_Name))
		{
			fg_RemoveServiceNow(m_Name);
		}
		~CServiceGuard()
		{
			fg_RemoveServiceNow(m_Name);
		}
		CServiceGuard(CServiceGuard const &) = delete;
		CServiceGuard &operator=(CServiceGuard const &) = delete;

	private:
		CServiceManagerLock m_Lock; // first: taken before the first removal, released after the last

	public:
		std::wstring m_Name;
	};

	// The status of a service; false when it cannot be asked.
	inline bool fg_QueryStatus(std::wstring const &_Name, SERVICE_STATUS &o_Status)
	{
		SC_HANDLE hManager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
		if (!hManager)
			return false;
		bool bResult = false;
		if (SC_HANDLE hService = OpenServiceW(hManager, _Name.c_str(), SERVICE_QUERY_STATUS))
		{
			bResult = QueryServiceStatus(hService, &o_Status) != 0;
			CloseServiceHandle(hService);
		}
		CloseServiceHandle(hManager);
		return bResult;
	}

	// Sends a control; the error code (0 on success).
	inline DWORD fg_Control(std::wstring const &_Name, DWORD _Control)
	{
		SC_HANDLE hManager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
		if (!hManager)
			return GetLastError();
		DWORD Error = 0;
		SC_HANDLE hService = OpenServiceW(hManager, _Name.c_str(), SERVICE_ALL_ACCESS);
		if (!hService)
			Error = GetLastError();
		else
		{
			SERVICE_STATUS Status = {};
			if (!ControlService(hService, _Control, &Status))
				Error = GetLastError();
			CloseServiceHandle(hService);
		}
		CloseServiceHandle(hManager);
		return Error;
	}

	// A copy of the test service program in a fresh directory under the temporary folder, removed afterwards.
	class CServiceProgram
	{
	public:
		// _pProgram: a program built beside the test program; the copy's directory and all it holds go with the object.
		explicit CServiceProgram(wchar_t const *_pProgram = L"DvkTestService.exe")
		{
			wchar_t Temp[MAX_PATH];
			GetTempPathW(MAX_PATH, Temp);
			for (int i = 0;; ++i)
			{
				m_Directory = std::wstring(Temp) + L"DvkServiceTest_" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(i);
				if (CreateDirectoryW(m_Directory.c_str(), nullptr))
					break;
			}
			std::wstring Source = fg_Wide(std::string(NDvk::NSys::fg_GetProgramDirectory().f_GetStr())) + L"\\" + _pProgram;
			for (wchar_t &Char : Source)
			{
				if (Char == L'/')
					Char = L'\\';
			}
			m_Program = m_Directory + L"\\" + _pProgram;
			m_bCopied = CopyFileW(Source.c_str(), m_Program.c_str(), FALSE) != 0;
		}
		~CServiceProgram()
		{
			fs_DeleteTree(m_Directory);
		}
		CServiceProgram(CServiceProgram const &) = delete;
		CServiceProgram &operator=(CServiceProgram const &) = delete;

		// Deletes a directory with everything in it.
		static void fs_DeleteTree(std::wstring const &_Directory)
		{
			WIN32_FIND_DATAW Data;
			HANDLE hFind = FindFirstFileW((_Directory + L"\\*").c_str(), &Data);
			if (hFind != INVALID_HANDLE_VALUE)
			{
				do
				{
					std::wstring Name = Data.cFileName;
					if (Name == L"." || Name == L"..")
						continue;
					std::wstring Path = _Directory + L"\\" + Name;
					if (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
						fs_DeleteTree(Path);
					else
					{
						SetFileAttributesW(Path.c_str(), FILE_ATTRIBUTE_NORMAL);
						DeleteFileW(Path.c_str());
					}
				} while (FindNextFileW(hFind, &Data));
				FindClose(hFind);
			}
			RemoveDirectoryW(_Directory.c_str());
		}

		std::wstring f_Path(wchar_t const *_pName) const
		{
			return m_Directory + L"\\" + _pName;
		}

		void f_WriteFile(wchar_t const *_pName, std::string const &_Content) const
		{
			HANDLE hFile = CreateFileW(f_Path(_pName).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
			ASSERT_NE(hFile, INVALID_HANDLE_VALUE);
			DWORD Written = 0;
			WriteFile(hFile, _Content.data(), DWORD(_Content.size()), &Written, nullptr);
			CloseHandle(hFile);
		}

		// The file's content; empty when it does not exist.
		std::string f_ReadFile(wchar_t const *_pName) const
		{
			std::string Content;
			HANDLE hFile = CreateFileW(f_Path(_pName).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
				OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
			if (hFile == INVALID_HANDLE_VALUE)
				return Content;
			char Buffer[4096];
			DWORD Read = 0;
			while (ReadFile(hFile, Buffer, sizeof(Buffer), &Read, nullptr) && Read)
				Content.append(Buffer, Read);
			CloseHandle(hFile);
			return Content;
		}

		struct CResult
		{
			DWORD m_ExitCode = 0xFFFFFFFF;
			std::string m_Output;
			// False when the program was still running at the time-out (and was ended then).
			bool m_bEnded = false;
		};

		// Runs the program with the arguments (appended after its quoted path) and collects its standard output.
		CResult f_Run(std::wstring const &_Arguments) const
		{
			auto Child = NChildProcessTest::fg_RunChild(m_Program, _Arguments, m_Directory);
			return CResult{Child.m_ExitCode, std::move(Child.m_Output), Child.m_bEnded};
		}

		std::wstring m_Directory;
		std::wstring m_Program;
		bool m_bCopied = false;
	};

	// A copy of the test service program installed as the named service, with a behaviour file written first when
	// one is given; the guard removes the service on every path before the copy goes. m_bInstalled is false, and
	// m_Failure says why, when the copy or the install failed. A service that blocks until a release file appears
	// names it in _pReleaseFile: the file is written on every path before the service is stopped.
	class CInstalledService
	{
	public:
		explicit CInstalledService(std::wstring _Name, char const *_pBehaviour = nullptr, wchar_t const *_pReleaseFile = nullptr)
			: m_Name(std::move(_Name)), m_Guard(m_Name), m_pReleaseFile(_pReleaseFile)
		{
			if (!m_Program.m_bCopied)
			{
				m_Failure = "the program was not copied";
				return;
			}
			if (_pBehaviour)
				m_Program.f_WriteFile(L"Behaviour", _pBehaviour);
			auto Result = m_Program.f_Run(L"-AddService " + m_Name + L" -DisableWriteService");
			m_bInstalled = Result.m_ExitCode == 0;
			m_Failure = Result.m_Output;
		}
		~CInstalledService()
		{
			if (m_pReleaseFile)
				m_Program.f_WriteFile(m_pReleaseFile, "");
		}
		CInstalledService(CInstalledService const &) = delete;
		CInstalledService &operator=(CInstalledService const &) = delete;

		CServiceProgram m_Program;
		std::wstring m_Name;
		CServiceGuard m_Guard;
		bool m_bInstalled = false;
		std::string m_Failure;

	private:
		wchar_t const *m_pReleaseFile;
	};
}
