#pragma once
// The translation context of a program: which translations its sources offer, the languages loaded from them
// (compiled files, or sources merged along their Extends chain and compiled), fallbacks for translations nobody
// offers, the debug pseudo-languages, and three language handles through which code renders its texts.
//
// Lock order: the context's lock, then a handle's lock. Handles are read lock-free by threads that render (each
// thread keeps its own reference to the language it last saw); subscriber lists change and notifications run
// under the context's lock.
#include "projects/xrcc/source/LocalizationFormat.h"
#include "projects/xrcc/source/LocalizationLanguage.h"
#include "projects/xrcc/source/LocalizationTranslationID.h"

#include "dravinkel/container/source/LinkedList.h"
#include "dravinkel/container/source/Map.h"
#include "dravinkel/container/source/Vector.h"
#include "dravinkel/file/source/FileSystemInterface.h"
#include "dravinkel/function/source/Function.h"
#include "dravinkel/function/source/Pointer.h"
#include "dravinkel/function/source/ThreadLocalSharedValue.h"
#include "dravinkel/thread/source/EventAggregate.h"
#include "dravinkel/thread/source/Mutual.h"
#include "dravinkel/thread/source/ThreadLocal.h"

#include <cstdint>

namespace NTranslate
{
	class CTranslations;
	class CLanguageHandle;

	// The user's interface language (GetUserDefaultUILanguage).
	std::uint16_t fg_GetUserDefaultUILanguage();

	// One subscription to the changes of a handle (or of the handle of a language entry). Releasing the last
	// reference unlinks it under the context's lock.
	class CXRSubscriptionTrackerHelper : public NDvk::NPtr::CSharedObject
	{
	public:
		using FCallback = NDvk::NFunction::TCFunction<void(CLanguageHandle &_Changed, CTranslations &_Translations)>;

		CXRSubscriptionTrackerHelper(FCallback &&_fCallback, CTranslations &_Translations);
		virtual ~CXRSubscriptionTrackerHelper();

		NDvk::NContainer::TCLinkedList<>::CLink m_Link;
		FCallback m_fCallback;
		CTranslations *m_pTranslations;
	};

	using CSubscriberList = NDvk::NContainer::TCLinkedList<CXRSubscriptionTrackerHelper, &CXRSubscriptionTrackerHelper::m_Link>;

	// A shared language that every thread reads through its own reference (f_Get), with the identity of the
	// translation it shows and the subscriptions that follow it.
	class CLanguageHandle : public NDvk::NThread::TCThreadLocalSharedValue<CLanguage>
	{
	public:
		explicit CLanguageHandle(CTranslationID const &_Identity = {}) : mp_Identity(_Identity) {}
		~CLanguageHandle();

		CTranslationID f_GetIdentity();

		// Shows _Language as _Identity (the handle's lock guards both).
		void f_Show(NDvk::NPtr::TCSharedPointer<CLanguage> const &_Language, CTranslationID const &_Identity);
		// Takes the other handle's language and identity.
		void f_ShowAs(CLanguageHandle &_Other);
		// Replaces the handle's own subscription (null: follows nothing).
		void f_SetSubscription(NDvk::NPtr::TCSharedPointer<CXRSubscriptionTrackerHelper> &&_pSubscription);
		// Calls every subscriber's callback with this handle; the context's lock is held.
		void f_Notify(CTranslations &_Translations);
		void f_Subscribe(CXRSubscriptionTrackerHelper &_Subscription) { mp_Subscribers.f_InsertLast(_Subscription); }

	private:
		NDvk::NThread::TMutual mp_Lock;
		CTranslationID mp_Identity;
		NDvk::NPtr::TCSharedPointer<CXRSubscriptionTrackerHelper> mp_pSubscription;
		CSubscriberList mp_Subscribers;
	};

	// The program's view of one place translations come from: an embedded image, a directory, a file system in
	// memory. Called under the context's lock.
	class CTranslationSource : public NDvk::NPtr::CSharedObject
	{
	public:
		using CStr = NDvk::NStr::CStr;

		virtual ~CTranslationSource() = default;

