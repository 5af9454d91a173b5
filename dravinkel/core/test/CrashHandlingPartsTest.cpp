// The parts of crash handling that can be looked at inside one process: the watchdog's arithmetic, the symbol
// engine's loading, search path and cache, the vectored handler, the import redirection and the report text.
#include "dravinkel/core/source/Exception.h"
#include "dravinkel/core/source/platform/CrashText.h"
#include "dravinkel/core/source/platform/ExitInterception.h"
#include "dravinkel/core/source/platform/OperatingSystem.h"
#include "dravinkel/core/source/platform/SystemWindowsMSVC.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>

using namespace NDvk;
using namespace NDvk::NSys;

namespace
{
	using CDetector = CSystemWindowsMSVC::CDeadlockDetector;

	class CFakeTime final : public CDetector::ICTimeSource
	{
	public:
		double f_GetSeconds() override { return m_Now; }
		double f_GetSpeed() override { return 1.0; }
		double m_Now = 1000.0;
	};

	int g_nAsks = 0;
	bool fg_CountAsk(char const *, char const *)
	{
		++g_nAsks;
		return false;
	}

	// A watchdog with a ten-second time-out on a fake clock, its questions counted.
	class CWatchdog : public testing::Test
	{
	protected:
		CWatchdog()
		{
			m_Detector.f_SetTimeout(10.0);
			m_Detector.f_SetAskHandler(&fg_CountAsk);
			g_nAsks = 0;
			m_Detector.fp_BeginWatch();
		}

		// Passes every two seconds until one finds the heartbeat overdue; the seconds since the last heartbeat
		// at that pass, or -1 when none does within 100 passes.
		double f_SilenceUntilOverdue(double _HeartbeatAt)
		{
			for (int i = 0; i < 100; ++i)
			{
				m_Time.m_Now += 2.0;
				if (m_Detector.fp_Pass())
					return m_Time.m_Now - _HeartbeatAt;
			}
			return -1;
		}

		CFakeTime m_Time;
		CDetector m_Detector{&m_Time};
	};
}

TEST_F(CWatchdog, SuspendedProcessDoesNotReportItselfWhenItResumes)
{
	CFakeTime &Time = m_Time;
	CDetector &Detector = m_Detector;
	double HeartbeatAt = Time.m_Now;
	Time.m_Now += 2.0;
	EXPECT_FALSE(Detector.fp_Pass());
	// The whole process stood still for a minute: that pass is late, not the heartbeat.
	Time.m_Now += 60.0;
	EXPECT_FALSE(Detector.fp_Pass());
	// Ten more seconds of real silence are still needed before the question comes.
	double Silence = f_SilenceUntilOverdue(HeartbeatAt);
	EXPECT_EQ(Silence, 2.0 + 60.0 + 12.0);
	EXPECT_EQ(g_nAsks, 1);
	// The question restarts the clock.
	EXPECT_FALSE(Detector.f_IsStillUnresponsive());
}

TEST_F(CWatchdog, NoQuestionWhileACrashReportIsWritten)
{
	CFakeTime &Time = m_Time;
	CDetector &Detector = m_Detector;
	Detector.f_GetSharedCounter().fetch_add(1);
	EXPECT_GT(f_SilenceUntilOverdue(Time.m_Now), 0.0);
	Detector.f_GetSharedCounter().fetch_sub(1);
	EXPECT_EQ(g_nAsks, 0);

	// Half the time-out after a heartbeat the dialog would close itself no longer.
	Detector.f_Heartbeat();
	Time.m_Now += 4.9;
	EXPECT_FALSE(Detector.f_IsStillUnresponsive());
	Time.m_Now += 0.1;
	EXPECT_TRUE(Detector.f_IsStillUnresponsive());
}

TEST(SymbolEngine, LoadingFailuresAreKeptWithTheirTexts)
{
	wchar_t System[MAX_PATH];
	GetSystemDirectoryW(System, MAX_PATH);
	std::wstring Kernel = std::wstring(System) + L"\\kernel32.dll";
	struct CCase
	{
		wchar_t const *m_pPath;
		char const *m_pError;
	} const Cases[] = {
		{L"Z:\\no\\such\\Dbghelp.dll", "Dbghelp.dll not found"},
		{Kernel.c_str(), "Dbghelp.dll dose not contain !SymInitialize || !SymCleanup || !SymGetSymFromAddr64 || !SymGetLineFromAddr64 || "
						 "!SymGetModuleInfo64 || !MiniDumpWriteDump"},
	};
	for (CCase const &Case : Cases)
	{
		CSystemWindowsMSVC::CSymbolEngine Engine;
		Engine.f_SetLibraryCandidates({{Case.m_pPath}}, {});
		for (int iTry = 0; iTry < 2; ++iTry)
		{
			NStr::CStrNonTracked Error;
			EXPECT_FALSE(Engine.f_EnsureLoaded(Error));
			EXPECT_STREQ(Error.f_GetStr(), Case.m_pError);
			EXPECT_EQ(Engine.f_GetMiniDumpWriteDump(), nullptr);
			EXPECT_EQ(Engine.f_Resolve(umint(&GetTickCount)), nullptr);
		}
	}
}

