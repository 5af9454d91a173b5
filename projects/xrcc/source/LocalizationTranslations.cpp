/*
 * Keeps every known translation, loads each one on first use, and keeps language handles following
 * the right loaded language. Each translation ID maps to a CLanguageEntry holding its providing
 * source, a handle, a load state and a use flag. f_GetLanguage resolves a request to an exact
 * match, a related language, the main language or the base, in that order. It loads the chosen
 * language through its provider, either as a compiled implementation or by merging the source
 * formats along the translation's Extends chain and checking them against the base. Changes flow
 * through handle subscriptions, and shared state sits under mp_Lock behind a per-thread cache.
 */
#include "projects/xrcc/source/LocalizationTranslations.h"
#include "projects/xrcc/source/LocalizationPseudoLanguage.h"
#include "projects/xrcc/source/LocalizationTranslationSources.h"

#include "dravinkel/file/source/File.h"
#include "dravinkel/file/source/FileFlags.h"
#include "dravinkel/file/source/VirtualFS.h"
#include "dravinkel/stream/source/BinaryStreamMemory.h"
#include "dravinkel/string/source/Format.h"
#include "dravinkel/string/source/FormatNumberParse.h"

#include <cstring>

namespace NTranslate
{
	using NDvk::NStr::CStr;
	using NDvk::NStr::fg_Format;
	using NDvk::NContainer::TCVector;
	using NDvk::NThread::TCScopeLock;
	using CRegistry = CLocalizationFormat::CRegistry;
	using CChain = NDvk::NContainer::TCMap<CTranslationID, bool>;

	namespace
	{
		// The base translation, with no custom ID. It is created even when no source lists it.
		CTranslationID const gc_BaseID{mc_BaseLanguageID, CStr()};

		// Numbers reserved for pseudo-languages derived from the base translation;
		// fp_CreateDebugLanguage picks which pseudo-language to build from them.
		constexpr std::uint16_t mc_DebugDimensions = 0xFFF9;
		constexpr std::uint16_t mc_DebugXLang = 0xFFFA;
		constexpr std::uint16_t mc_DebugEnglishPlus3 = 0xFFFB;
		constexpr std::uint16_t mc_DebugIDs = 0xFFFC;
		constexpr std::uint16_t mc_DebugEastAsian = 0xFFFD;

		// A language number of a source file: unsigned 16-bit, the base language when unreadable.
		std::uint16_t fg_ReadLanguageID(CStr const &_Text)
		{
			char const *pCursor = _Text.f_GetStr();
			// The cast keeps only the low 16 bits of a larger number.
			return std::uint16_t(NDvk::NStr::fg_StrToInt(pCursor, std::int32_t(mc_BaseLanguageID), nullptr, true));
		}

		std::int32_t fg_ReadInteger(CStr const &_Text)
		{
			char const *pCursor = _Text.f_GetStr();
			// Used for the custom ID of the IDs pseudo-language; the fallback argument is 0.
			return NDvk::NStr::fg_StrToInt(pCursor, 0, nullptr, true);
		}
	}

	// Subscriptions and handles.

	CXRSubscriptionTrackerHelper::CXRSubscriptionTrackerHelper(FCallback &&_fCallback, CTranslations &_Translations)
		: m_fCallback(std::move(_fCallback)), m_pTranslations(&_Translations)
	{
	}

	CXRSubscriptionTrackerHelper::~CXRSubscriptionTrackerHelper()
	{
		// The unlink happens under the context's lock, the same lock held by the loading and
		// change paths that notify handles.
		TCScopeLock Lock(m_pTranslations->mp_Lock);
		m_Link.f_Unlink();
		// f_Notify skips an empty callback, so a callback cleared here is never called.
		m_fCallback = nullptr;
	}

	CLanguageHandle::~CLanguageHandle()
	{
		// Drops the handle's reference to its subscription. When that is the last reference, the
		// helper unlinks itself under the context's lock.
		mp_pSubscription = nullptr;
	}

	CTranslationID CLanguageHandle::f_GetIdentity()
	{
		TCScopeLock Lock(mp_Lock);
		return mp_Identity;
	}

	void CLanguageHandle::f_Show(NDvk::NPtr::TCSharedPointer<CLanguage> const &_Language, CTranslationID const &_Identity)
	{
		TCScopeLock Lock(mp_Lock);
		// The language and its identity change under one lock, so f_GetIdentity never pairs an old
		// identity with a new language.
		f_Set(_Language);
		mp_Identity = _Identity;
	}

