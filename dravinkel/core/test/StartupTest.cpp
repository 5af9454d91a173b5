// Framework start-up and shut-down, seen from outside: a program and a library built on the framework that do no
// set-up of their own. This test program does not start the framework itself; it runs the program as a child and
// loads the library.
#include "dravinkel/core/test/ThreadCountTestSupport.h"
#include "dravinkel/core/test/ChildProcessTestSupport.h"
#include "dravinkel/core/source/platform/ModuleLoader.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/PlatformText.h"
#include "dravinkel/file/source/platform/FilePrimitives.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

using namespace NDvk;

namespace
{
	std::wstring fg_TestDirectory()
	{
		wchar_t Path[MAX_PATH];
		DWORD Length = GetModuleFileNameW(nullptr, Path, MAX_PATH);
		while (Length > 0 && Path[Length - 1] != L'\\')
			--Length;
		return std::wstring(Path, Length);
	}

	struct CChildResult
	{
		DWORD m_ExitCode = 0xFFFFFFFF;
		std::string m_Output;
		bool m_bEnded = false;
		// Names of the crash files the child left.
		std::vector<std::wstring> m_CrashFiles;
	};

	// Files of a folder (and the folder itself) go; their names are returned.
	std::vector<std::wstring> fg_TakeFiles(std::wstring const &_Directory)
	{
		std::vector<std::wstring> Names;
		WIN32_FIND_DATAW Data;
		HANDLE hFind = FindFirstFileW((_Directory + L"\\*").c_str(), &Data);
		if (hFind != INVALID_HANDLE_VALUE)
		{
			do
			{
				if (Data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
					continue;
				Names.push_back(Data.cFileName);
				DeleteFileW((_Directory + L"\\" + Data.cFileName).c_str());
			} while (FindNextFileW(hFind, &Data));
			FindClose(hFind);
		}
		RemoveDirectoryW(_Directory.c_str());
		return Names;
	}

	// Runs the start-up program with one argument, standard output captured. A child that has not ended after two
	// minutes is hung (every mode ends at once otherwise): it is killed and reported as not ended.
	CChildResult fg_RunProgram(wchar_t const *_pMode, std::wstring const &_CurrentDirectory = std::wstring())
	{
		// Crash files of the child go to a folder of this run, checked and removed afterwards.
		wchar_t Temp[MAX_PATH];
		GetTempPathW(MAX_PATH, Temp);
		static int s_nRuns = 0;
		std::wstring CrashDirectory = std::wstring(Temp) + L"DvkStartupCrash" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(++s_nRuns);
		CreateDirectoryW(CrashDirectory.c_str(), nullptr);
		SetEnvironmentVariableW(L"DravinkelCrashDumpDir", CrashDirectory.c_str());
		auto Child = NChildProcessTest::fg_RunChild(fg_TestDirectory() + L"DvkStartupProgram.exe", _pMode, _CurrentDirectory);
		SetEnvironmentVariableW(L"DravinkelCrashDumpDir", nullptr);
		CChildResult Result;
		Result.m_ExitCode = Child.m_ExitCode;
		Result.m_Output = std::move(Child.m_Output);
		Result.m_bEnded = Child.m_bEnded;
		Result.m_CrashFiles = fg_TakeFiles(CrashDirectory);
		return Result;
	}

	// The child's lines without carriage returns.
	std::vector<std::string> fg_Lines(std::string const &_Output)
	{
		std::vector<std::string> Lines;
		std::string Line;
		for (char Char : _Output)
		{
			if (Char == '\r')
				continue;
			if (Char == '\n')
			{
				Lines.push_back(Line);
				Line.clear();
			}
			else
				Line += Char;
		}
		if (!Line.empty())
			Lines.push_back(Line);
		return Lines;
	}

	// Thread-local-storage indexes in use: the set bits of the process's two index bitmaps.
	mint fg_CountTlsIndexes()
	{
		mint nSet = 0;
		for (umint Offset : {NSys::NPEB::mc_PEB_TlsBitmap, NSys::NPEB::mc_PEB_TlsExpansionBitmap})
		{
			// {bit count, padding, bits}
			struct CBitmap
			{
				ULONG m_nBits;
				ULONG *m_pBits;
			};
			auto *pBitmap = NSys::NPEB::fg_At<CBitmap *>(NSys::NPEB::fg_GetPEB(), Offset);
			if (!pBitmap)
				continue;
			for (ULONG i = 0; i < (pBitmap->m_nBits + 31) / 32; ++i)
				nSet += __builtin_popcount(pBitmap->m_pBits[i]);
		}
		return nSet;
	}

	// The reports of the library's shut-down.
	std::vector<std::string> g_Reports;
	void fg_CollectReport(char const *_pText)
	{
		g_Reports.push_back(_pText);
	}

	NStr::CStr fg_ModulePath()
	{
		return NSys::fg_ToUTF8(fg_TestDirectory().c_str()) + "DvkStartupModule.dll";
	}

	template <typename t_FFunction>
	t_FFunction fg_Export(HMODULE _hModule, char const *_pName)
	{
		return reinterpret_cast<t_FFunction>(reinterpret_cast<void *>(GetProcAddress(_hModule, _pName)));
	}
}

TEST(Startup, ProgramStartsBeforeStaticInitialisersAndRegistersItsThreads)
{
	CChildResult Result = fg_RunProgram(L"static");
	ASSERT_TRUE(Result.m_bEnded) << Result.m_Output;
	EXPECT_EQ(0u, Result.m_ExitCode);
	std::vector<std::string> Expected = {
		"counter-at-static-init 3",
		"runtime-at-static-init 1",
		"counter-in-main 3",
		"start-count 1",
		"arguments 1",
		"library 0",
		"main-registered 1",
		"attached-thread-registered 1",
		"ended-thread-registered 0",
	};
	EXPECT_EQ(Expected, fg_Lines(Result.m_Output));
}

TEST(Startup, ProgramRunsItsExitCallbacksByPriorityAndExitsWithMainsResult)
{
	// Several runs: a shut-down that races a thread the start-up made shows up as a hang in some of them.
	for (int i = 0; i < 4; ++i)
	{
		CChildResult Result = fg_RunProgram(L"exit");
		ASSERT_TRUE(Result.m_bEnded) << "run " << i << " hung; output: " << Result.m_Output;
		EXPECT_EQ(7u, Result.m_ExitCode);
		EXPECT_TRUE(Result.m_CrashFiles.empty());
		std::vector<std::string> Expected = {
			"static-destructor",
			"exit-callback 200 statics",
			"exit-callback 128 statics",
			"exit-callback 50 shutdown",
			"exit-callback 10 shutdown",
		};
		EXPECT_EQ(Expected, fg_Lines(Result.m_Output));
	}
}

TEST(Startup, ProgramWhoseShutDownParticipantFailsReportsItAndExitsWithMainsResult)
{
	CChildResult Result = fg_RunProgram(L"failing-participant");
	ASSERT_TRUE(Result.m_bEnded) << Result.m_Output;
	EXPECT_EQ(9u, Result.m_ExitCode) << Result.m_Output;
	EXPECT_TRUE(Result.m_CrashFiles.empty()) << Result.m_CrashFiles.size() << " files";
	// The report (standard error), then the rest of the shut-down: the exit callbacks still run.
	std::vector<std::string> Expected = {
		"Framework shut-down: the module shutdown failed: the participant is still busy",
		"exit-callback 10 shutdown",
	};
	EXPECT_EQ(Expected, fg_Lines(Result.m_Output));
}

TEST(Startup, ShutDownWhileMainRunsIsAnInvalidDestructionSequence)
{
	CChildResult Result = fg_RunProgram(L"destruction");
	ASSERT_TRUE(Result.m_bEnded) << Result.m_Output;
	EXPECT_EQ(541u, Result.m_ExitCode);
	EXPECT_NE(std::string::npos, Result.m_Output.find("Invalid destruction sequence"));
	// The fatal report wrote its crash log.
	bool bCrashLog = false;
	for (std::wstring const &Name : Result.m_CrashFiles)
		bCrashLog = bCrashLog || Name.find(L".txt") != std::wstring::npos || Name.find(L".log") != std::wstring::npos;
	EXPECT_TRUE(bCrashLog) << Result.m_CrashFiles.size() << " files";
	EXPECT_EQ(std::string::npos, Result.m_Output.find("survived"));
}

TEST(Startup, ProgramStopsThePoolAndTheWakeupTimerBeforeTheLastExitCallbacks)
{
	CChildResult Result = fg_RunProgram(L"services");
	ASSERT_TRUE(Result.m_bEnded) << Result.m_Output;
	EXPECT_EQ(0u, Result.m_ExitCode);
	std::vector<std::string> Lines = fg_Lines(Result.m_Output);
	ASSERT_EQ(3u, Lines.size()) << Result.m_Output;
	// The pool's workers and the timer thread ran in main; only the main thread is left at the last callback.
	EXPECT_GT(std::stoll(Lines[0].substr(Lines[0].find(' ') + 1)), 2);
	EXPECT_EQ("exit-callback 10 shutdown", Lines[1]);
	EXPECT_EQ("threads-at-shutdown 1", Lines[2]);
}

TEST(Startup, ProgramsClockReportsReachTheClockCallbacks)
{
	CChildResult Result = fg_RunProgram(L"clock");
	ASSERT_TRUE(Result.m_bEnded) << Result.m_Output;
	EXPECT_EQ(0u, Result.m_ExitCode);
	EXPECT_EQ(std::vector<std::string>{"clock-callback System time more than 60 seconds off"}, fg_Lines(Result.m_Output));
}

TEST(Startup, ProgramLogsThroughTheConfigurationBesideIt)
{
	wchar_t Temp[MAX_PATH];
	GetTempPathW(MAX_PATH, Temp);
	std::wstring Directory = std::wstring(Temp) + L"DvkStartupLog" + std::to_wstring(GetCurrentProcessId());
	CreateDirectoryW(Directory.c_str(), nullptr);
	std::wstring Config = Directory + L"\\Dravinkel_Log_Config.txt";
	// A log file named in the configuration goes to the user's local application-data directory.
	std::wstring LogName = L"DvkStartupLog" + std::to_wstring(GetCurrentProcessId()) + L".log";
	// That directory ends in the program's own name: this test program's, swapped for the child's.
	NStr::CStrNonTracked AppData = NSys::NFile::fg_GetUserLocalAppDataDirectoryNonTracked();
	std::wstring AppDataWide = NSys::fg_ToWide(NStr::CStr(AppData.f_GetStr())).f_GetStr();
	AppDataWide = AppDataWide.substr(0, AppDataWide.find_last_of(L"/\\") + 1) + L"DvkStartupProgram";
	std::wstring LogFile = AppDataWide + L"\\" + LogName;
	HANDLE hConfig = CreateFileW(Config.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
	ASSERT_NE(INVALID_HANDLE_VALUE, hConfig);
	std::string Text = std::string("File: ") + NSys::fg_ToUTF8(LogName.c_str()).f_GetStr() + "\r\n";
	DWORD Written = 0;
	WriteFile(hConfig, Text.data(), DWORD(Text.size()), &Written, nullptr);
	CloseHandle(hConfig);

	CChildResult Result = fg_RunProgram(L"log", Directory);
	ASSERT_TRUE(Result.m_bEnded) << Result.m_Output;
	EXPECT_EQ(0u, Result.m_ExitCode);
	EXPECT_EQ(std::vector<std::string>{"logger 1"}, fg_Lines(Result.m_Output));

	std::string Logged;
	HANDLE hLog = CreateFileW(LogFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
	if (hLog != INVALID_HANDLE_VALUE)
	{
		char Buffer[4096];
		DWORD Read = 0;
		while (ReadFile(hLog, Buffer, sizeof(Buffer), &Read, nullptr) && Read)
			Logged.append(Buffer, Read);
		CloseHandle(hLog);
	}
	EXPECT_NE(std::string::npos, Logged.find("Logged from main 42")) << Logged;
	DeleteFileW(LogFile.c_str());
	DeleteFileW(Config.c_str());
	RemoveDirectoryW(Directory.c_str());
}

TEST(Startup, LibraryStartsRegistersThreadsAndShutsDownInOrder)
{
	// A thread that runs before the library is loaded. It says so from its body: a constructed thread may still wait
	// to attach, which needs the loader lock that the load holds, and would then register by attaching.
	static HANDLE s_hRuns = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	HANDLE hRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
	DWORD EarlyThreadId = 0;
	HANDLE hEarly = CreateThread(nullptr, 0,
		[](void *_hRelease) -> DWORD
		{
			SetEvent(s_hRuns);
			return WaitForSingleObject(_hRelease, INFINITE);
		},
		hRelease, 0, &EarlyThreadId);
	WaitForSingleObject(s_hRuns, INFINITE);

	HMODULE hModule = NSys::fg_LoadLibrary(fg_ModulePath());
	ASSERT_NE(nullptr, hModule);
	auto fCounter = fg_Export<mint (*)()>(hModule, "DvkStartupModule_CounterAtStaticInit");
	auto fRegistered = fg_Export<int (*)(DWORD)>(hModule, "DvkStartupModule_IsThreadRegistered");
	auto fReferences = fg_Export<mint (*)()>(hModule, "DvkStartupModule_GetReferenceCount");
	auto fIsLibrary = fg_Export<int (*)()>(hModule, "DvkStartupModule_IsLibrary");
	auto fWatch = fg_Export<void (*)(void (*)(char const *))>(hModule, "DvkStartupModule_WatchShutdown");
	ASSERT_TRUE(fCounter && fRegistered && fReferences && fIsLibrary && fWatch);

	EXPECT_EQ(3, fCounter());
	EXPECT_EQ(1, fIsLibrary());
	// Counted itself at attach (0), then once by the loader's VrxLoadLibraryExternal.
	EXPECT_EQ(1, fReferences());
	EXPECT_EQ(1, fRegistered(GetCurrentThreadId()));
	EXPECT_EQ(1, fRegistered(EarlyThreadId));

	// A thread that attaches later registers.
	static int (*s_fRegistered)(DWORD) = fRegistered;
	DWORD LateResult = 0;
	HANDLE hLate = CreateThread(nullptr, 0, [](void *) -> DWORD { return DWORD(s_fRegistered(GetCurrentThreadId())); }, nullptr, 0, nullptr);
	WaitForSingleObject(hLate, INFINITE);
	GetExitCodeThread(hLate, &LateResult);
	CloseHandle(hLate);
	EXPECT_EQ(1u, LateResult);

	g_Reports.clear();
	fWatch(&fg_CollectReport);
	NSys::fg_FreeLibrary(hModule);
	EXPECT_EQ(nullptr, GetModuleHandleW(L"DvkStartupModule.dll"));
	std::vector<std::string> Expected = {
		"static-destructor",
		"exit-callback 200 statics",
		"exit-callback 128 statics",
		"exit-callback 10 shutdown",
	};
	EXPECT_EQ(Expected, g_Reports);

	SetEvent(hRelease);
	WaitForSingleObject(hEarly, INFINITE);
	CloseHandle(hEarly);
	CloseHandle(hRelease);
}

TEST(Startup, LibraryShutDownReportsAFailingStepAndRunsTheRest)
{
	struct CCase
	{
		char const *m_pFail; // the library's export that makes the step fail
		bool m_bProtocolUnload; // VrxFreeLibraryExternal runs the module shutdown; else only the process detach does
		char const *m_pLine;
		// The later steps, in order: the module shutdown's own after the failed participant, the static
		// destructors, the exit callbacks.
		std::vector<std::string> m_Reports;
	};
	char const *const pModuleShutdownLine = "Framework shut-down: the module shutdown failed: the participant is still busy";
	CCase const Cases[] = {
		{"DvkStartupModule_FailSocketContextRelease", true,
			"Framework shut-down: the socket context's release failed: the context is still in use",
			{"static-destructor", "exit-callback 200 statics", "exit-callback 128 statics", "exit-callback 10 shutdown"}},
		{"DvkStartupModule_FailModuleShutdown", true, pModuleShutdownLine,
			{"auxiliary-thread-deleted", "static-destructor", "exit-callback 200 statics", "exit-callback 128 statics",
				"exit-callback 10 shutdown"}},
		{"DvkStartupModule_FailModuleShutdown", false, pModuleShutdownLine,
			{"static-destructor", "exit-callback 200 statics", "exit-callback 128 statics", "auxiliary-thread-deleted",
				"exit-callback 10 shutdown"}},
	};
	for (CCase const &Case : Cases)
	{
		SCOPED_TRACE(std::string(Case.m_pFail) + (Case.m_bProtocolUnload ? ", unloaded by the module protocol" : ", unloaded directly"));
		HMODULE hModule = NSys::fg_LoadLibrary(fg_ModulePath());
		ASSERT_NE(nullptr, hModule);
		auto fWatch = fg_Export<void (*)(void (*)(char const *))>(hModule, "DvkStartupModule_WatchShutdown");
		auto fFail = fg_Export<void (*)()>(hModule, Case.m_pFail);
		ASSERT_TRUE(fWatch && fFail);
		g_Reports.clear();
		fWatch(&fg_CollectReport);
		fFail();

		// The report goes to the standard error, which a pipe takes for the unload.
		HANDLE hRead = nullptr;
		HANDLE hWrite = nullptr;
		ASSERT_TRUE(CreatePipe(&hRead, &hWrite, nullptr, 1 << 16));
		HANDLE hStandardError = GetStdHandle(STD_ERROR_HANDLE);
		SetStdHandle(STD_ERROR_HANDLE, hWrite);
		if (Case.m_bProtocolUnload)
			NSys::fg_FreeLibrary(hModule);
		else
			FreeLibrary(hModule);
		SetStdHandle(STD_ERROR_HANDLE, hStandardError);
		CloseHandle(hWrite);
		std::string Output;
		char Buffer[4096];
		DWORD Read = 0;
		while (ReadFile(hRead, Buffer, sizeof(Buffer), &Read, nullptr) && Read)
			Output.append(Buffer, Read);
		CloseHandle(hRead);

		EXPECT_NE(std::string::npos, Output.find(Case.m_pLine)) << Output;
		EXPECT_EQ(nullptr, GetModuleHandleW(L"DvkStartupModule.dll"));
		// The steps after the failed one ran, and so did the crash handling's shut-down: an exception raised now
		// never reaches a handler of the unloaded library.
		EXPECT_EQ(Case.m_Reports, g_Reports);
		static std::atomic<int> s_nHandled;
		s_nHandled = 0;
		constexpr DWORD c_Code = 0xE0534454;
		void *pHandler = AddVectoredExceptionHandler(0,
			[](EXCEPTION_POINTERS *_pPointers) -> LONG
			{
				if (_pPointers->ExceptionRecord->ExceptionCode != c_Code)
					return EXCEPTION_CONTINUE_SEARCH;
				++s_nHandled;
				return EXCEPTION_CONTINUE_EXECUTION;
			});
		RaiseException(c_Code, 0, 0, nullptr);
		RemoveVectoredExceptionHandler(pHandler);
		EXPECT_EQ(1, s_nHandled);
	}
}

TEST(Startup, LibraryThreadsHoldAHeapFromTheirFirstAllocationAndGiveItBackAtDetach)
{
	HMODULE hModule = NSys::fg_LoadLibrary(fg_ModulePath());
	ASSERT_NE(nullptr, hModule);
	static auto s_fAllocate = fg_Export<void *(*)(void **)>(hModule, "DvkStartupModule_AllocateAndGetHeap");
	static auto s_fHeld = fg_Export<int (*)(void *)>(hModule, "DvkStartupModule_IsHeapHeld");
	auto fLive = fg_Export<mint (*)()>(hModule, "DvkStartupModule_LiveBlocks");
	auto fFree = fg_Export<void (*)(void *)>(hModule, "DvkStartupModule_Free");
	ASSERT_TRUE(s_fAllocate && s_fHeld && fLive && fFree);

	struct CResult
	{
		void *m_pHeap = nullptr;
		void *m_pBlock = nullptr;
		int m_bHeld = 0;
	} Result;
	mint Live = fLive();
	// A thread the library sees attach: its first allocation leaves it holding a heap (no one asked for a use).
	HANDLE hThread = CreateThread(nullptr, 0,
		[](void *_pResult) -> DWORD
		{
			auto &Result = *static_cast<CResult *>(_pResult);
			Result.m_pHeap = s_fAllocate(&Result.m_pBlock);
			Result.m_bHeld = Result.m_pHeap ? s_fHeld(Result.m_pHeap) : 0;
			return 0;
		},
		&Result, 0, nullptr);
	WaitForSingleObject(hThread, INFINITE);
	CloseHandle(hThread);
	ASSERT_NE(nullptr, Result.m_pHeap);
	EXPECT_EQ(1, Result.m_bHeld);
	// Its detach gave the use back; the block it left stays counted.
	EXPECT_EQ(0, s_fHeld(Result.m_pHeap));
	EXPECT_EQ(Live + 1, fLive());
	fFree(Result.m_pBlock);
	EXPECT_EQ(Live, fLive());
	NSys::fg_FreeLibrary(hModule);
}

TEST(Startup, LibraryDeletingARunningThreadWhileUnloadingDoesNotBlockFreeLibrary)
{
	HMODULE hModule = LoadLibraryW((fg_TestDirectory() + L"DvkStartupModule.dll").c_str());
	ASSERT_NE(nullptr, hModule);
	auto fStart = fg_Export<void (*)()>(hModule, "DvkStartupModule_StartThread");
	ASSERT_NE(nullptr, fStart);
	fStart();
	// Plain FreeLibrary: the library's shut-down runs entirely under the loader lock.
	static HMODULE s_hModule = hModule;
	HANDLE hUnload = CreateThread(nullptr, 0, [](void *) -> DWORD { return FreeLibrary(s_hModule); }, nullptr, 0, nullptr);
	bool bReturned = WaitForSingleObject(hUnload, 120000) == WAIT_OBJECT_0;
	EXPECT_TRUE(bReturned) << "FreeLibrary blocked";
	if (bReturned)
		CloseHandle(hUnload);
}

TEST(Startup, LibraryLoadedTenTimesLeaksNoThreadHandleOrIndex)
{
	struct CUsage
	{
		mint m_nThreads;
		mint m_nIndexes;
		umint m_NextHandle;
	};
	// Handles are handed out from the lowest free slot: a leaked handle moves the next one up.
	auto fUsage = []
	{
		HANDLE hProbe = CreateEventW(nullptr, FALSE, FALSE, nullptr);
		CloseHandle(hProbe);
		return CUsage{NThreadCountTest::fg_CountProcessThreads(), fg_CountTlsIndexes(), umint(hProbe)};
	};
	// What ten load-unload cycles leave behind. One cycle first, so that what the process keeps for good (the
	// loader's own records) is there already.
	// Each cycle calls the library's function once; a missing export or a result other than the one named fails.
	auto fLeftByTenCycles = [&](wchar_t const *_pName, char const *_pTouch, int _TouchResult)
	{
		std::wstring Path = fg_TestDirectory() + _pName;
		auto fCycle = [&]
		{
			HMODULE hModule = NSys::fg_LoadLibrary(NSys::fg_ToUTF8(Path.c_str()));
			EXPECT_NE(nullptr, hModule);
			if (!hModule)
				return;
			auto fTouch = fg_Export<int (*)()>(hModule, _pTouch);
			EXPECT_NE(nullptr, fTouch) << "the library exports no " << _pTouch;
			if (fTouch)
				EXPECT_EQ(_TouchResult, fTouch()) << _pTouch;
			NSys::fg_FreeLibrary(hModule);
		};
		fCycle();
		CUsage Before = fUsage();
		for (int i = 0; i < 10; ++i)
			fCycle();
		CUsage After = fUsage();
		return CUsage{After.m_nThreads - Before.m_nThreads, After.m_nIndexes - Before.m_nIndexes, After.m_NextHandle - Before.m_NextHandle};
	};
	// The runtime's thread support keeps one index of every library it was used in, as the plain library shows; the
	// framework's own code (its static initialisation guard and its storage of thread-local variables included)
	// does not use it, so it keeps none, also when the library throws on the loading thread and on one of its own.
	CUsage Runtime = fLeftByTenCycles(L"DvkPlainModule.dll", "DvkPlainModule_Touch", 1);
	EXPECT_LT(0, Runtime.m_nIndexes);
	// The second catches a throw on the loading thread and one on a thread of its own.
	struct CTouch
	{
		char const *m_pName;
		int m_Result;
	};
	for (CTouch const &Touch : {CTouch{"DvkStartupModule_IsLibrary", 1}, CTouch{"DvkStartupModule_ThrowOnTwoThreads", 2}})
	{
		SCOPED_TRACE(Touch.m_pName);
		CUsage Framework = fLeftByTenCycles(L"DvkStartupModule.dll", Touch.m_pName, Touch.m_Result);
		EXPECT_EQ(0, Framework.m_nThreads);
		EXPECT_EQ(0, Framework.m_nIndexes);
		EXPECT_EQ(0u, Framework.m_NextHandle);
	}
}

TEST(Startup, LibraryJoinsTheMemoryManagerOfTheProgramThatLoadsIt)
{
	CChildResult Result = fg_RunProgram(L"hosted-library");
	ASSERT_TRUE(Result.m_bEnded) << Result.m_Output;
	EXPECT_EQ(0u, Result.m_ExitCode) << Result.m_Output;
	EXPECT_TRUE(Result.m_CrashFiles.empty());
	std::vector<std::string> Expected = {
		"loaded 1",
		"joined 1",
		"library-block-is-the-programs 1",
		"program-block-is-the-librarys 1",
		"library-manager-built 0",
		"unloaded 1",
	};
	EXPECT_EQ(Expected, fg_Lines(Result.m_Output));
}

TEST(Startup, LibraryWithoutAHostKeepsItsOwnMemoryManager)
{
	// This test program publishes no manager.
	HMODULE hModule = LoadLibraryW((fg_TestDirectory() + L"DvkHostedModule.dll").c_str());
	ASSERT_NE(nullptr, hModule);
	auto fHost = fg_Export<std::uint64_t (*)()>(hModule, "DvkHostedModule_Host");
	auto fOwnManager = fg_Export<int (*)()>(hModule, "DvkHostedModule_OwnManagerBuilt");
	auto fAlloc = fg_Export<void *(*)(umint)>(hModule, "DvkHostedModule_Alloc");
	auto fFree = fg_Export<void (*)(void *)>(hModule, "DvkHostedModule_Free");
	auto fServes = fg_Export<int (*)(void *)>(hModule, "DvkHostedModule_Serves");
	ASSERT_TRUE(fHost && fOwnManager && fAlloc && fFree && fServes);
	EXPECT_EQ(0u, fHost());
	EXPECT_EQ(1, fOwnManager());
	void *pBlock = fAlloc(48);
	EXPECT_EQ(1, fServes(pBlock));
	fFree(pBlock);
	FreeLibrary(hModule);
}

namespace
{
	// The plain host of the start-up library (no framework of its own); a minute bounds it, far above its run.
	NChildProcessTest::CChildOutput fg_RunLibraryHost(std::wstring const &_Arguments)
	{
		return NChildProcessTest::fg_RunChild(fg_TestDirectory() + L"DvkLibraryHost.exe", _Arguments, std::wstring(), 60000);
	}
}

// The library's thread-local values stay as their threads left them for as long as the library's code may use them:
// a thread of the library that reports its own while the library's static destructors run at the unload, and at
// process end a thread-local object's destructor on the thread that ends the process, find them as they were left.
TEST(Startup, LibraryThreadLocalValuesLastThroughItsUnloadAndUntilTheirDestructorsAtProcessEnd)
{
	{
		SCOPED_TRACE("unloaded");
		HMODULE hModule = LoadLibraryW((fg_TestDirectory() + L"DvkStartupModule.dll").c_str());
		ASSERT_NE(nullptr, hModule);
		auto fWatch = fg_Export<void (*)(void (*)(char const *))>(hModule, "DvkStartupModule_WatchShutdown");
		auto fStart = fg_Export<int (*)()>(hModule, "DvkStartupModule_StartThreadLocalThread");
		ASSERT_TRUE(fWatch && fStart);
		g_Reports.clear();
		fWatch(&fg_CollectReport);
		ASSERT_EQ(1, fStart()) << "the library's thread did not fill its values within a minute";
		FreeLibrary(hModule);
		ASSERT_EQ(nullptr, GetModuleHandleW(L"DvkStartupModule.dll"));
		EXPECT_EQ(1, std::count(g_Reports.begin(), g_Reports.end(), "thread-local-at-unload values intact companion 42"))
			<< ::testing::PrintToString(g_Reports);
	}
	{
		SCOPED_TRACE("process end");
		NChildProcessTest::CChildOutput Host = fg_RunLibraryHost(L"thread-local");
		ASSERT_TRUE(Host.m_bEnded) << "the host did not end within a minute: " << Host.m_Output;
		EXPECT_EQ(0u, Host.m_ExitCode) << Host.m_Output;
		EXPECT_NE(std::string::npos, Host.m_Output.find("thread-local-destructor values intact companion 42\n")) << Host.m_Output;
	}
}

// At process end the system stops the library's threads wherever they are: the library's part of the end must not
// wait for the lock that one of them held.
TEST(Startup, ProcessEndsWhileAThreadOfTheLoadedLibraryHoldsItsLock)
{
	NChildProcessTest::CChildOutput Host = fg_RunLibraryHost(L"held-lock");
	ASSERT_TRUE(Host.m_bEnded) << "the host did not end within a minute of returning from main: " << Host.m_Output;
	EXPECT_EQ(6u, Host.m_ExitCode) << Host.m_Output;
	EXPECT_NE(std::string::npos, Host.m_Output.find("returning from main")) << Host.m_Output;
}

// A host that has taken nearly every thread-local-storage index before it loads the library: the load fails
// (LoadLibrary answers null) instead of ending or hanging the host. With enough left the library starts, throws and
// catches on two threads and unloads.
TEST(Startup, LibraryLoadedWithFewThreadLocalIndexesLeftFailsToLoad)
{
	struct CCase
	{
		int m_nLeft;
		char const *m_pOutput;
	};
	for (CCase const &Case : {CCase{0, "load failed\n"}, CCase{2, "load failed\n"}, CCase{12, "load failed\n"},
			 CCase{100, "loaded 2\n"}})
	{
		SCOPED_TRACE(testing::Message() << Case.m_nLeft << " indexes left");
		NChildProcessTest::CChildOutput Host = fg_RunLibraryHost(L"few-indexes " + std::to_wstring(Case.m_nLeft));
		ASSERT_TRUE(Host.m_bEnded) << "the host did not end within a minute: " << Host.m_Output;
		EXPECT_EQ(0u, Host.m_ExitCode) << Host.m_Output;
		EXPECT_EQ(Case.m_pOutput, Host.m_Output);
	}
}
