// One session's stages against the loopback stand-in server, from the TCP connect to the hand-over of the socket:
// version negotiation, the TLS handshake, the manifest, the database selection. "Rijndael" is a server of protocol
// 268 (TLS for the handshake only, then the Rijndael channel), "TLS" one of protocol 273 (everything over TLS). The
// worker waits for the wake-up event with the session's 0.05 s time-out; idle_waits counts waits that ran out, so
// anything above 0 means a pass waited for the clock instead of the socket.
#include "projects/kexora/client/shared/test/ConnectionDriver.h"

#include <benchmark/benchmark.h>

namespace
{
	NKXStandIn::CTestPKI const &fg_PKI()
	{
		static NKXStandIn::CTestPKI s_PKI = NKXStandIn::fg_MakeTestPKI();
		return s_PKI;
	}

	void fg_BenchSession(benchmark::State &_State, std::uint32_t _Protocol)
	{
		NKXStandIn::CScript Script;
		Script.m_ProtocolVersion = _Protocol;
		Script.m_Files = {{"VersionsSDK/Win/QVTSdkImp.dll", NKXStandIn::CBytes(1000, 1), 0}};
		NKXStandIn::CServer Server(Script, fg_PKI());
		CXRSSL::CSettings Settings = CConnectionDriver::fs_Settings(fg_PKI());
		std::uint64_t nPasses = 0;
		std::uint64_t nIdleWaits = 0;
		std::uint64_t nSessions = 0;
		for (auto _ : _State)
		{
			CConnectionDriver Driver(Settings);
			CKXC_ServerConnection &Connection = Driver.m_Connection;
			Driver.m_Connection.f_Connect("localhost", Server.f_GetPort(),
				[&](CKXC_ServerConnection &_Connection, std::uint32_t _Result, std::uint32_t _Status)
				{
					Driver.m_Results.emplace_back(_Result, _Status);
					if (_Result == 1)
						_Connection.f_RequestSyncManifest(
							[&](CKXC_ServerConnection &_Connection, std::uint32_t _Result, std::uint32_t _Status)
							{
								Driver.m_Results.emplace_back(_Result, _Status);
								if (_Result == 1)
									_Connection.f_SelectDatabase("Main", Driver.f_Record());
							}
						);
				}
			);
			if (!Driver.f_PumpResults(3) || Driver.m_Results.back() != CConnectionDriver::CResult(1, 0))
			{
				_State.SkipWithError("session failed");
				break;
			}
			auto pSocket = Connection.f_TakeSocket();
			NXRCC::CXRRijndael Cipher;
			Connection.f_DetachSocket(Cipher);
			benchmark::DoNotOptimize(pSocket.f_Get());
			nPasses += Driver.m_nPasses;
			nIdleWaits += Driver.m_nIdleWaits;
			++nSessions;
		}
		NKXStandIn::CRecord Record = Server.f_GetRecord();
		if (nSessions)
		{
			// Client requests per session that wait for an answer (14, 2, 4, 93, 10); the TLS handshake adds its own.
			std::uint64_t nRequests = 0;
			for (std::uint16_t Id : Record.m_PacketIds)
				nRequests += Id == 14 || Id == 2 || Id == 4 || Id == 93 || Id == 10;
			_State.counters["round_trips"] = double(nRequests) / double(nSessions);
			_State.counters["passes"] = double(nPasses) / double(nSessions);
			_State.counters["idle_waits"] = double(nIdleWaits) / double(nSessions);
		}
	}

	void fg_BenchRijndaelChannel(benchmark::State &_State)
	{
		fg_BenchSession(_State, 268);
	}
	void fg_BenchTLSChannel(benchmark::State &_State)
	{
		fg_BenchSession(_State, 273);
	}
}

BENCHMARK(fg_BenchRijndaelChannel)->Name("SessionStages/Rijndael")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(fg_BenchTLSChannel)->Name("SessionStages/TLS")->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