	void CLanguageHandle::f_ShowAs(CLanguageHandle &_Other)
	{
		// Followers call this from their subscription callback to take over whatever the followed
		// handle now shows.
		f_Show(_Other.f_GetCurrent(), _Other.f_GetIdentity());
	}

	void CLanguageHandle::f_SetSubscription(NDvk::NPtr::TCSharedPointer<CXRSubscriptionTrackerHelper> &&_pSubscription)
	{
		NDvk::NPtr::TCSharedPointer<CXRSubscriptionTrackerHelper> pOld;
		{
			TCScopeLock Lock(mp_Lock);
			pOld = std::move(mp_pSubscription);
			mp_pSubscription = std::move(_pSubscription);
		}
	} // the old subscription goes outside the handle's lock: its release takes the context's lock

	// Followers pass the call on from inside their callbacks, so one change reaches every handle
	// in a chain of followers.
	void CLanguageHandle::f_Notify(CTranslations &_Translations)
	{
		for (auto &Subscription : mp_Subscribers)
		{
			if (!Subscription.m_fCallback.f_IsEmpty())
				Subscription.m_fCallback(*this, _Translations);
		}
	}

	// The context.

	CTranslations::CTranslations(CTranslationID const &_ThirdHandle, CTranslationID const &_SecondHandle, CTranslationSources const &_Sources,
		CTranslationIDHashes _Hashes, FValidationCallback const &_fValidation, std::uint16_t _MainLanguage)
		: m_BaseHandle(gc_BaseID), m_SecondHandle(gc_BaseID), m_ThirdHandle(gc_BaseID), mp_Sources(_Sources), mp_fValidation(_fValidation)
	{
		// The hashes are copied so the caller's array need not outlive the context. A zero count
		// skips memcpy, so m_pHashes is never read in that case.
		mp_Hashes.f_SetLen(mint(_Hashes.m_Count));
		if (_Hashes.m_Count)
			std::memcpy(mp_Hashes.f_GetArray(), _Hashes.m_pHashes, size_t(_Hashes.m_Count) * sizeof(std::uint32_t));

		TCScopeLock Lock(mp_Lock);
		try
		{
			// Sources are taken in order, and a later source listing the same ID replaces the
			// provider. m_InUse 0 marks a language that is known but not yet requested.
			for (auto const &pSource : mp_Sources)
			{
				for (auto const &ID : pSource->f_GetTranslations())
				{
					CLanguageEntry &Entry = fp_FindOrCreate(ID);
					Entry.m_InUse = 0;
					Entry.m_pProvider = pSource;
				}
			}
			// Making sure the base entry exists means mp_pBaseEntry is never null afterwards.
			// Looking it up through f_GetLanguage also loads it when a source provides it.
			fp_FindOrCreate(gc_BaseID);
			mp_pBaseEntry = f_GetLanguage(gc_BaseID);
			// mp_pMainEntry is still null during this lookup, so an unknown main language falls
			// back to the base entry. A main language of 0 means the user's default UI language.
			mp_pMainEntry = f_GetLanguage(CTranslationID{_MainLanguage, CStr()});
			// Runs after the base lookup, because the pseudo-languages are built only when loading
			// has marked the base as in use.
			fp_CreateDebugLanguages();
			fp_FollowLanguage(m_BaseHandle, *mp_pBaseEntry);
			// The second and third handles follow whatever f_GetLanguage resolved, which may be a
			// fallback entry.
			fp_FollowLanguage(m_SecondHandle, *f_GetLanguage(_SecondHandle));
			fp_FollowLanguage(m_ThirdHandle, *f_GetLanguage(_ThirdHandle));
		}
		catch (...)
		{
			// No destructor runs: the subscriptions made so far must go while the lock exists.
			fp_ReleaseSubscriptions();
			throw;
		}
	}

	CTranslations::~CTranslations()
	{
		TCScopeLock Lock(mp_Lock);
		// Done under the lock, while the handles and the lock still exist.
		fp_ReleaseSubscriptions();
	}

	void CTranslations::fp_ReleaseSubscriptions()
	{
		m_BaseHandle.f_SetSubscription(nullptr);
		m_SecondHandle.f_SetSubscription(nullptr);
		m_ThirdHandle.f_SetSubscription(nullptr);
		for (auto &Node : mp_Translations)
		{
			// The base subscriptions of pseudo-language entries go as well, so no callback can
			// outlive the context.
			Node.m_Value.m_Handle.f_SetSubscription(nullptr);
			Node.m_Value.m_BaseSubscriptions.f_Clear();
		}
	}