TEST(SymbolEngine, SearchPathTakesTheSymbolPathOrTheSystemFolders)
{
	SetEnvironmentVariableW(L"_NT_SYMBOL_PATH", L"srv*C:\\Symbols");
	SetEnvironmentVariableW(L"_NT_ALTERNATE_SYMBOL_PATH", L"C:\\Other");
	EXPECT_STREQ(CSystemWindowsMSVC::CSymbolEngine::fs_GetSearchPath(NStr::CStrNonTracked("C:\\Program")).f_GetStr(),
		"C:\\Program;srv*C:\\Symbols");
	SetEnvironmentVariableW(L"_NT_SYMBOL_PATH", nullptr);
	EXPECT_STREQ(CSystemWindowsMSVC::CSymbolEngine::fs_GetSearchPath(NStr::CStrNonTracked("C:\\Program")).f_GetStr(), "C:\\Program;C:\\Other");
	SetEnvironmentVariableW(L"_NT_ALTERNATE_SYMBOL_PATH", nullptr);
	std::string Expected = std::string("C:\\Program;") + fg_GetEnvironmentVariable(NStr::CStrNonTracked("SystemRoot")).f_GetStr() + "\\Symbols;"
		+ fg_GetEnvironmentVariable(NStr::CStrNonTracked("PATH")).f_GetStr();
	EXPECT_EQ(CSystemWindowsMSVC::CSymbolEngine::fs_GetSearchPath(NStr::CStrNonTracked("C:\\Program")).f_GetStr(), Expected);

	EXPECT_STREQ(CSystemWindowsMSVC::CSymbolEngine::fs_MapSourceFile("f:\\dd\\vctools\\crt_bld\\self_x86\\crt\\src\\free.c").f_GetStr(),
		"X:\\Apps\\Dev\\VS.2010\\VC\\Crt\\src\\free.c");
	EXPECT_STREQ(CSystemWindowsMSVC::CSymbolEngine::fs_MapSourceFile("c:\\src\\main.cpp").f_GetStr(), "c:\\src\\main.cpp");
}

namespace
{
	double g_FakeSeconds = 0;
	double fg_FakeSeconds()
	{
		return g_FakeSeconds;
	}
}

TEST(SymbolEngine, ResolvedAddressesAreCachedUntilIdleLongEnough)
{
	wchar_t Path[MAX_PATH];
	GetModuleFileNameW(nullptr, Path, MAX_PATH);
	wcscpy(wcsrchr(Path, L'\\') + 1, L"DvkFakeDebugHelp.dll");
	CSystemWindowsMSVC::CSymbolEngine Engine;
	Engine.f_SetLibraryCandidates({{Path}}, {});
	g_FakeSeconds = 0;
	Engine.f_SetSecondsSource(&fg_FakeSeconds);
	auto *pFirst = Engine.f_Resolve(0x12345);
	ASSERT_NE(pFirst, nullptr);
	HMODULE hFake = GetModuleHandleW(L"DvkFakeDebugHelp.dll");
	ASSERT_NE(hFake, nullptr);
	auto fLookups = reinterpret_cast<LONG (*)()>(reinterpret_cast<void *>(GetProcAddress(hFake, "FakeDebugHelp_GetSymbolLookups")));
	EXPECT_STREQ(pFirst->m_pName, "Function_12345");
	EXPECT_STREQ(pFirst->m_pModule, "FakeModule");
	EXPECT_STREQ(pFirst->m_pFile, "X:\\Apps\\Dev\\VS.2010\\VC\\Crt\\src\\fake.c");
	EXPECT_EQ(pFirst->m_Line, 0x2345u);

	// The same address again is the same record, without asking the library.
	EXPECT_EQ(Engine.f_Resolve(0x12345), pFirst);
	EXPECT_EQ(fLookups(), 1);
	Engine.f_Release(pFirst);
	Engine.f_Release(pFirst);
	EXPECT_EQ(Engine.f_GetIdleCount(), 1);
	EXPECT_EQ(Engine.f_Resolve(0x12345), pFirst);
	EXPECT_EQ(Engine.f_GetIdleCount(), 0);
	Engine.f_Release(pFirst);
	EXPECT_EQ(Engine.f_Resolve(0x10), nullptr);

	// After ten idle seconds the next release frees the idle records; records in use stay.
	auto *pKept = Engine.f_Resolve(0x20000);
	g_FakeSeconds = 10.5;
	auto *pOther = Engine.f_Resolve(0x30000);
	Engine.f_Release(pOther);
	EXPECT_EQ(Engine.f_GetCachedCount(), 1);
	EXPECT_EQ(Engine.f_Resolve(0x20000), pKept);
	Engine.f_Release(pKept);
	Engine.f_Release(pKept);
	EXPECT_EQ(fLookups(), 4);
}

