// The library's start-up and shut-down in a host program of its own (QVTSdkHost, which does not use the
// framework): unloading the library after a session ends every thread the library started and unloads the module
// with it; after the unload the host's own exceptions and its exit never reach the library; loads, uses and unloads
// in a row keep the host's memory and handles flat, also when each load throws inside; a host that returns from main
// with a session still open ends at once, with its own exit code and no crash report; a close from inside the session (the host's callback, a call
// through it, the module's destroy callback) ends, and the session, the module and their threads end after it; two
// sessions whose callbacks close each other's session both close and the library unloads; a host
// written in C from the hosts' header alone (QVTSdkCHost) does its steps and finds its failed opens in its log.
#include "dravinkel/core/test/ChildProcessTestSupport.h"
#include "dravinkel/network/source/Socket.h"
#include "dravinkel/network/test/RefusedPortTestSupport.h"
#include "projects/kexora/client/test/StandInServer.h"
#include "projects/kexora/sdk/test/SdkTestSupport.h"
#include "projects/kexora/sdk/test/StandInServerSupport.h"

#include <gtest/gtest.h>

#include <winsock2.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
	struct CHostRun
	{
		DWORD m_ExitCode = 0xFFFFFFFF;
		bool m_bEnded = false;
		bool m_bCrashFiles = false;
		std::string m_Output;
	};

	// Runs a host program of the test directory; its crash files, if any, go to a folder beside the SDK directory
	// (which need not exist).
	CHostRun fs_RunProgram(wchar_t const *_pProgram, std::wstring const &_Arguments, std::wstring const &_SdkDirectory,
		DWORD _TimeoutMs)
	{
		std::wstring CrashDirectory = _SdkDirectory + L".Crashes";
		std::filesystem::create_directories(CrashDirectory);
		SetEnvironmentVariableW(L"DravinkelCrashDumpDir", CrashDirectory.c_str());
		NChildProcessTest::CChildOutput Child =
			NChildProcessTest::fg_RunChild(fg_TestDirectory() + L"\\" + _pProgram, _Arguments, std::wstring(), _TimeoutMs);
		SetEnvironmentVariableW(L"DravinkelCrashDumpDir", nullptr);
		return {Child.m_ExitCode, Child.m_bEnded, !std::filesystem::is_empty(CrashDirectory), Child.m_Output};
	}

	CHostRun fs_RunHost(wchar_t const *_pMode, std::uint16_t _Port, std::wstring const &_SdkDirectory,
		std::wstring const &_Extra = std::wstring(), DWORD _TimeoutMs = 120000)
	{
		return fs_RunProgram(L"QVTSdkHost.exe",
			std::wstring(_pMode) + L" " + std::to_wstring(_Port) + L" \"" + _SdkDirectory + L"\" " + _Extra, _SdkDirectory, _TimeoutMs);
	}

	struct CCycleCounts
	{
		int m_iCycle;
		unsigned long long m_Commit;
		unsigned long long m_Handles;
	};

	// The host's "cycle <n> commit <bytes> handles <count>" lines.
	std::vector<CCycleCounts> fs_ParseCycles(std::string const &_Output)
	{
		std::vector<CCycleCounts> Counts;
		std::istringstream Lines(_Output);
		for (std::string Line; std::getline(Lines, Line);)
		{
			CCycleCounts Count;
			if (std::sscanf(Line.c_str(), "cycle %d commit %llu handles %llu", &Count.m_iCycle, &Count.m_Commit, &Count.m_Handles) == 3)
				Counts.push_back(Count);
		}
		return Counts;
	}

	class SdkLibraryHost : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			static NKXStandIn::CTestPKI const s_PKI = NKXStandIn::fg_MakeTestPKI();
			std::ifstream File(std::filesystem::path(fg_StandInPath(L"normal")), std::ios::binary);
			NKXStandIn::CScript Script;
			Script.m_Files = {{"VersionsSDK/Name/QVTSdkImp.dll", NKXStandIn::CBytes(std::istreambuf_iterator<char>(File), {}), 0x20}};
			m_pServer = std::make_unique<NKXStandIn::CServer>(Script, s_PKI);
			m_SdkDirectory = fg_TestDirectory() + L"\\LibraryHost" + std::to_wstring(GetCurrentProcessId());
			std::error_code Error;
			std::filesystem::remove_all(m_SdkDirectory, Error);
			std::filesystem::create_directory(m_SdkDirectory);
		}
		void TearDown() override
		{
			m_pServer.reset();
			std::error_code Error;
			std::filesystem::remove_all(m_SdkDirectory, Error);
			std::filesystem::remove_all(m_SdkDirectory + L".Crashes", Error);
		}

		std::unique_ptr<NKXStandIn::CServer> m_pServer;
		std::wstring m_SdkDirectory;
	};
}