	std::uint16_t CTranslations::fs_GetUserDefaultUILanguage()
	{
		return fg_GetUserDefaultUILanguage();
	}

	CTranslations::CLanguageEntry &CTranslations::fp_FindOrCreate(CTranslationID const &_ID)
	{
		// An existing entry is returned unchanged. A new entry shows no language, under its own
		// ID, until something loads it or makes it follow another entry.
		if (CLanguageEntry *pEntry = mp_Translations.f_FindEqual(_ID))
			return *pEntry;
		CLanguageEntry &Entry = mp_Translations[_ID];
		Entry.m_Handle.f_Show(nullptr, _ID);
		return Entry;
	}

	CTranslationID CTranslations::fp_ResolveUserLanguage(CTranslationID const &_ID) const
	{
		// Language 0 stands for the user's default UI language, and the custom ID is dropped. For
		// example {0, "sales"} becomes {user language, ""}.
		if (_ID.m_LanguageID != 0)
			return _ID;
		return CTranslationID{fs_GetUserDefaultUILanguage(), CStr()};
	}

	CTranslations::CLanguageEntry *CTranslations::f_GetLanguage(CTranslationID const &_RequestedID)
	{
		CTranslationID ID = fp_ResolveUserLanguage(_RequestedID);
		CThreadCache &Cache = mp_ThreadCache.f_Get();
		// A per-thread cache answers repeated requests without the lock. It still calls
		// fp_EnsureLoaded, which has its own unlocked fast path.
		if (CLanguageEntry **ppEntry = Cache.f_FindEqual(ID))
		{
			fp_EnsureLoaded(**ppEntry, ID);
			return *ppEntry;
		}

		TCScopeLock Lock(mp_Lock);
		CLanguageEntry *pEntry = mp_Translations.f_FindEqual(ID);
		if (pEntry)
			fp_EnsureLoaded(*pEntry, ID);
		else if (ID.m_LanguageID == mc_DebugXLang || ID.m_LanguageID == mc_DebugIDs)
		{
			pEntry = &fp_CreateDebugLanguage(ID);
			pEntry->m_InUse = 1;
		}
		else
		{
			// Example for an unknown 0x0C09: first any entry with exactly 0x0C09, such as one with
			// a custom ID. Next the first entry whose low byte is 0x09; map order puts 0x0409
			// before 0x0809. Next the main language, and last the base.
			CLanguageEntry *pFallback = nullptr;
			for (auto &Node : mp_Translations)
			{
				if (Node.m_Key.m_LanguageID == ID.m_LanguageID)
				{
					pFallback = &Node.m_Value;
					break;
				}
			}
			if (!pFallback)
			{
				for (auto &Node : mp_Translations)
				{
					if ((Node.m_Key.m_LanguageID & 0xFF) == (ID.m_LanguageID & 0xFF))
					{
						pFallback = &Node.m_Value;
						break;
					}
				}
			}
			if (!pFallback)
				pFallback = mp_pMainEntry ? mp_pMainEntry : mp_pBaseEntry;
			// Only a pointer to the fallback entry is held, so its ID is recovered by scanning the
			// map.
			CTranslationID FallbackID;
			for (auto &Node : mp_Translations)
			{
				if (&Node.m_Value == pFallback)
					FallbackID = Node.m_Key;
			}
			pEntry = &fp_FindOrCreate(ID);
			pEntry->m_InUse = 1;
			fp_EnsureLoaded(*pFallback, FallbackID);
			// The requested ID gets its own entry that follows the fallback. Later requests for
			// it, and changes to the fallback, go through that subscription.
			fp_FollowLanguage(pEntry->m_Handle, *pFallback);
		}
		// Every path lands here, so any later request for this ID on this thread is served by the
		// cache.
		Cache[ID] = pEntry;
		return pEntry;
	}

	void CTranslations::fp_EnsureLoaded(CLanguageEntry &_Entry, CTranslationID const &_ID)
	{
		// Checked once without the lock and again under it, so concurrent first requests load only
		// once. Entries without a provider are never loaded. When loading throws, m_LoadState
		// stays 0 and the next request tries again.
		if (!_Entry.m_pProvider || _Entry.m_LoadState != 0)
			return;
		TCScopeLock Lock(mp_Lock);
		if (!_Entry.m_pProvider || _Entry.m_LoadState != 0)
			return;
		fp_LoadLanguage(_Entry, _ID);
		_Entry.m_LoadState = 2;
		_Entry.m_InUse = 1;
	}

