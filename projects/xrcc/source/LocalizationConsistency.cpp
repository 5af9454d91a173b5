// Consistency of a translation's own sources against the base language: files and identifiers missing or
// superfluous, strings whose base text changed, and hand-edited records of the maintenance.
#include "projects/xrcc/source/LocalizationTranslations.h"

#include "dravinkel/string/source/Format.h"

#include <algorithm>

namespace NTranslate
{
	using NDvk::NStr::CStr;
	using NDvk::NStr::fg_Format;
	using NDvk::NContainer::TCVector;
	using CError = CTranslations::CError;

	namespace
	{
		bool fg_Contains(TCVector<CStr> const &_Sorted, CStr const &_Text)
		{
			return std::binary_search(_Sorted.begin(), _Sorted.end(), _Text);
		}

		TCVector<CStr> fg_Sorted(TCVector<CStr> &&_List)
		{
			std::sort(_List.begin(), _List.end());
			return std::move(_List);
		}
	}

	// Builds the error list file by file, in sorted base-file order. Files or identifiers that the
	// translation has but the base lacks, and most per-key checks, are reported only when
	// _bWritable is set. A base file missing from the translation is reported even when it is not
	// writable.
	TCVector<CError> fg_CheckTranslation(CLocalizationFormat const &_Own, CLocalizationFormat const &_Base, bool _bWritable, bool _bUpToDate,
		std::uint32_t _Options)
	{
		TCVector<CError> Errors;
		CStr OwnMain = _Own.f_GetMainFilePath();
		auto OwnFiles = fg_Sorted(_Own.f_GetFiles());
		auto BaseFiles = fg_Sorted(_Base.f_GetFiles());

		for (auto const &File : OwnFiles)
		{
			// The lookup on the base list relies on fg_Sorted having ordered it first, because
			// fg_Contains is a binary search.
			if (_bWritable && !fg_Contains(BaseFiles, File))
				Errors.f_Insert(CError{fg_Format("File '{}' should not be in translation.", File), CStr(), OwnMain, 0});
		}

		for (auto const &File : BaseFiles)
		{
			// A missing file does not end the key comparison below. Its own key list comes back
			// empty, so with _bWritable every public base key of that file is also reported.
			if (!fg_Contains(OwnFiles, File))
				Errors.f_Insert(CError{fg_Format("File '{}' missing from translation.", File), CStr(), OwnMain, 0});
			auto BaseKeys = fg_Sorted(_Base.f_GetKeysInFile(File));
			auto OwnKeys = fg_Sorted(_Own.f_GetKeysInFile(File));
			for (auto const &Key : BaseKeys)
			{
				if (!fg_Contains(OwnKeys, Key))
				{
					// Identifiers in a private base namespace need no translation, so their
					// absence is not an error.
					if (_bWritable && !_Base.f_IsPrivate(Key))
					{
						CStr OwnFile = _Own.f_GetFilePath(File);
						// When the translation has no such file, f_GetFilePath returns empty and
						// the error points at the translation's main file.
						Errors.f_Insert(CError{fg_Format("Translation identifier is missing from '{}'.", File), Key, OwnFile.f_IsEmpty() ? OwnMain : OwnFile, 0});
					}
					continue;
				}
				if (!_bWritable)
					continue;
				// Bit 31 is set by f_GetAttributes whenever any option key contains "OldText"
				// after its first character. The reported line is that of the first option whose
				// key contains "OldText".
				if (_Own.f_GetAttributes(Key).m_Attributes >> 31)
				{
					auto Option = _Own.f_FindOption(Key, "OldText");
					Errors.f_Insert(CError{CStr("Translation needs to be updated."), Key, _Own.f_GetSourceFile(Key), Option.second});
				}
				else if (_bUpToDate && (_Options & CTranslations::mc_Option_UpdateOutOfDate) && _Base.f_GetText(Key) != _Own.f_GetOption(Key, CStr(":00_Current")))
				{
					// Reached only when the base text, resolved through references, differs from
					// the own ":00_Current" option. A missing option reads as empty, so it also
					// differs from any non-empty base text. A line of 0 (no such option) falls
					// back to the line of the entry itself.
					auto Option = _Own.f_FindOption(Key, ":00_Current");
					CStr SourceFile = _Own.f_GetSourceFile(Key);
					std::uint32_t Line = Option.second != 0 ? Option.second : _Own.f_GetLine(Key);
					Errors.f_Insert(CError{CStr("You should never manually edit the :XX_Current value. This is for internal tracking of changes only."), Key,
						SourceFile, Line});
				}
			}
			for (auto const &Key : OwnKeys)
			{
				// Private own identifiers are helpers and may exist without a base counterpart.
				if (_bWritable && !_Own.f_IsPrivate(Key) && !fg_Contains(BaseKeys, Key))
				{
					Errors.f_Insert(CError{fg_Format("This translation identifier should not be in '{}'. If this identifier was meant to be a helper function you "
													 "need to put it in a private namespace.",
											   File),
						Key, _Own.f_GetSourceFile(Key), _Own.f_GetLine(Key)});
				}
			}
		}
		return Errors;
	}
}
