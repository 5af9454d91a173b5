#pragma once
// Shared trivial functions that fill virtual slots and callbacks throughout the system.

namespace NDvk
{
	// Does nothing.
	inline void fg_EmptyFunction() noexcept
	{
	}

	// Returns true.
	inline bool fg_ReturnTrue() noexcept
	{
		return true;
	}

	// Returns 1.
	inline int fg_ReturnOne() noexcept
	{
		return 1;
	}
}