TEST_F(SdkLibraryHost, UnloadingTheLibraryEndsItsThreadsAndTheModule)
{
	CHostRun Run = fs_RunHost(L"unload", m_pServer->f_GetPort(), m_SdkDirectory);
	ASSERT_TRUE(Run.m_bEnded) << Run.m_Output;
	EXPECT_EQ(0u, Run.m_ExitCode) << Run.m_Output;
	EXPECT_FALSE(Run.m_bCrashFiles);
}

TEST_F(SdkLibraryHost, AHostEndingWithASessionOpenExitsAtOnce)
{
	CHostRun Run = fs_RunHost(L"exit", m_pServer->f_GetPort(), m_SdkDirectory);
	ASSERT_TRUE(Run.m_bEnded);
	EXPECT_EQ(5u, Run.m_ExitCode);
	EXPECT_FALSE(Run.m_bCrashFiles);
	EXPECT_EQ(1, m_pServer->f_GetRecord().m_nConnections);
}

// Unloading after closing everything, and unloading with a session, its pool (still connecting) and a virtual
// session left open: the host carries on either way, through its own exceptions too.
TEST_F(SdkLibraryHost, AHostCarriesOnThroughItsOwnExceptionsAfterTheUnload)
{
	for (wchar_t const *pMode : {L"survive", L"forget"})
	{
		SCOPED_TRACE(testing::Message() << "mode " << std::filesystem::path(pMode).string());
		CHostRun Run = fs_RunHost(pMode, m_pServer->f_GetPort(), m_SdkDirectory);
		ASSERT_TRUE(Run.m_bEnded);
		EXPECT_EQ(0u, Run.m_ExitCode) << Run.m_Output;
		// Wine reports exit code 0 for a host that a stack overflow ended: the host says that it carried on.
		EXPECT_NE(std::string::npos, Run.m_Output.find("the host carried on")) << Run.m_Output;
		EXPECT_FALSE(Run.m_bCrashFiles);
	}
}

namespace
{
	// The cycles host's counts after cycle 10 and after its last: the handles within a small margin of those after the
	// tenth, with none allowed per cycle (the statically linked thread library would leave a thread record, an event and
	// a thread handle, for a host thread that used it, and the kernel objects of its locks made lazily and never
	// closed), and the committed memory within 1 MB.
	void fs_ExpectFlat(CHostRun const &_Run, int _nCycles)
	{
		constexpr unsigned long long c_ThreadLibraryHandlesPerCycle = 0;
		constexpr unsigned long long c_HandleMargin = 10;
		constexpr unsigned long long c_CommitMargin = 1024 * 1024;
		ASSERT_TRUE(_Run.m_bEnded) << "a load, use or unload never returned:\n" << _Run.m_Output;
		ASSERT_EQ(0u, _Run.m_ExitCode) << _Run.m_Output;
		std::vector<CCycleCounts> Counts = fs_ParseCycles(_Run.m_Output);
		ASSERT_EQ(size_t(1 + _nCycles / 10), Counts.size()) << _Run.m_Output;
		CCycleCounts const &Tenth = Counts[1];
		CCycleCounts const &Last = Counts.back();
		ASSERT_EQ(10, Tenth.m_iCycle);
		ASSERT_EQ(_nCycles, Last.m_iCycle);
		unsigned long long nLaterCycles = unsigned(_nCycles - Tenth.m_iCycle);
		EXPECT_LE(Last.m_Handles, Tenth.m_Handles + nLaterCycles * c_ThreadLibraryHandlesPerCycle + c_HandleMargin) << _Run.m_Output;
		EXPECT_LE(Last.m_Commit, Tenth.m_Commit + c_CommitMargin) << _Run.m_Output;
	}
}

