#pragma once
// Cheap per-thread pseudo-random numbers for non-cryptographic uses (randomised back-off between retries). Each
// thread has its own xorshift state in a framework thread-local slot, seeded from the processor's time-stamp
// counter the first time that thread draws, so drawing takes no lock and threads never share a sequence.
#include "dravinkel/core/source/Config.h"

#include <cstdint>

namespace NDvk::NSys
{
	struct CRandomState
	{
		std::uint32_t m_X;
		std::uint32_t m_Y;
		std::uint32_t m_Z;
	};

	// The next 32-bit number of a state.
	inline std::uint32_t fg_RandomNext(CRandomState &io_State) noexcept
	{
		std::uint32_t t = io_State.m_X ^ (io_State.m_X << 16);
		t ^= t >> 5;
		t ^= t << 1;
		io_State.m_X = io_State.m_Y;
		io_State.m_Y = io_State.m_Z;
		io_State.m_Z = t ^ io_State.m_X ^ io_State.m_Y;
		return io_State.m_Z;
	}

	// Seeds a state: a zero seed takes its default (123456789, 362436069, 2521288629), then three numbers are
	// drawn and discarded.
	void fg_SeedRandom(CRandomState &o_State, std::uint32_t _Seed1, std::uint32_t _Seed2, std::uint32_t _Seed3) noexcept;

	// Makes sure the process-wide slot of the generators exists (once; callers test the flag first).
	void fg_InitRandomThreadLocal();
	// The calling thread's state, created and seeded on its first use.
	CRandomState &fg_GetThreadRandomState();

	// The calling thread's next number, and the same scaled to [0, 1].
	inline std::uint32_t fg_Random32()
	{
		return fg_RandomNext(fg_GetThreadRandomState());
	}
	inline double fg_RandomUnit()
	{
		return double(fg_Random32()) / 4294967295.0;
	}
}
