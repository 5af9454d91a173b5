// The size limit of the image readers: one process-wide setting, read once per image.
#include "projects/xrcc/source/ImageIO.h"

#include <atomic>

namespace NXRCC
{
	namespace
	{
		std::atomic<std::uint64_t> g_MaxImagePixels{mc_DefaultMaxImagePixels};
	}

	void fg_SetMaxImagePixels(std::uint64_t _MaxPixels)
	{
		g_MaxImagePixels.store(_MaxPixels, std::memory_order_relaxed);
	}

	std::uint64_t fg_GetMaxImagePixels()
	{
		return g_MaxImagePixels.load(std::memory_order_relaxed);
	}

	bool fg_IsImageSizeAllowed(std::uint32_t _Width, std::uint32_t _Height)
	{
		return std::uint64_t(_Width) * _Height <= fg_GetMaxImagePixels();
	}
}