	void CTranslations::fp_FollowLanguage(CLanguageHandle &_Follower, CLanguageEntry &_Entry)
	{
		// The callback makes the follower copy the changed handle and pass the notice on to its
		// own followers.
		CLanguageHandle *pFollower = &_Follower;
		auto pSubscription = NDvk::NPtr::fg_MakeShared<CXRSubscriptionTrackerHelper>(
			[pFollower](CLanguageHandle &_Changed, CTranslations &_Translations) {
				pFollower->f_ShowAs(_Changed);
				pFollower->f_Notify(_Translations);
			},
			*this);
		_Entry.m_Handle.f_Subscribe(*pSubscription);
		_Follower.f_ShowAs(_Entry.m_Handle);
		// Replacing the previous subscription means a handle follows only one entry at a time.
		_Follower.f_SetSubscription(std::move(pSubscription));
		_Follower.f_Notify(*this);
	}

	void CTranslations::fp_LoadLanguage(CLanguageEntry &_Entry, CTranslationID const &_ID)
	{
		// Kind 0 announces the load to the loading callback, or queues it when there is none.
		fp_Report(0, _ID, CStr());

		std::uint8_t BaseDigest[16] = {};
		// The loaded base's digest is handed to the provider, so a compiled implementation made
		// against a different base is refused.
		if (!(_ID == gc_BaseID) && mp_pBaseEntry)
		{
			if (auto pBase = mp_pBaseEntry->m_Handle.f_GetCurrent())
				pBase->f_GetDigest(BaseDigest);
		}
		CTranslationIDHashes Hashes{mp_Hashes.f_GetArray(), std::uint64_t(mp_Hashes.f_GetLen())};

		NDvk::NPtr::TCSharedPointer<CLanguage> pLanguage;
		// When no compiled implementation is available, the translation is built from source
		// formats.
		if (!_Entry.m_pProvider->f_LoadImplementation(pLanguage, _ID, BaseDigest, Hashes) || !pLanguage)
		{
			CLocalizationFormat Base, Own, Result;
			CChain Chain;
			// Base receives the merged chain up to the base translation, Own the translation's own
			// files, and Result the full merged chain.
			fpr_LoadLocalizationFormat(&Base, &Own, Result, _ID, Chain, nullptr);

			TCVector<CError> Errors;
			bool bUpToDate = true;
			std::uint8_t OwnDigest[16];
			Own.f_GetDigest(OwnDigest);
			// Updating runs only with mc_Option_UpdateOutOfDate set, never for the base itself,
			// and only when the translation's digest differs from the base's.
			if ((mp_Options & mc_Option_UpdateOutOfDate) && !(_ID == gc_BaseID) && std::memcmp(OwnDigest, BaseDigest, 16) != 0)
				fp_UpdateTranslation(_Entry, _ID, Own, Base, Result, Chain, bUpToDate, Errors);

			CStr MainPath;
			// A translation counts as writable exactly when its provider offers a source file
			// system.
			bool bWritable = !!_Entry.m_pProvider->f_GetSourceFileSystem(MainPath, _ID);
			// The base is never checked against itself.
			if (mp_pBaseEntry && mp_pBaseEntry != &_Entry)
			{
				for (auto &Error : fg_CheckTranslation(Own, Base, bWritable, bUpToDate, mp_Options))
					Errors.f_Insert(std::move(Error));
			}
			fp_ReportErrors(_ID, Errors);

			pLanguage = NDvk::NPtr::fg_MakeShared<CLanguageImpl>(Result, Hashes);

			CRegistry const *pMain = Result.f_GetMainRegistry();
			if (!pMain)
				DvkThrow(NDvk::NException::CException, "No root registry found in translation");
			// A missing LanguageID reads as 0x0809. A folder "0x0409" whose file omits the value
			// therefore fails the match below and throws at the main registry.
			CStr LanguageText = pMain->f_GetValue(CStr("LanguageID"), CStr("0x0809"));
			CStr CustomID = pMain->f_GetValue(CStr("CustomID"), CStr());
			if (!(CTranslationID{fg_ReadLanguageID(LanguageText), CustomID} == _ID))
			{
				CRegistry const *pAt = pMain->f_GetChild(CStr("LanguageID"));
				if (!pAt)
					pAt = pMain->f_GetChild(CStr("CustomID"));
				fsp_ThrowException(CStr("Language ID or custom ID in translation file does not agree with file name."), pAt ? pAt : pMain);
			}
		}

		// Followers switch to the new language through the notification that follows.
		_Entry.m_Handle.f_Show(pLanguage, _ID);
		_Entry.m_InUse = 1;
		_Entry.m_Handle.f_Notify(*this);
	}

