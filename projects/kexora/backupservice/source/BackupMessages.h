#pragma once
// The service's report messages: a message identifier with its argument, rendered only when it is shown.
#include "dravinkel/core/source/Config.h"
#include "dravinkel/string/source/Str.h"

#include <cstdint>

enum EKXBackupService_MessageId : std::int32_t
{
	EKXBackupService_MessageId_None = -1,
	EKXBackupService_MessageId_CannotFindSettings = 6105,
	EKXBackupService_MessageId_ErrorReport = 6117,
	EKXBackupService_MessageId_ExceptionOccurredDuringProcessing = 6120,
	EKXBackupService_MessageId_ExceptionOccurredParsingSettings = 6121,
	EKXBackupService_MessageId_StartupReport = 6151,
};

// A message held unrendered: an identifier and its one argument, or a finished text (identifier None).
class CKXBackupService_Message
{
public:
	CKXBackupService_Message() = default;
	CKXBackupService_Message(std::int32_t _Id, NDvk::NStr::CStr const &_Argument) : m_Id(_Id), m_Argument(_Argument)
	{
	}
	static CKXBackupService_Message fs_Text(NDvk::NStr::CStr const &_Text)
	{
		return CKXBackupService_Message(EKXBackupService_MessageId_None, _Text);
	}

	std::int32_t m_Id = EKXBackupService_MessageId_None;
	NDvk::NStr::CStr m_Argument;
};

// The service's translation context: renders messages in the service's language.
class CKXBackupService_Translations
{
public:
	explicit CKXBackupService_Translations(NDvk::NStr::CStr const &_Directory);
	NDvk::NStr::CStr f_Render(CKXBackupService_Message const &_Message);

private:
	NDvk::NStr::CStr mp_Directory;
};
