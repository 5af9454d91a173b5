#include "dravinkel/file/source/platform/UpperCaseTable.h"

#include <windows.h>

namespace NDvk::NSys::NFile
{
	namespace
	{
		constexpr std::uint32_t gc_nUnits = 65536;
		constexpr int gc_ChunkUnits = 4096;

		struct CUpperCaseTable
		{
			CUpperCaseTable() noexcept
			{
				for (std::uint32_t i = 0; i < gc_nUnits; ++i)
					m_Units[i] = std::uint16_t(i);
				// The surrogate halves stay: the file system cases units, not code points.
				fp_Map(1, 0xD7FF);
				fp_Map(0xE000, 0xFFFF);
			}

			// The invariant locale without linguistic casing is the file system's rule.
			static int fsp_Upper(wchar_t const *_pSource, int _nUnits, wchar_t *o_pDest)
			{
				return LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, _pSource, _nUnits, o_pDest, _nUnits, nullptr, nullptr, 0);
			}

			void fp_Map(std::uint32_t _First, std::uint32_t _Last) noexcept
			{
				wchar_t Source[gc_ChunkUnits];
				wchar_t Upper[gc_ChunkUnits];
				for (std::uint32_t Base = _First; Base <= _Last; Base += gc_ChunkUnits)
				{
					int nUnits = int(_Last - Base + 1 < gc_ChunkUnits ? _Last - Base + 1 : gc_ChunkUnits);
					for (int i = 0; i < nUnits; ++i)
						Source[i] = wchar_t(Base + std::uint32_t(i));
					if (fsp_Upper(Source, nUnits, Upper) == nUnits)
					{
						for (int i = 0; i < nUnits; ++i)
							m_Units[Base + std::uint32_t(i)] = std::uint16_t(Upper[i]);
						continue;
					}
					// A chunk the call would not map unit for unit is taken one unit at a time.
					for (int i = 0; i < nUnits; ++i)
					{
						if (fsp_Upper(Source + i, 1, Upper) == 1)
							m_Units[Base + std::uint32_t(i)] = std::uint16_t(Upper[0]);
					}
				}
			}

			std::uint16_t m_Units[gc_nUnits];
		};
	}

	std::uint16_t const *fg_GetUpperCaseTable() noexcept
	{
		static CUpperCaseTable const s_Table;
		return s_Table.m_Units;
	}
}
