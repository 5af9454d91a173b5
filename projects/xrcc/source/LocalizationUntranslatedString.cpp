#include "projects/xrcc/source/LocalizationUntranslatedString.h"

#include <cstring>
#include <tuple>

namespace NTranslate
{
	using NDvk::NStr::CStr;
	using CFormat = CLanguage::CFormat;

	namespace
	{
		void fg_AddArgument(CFormat &_Format, CStr const &_Value) { _Format.f_ArgStr(_Value); }
		void fg_AddArgument(CFormat &_Format, std::int64_t const &_Value) { _Format.f_ArgInt64(_Value); }
		void fg_AddArgument(CFormat &_Format, wchar_t const *const &_pValue) { _Format.f_ArgWCStr(_pValue); }
		void fg_AddArgument(CFormat &_Format, char const *const &_pValue) { _Format.f_ArgCStr(_pValue); }
	}

	template <typename... tp_CArgs>
	TCUntranslatedStringArgs<tp_CArgs...>::TCUntranslatedStringArgs(std::int32_t _ID, tp_CArgs const &..._Args)
		: CUntranslatedStringArgs(_ID), m_Args(_Args...)
	{
	}

	template <typename... tp_CArgs>
	template <typename tf_FCall>
	CStr const &TCUntranslatedStringArgs<tp_CArgs...>::fp_Render(CLanguageHandle &_Handle, tf_FCall &&_fCall) const
	{
		CLanguage *pLanguage = _Handle.f_Get();
		if (!pLanguage)
			return CLanguage::fs_GetEmptyText();
		CFormat Arguments("");
		std::apply([&](auto const &..._Args) { (fg_AddArgument(Arguments, _Args), ...); }, m_Args);
		return _fCall(*pLanguage, Arguments);
	}

	template <typename... tp_CArgs>
	CStr const &TCUntranslatedStringArgs<tp_CArgs...>::f_Translate(CStr &o_Result, CLanguageHandle &_Handle) const
	{
		return fp_Render(_Handle, [&](CLanguage &_Language, CFormat &_Arguments) -> CStr const & {
			return _Language.f_Translate(o_Result, std::uint32_t(m_ID), _Arguments);
		});
	}

	template <typename... tp_CArgs>
	CStr const &TCUntranslatedStringArgs<tp_CArgs...>::f_GetFormatString(CStr &o_Result, CLanguageHandle &_Handle) const
	{
		return fp_Render(_Handle, [&](CLanguage &_Language, CFormat &_Arguments) -> CStr const & {
			return _Language.f_GetFormatString(o_Result, std::uint32_t(m_ID), _Arguments);
		});
	}

	template <typename... tp_CArgs>
	void TCUntranslatedStringArgs<tp_CArgs...>::f_Clone(NDvk::NPtr::TCUniquePointer<CUntranslatedStringArgs> &o_pSlot) const
	{
		o_pSlot.f_Clear();
		o_pSlot = NDvk::NPtr::TCUniquePointer<CUntranslatedStringArgs>(NDvk::NPtr::fg_MakeUnique<TCUntranslatedStringArgs>(*this));
	}

	template <typename... tp_CArgs>
	bool TCUntranslatedStringArgs<tp_CArgs...>::f_IsEqual(CUntranslatedStringArgs const &_Other) const
	{
		auto const *pOther = dynamic_cast<TCUntranslatedStringArgs const *>(&_Other);
		// Text pointers compare by identity, texts by content, integers by value: tuple equality does each.
		return pOther && pOther->m_ID == m_ID && pOther->m_Args == m_Args;
	}

	template class TCUntranslatedStringArgs<CStr>;
	template class TCUntranslatedStringArgs<std::int64_t, std::int64_t, std::int64_t>;
	template class TCUntranslatedStringArgs<wchar_t const *>;
	template class TCUntranslatedStringArgs<char const *>;

	CUntranslatedString::CUntranslatedString(CUntranslatedString const &_Other)
	{
		*this = _Other;
	}