// Each cycle makes a session's lock contended, so that its semaphore is made, and then uses sessions from two more
// threads at once.
TEST_F(SdkLibraryHost, RepeatedLoadUseAndUnloadKeepsMemoryAndHandlesFlat)
{
	constexpr int c_nCycles = 100;
	CHostRun Run = fs_RunHost(L"cycles", m_pServer->f_GetPort(), m_SdkDirectory, std::to_wstring(c_nCycles), 30 * 60 * 1000);
	fs_ExpectFlat(Run, c_nCycles);
	EXPECT_FALSE(m_pServer->f_GetRecord().m_TLSVersions.empty());
}

// An SDK directory that does not exist: the library's check that it can write there throws on each session's worker
// before the cache falls back to the user's local folder, so every load throws, and the first throw on a thread
// sets up the C++ run time's per-thread exception state.
TEST_F(SdkLibraryHost, RepeatedLoadUseAndUnloadThatThrowsInsideEachTimeKeepsHandlesFlat)
{
	constexpr int c_nCycles = 30;
	std::wstring const Missing = m_SdkDirectory + L"\\Missing";
	CHostRun Run = fs_RunHost(L"cycles", m_pServer->f_GetPort(), Missing, std::to_wstring(c_nCycles), 30 * 60 * 1000);
	fs_ExpectFlat(Run, c_nCycles);
	EXPECT_FALSE(std::filesystem::exists(Missing));
	EXPECT_FALSE(m_pServer->f_GetRecord().m_TLSVersions.empty());
	// Every cycle threw inside: the host counts the process's C++ throws per cycle.
	long long nFewestThrows = -1;
	std::size_t const At = Run.m_Output.find("fewest throws in a cycle ");
	ASSERT_NE(std::string::npos, At) << Run.m_Output;
	ASSERT_EQ(1, std::sscanf(Run.m_Output.c_str() + At, "fewest throws in a cycle %lld", &nFewestThrows)) << Run.m_Output;
	EXPECT_LE(1, nFewestThrows) << Run.m_Output;
}

// The module calls the host's function from a thread of its own and its end does not wait for that thread; the
// host's main thread closes meanwhile, and the function stays until the close waits for it (or the close has
// returned without waiting, which the host reports). The close waits for the function to return before it ends and
// unloads the module, which would otherwise be gone when the function returns into it.
TEST_F(SdkLibraryHost, ACloseFromAnotherThreadWaitsForTheCallbackOnAThreadOfTheModule)
{
	CHostRun Run = fs_RunHost(L"closeelsewhere", m_pServer->f_GetPort(), m_SdkDirectory);
	ASSERT_TRUE(Run.m_bEnded) << Run.m_Output;
	EXPECT_EQ(0u, Run.m_ExitCode) << Run.m_Output;
	// A host that crashed may still report exit code 0 under Wine: it says that it got to the end.
	EXPECT_NE(std::string::npos, Run.m_Output.find("closed while the callback ran, nothing left")) << Run.m_Output;
	EXPECT_FALSE(Run.m_bCrashFiles);
}