	void CTranslations::fp_UpdateTranslation(CLanguageEntry &_Entry, CTranslationID const &_ID, CLocalizationFormat &o_Own,
		CLocalizationFormat &o_Base, CLocalizationFormat &o_Result, CChain &_Chain, bool &o_bUpToDate, TCVector<CError> &o_Errors)
	{
		CStr MainPath;
		// With a writable file system the update is written back to the real sources. Otherwise it
		// is made in memory below.
		auto pFileSystem = _Entry.m_pProvider->f_GetSourceFileSystem(MainPath, _ID);
		if (pFileSystem)
		{
			bool bAllWritable = true;
			// Every file in the main file's folder counts, without recursion.
			CStr Pattern = NDvk::NFile::CFile::fs_AppendPath(NDvk::NFile::CFile::fs_GetPath(MainPath), CStr("*"));
			for (auto const &File : pFileSystem->f_FindFiles(Pattern, NDvk::NFile::EFileAttrib_File, false, true))
			{
				try
				{
					// An unreadable attribute counts the same as a read-only file.
					if (pFileSystem->f_GetAttributes(File) & NDvk::NFile::EFileAttrib_ReadOnly)
						bAllWritable = false;
				}
				catch (NDvk::NException::CException const &)
				{
					bAllWritable = false;
				}
			}
			if (!bAllWritable)
			{
				o_Errors.f_Insert(CError{CStr("All files in translation needs to be checked out to update it to the latest base translation."), CStr(),
					o_Own.f_GetMainFilePath(), 0});
				o_bUpToDate = false;
				return;
			}
			TCVector<CLocalizationFormat> Stack;
			fp_GetFormatStack(Stack, _ID);
			CLocalizationFormat Updated;
			Updated.f_UpdateTranslation(Stack);
			Updated.f_WriteFiles(*pFileSystem);
			o_Result.f_Clear();
			// The chain is reset so the reload starts from an empty recursion path.
			_Chain = CChain();
			fpr_LoadLocalizationFormat(&o_Base, &o_Own, o_Result, _ID, _Chain, nullptr);
			return;
		}

		// Not writable: the update is made in a file system in memory and the translation loaded from there.
		o_bUpToDate = false;
		TCVector<CLocalizationFormat> Stack;
		fp_GetFormatStack(Stack, _ID);
		CLocalizationFormat Updated;
		Updated.f_UpdateTranslation(Stack);

		NDvk::NStream::CBinaryStreamMemory Memory;
		NDvk::NFile::CVirtualFS VirtualFS;
		VirtualFS.f_Create(Memory, 2048);
		CStr Directory = NDvk::NFile::CFile::fs_GetPath(MainPath);
		if (Directory.f_IsEmpty())
			Directory = CStr("Translations");
		// A main file with no folder part is placed under the source's folder, for example
		// "Translations/0x0409".
		if (NDvk::NFile::CFile::fs_GetPath(Updated.f_GetMainFilePath()).f_IsEmpty())
			Updated.f_MoveToDirectory(NDvk::NFile::CFile::fs_AppendPath(Directory, _ID.f_GetText()));
		{
			CFileSystemInterface_TranslationVirtualFS FileSystem(VirtualFS);
			Updated.f_WriteFiles(FileSystem);
		}
		// The temporary source lives on this stack frame's VirtualFS. It is removed on both the
		// normal and the exception path, so it never stays registered past this call.
		auto pTemporary = NDvk::NPtr::fg_MakeShared<CTranslationSource_VirtualFS>(VirtualFS, Directory, false);
		CTranslationSourcePointer pSource(pTemporary);
		// f_AddSource makes the temporary source the provider of the languages it lists, so the
		// reload reads the updated files.
		f_AddSource(pSource);
		try
		{
			o_Result.f_Clear();
			_Chain = CChain();
			fpr_LoadLocalizationFormat(&o_Base, &o_Own, o_Result, _ID, _Chain, nullptr);
		}
		catch (...)
		{
			f_RemoveSource(pSource);
			throw;
		}
		f_RemoveSource(pSource);
	}

