#pragma once
// A user-visible text held untranslated: nothing, a translation id, a plain text, a message object (an id with its
// arguments) or a function object; it becomes text only when rendered through a language handle, in the language
// the handle shows at that moment. Not locked: one holder uses it at a time.
//
// Usage: CUntranslatedString Text; CUntranslatedString::fs_Create(Text, NTranslationID::...::ErrorReport,
// CStr("BackupService")); Text.f_Translate(Translations.m_BaseHandle) gives the text in the base language.
#include "projects/xrcc/source/LocalizationTranslations.h"

#include "dravinkel/function/source/Function.h"
#include "dravinkel/function/source/Pointer.h"

#include <cstdint>

namespace NTranslate
{
	// A translation id with arguments.
	class CUntranslatedStringArgs
	{
	public:
		using CStr = NDvk::NStr::CStr;

		explicit CUntranslatedStringArgs(std::int32_t _ID) : m_ID(_ID) {}
		virtual ~CUntranslatedStringArgs() = default;

		// The id's text in the calling thread's language of the handle, formatted with the arguments.
		virtual CStr const &f_Translate(CStr &o_Result, CLanguageHandle &_Handle) const = 0;
		// The evaluated text with its "{}" items left in.
		virtual CStr const &f_GetFormatString(CStr &o_Result, CLanguageHandle &_Handle) const = 0;
		// Replaces what the slot holds by a copy of this message.
		virtual void f_Clone(NDvk::NPtr::TCUniquePointer<CUntranslatedStringArgs> &o_pSlot) const = 0;
		// Same class, same id, equal arguments (text pointers by identity, texts by content).
		virtual bool f_IsEqual(CUntranslatedStringArgs const &_Other) const = 0;
		std::int32_t f_GetTranslationID() const { return m_ID; }

	protected:
		std::int32_t m_ID;
	};

	template <typename... tp_CArgs>
	class TCUntranslatedStringArgs final : public CUntranslatedStringArgs
	{
	public:
		TCUntranslatedStringArgs(std::int32_t _ID, tp_CArgs const &..._Args);

		CStr const &f_Translate(CStr &o_Result, CLanguageHandle &_Handle) const override;
		CStr const &f_GetFormatString(CStr &o_Result, CLanguageHandle &_Handle) const override;
		void f_Clone(NDvk::NPtr::TCUniquePointer<CUntranslatedStringArgs> &o_pSlot) const override;
		bool f_IsEqual(CUntranslatedStringArgs const &_Other) const override;

	private:
		template <typename tf_FCall>
		CStr const &fp_Render(CLanguageHandle &_Handle, tf_FCall &&_fCall) const;

		std::tuple<tp_CArgs...> m_Args;
	};

	class CUntranslatedString
	{
	public:
		using CStr = NDvk::NStr::CStr;
		using FRender = NDvk::NFunction::TCFunction<CStr(CLanguageHandle &_Handle)>;

		enum EKind : std::int8_t
		{
			EKind_Empty = 0,
			EKind_ID = 1,
			EKind_Text = 2,
			EKind_Message = 3,
			EKind_Function = 4
		};

		CUntranslatedString() = default;
		CUntranslatedString(CUntranslatedString const &_Other);
		CUntranslatedString &operator=(CUntranslatedString const &_Other);
		~CUntranslatedString() { fp_Release(); }

		// A message object with the id and the arguments (one text; three integers; a UTF-16 or UTF-8 text pointer,
		// which must stay valid while the string can be rendered).
		static void fs_Create(CUntranslatedString &o_String, std::int32_t _ID, CStr const &_Argument);
		static void fs_Create(CUntranslatedString &o_String, std::int32_t _ID, std::int64_t _First, std::int64_t _Second, std::int64_t _Third);
		static void fs_Create(CUntranslatedString &o_String, std::int32_t _ID, wchar_t const *_pArgument);
		static void fs_Create(CUntranslatedString &o_String, std::int32_t _ID, char const *_pArgument);

		void f_SetID(std::uint32_t _ID);
		void f_SetText(CStr const &_Text);
		void f_SetFunction(FRender const &_fRender);

		EKind f_GetKind() const { return mp_Kind; }
		// The text in the calling thread's language of the handle.
		CStr f_Translate(CLanguageHandle &_Handle) const;

	private:
		void fp_Release();
		void fp_SetMessage(NDvk::NPtr::TCUniquePointer<CUntranslatedStringArgs> &&_pMessage);

		union
		{
			std::uint64_t mp_Value = 0;
			std::uint32_t mp_ID;
			CUntranslatedStringArgs *mp_pMessage;
			FRender *mp_pFunction;
		};
		CStr mp_Text; // kind 2
		EKind mp_Kind = EKind_Empty;
	};
}