		// Fills _Format with the translation's own sources; false when the source has none.
		virtual bool f_LoadFormat(CLocalizationFormat &o_Format, CTranslationID const &_ID, bool _bForFormat) = 0;
		// A compiled language built against _Identity (all zero: any); false when the source has none that fits.
		virtual bool f_LoadImplementation(NDvk::NPtr::TCSharedPointer<CLanguage> &o_pLanguage, CTranslationID const &_ID,
			std::uint8_t const (&_Identity)[16], CTranslationIDHashes _Hashes) = 0;
		virtual NDvk::NContainer::TCVector<CTranslationID> f_GetTranslations() = 0;
		// Opens (with a signal) or closes (null) the watch for changes.
		virtual void f_SetChangeNotification(NDvk::NThread::CEventAutoResetAggregate *_pSignal) = 0;
		// Reports the translations changed since the last call to the context.
		virtual void f_ProcessChangeNotifications(CTranslations &_Translations) = 0;
		// The file system through which the translation's sources can be rewritten (null: none) and the path of its
		// main file.
		virtual NDvk::NPtr::TCUniquePointer<NDvk::NFile::ICFileSystemInterface> f_GetSourceFileSystem(CStr &o_MainPath, CTranslationID const &_ID) = 0;
		virtual bool f_IsEmbedded() const = 0;
	};

	using CTranslationSourcePointer = NDvk::NPtr::TCSharedPointer<CTranslationSource>;
	using CTranslationSources = NDvk::NContainer::TCVector<CTranslationSourcePointer>;

	class CTranslations
	{
	public:
		using CStr = NDvk::NStr::CStr;
		using FErrorCallback = NDvk::NFunction::TCFunction<void(CTranslationID const &_ID, CStr const &_Message)>;
		using FLoadingCallback = NDvk::NFunction::TCFunction<void(CTranslationID const &_ID)>;
		using FValidationCallback = NDvk::NFunction::TCFunction<void(CTranslationID const &_ID)>;

		// A translation of the map: its handle shows the loaded language (or the language it follows).
		struct CLanguageEntry
		{
			CLanguageHandle m_Handle;
			NDvk::NContainer::TCVector<NDvk::NPtr::TCSharedPointer<CXRSubscriptionTrackerHelper>> m_BaseSubscriptions;
			std::uint32_t m_InUse = 0;
			std::uint32_t m_LoadState = 0; // 0 never loaded, 2 loaded
			CTranslationSourcePointer m_pProvider;
		};

		struct CPendingEvent
		{
			std::uint32_t m_Kind = 0; // 0 a language is being loaded, 1 an error
			CTranslationID m_ID;
			CStr m_Message;
		};

		struct CError
		{
			CStr m_Message;
			CStr m_Identifier;
			CStr m_File;
			std::uint32_t m_Line = 0;
		};

		// Bit 0: a translation whose Digest differs from the base language's is brought up to date when loaded.
		static constexpr std::uint32_t mc_Option_UpdateOutOfDate = 1;

		// Language id 0 stands for the user's interface language. Loads the base and the main language and throws
		// what their loads throw.
		CTranslations(CTranslationID const &_ThirdHandle, CTranslationID const &_SecondHandle, CTranslationSources const &_Sources,
			CTranslationIDHashes _Hashes, FValidationCallback const &_fValidation, std::uint16_t _MainLanguage);
		~CTranslations();
		CTranslations(CTranslations const &) = delete;
		CTranslations &operator=(CTranslations const &) = delete;

		// The entry that shows _ID: loaded on first request; a translation no source offers gets an entry that
		// follows its fallback (same language, same primary language, main language, base). Never null.
		CLanguageEntry *f_GetLanguage(CTranslationID const &_ID);
		// The translation's own sources. CException "Translation not found: {}" / "Failed to load translation: {}".
		void f_LoadLocalizationFormat(CLocalizationFormat &o_Format, CTranslationID const &_ID);

		void f_AddSource(CTranslationSourcePointer const &_pSource);
		void f_RemoveSource(CTranslationSourcePointer const &_pSource);
		void f_TranslationChanged(CTranslationID const &_ID, CTranslationSourcePointer const &_pSource, bool _bReload);
		void f_TranslationRemoved(CTranslationID const &_ID);