// Hosts that open and close two sessions and return from main with the library loaded, many times, several at once:
// every one ends with its own exit code. The library's part of the process end must not wait for anything that the
// threads the system ended first held (one such end in some hundreds never came).
TEST_F(SdkLibraryHost, EveryHostThatReturnsFromMainWithTheLibraryLoadedEnds)
{
	constexpr int c_nBatches = 6;
	constexpr int c_nRunsPerBatch = 40;
	constexpr DWORD c_ExitCode = 6;
	// Far above a host's few seconds: only a host that never ends reaches it.
	constexpr DWORD c_HostBoundMs = 180000;
	std::wstring const CrashDirectory = m_SdkDirectory + L"\\Crashes";
	std::filesystem::create_directories(CrashDirectory);
	SetEnvironmentVariableW(L"DravinkelCrashDumpDir", CrashDirectory.c_str());
	std::vector<std::string> Failures[c_nBatches];
	std::vector<std::thread> Batches;
	for (int iBatch = 0; iBatch < c_nBatches; ++iBatch)
	{
		Batches.emplace_back(
			[&, iBatch]
			{
				// A cache of its own: hosts of one batch run one after the other, batches at once.
				std::wstring const Directory = m_SdkDirectory + L"\\Batch" + std::to_wstring(iBatch);
				std::filesystem::create_directories(Directory);
				for (int iRun = 0; iRun < c_nRunsPerBatch; ++iRun)
				{
					NChildProcessTest::CChildOutput Child = NChildProcessTest::fg_RunChild(fg_TestDirectory() + L"\\QVTSdkHost.exe",
						L"return " + std::to_wstring(m_pServer->f_GetPort()) + L" \"" + Directory + L"\"", std::wstring(), c_HostBoundMs);
					if (!Child.m_bEnded || Child.m_ExitCode != c_ExitCode || Child.m_Output.find("returning from main") == std::string::npos)
					{
						Failures[iBatch].push_back("batch " + std::to_string(iBatch) + " run " + std::to_string(iRun) + ": " +
							(Child.m_bEnded ? "exit code " + std::to_string(Child.m_ExitCode) : std::string("never ended")) + "\n" +
							Child.m_Output);
					}
				}
			});
	}
	for (std::thread &Batch : Batches)
		Batch.join();
	SetEnvironmentVariableW(L"DravinkelCrashDumpDir", nullptr);
	for (auto const &BatchFailures : Failures)
	{
		for (std::string const &Failure : BatchFailures)
			ADD_FAILURE() << Failure;
	}
	EXPECT_TRUE(std::filesystem::is_empty(CrashDirectory));
}

namespace
{
	// A close made from inside the session, each case in a host of its own: from the host's callback inside the
	// module's periodic work on the session's worker, and on a thread of the module's own; from inside a call
	// through the same handle; of the real session from inside a call through one of its virtual sessions; of a
	// virtual session from inside a call through it; and by the module's destroy callback. A close from a callback
	// ends on a thread of the library: the host holds that thread in the module's end until after its FreeLibrary,
	// and the library and the module stay loaded until the thread has ended.
	class SdkLibraryHostCloseFromInside : public SdkLibraryHost, public ::testing::WithParamInterface<char const *>
	{
	};
}

TEST_P(SdkLibraryHostCloseFromInside, EndsWithTheHandleClosedAndNothingLeftRunning)
{
	std::string const Case = GetParam();
	// Generous: the case takes a second or two; a close that waits for itself never ends.
	constexpr DWORD c_BoundMs = 120000;
	CHostRun Run = fs_RunHost(L"callbackclose", m_pServer->f_GetPort(), m_SdkDirectory, std::wstring(Case.begin(), Case.end()), c_BoundMs);
	ASSERT_TRUE(Run.m_bEnded) << "the close from inside never ended:\n" << Run.m_Output;
	EXPECT_EQ(0u, Run.m_ExitCode) << Run.m_Output;
	// A host that crashed may still report exit code 0 under Wine: it says that it got to the end.
	EXPECT_NE(std::string::npos, Run.m_Output.find("closed from inside, nothing left")) << Run.m_Output;
	EXPECT_FALSE(Run.m_bCrashFiles);
}

INSTANTIATE_TEST_SUITE_P(Cases, SdkLibraryHostCloseFromInside,
	::testing::Values("tick", "thread", "process", "virtualprocess", "virtualprocessvirtual", "destroy"),
	[](::testing::TestParamInfo<char const *> const &_Info) { return std::string(_Info.param); });

namespace
{
	// Two sessions whose callbacks close each other's session while both run, each case in a host of its own: one
	// on a thread of the module and one inside a call of the host (QVTSdk_SessionProcess), and both on threads of
	// the module. Neither close may wait for the other's callback: both answer 0 at once, both handles answer 38
	// from then on, and after the unload nothing of the library is left.
	class SdkLibraryHostCrossClose : public SdkLibraryHost, public ::testing::WithParamInterface<char const *>
	{
	};
}

