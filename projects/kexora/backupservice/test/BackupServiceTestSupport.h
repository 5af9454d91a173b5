#pragma once
// Support for the backup service's tests: the framework log captured (with a run-time object and logger of the
// test's own when the process has none) and a scratch folder per test and process.
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Logger.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace NBackupServiceTest
{
	// Collects every framework log line while it lives.
	class CLogCapture
	{
	public:
		CLogCapture()
		{
			fs_EnsureLogger();
			NDvk::NLog::fg_GetLogger()->f_AddCallback(&CLogCapture::fs_Writer, this);
		}
		~CLogCapture()
		{
			NDvk::NLog::fg_GetLogger()->f_RemoveCallback(&CLogCapture::fs_Writer, this);
		}
		// A run-time object and a logger for the process when it has none; made once and kept until the process ends
		// (the run-time object owns the memory manager that later allocations come from).
		static void fs_EnsureLogger()
		{
			if (!NDvk::fg_GetFrameworkRuntime())
				NDvk::CFrameworkRuntime::fs_SetSingleton(new NDvk::CFrameworkRuntime(false));
			if (!NDvk::NLog::fg_GetLogger())
				NDvk::fg_GetFrameworkRuntime()->f_SetLogObjects(new NDvk::NLog::CLogger, nullptr, nullptr, nullptr);
		}
		CLogCapture(CLogCapture const &) = delete;
		CLogCapture &operator=(CLogCapture const &) = delete;

		std::vector<std::pair<std::uint32_t, std::string>> f_Lines()
		{
			std::lock_guard<std::mutex> Lock(mp_Lock);
			return mp_Lines;
		}
		// The messages alone.
		std::vector<std::string> f_Messages()
		{
			std::vector<std::string> Messages;
			for (auto const &Line : f_Lines())
				Messages.push_back(Line.second);
			return Messages;
		}
		void f_Clear()
		{
			std::lock_guard<std::mutex> Lock(mp_Lock);
			mp_Lines.clear();
		}

	private:
		static void fs_Writer(void *_pContext, std::uint32_t, NDvk::NTime::CTime const &, std::uint32_t _Severity, char const *_pMessage,
			char const *const *, mint, char const *const *, mint, NDvk::NLog::CSourceLocation const *)
		{
			auto *pThis = static_cast<CLogCapture *>(_pContext);
			std::lock_guard<std::mutex> Lock(pThis->mp_Lock);
			pThis->mp_Lines.emplace_back(_Severity, _pMessage);
		}

		std::mutex mp_Lock;
		std::vector<std::pair<std::uint32_t, std::string>> mp_Lines;
	};

	// A folder beside the test program for this test and process, empty at the start and removed at the end.
	class CScratchFolder
	{
	public:
		CScratchFolder()
		{
			m_Path = NDvk::NFile::CFile::fs_GetProgramDirectory() + "/BackupServiceTest_" +
				::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + std::to_string(GetCurrentProcessId()).c_str();
			f_Delete();
			NDvk::NSys::NFile::fg_CreateDirectoryHelper(m_Path);
		}
		~CScratchFolder()
		{
			f_Delete();
		}
		void f_Delete()
		{
			try
			{
				NDvk::NFile::CFile::fs_DeleteDirectoryRecursive(m_Path, true);
			}
			catch (NDvk::NException::CException const &)
			{
			}
		}
		NDvk::NStr::CStr f_Path(char const *_pName) const
		{
			return NDvk::NFile::CFile::fs_AppendPathStr(m_Path, _pName);
		}

		NDvk::NStr::CStr m_Path;
	};

	// Polls a condition every 20 ms for at most two minutes (generous: the waits are for states, not for speed).
	template <typename tf_FCondition>
	bool fg_WaitFor(tf_FCondition &&_fCondition)
	{
		for (int i = 0; i < 6000; ++i)
		{
			if (_fCondition())
				return true;
			Sleep(20);
		}
		return false;
	}

	inline std::string fg_Std(NDvk::NStr::CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}
}