		// Opens the sources' change watches (null closes them) and applies what they report.
		void f_SetChangeNotification(NDvk::NThread::CEventAutoResetAggregate *_pSignal);
		void f_ProcessChangeNotifications();

		// Events go to the callbacks once set; until then they wait in the pending list.
		void f_SetErrorCallback(FErrorCallback const &_fCallback);
		void f_SetLoadingCallback(FLoadingCallback const &_fCallback);
		NDvk::NContainer::TCVector<CPendingEvent> f_GetPendingEvents();

		std::uint32_t f_GetOptions() const { return mp_Options; }

		// The user's interface language (GetUserDefaultUILanguage).
		static std::uint16_t fs_GetUserDefaultUILanguage();

		// Base language (always 0x0809), and the languages resolved for the identifiers given at construction.
		CLanguageHandle m_BaseHandle;
		CLanguageHandle m_SecondHandle;
		CLanguageHandle m_ThirdHandle;

	private:
		friend class CXRSubscriptionTrackerHelper;
		using CEntries = NDvk::NContainer::TCMap<CTranslationID, CLanguageEntry>;
		using CThreadCache = NDvk::NContainer::TCMap<CTranslationID, CLanguageEntry *>;

		CLanguageEntry &fp_FindOrCreate(CTranslationID const &_ID);
		CTranslationID fp_ResolveUserLanguage(CTranslationID const &_ID) const;
		void fp_EnsureLoaded(CLanguageEntry &_Entry, CTranslationID const &_ID);
		void fp_LoadLanguage(CLanguageEntry &_Entry, CTranslationID const &_ID);
		void fpr_LoadLocalizationFormat(CLocalizationFormat *o_pBase, CLocalizationFormat *o_pOwn, CLocalizationFormat &o_Result,
			CTranslationID const &_ID, NDvk::NContainer::TCMap<CTranslationID, bool> &_Chain, CLocalizationFormat::CRegistry const *_pErrorEntry);
		void fp_GetFormatStack(NDvk::NContainer::TCVector<CLocalizationFormat> &o_Stack, CTranslationID const &_ID);
		void fp_UpdateTranslation(CLanguageEntry &_Entry, CTranslationID const &_ID, CLocalizationFormat &o_Own, CLocalizationFormat &o_Base,
			CLocalizationFormat &o_Result, NDvk::NContainer::TCMap<CTranslationID, bool> &_Chain, bool &o_bUpToDate,
			NDvk::NContainer::TCVector<CError> &o_Errors);
		void fp_CreateDebugLanguages();
		void fp_ReleaseSubscriptions();
		CLanguageEntry &fp_CreateDebugLanguage(CTranslationID const &_ID);
		// The handle of _Follower shows _Entry's language and follows its changes.
		void fp_FollowLanguage(CLanguageHandle &_Follower, CLanguageEntry &_Entry);
		void fp_Report(std::uint32_t _Kind, CTranslationID const &_ID, CStr const &_Message);
		void fp_ReportErrors(CTranslationID const &_ID, NDvk::NContainer::TCVector<CError> const &_Errors);
		[[noreturn]] static void fsp_ThrowException(CStr const &_Message, CLocalizationFormat::CRegistry const *_pEntry);

		NDvk::NThread::TMutual mp_Lock;
		CEntries mp_Translations;
		CTranslationSources mp_Sources;
		NDvk::NContainer::TCVector<CPendingEvent> mp_Pending;
		NDvk::NThread::TCThreadLocal<CThreadCache, NDvk::NMem::CAllocator_Heap> mp_ThreadCache;
		CLanguageEntry *mp_pBaseEntry = nullptr;
		CLanguageEntry *mp_pMainEntry = nullptr;
		NDvk::NContainer::TCVector<std::uint32_t> mp_Hashes; // the table, copied
		std::uint32_t mp_Options = mc_Option_UpdateOutOfDate;
		FErrorCallback mp_fError;
		FLoadingCallback mp_fLoading;
		FValidationCallback mp_fValidation;
	};

	// Consistency of a translation's own sources against the base language's: each finding one error.
	NDvk::NContainer::TCVector<CTranslations::CError> fg_CheckTranslation(CLocalizationFormat const &_Own, CLocalizationFormat const &_Base,
		bool _bWritable, bool _bUpToDate, std::uint32_t _Options);
}