TEST_P(SdkLibraryHostCrossClose, BothClosesAnswerAndTheLibraryUnloads)
{
	std::string const Case = GetParam();
	// Generous: the case takes a second or two; closes that wait for each other never end.
	constexpr DWORD c_BoundMs = 120000;
	CHostRun Run = fs_RunHost(L"crossclose", m_pServer->f_GetPort(), m_SdkDirectory, std::wstring(Case.begin(), Case.end()), c_BoundMs);
	ASSERT_TRUE(Run.m_bEnded) << "the closes from the two callbacks never ended:\n" << Run.m_Output;
	EXPECT_EQ(0u, Run.m_ExitCode) << Run.m_Output;
	EXPECT_NE(std::string::npos, Run.m_Output.find("closed each other, nothing left")) << Run.m_Output;
	EXPECT_FALSE(Run.m_bCrashFiles);
}

INSTANTIATE_TEST_SUITE_P(Cases, SdkLibraryHostCrossClose, ::testing::Values("process", "threads"),
	[](::testing::TestParamInfo<char const *> const &_Info) { return std::string(_Info.param); });

namespace
{
	// Where the library writes the log of a host program: the program's folder of the user's local application data.
	std::filesystem::path fs_HostLogDirectory(wchar_t const *_pProgramName)
	{
		wchar_t Folder[MAX_PATH] = {};
		SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, Folder);
		return std::filesystem::path(Folder) / _pProgramName;
	}

	std::string fs_ReadFile(std::filesystem::path const &_Path)
	{
		std::ifstream File(_Path, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(File), {});
	}
}

// A host written in C against QVTSdk.h alone (built with -std=c11 -Wall -Wextra -Wpedantic -Werror): each step answers
// as the header and the README say, and the two failed opens leave their lines in the host's log.
TEST_F(SdkLibraryHost, AHostInCFromTheHeaderAloneOpensCallsClosesAndUnloads)
{
	NNetworkTest::CRefusedPort const Refused;
	std::uint16_t const PortWithoutServer = Refused.f_GetPort();
	std::filesystem::path const LogDirectory = fs_HostLogDirectory(L"QVTSdkCHost");
	std::error_code Error;
	std::filesystem::remove_all(LogDirectory, Error);
	std::uint16_t const Port = m_pServer->f_GetPort();
	CHostRun Run = fs_RunProgram(L"QVTSdkCHost.exe",
		std::to_wstring(Port) + L" " + std::to_wstring(PortWithoutServer) + L" \"" + m_SdkDirectory + L"\"", m_SdkDirectory, 120000);
	ASSERT_TRUE(Run.m_bEnded) << Run.m_Output;
	EXPECT_EQ(0u, Run.m_ExitCode) << Run.m_Output;
	EXPECT_FALSE(Run.m_bCrashFiles);
	// The host prints in text mode: its lines end in CR LF.
	std::string Output = Run.m_Output;
	std::erase(Output, '\r');
	size_t Position = 0;
	for (char const *pLine : {"failed open (no server): 4, certificate text empty\n",
			 "failed open (login refused): 12, certificate text empty\n", "open: 0\n", "forwarded call: 72\n",
			 "constant arguments: version control 0, description 110, record 32\n", "virtual session: call 72, close 0\n",
			 "closed from the callback: close 0, call 38, second close 38\n",
			 "second session: call 72, close 0\n", "library unloaded, module unloaded\n"})
	{
		size_t Found = Output.find(pLine, Position);
		ASSERT_NE(std::string::npos, Found) << "missing in order: " << pLine << Output;
		Position = Found + std::strlen(pLine);
	}

	std::string const Log = fs_ReadFile(LogDirectory / "QVTSdkCHost.log");
	std::filesystem::remove_all(LogDirectory, Error);
	auto fSession = [](std::uint16_t _Port) { return "server \"localhost\", port " + std::to_string(_Port) + ", database \"Main\", resource \"alice\""; };
	for (std::string const &Line : {"Session open failed with 4 (ConnectFailed): " + fSession(PortWithoutServer),
			 "Session open failed with 12 (Unspecified): " + fSession(Port), "Session opened: " + fSession(Port)})
		EXPECT_NE(std::string::npos, Log.find(Line)) << Line << "\nnot in the log:\n" << Log;
}