	void CTranslations::f_LoadLocalizationFormat(CLocalizationFormat &o_Format, CTranslationID const &_ID)
	{
		TCScopeLock Lock(mp_Lock);
		// Loads one format on its own, without following Extends. Unknown or unprovided IDs throw
		// with the language's display name.
		CLanguageEntry *pEntry = mp_Translations.f_FindEqual(_ID);
		if (!pEntry || !pEntry->m_pProvider)
			DvkThrow(NDvk::NException::CException, fg_Format("Translation not found: {}", _ID.f_GetDisplayName()));
		if (!pEntry->m_pProvider->f_LoadFormat(o_Format, _ID, true))
			DvkThrow(NDvk::NException::CException, fg_Format("Failed to load translation: {}", _ID.f_GetDisplayName()));
	}

	void CTranslations::fpr_LoadLocalizationFormat(CLocalizationFormat *o_pBase, CLocalizationFormat *o_pOwn, CLocalizationFormat &o_Result,
		CTranslationID const &_ID, CChain &_Chain, CRegistry const *_pErrorEntry)
	{
		// _Chain holds the IDs on the current recursion path and each level removes its own on
		// return. A cycle such as A extends B extends A therefore throws "Recursive reference".
		_Chain[_ID] = true;
		CStr Name = _ID.f_GetDisplayName();
		CLanguageEntry *pEntry = mp_Translations.f_FindEqual(_ID);
		if (!pEntry)
		{
			// For a dependency, _pErrorEntry is the Extends entry that named it, and the error
			// points at that file and line.
			if (_pErrorEntry)
				fsp_ThrowException(fg_Format("Dependant translation not found: {}", Name), _pErrorEntry);
			DvkThrow(NDvk::NException::CException, fg_Format("Translation not found: {}", Name));
		}
		if (!pEntry->m_pProvider)
		{
			if (_pErrorEntry)
				fsp_ThrowException(fg_Format("No provider for dependant translation: {}", Name), _pErrorEntry);
			DvkThrow(NDvk::NException::CException, fg_Format("No provider for translation: {}", Name));
		}
		CLocalizationFormat Local;
		if (!pEntry->m_pProvider->f_LoadFormat(Local, _ID, false))
			DvkThrow(NDvk::NException::CException, fg_Format("Failed to load translation: {}", Name));
		CRegistry *pMain = Local.f_GetMainRegistry();
		if (!pMain)
			DvkThrow(NDvk::NException::CException, fg_Format("No root registry found in translation: {}", Name));
		// Only the outermost call passes o_pOwn; the recursion passes nullptr, so Own holds the
		// requested translation's files only.
		if (o_pOwn)
			*o_pOwn = Local;

		CStr ExtendsLanguage = pMain->f_GetValue(CStr("Extends/LanguageID"), CStr());
		if (ExtendsLanguage.f_IsEmpty())
		{
			o_Result = Local;
			_Chain.f_Remove(_ID);
			return;
		}
		CTranslationID ExtendsID{fg_ReadLanguageID(ExtendsLanguage), pMain->f_GetValue(CStr("Extends/CustomID"), CStr())};
		CRegistry const *pAt = pMain->f_GetChild(CStr("Extends/LanguageID"));
		if (!pAt)
			pAt = pMain->f_GetChild(CStr("Extends/CustomID"));
		if (!pAt)
			pAt = pMain;
		// The extended ID is checked against the current path before recursing.
		if (_Chain.f_FindEqual(ExtendsID))
			fsp_ThrowException(CStr("Recursive reference in translation files"), pAt);

		fpr_LoadLocalizationFormat(o_pBase, nullptr, o_Result, ExtendsID, _Chain, pAt);
		// o_pBase is set only at a level that extends the base directly, with the result merged up
		// to and including the base.
		if (ExtendsID == gc_BaseID && o_pBase)
			*o_pBase = o_Result;
		o_Result.f_MergeFrom(Local);

		CRegistry *pResultMain = o_Result.f_GetMainRegistry();
		CRegistry *pDependencies = pResultMain->f_GetChild(CStr("Dependencies"));
		if (!pDependencies)
			pDependencies = pResultMain->f_AddChild(CStr("Dependencies"));
		// Each level appends the ID it extends. For 0x0409.sales extending 0x0409, which extends
		// 0x0809, the value becomes "0x0809;0x0409", provided no file sets Dependencies itself.
		if (pDependencies->m_Value.f_IsEmpty())
			pDependencies->f_SetValue(ExtendsID.f_GetText());
		else
			pDependencies->f_SetValue(pDependencies->m_Value + ";" + ExtendsID.f_GetText());
		_Chain.f_Remove(_ID);
	}

