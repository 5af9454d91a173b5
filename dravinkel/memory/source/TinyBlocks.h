#pragma once
// Page formats of the tiny classes. A page is one 4 KB run of a block-type-0 region; its header holds the link in
// the heap's class or full-page list and the page's own free list.
#include "dravinkel/memory/source/ThreadHeap.h"

namespace NDvk::NMem
{
	// One-byte blocks: 16 sub-areas (15 of 255 blocks, one of 215) from byte 56, each with an 8-bit free list; the
	// sub-areas with free blocks are chained from the current one.
	struct CTinyBytePage
	{
		static constexpr umint mc_FirstBlock = 56;
		static constexpr std::uint8_t mc_End = 255;
		static constexpr umint mc_nSubAreas = 16;
		static constexpr umint fs_AreaBlocks(umint _Area) noexcept { return _Area < 15 ? 255 : 215; }

		void f_Init() noexcept;
		void *f_Take(bool &o_bFull) noexcept;
		void f_Give(void *_pBlock, bool &o_bWasFull, bool &o_bEmpty) noexcept;

		CMemLink m_Link;
		std::uint8_t m_Current;
		std::uint8_t m_Next[mc_nSubAreas];
		std::uint8_t m_Head[mc_nSubAreas];
		std::uint16_t m_InUse;
	};

	// Blocks of 2 to 16 bytes, linked by 16-bit block index, from the first multiple of the class's alignment at or
	// after byte 24.
	struct CTinyIndexPage
	{
		static constexpr std::uint16_t mc_End = 0xFFFF;

		void f_Init(std::uint16_t _ClassSize) noexcept;
		void *f_Take(bool &o_bFull) noexcept;
		void f_Give(void *_pBlock, bool &o_bWasFull, bool &o_bEmpty) noexcept;
		umint f_FirstBlock() const noexcept { return (24 + umint(m_Alignment) - 1) & ~(umint(m_Alignment) - 1); }

		CMemLink m_Link;
		std::uint16_t m_Head;
		std::uint16_t m_InUse;
		std::uint16_t m_BlockSize;
		std::uint16_t m_Alignment;
	};
}