// A host written in C++ against QVTSdk.h alone and linked against the import library passes constant texts and a
// constant record without casts, and each reaches its export. An empty or null server name is this computer's own
// name as the system resolves it: the opens reach the server where that name resolves (as on this machine), and fail
// with 4 where it does not reach the stand-in server on the loopback (a machine whose hosts file lacks its name); debug mode 2 is refused and leaves the
// certificate text alone.
// The SDK directory then holds what the README says an ordinary open makes.
TEST_F(SdkLibraryHost, AHostInCppLinkedAgainstTheImportLibraryPassesConstantArguments)
{
	// The stand-in server listens on the loopback only: the own name reaches it where it resolves to 127.x.x.x.
	bool bOwnNameResolves = false;
	try
	{
		NDvk::NNet::CNetAddress const Own = NDvk::NNet::fg_ResolveAddress("");
		auto const *pAddress = static_cast<sockaddr_in const *>(Own.f_GetSocketAddress());
		bOwnNameResolves = Own.f_GetKind() == NDvk::NNet::CNetAddress::mc_Kind_IPv4 && (ntohl(pAddress->sin_addr.s_addr) >> 24) == 127;
	}
	catch (NDvk::NException::CException const &)
	{
	}
	CHostRun Run = fs_RunProgram(L"QVTSdkLinkedHost.exe",
		std::to_wstring(m_pServer->f_GetPort()) + L" \"" + m_SdkDirectory + L"\" " + (bOwnNameResolves ? L"1" : L"0"), m_SdkDirectory,
		120000);
	ASSERT_TRUE(Run.m_bEnded) << Run.m_Output;
	EXPECT_EQ(0u, Run.m_ExitCode) << Run.m_Output;
	EXPECT_FALSE(Run.m_bCrashFiles);
	std::string Output = Run.m_Output;
	std::erase(Output, '\r');
	EXPECT_EQ("open: 0\nconstant arguments: version control 0, description 110, record 32\nclose: 0\n"
			  + std::string(bOwnNameResolves ? "open with an empty server name: 0, close 0\nopen with a null server name: 0, close 0\n"
											 : "open with an empty server name: 4, close -1\nopen with a null server name: 4, close -1\n") +
			  "debug mode 2: 33, certificate text untouched\n",
		Output);

	// What ordinary opens leave in the SDK directory: no OldExes (made only to move a replaced file aside), and the
	// sync lock inside the version directory.
	std::set<std::string> TopLevel, InVersionDirectories;
	for (auto const &Entry : std::filesystem::directory_iterator(m_SdkDirectory))
		TopLevel.insert(Entry.path().filename().string());
	for (auto const &Version : std::filesystem::directory_iterator(std::filesystem::path(m_SdkDirectory) / "VersionsSDK"))
	{
		for (auto const &Entry : std::filesystem::directory_iterator(Version.path()))
			InVersionDirectories.insert(Entry.path().filename().string());
	}
	EXPECT_EQ((std::set<std::string>{"FileCache", "Files.hashes", "VersionsSDK", "WriteRightsCheck"}), TopLevel);
	EXPECT_EQ((std::set<std::string>{"QVTSdkImp.dll", "SyncLock"}), InVersionDirectories);
}