	void CTranslations::fp_GetFormatStack(TCVector<CLocalizationFormat> &o_Stack, CTranslationID const &_ID)
	{
		// The stack runs from the translation outward: for 0x0409.sales it is [sales, 0x0409,
		// 0x0809]. Collection stops at a format with language 0 and an empty custom ID.
		o_Stack.f_SetLen(1);
		f_LoadLocalizationFormat(o_Stack[0], _ID);
		for (;;)
		{
			CTranslationID ExtendsID = o_Stack[o_Stack.f_GetLen() - 1].f_GetExtendsID();
			if (ExtendsID.m_LanguageID == 0 && ExtendsID.m_CustomID.f_IsEmpty())
				break;
			o_Stack.f_SetLen(o_Stack.f_GetLen() + 1);
			CLocalizationFormat &Next = o_Stack[o_Stack.f_GetLen() - 1];
			f_LoadLocalizationFormat(Next, ExtendsID);
			CTranslationID NextExtends = Next.f_GetExtendsID();
			// Only the base may end the chain; any other format without an Extends ID throws.
			if (NextExtends.m_LanguageID == 0 && NextExtends.m_CustomID.f_IsEmpty() && !(ExtendsID == gc_BaseID))
				DvkThrow(NDvk::NException::CException, "Translation in chain does not specify a valid extends ID.");
		}
	}

	CTranslations::CLanguageEntry &CTranslations::fp_CreateDebugLanguage(CTranslationID const &_ID)
	{
		CLanguageEntry &Entry = fp_FindOrCreate(_ID);
		CLanguageSource &Base = mp_pBaseEntry->m_Handle;
		NDvk::NPtr::TCSharedPointer<CLanguage> pLanguage;
		// Every number not matched by a case, mc_DebugDimensions included, gets the layout
		// pseudo-language with argument 1.
		switch (_ID.m_LanguageID)
		{
		case mc_DebugXLang: pLanguage = NDvk::NPtr::fg_MakeShared<CPseudoLanguageArguments>(Base, _ID.m_CustomID); break;
		case mc_DebugEastAsian: pLanguage = NDvk::NPtr::fg_MakeShared<CPseudoLanguageArguments>(Base, CStr("\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E")); break;
		case mc_DebugIDs: pLanguage = NDvk::NPtr::fg_MakeShared<CPseudoLanguageHash>(Base, fg_ReadInteger(_ID.m_CustomID)); break;
		case mc_DebugEnglishPlus3: pLanguage = NDvk::NPtr::fg_MakeShared<CPseudoLanguageLayout>(Base, 0); break;
		default: pLanguage = NDvk::NPtr::fg_MakeShared<CPseudoLanguageLayout>(Base, 1); break;
		}
		// The entry shows its pseudo-language directly, with no provider, so fp_EnsureLoaded never
		// replaces it.
		Entry.m_Handle.f_Show(pLanguage, _ID);
		// The texts change with the base language: whoever follows a debug entry hears of it.
		CLanguageHandle *pDebug = &Entry.m_Handle;
		auto pSubscription = NDvk::NPtr::fg_MakeShared<CXRSubscriptionTrackerHelper>(
			[pDebug](CLanguageHandle &, CTranslations &_Translations) { pDebug->f_Notify(_Translations); }, *this);
		mp_pBaseEntry->m_Handle.f_Subscribe(*pSubscription);
		Entry.m_BaseSubscriptions.f_Insert(std::move(pSubscription));
		return Entry;
	}

	void CTranslations::fp_CreateDebugLanguages()
	{
		// Skipped when the base was never loaded; pseudo-languages with custom IDs are still made
		// on request by f_GetLanguage.
		if (!mp_pBaseEntry->m_InUse)
			return;
		for (std::uint16_t ID : {mc_DebugXLang, mc_DebugEastAsian, mc_DebugIDs, mc_DebugEnglishPlus3, mc_DebugDimensions})
			fp_CreateDebugLanguage(CTranslationID{ID, CStr()});
	}

	void CTranslations::f_AddSource(CTranslationSourcePointer const &_pSource)
	{
		// The new source becomes provider of every ID it lists. Nothing is reloaded until the
		// languages are requested or reported as changed.
		TCScopeLock Lock(mp_Lock);
		for (auto const &ID : _pSource->f_GetTranslations())
			fp_FindOrCreate(ID).m_pProvider = _pSource;
	}

