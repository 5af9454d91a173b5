#pragma once
// A second process that holds a lock file: this test program started again running only its child test, which takes
// the lock, writes a ready marker and holds the lock until a release marker exists.
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/LockFile.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <string>

namespace NLockFileTest
{
	// Starts the holder: the child test _pChildTest ("Suite.Name") of this program, with _pVariable set to
	// "<lock path>|<ready marker>|<release marker>". Null when it cannot start.
	inline HANDLE fg_StartHolder(char const *_pVariable, wchar_t const *_pChildTest, std::string const &_LockPath, std::string const &_ReadyPath,
		std::string const &_ReleasePath)
	{
		SetEnvironmentVariableA(_pVariable, (_LockPath + "|" + _ReadyPath + "|" + _ReleasePath).c_str());
		wchar_t Program[MAX_PATH];
		GetModuleFileNameW(nullptr, Program, MAX_PATH);
		std::wstring CommandLine = std::wstring(L"\"") + Program + L"\" --gtest_filter=" + _pChildTest;
		STARTUPINFOW StartUp = {};
		StartUp.cb = sizeof(StartUp);
		PROCESS_INFORMATION Process = {};
		// The child writes to the null device: its own closing pass line must not stand for this test's result.
		SECURITY_ATTRIBUTES Inherit = {sizeof(Inherit), nullptr, TRUE};
		HANDLE hNull = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &Inherit, OPEN_EXISTING, 0, nullptr);
		StartUp.dwFlags = STARTF_USESTDHANDLES;
		StartUp.hStdOutput = hNull;
		StartUp.hStdError = hNull;
		BOOL bStarted = CreateProcessW(Program, CommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &StartUp, &Process);
		CloseHandle(hNull);
		SetEnvironmentVariableA(_pVariable, nullptr);
		if (!bStarted)
			return nullptr;
		CloseHandle(Process.hThread);
		return Process.hProcess;
	}

	// Waits until the holder has the lock (true) or has ended without it (false).
	inline bool fg_WaitUntilHeld(HANDLE _hHolder, std::string const &_ReadyPath)
	{
		while (!NDvk::NSys::NFile::fg_Exists(_ReadyPath.c_str(), 0x20) && WaitForSingleObject(_hHolder, 10) == WAIT_TIMEOUT)
			;
		return NDvk::NSys::NFile::fg_Exists(_ReadyPath.c_str(), 0x20);
	}

	// The child's part, given the variable's value.
	inline void fg_HoldUntilReleased(std::string const &_Arguments)
	{
		size_t First = _Arguments.find('|');
		size_t Second = _Arguments.find('|', First + 1);
		NDvk::NFile::CLockFile Lock;
		Lock.f_SetPath(_Arguments.substr(0, First).c_str(), NDvk::NFile::EFileOpen_Write);
		ASSERT_EQ(NDvk::NFile::CLockFile::ELockResult_Locked, Lock.f_Lock(-1.0));
		NDvk::NFile::CFile::fs_WriteStringToFile(_Arguments.substr(First + 1, Second - First - 1).c_str(), "ready", false);
		std::string Release = _Arguments.substr(Second + 1);
		while (!NDvk::NSys::NFile::fg_Exists(Release.c_str(), 0x20))
			Sleep(10);
	}

	// Registers the child's part as the test _pSuite._pName, only in the process started with _pVariable set: a
	// normal run neither lists nor skips it. Used as a static initialiser.
	inline bool fg_RegisterHolderTest(char const *_pVariable, char const *_pSuite, char const *_pName)
	{
		char const *pArguments = std::getenv(_pVariable);
		if (!pArguments)
			return false;
		struct CHolderTest : ::testing::Test
		{
			std::string m_Arguments;
			void TestBody() override
			{
				fg_HoldUntilReleased(m_Arguments);
			}
		};
		::testing::RegisterTest(_pSuite, _pName, nullptr, nullptr, __FILE__, __LINE__,
			[Arguments = std::string(pArguments)]() -> CHolderTest *
			{
				auto *pTest = new CHolderTest;
				pTest->m_Arguments = Arguments;
				return pTest;
			});
		return true;
	}
}