// A host that has taken nearly every thread-local-storage index of the process before it loads the library gets a
// load that fails (LoadLibrary answers null, the last error 1114): the library neither ends nor hangs the host. With
// enough left the library opens and closes as ever. The library asks for 32 when its code first runs; the system
// libraries it brings along take 2 before that under Wine (this host has loaded none of them), so the host needs 34:
// the rows on either side of that pin the figure.
TEST_F(SdkLibraryHost, AHostWithFewThreadLocalIndexesLeftGetsAFailedLoad)
{
	constexpr int c_nReserve = 32;
	constexpr int c_nTakenBySystemLibraries = 2;
	constexpr int c_nHostLeaves = c_nReserve + c_nTakenBySystemLibraries;
	struct CCase
	{
		int m_nLeft;
		char const *m_pLine;
	};
	for (CCase const &Case : {CCase{0, "the load failed with 1114\n"}, CCase{2, "the load failed with 1114\n"},
			 CCase{12, "the load failed with 1114\n"}, CCase{c_nHostLeaves - 1, "the load failed with 1114\n"},
			 CCase{c_nHostLeaves, "opened and closed\n"}, CCase{100, "opened and closed\n"}})
	{
		SCOPED_TRACE(testing::Message() << Case.m_nLeft << " indexes left");
		CHostRun Run = fs_RunHost(L"fewindexes", m_pServer->f_GetPort(), m_SdkDirectory, std::to_wstring(Case.m_nLeft), 60000);
		ASSERT_TRUE(Run.m_bEnded) << "the host did not end within a minute: " << Run.m_Output;
		EXPECT_EQ(0u, Run.m_ExitCode) << Run.m_Output;
		std::string Output = Run.m_Output;
		std::erase(Output, '\r');
		EXPECT_EQ(Case.m_pLine, Output);
		EXPECT_FALSE(Run.m_bCrashFiles);
	}
}

namespace
{
	// The output of a host run, without the CRs of its text mode, once the run ended by itself with code 0 and no crash.
	std::string fs_OutputOfCleanRun(CHostRun const &_Run)
	{
		EXPECT_TRUE(_Run.m_bEnded) << _Run.m_Output;
		EXPECT_EQ(0u, _Run.m_ExitCode) << _Run.m_Output;
		EXPECT_FALSE(_Run.m_bCrashFiles);
		std::string Output = _Run.m_Output;
		std::erase(Output, '\r');
		return Output;
	}
}

// The example of the README, cut out of README.md by the build: against the stand-in server it sees the module's
// callback of the login before its open returns, lets the session work, calls through the session and a virtual
// session, closes and unloads. Its log lies where the README says: in the folder of the program's name, in a file
// named by that name cut before its last "_".
TEST_F(SdkLibraryHost, TheReadmeExampleRunsAgainstAServer)
{
	std::filesystem::path const LogDirectory = fs_HostLogDirectory(L"readme_example");
	std::error_code Error;
	std::filesystem::remove_all(LogDirectory, Error);
	std::uint16_t const Port = m_pServer->f_GetPort();
	CHostRun Run = fs_RunProgram(L"readme_example.exe",
		L"localhost " + std::to_wstring(Port) + L" Main alice secret \"" + m_SdkDirectory + L"\"", m_SdkDirectory, 120000);
	std::string const Output = fs_OutputOfCleanRun(Run);
	// The stand-in module calls back with (1, 2, 3) as it logs in, and answers a forwarded call with its slot number.
	EXPECT_EQ("opened; events during the open: 1 (last 1, 2, 3)\nprocessed: 7\ncall: 183\ncall through a virtual session: 183\n"
			  "close: 0\n",
		Output);
	EXPECT_FALSE(std::filesystem::exists(LogDirectory / "readme_example.log"));
	std::string const Log = fs_ReadFile(LogDirectory / "readme.log");
	std::filesystem::remove_all(LogDirectory, Error);
	EXPECT_NE(std::string::npos,
		Log.find("Session opened: server \"localhost\", port " + std::to_string(Port) + ", database \"Main\", resource \"alice\""))
		<< Log;
}

// The library takes at its load every thread-local-storage index its sessions use (the TLS library's included): a
// host that uses up nearly all the rest after the load still opens and closes sessions, never crashes, and opens again
// after it gives them back.
TEST_F(SdkLibraryHost, AHostThatTakesThreadLocalIndexesAfterTheLoadStillOpens)
{
	for (int nLeft : {0, 2, 5, 6})
	{
		SCOPED_TRACE(testing::Message() << nLeft << " indexes left after the load");
		CHostRun Run = fs_RunHost(L"fewindexesafter", m_pServer->f_GetPort(), m_SdkDirectory, std::to_wstring(nLeft), 60000);
		EXPECT_EQ("opened and closed\nopened and closed\n", fs_OutputOfCleanRun(Run));
	}
}