	void CTranslations::f_TranslationChanged(CTranslationID const &_ID, CTranslationSourcePointer const &_pSource, bool _bReload)
	{
		TCScopeLock Lock(mp_Lock);
		CLanguageEntry &Entry = fp_FindOrCreate(_ID);
		Entry.m_pProvider = _pSource;
		// Only languages already in use are reloaded. Others load through their new provider when
		// first requested.
		if (Entry.m_InUse && _bReload)
		{
			fp_LoadLanguage(Entry, _ID);
			Entry.m_LoadState = 2;
			Entry.m_Handle.f_Notify(*this);
		}
	}

	void CTranslations::f_TranslationRemoved(CTranslationID const &_ID)
	{
		TCScopeLock Lock(mp_Lock);
		CLanguageEntry *pEntry = mp_Translations.f_FindEqual(_ID);
		// The base entry is never removed. Any other entry follows the base and loses its
		// provider, so it is not loaded again until a source reports it.
		if (!pEntry || pEntry == mp_pBaseEntry)
			return;
		fp_FollowLanguage(pEntry->m_Handle, *mp_pBaseEntry);
		pEntry->m_pProvider = nullptr;
	}

	void CTranslations::f_RemoveSource(CTranslationSourcePointer const &_pSource)
	{
		TCScopeLock Lock(mp_Lock);
		// First every language of the removed source is dropped. Then the providers of the
		// registered sources are restored without reloading; a source added only through
		// f_AddSource is not among them.
		for (auto &Node : mp_Translations)
		{
			if (Node.m_Value.m_pProvider.f_Get() == _pSource.f_Get())
				f_TranslationRemoved(Node.m_Key);
		}
		for (auto const &pSource : mp_Sources)
		{
			for (auto const &ID : pSource->f_GetTranslations())
				f_TranslationChanged(ID, pSource, false);
		}
	}

	void CTranslations::f_SetChangeNotification(NDvk::NThread::CEventAutoResetAggregate *_pSignal)
	{
		TCScopeLock Lock(mp_Lock);
		// Sources call back into f_TranslationChanged and f_TranslationRemoved from the processing
		// below while this lock is held.
		for (auto const &pSource : mp_Sources)
			pSource->f_SetChangeNotification(_pSignal);
	}

	void CTranslations::f_ProcessChangeNotifications()
	{
		TCScopeLock Lock(mp_Lock);
		for (auto const &pSource : mp_Sources)
			pSource->f_ProcessChangeNotifications(*this);
	}

	void CTranslations::f_SetErrorCallback(FErrorCallback const &_fCallback)
	{
		TCScopeLock Lock(mp_Lock);
		mp_fError = _fCallback;
	}

	void CTranslations::f_SetLoadingCallback(FLoadingCallback const &_fCallback)
	{
		TCScopeLock Lock(mp_Lock);
		mp_fLoading = _fCallback;
	}

	TCVector<CTranslations::CPendingEvent> CTranslations::f_GetPendingEvents()
	{
		TCScopeLock Lock(mp_Lock);
		// Returns a copy; the queue is not cleared.
		return mp_Pending;
	}

	void CTranslations::fp_Report(std::uint32_t _Kind, CTranslationID const &_ID, CStr const &_Message)
	{
		// Kind 0 is a load and kind 1 an error. With no callback for its kind, the event is queued
		// for f_GetPendingEvents.
		if (_Kind == 0 && !mp_fLoading.f_IsEmpty())
			mp_fLoading(_ID);
		else if (_Kind == 1 && !mp_fError.f_IsEmpty())
			mp_fError(_ID, _Message);
		else
			mp_Pending.f_Insert(CPendingEvent{_Kind, _ID, _Message});
	}

	void CTranslations::fp_ReportErrors(CTranslationID const &_ID, TCVector<CError> const &_Errors)
	{
		for (auto const &Error : _Errors)
			fp_Report(1, _ID, fg_Format("{}({}):({}): {}", Error.m_File, Error.m_Line, Error.m_Identifier, Error.m_Message));
	}

	void CTranslations::fsp_ThrowException(CStr const &_Message, CRegistry const *_pEntry)
	{
		// The message is prefixed with the file and line of the registry entry, as "file(line):
		// message".
		DvkThrow(NDvk::NException::CException, fg_Format("{}({}): {}", _pEntry->f_GetFileName(), _pEntry->f_GetLine(), _Message));
	}
}
