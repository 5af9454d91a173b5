#pragma once
// Support for the backup service's tests: the framework log captured (with a run-time object and logger of the
// test's own when the process has none) and a scratch folder per test and process.
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/FrameworkRuntime.h"
#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileException.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/platform/CreateDirectory.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"
#include "dravinkel/file/source/platform/FileWriteCalls.h"
#include "dravinkel/log/source/LogSetup.h"
#include "dravinkel/log/source/Logger.h"
#include "dravinkel/stream/source/BinaryStreamForward.h"
#include "projects/kexora/backupservice/source/BackupVirtualFS.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <memory>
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

	// Polls a condition every 20 ms; false only when _Milliseconds have passed on the tick count. The default of ten
	// minutes ends a broken run, never a slow one: under a loaded Wine the worker's first COM call alone can take more
	// than two minutes. A step that needs no backup (no COM) is waited for with a bound sized to that step.
	template <typename tf_FCondition>
	bool fg_WaitFor(tf_FCondition &&_fCondition, ULONGLONG _Milliseconds = 600000)
	{
		ULONGLONG const End = GetTickCount64() + _Milliseconds;
		while (!_fCondition())
		{
			if (GetTickCount64() > End)
				return false;
			Sleep(20);
		}
		return true;
	}

	inline std::string fg_Std(NDvk::NStr::CStr const &_Text)
	{
		return std::string(_Text.f_GetStr(), size_t(_Text.f_GetLen()));
	}

	// A volume that runs full under the files a test names, as the system shows it to the file layer: a write is
	// taken only in part (what Wine does) or refused with the disk-full code (what Windows does), and a copy is refused
	// with that code. In place for the whole process while the object lives; the system's calls serve every other file.
	class CFullVolume final : public NDvk::NSys::NFile::ICFileWriteCalls
	{
	public:
		// _fIsFull (Windows path of the file written, or of the copy's destination): whether that file meets the full
		// volume now; it is called from every thread that writes.
		CFullVolume(std::function<bool(std::wstring const &_Path)> _fIsFull, bool _bShortWrite)
			: mp_fIsFull(std::move(_fIsFull)), mp_bShortWrite(_bShortWrite), mp_pBefore(NDvk::NSys::NFile::fg_SetFileWriteCalls(this))
		{
		}
		~CFullVolume()
		{
			NDvk::NSys::NFile::fg_SetFileWriteCalls(mp_pBefore);
		}
		CFullVolume(CFullVolume const &) = delete;
		CFullVolume &operator=(CFullVolume const &) = delete;

		BOOL f_WriteFile(wchar_t const *_pPath, HANDLE _hFile, void const *_pData, DWORD _Count, DWORD *o_pWritten) override
		{
			if (!mp_fIsFull(_pPath))
				return ICFileWriteCalls::f_WriteFile(_pPath, _hFile, _pData, _Count, o_pWritten);
			if (mp_bShortWrite)
				return ICFileWriteCalls::f_WriteFile(_pPath, _hFile, _pData, _Count / 2, o_pWritten);
			*o_pWritten = 0;
			SetLastError(ERROR_DISK_FULL);
			return FALSE;
		}
		BOOL f_CopyFileEx(wchar_t const *_pSource, wchar_t const *_pDestination, LPPROGRESS_ROUTINE _fProgress, void *_pContext, DWORD _Flags) override
		{
			if (!mp_fIsFull(_pDestination))
				return ICFileWriteCalls::f_CopyFileEx(_pSource, _pDestination, _fProgress, _pContext, _Flags);
			SetLastError(ERROR_DISK_FULL);
			return FALSE;
		}

		// Whether a Windows path names a file of that name (its last component).
		static bool fs_IsFile(std::wstring const &_Path, wchar_t const *_pName)
		{
			size_t const Slash = _Path.find_last_of(L"\\/");
			return _Path.compare(Slash == std::wstring::npos ? 0 : Slash + 1, std::wstring::npos, _pName) == 0;
		}

	private:
		std::function<bool(std::wstring const &)> mp_fIsFull;
		bool mp_bShortWrite;
		NDvk::NSys::NFile::ICFileWriteCalls *mp_pBefore;
	};

	// A stand-in for the disk under a backup's container: every write and full flush passes through the test's
	// functions first, which may throw (a full disk, a failing device) or wait (a copy caught midway), and so does
	// the close of the file.
	class CContainerFaults : public ICKXBackupService_ContainerStreamWrap, public ICKXBackupService_ContainerFile
	{
	public:
		// Before each write: the bytes written before it.
		std::function<void(mint _nWrittenBefore)> m_fOnWrite;
		// Before each flush that reaches the disk (not the engine's cache-only flushes).
		std::function<void()> m_fOnFlush;
		// Before each write that ends past the stream's end (the engine growing the container).
		std::function<void()> m_fOnGrow;
		// After the file's real close, which may so be reported as failed.
		std::function<void()> m_fOnClose;
		// The volume under the backup, when a case makes it run full, for as long as the case runs.
		std::unique_ptr<CFullVolume> m_pFullVolume;

		CKXBackupService_ContainerSeams f_Seams()
		{
			return {this, this};
		}

		std::unique_ptr<NDvk::NStream::CBinaryStreamDefault> f_Wrap(NDvk::NStream::CBinaryStreamDefault &_Inner) override
		{
			return std::make_unique<CStream>(_Inner, *this);
		}
		void f_Close(NDvk::NFile::CFile &_File) override
		{
			_File.f_Close(true);
			if (m_fOnClose)
				m_fOnClose();
		}

		// The error a refused write of the file layer carries.
		static void fs_ThrowDiskFull()
		{
			DvkThrow(NDvk::NFile::CExceptionFileDiskFull, "Windows returned an error from WriteFile(Database): There is not enough space on the disk.");
		}

	private:
		class CStream : public NDvk::NStream::CBinaryStreamForward
		{
		public:
			CStream(NDvk::NStream::CBinaryStreamDefault &_Inner, CContainerFaults &_Faults) : CBinaryStreamForward(_Inner), mp_Faults(_Faults)
			{
			}
			void f_FeedBytes(void const *_pData, umint _nBytes) override
			{
				if (mp_Faults.m_fOnWrite)
					mp_Faults.m_fOnWrite(mp_nWritten);
				if (mp_Faults.m_fOnGrow && mp_Inner.f_GetPosition() + mint(_nBytes) > mp_Inner.f_GetLength())
					mp_Faults.m_fOnGrow();
				mp_Inner.f_FeedBytes(_pData, _nBytes);
				mp_nWritten += mint(_nBytes);
			}
			void f_Flush(bool _bCacheOnly) override
			{
				if (!_bCacheOnly && mp_Faults.m_fOnFlush)
					mp_Faults.m_fOnFlush();
				mp_Inner.f_Flush(_bCacheOnly);
			}

		private:
			CContainerFaults &mp_Faults;
			mint mp_nWritten = 0;
		};
	};

	// The backup folders (names only) under a destination, in directory order.
	inline std::vector<std::string> fg_BackupFolders(NDvk::NStr::CStr const &_Destination)
	{
		std::vector<std::string> Folders;
		if (!NDvk::NSys::NFile::fg_Exists(_Destination, NDvk::NFile::EFileAttrib_Directory))
			return Folders;
		for (auto const &Path : NDvk::NFile::CFile::fs_FindFiles(_Destination + "/*", NDvk::NFile::EFileAttrib_Directory, false, false))
			Folders.push_back(fg_Std(NDvk::NFile::CFile::fs_GetFile(Path)));
		return Folders;
	}
}