	CUntranslatedString &CUntranslatedString::operator=(CUntranslatedString const &_Other)
	{
		if (this == &_Other)
			return *this;
		switch (_Other.mp_Kind)
		{
		case EKind_ID: f_SetID(_Other.mp_ID); break;
		case EKind_Text: f_SetText(_Other.mp_Text); break;
		case EKind_Message:
			{
				NDvk::NPtr::TCUniquePointer<CUntranslatedStringArgs> pCopy;
				_Other.mp_pMessage->f_Clone(pCopy);
				fp_SetMessage(std::move(pCopy));
			}
			break;
		case EKind_Function: f_SetFunction(*_Other.mp_pFunction); break;
		default: fp_Release(); break;
		}
		return *this;
	}

	void CUntranslatedString::fp_Release()
	{
		switch (mp_Kind)
		{
		case EKind_Text: mp_Text.f_Clear(); break;
		case EKind_Message: NDvk::NPtr::fg_DeleteAndClear(mp_pMessage); break;
		case EKind_Function: NDvk::NPtr::fg_DeleteAndClear(mp_pFunction); break;
		default: break;
		}
		mp_Value = 0;
		mp_Kind = EKind_Empty;
	}

	void CUntranslatedString::fp_SetMessage(NDvk::NPtr::TCUniquePointer<CUntranslatedStringArgs> &&_pMessage)
	{
		fp_Release();
		mp_pMessage = _pMessage.f_Detach();
		mp_Kind = EKind_Message;
	}

	void CUntranslatedString::fs_Create(CUntranslatedString &o_String, std::int32_t _ID, CStr const &_Argument)
	{
		o_String.fp_SetMessage(NDvk::NPtr::fg_MakeUnique<TCUntranslatedStringArgs<CStr>>(_ID, _Argument));
	}

	void CUntranslatedString::fs_Create(CUntranslatedString &o_String, std::int32_t _ID, std::int64_t _First, std::int64_t _Second, std::int64_t _Third)
	{
		o_String.fp_SetMessage(NDvk::NPtr::fg_MakeUnique<TCUntranslatedStringArgs<std::int64_t, std::int64_t, std::int64_t>>(_ID, _First, _Second, _Third));
	}

	void CUntranslatedString::fs_Create(CUntranslatedString &o_String, std::int32_t _ID, wchar_t const *_pArgument)
	{
		o_String.fp_SetMessage(NDvk::NPtr::fg_MakeUnique<TCUntranslatedStringArgs<wchar_t const *>>(_ID, _pArgument));
	}

	void CUntranslatedString::fs_Create(CUntranslatedString &o_String, std::int32_t _ID, char const *_pArgument)
	{
		o_String.fp_SetMessage(NDvk::NPtr::fg_MakeUnique<TCUntranslatedStringArgs<char const *>>(_ID, _pArgument));
	}

	void CUntranslatedString::f_SetID(std::uint32_t _ID)
	{
		fp_Release();
		mp_ID = _ID;
		mp_Kind = EKind_ID;
	}

	void CUntranslatedString::f_SetText(CStr const &_Text)
	{
		CStr Text = _Text; // _Text may be this string's own text
		fp_Release();
		mp_Text = Text;
		mp_Kind = EKind_Text;
	}

	void CUntranslatedString::f_SetFunction(FRender const &_fRender)
	{
		auto pFunction = NDvk::NPtr::fg_MakeUnique<FRender>(_fRender);
		fp_Release();
		mp_pFunction = pFunction.f_Detach();
		mp_Kind = EKind_Function;
	}

	CStr CUntranslatedString::f_Translate(CLanguageHandle &_Handle) const
	{
		switch (mp_Kind)
		{
		case EKind_ID:
			{
				CLanguage *pLanguage = _Handle.f_Get();
				if (!pLanguage)
					return CStr();
				CFormat Arguments("");
				CStr Result;
				return pLanguage->f_Translate(Result, mp_ID, Arguments);
			}
		case EKind_Text: return mp_Text;
		case EKind_Message:
			{
				CStr Result;
				return mp_pMessage->f_Translate(Result, _Handle);
			}
		case EKind_Function: return (*mp_pFunction)(_Handle);
		default: return CStr();
		}
	}
}