namespace
{
	struct CObserved
	{
		int m_nThrows = 0;
		std::uint32_t m_Tag = 0;
	};

	void fg_Observe(void *_pObject, DWORD, void *_pContext)
	{
		auto &Observed = *static_cast<CObserved *>(_pContext);
		++Observed.m_nThrows;
		Observed.m_Tag = *static_cast<std::uint32_t const *>(_pObject);
	}

	void fg_ThrowAndCatch()
	{
		try
		{
			DvkThrow(NException::CException, "seen");
		}
		catch (NException::CException const &)
		{
		}
	}
}

TEST(ExceptionFilter, VectoredHandlerShowsThrowsToTheThrowingThreadsObserverOnly)
{
	fp_BindOptionalApis();
	CSystemWindowsMSVC Platform(false);
	Platform.f_InstallVectoredHandler();
	ASSERT_TRUE(Platform.f_HasVectoredHandler());
	// Without the user-mode exception policy, 6.0 with a service pack and 6.1 get the unwind-patching handler.
	COptionalApis const &Apis = fg_OptionalApis();
	bool bOld = Apis.m_Version.dwMajorVersion == 6 && (Apis.m_Version.dwMinorVersion == 1 || Apis.m_Version.wServicePackMajor > 0);
	EXPECT_EQ(Platform.f_IsVectoredHandlerPatching(), !Apis.m_pGetProcessUserModeExceptionPolicy && bOld);

	CObserved Observed;
	fg_SetThreadExceptionObserver(&fg_Observe, &Observed);
	fg_ThrowAndCatch();
	EXPECT_EQ(Observed.m_nThrows, 1);
	EXPECT_EQ(Observed.m_Tag, NException::mc_ExceptionTag);
	std::thread([] { fg_ThrowAndCatch(); }).join();
	EXPECT_EQ(Observed.m_nThrows, 1);

	Platform.f_ShutdownCrashHandling();
	EXPECT_FALSE(Platform.f_HasVectoredHandler());
	fg_ThrowAndCatch();
	EXPECT_EQ(Observed.m_nThrows, 1);
	fg_SetThreadExceptionObserver(nullptr, nullptr);
}

namespace
{
	// A call through the import table each time (an inlined caller may keep the entry's old value).
	__attribute__((noinline)) DWORD fg_CallGetCurrentProcessId()
	{
		asm volatile("" ::: "memory");
		return GetCurrentProcessId();
	}
}

TEST(ExitInterception, RedirectionRefusesWhatItCannotPatch)
{
	void *pPrevious = nullptr;
	static std::uint8_t s_NotAnImage[4096] = {};
	HMODULE hProgram = GetModuleHandleW(nullptr);
	EXPECT_EQ(fp_PatchExitFunctions(reinterpret_cast<HMODULE>(s_NotAnImage), "ExitProcess", nullptr, &pPrevious), HRESULT(0x800700C1));
	EXPECT_EQ(fp_PatchExitFunctions(GetModuleHandleW(L"ntdll.dll"), "ExitProcess", nullptr, &pPrevious), HRESULT(0x8007007E));
	EXPECT_EQ(fp_PatchExitFunctions(hProgram, "NoSuchFunctionAnywhere", nullptr, &pPrevious), HRESULT(0x8007007F));
	EXPECT_EQ(pPrevious, nullptr);

	// A real entry: the old value comes back and the call goes through the replacement until it is put back.
	static int s_nCalls = 0;
	auto fReplacement = +[]() -> DWORD {
		++s_nCalls;
		return 4242;
	};
	ASSERT_EQ(fp_PatchExitFunctions(hProgram, "GetCurrentProcessId", reinterpret_cast<void *>(fReplacement), &pPrevious), S_OK);
	EXPECT_EQ(fg_CallGetCurrentProcessId(), 4242u);
	void *pMine = nullptr;
	ASSERT_EQ(fp_PatchExitFunctions(hProgram, "GetCurrentProcessId", pPrevious, &pMine), S_OK);
	EXPECT_EQ(pMine, reinterpret_cast<void *>(fReplacement));
	EXPECT_NE(fg_CallGetCurrentProcessId(), 4242u);
	EXPECT_EQ(s_nCalls, 1);
}

TEST(CrashText, FormsAndLineEnds)
{
	CCrashText Text;
	Text.f_AddHex(0xff, 8).f_Add("|").f_AddHex(0, 16).f_Add("|").f_AddHex(0x1234, 1).f_Add("|").f_AddDecimal(0).f_Add("|");
	Text.f_AddDecimalSigned(-541).f_Add("|").f_AddDecimalPadded(7, 3).f_Add("|").f_AddColumn("ab", 4).f_Add("|").f_AddWide(L"\u00e9");
	EXPECT_STREQ(Text.f_GetStr(), "000000ff|0000000000000000|1234|0|-541|007|ab  |\xc3\xa9");
	EXPECT_STREQ(fg_NormalizeLineEnds("a\nb\rc\r\nd\n\r").f_GetStr(), "a\r\nb\r\nc\r\nd\r\n\r\n");
}
