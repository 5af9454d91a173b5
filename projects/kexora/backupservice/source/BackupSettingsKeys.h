#pragma once
// The keys of the settings file that the service reads, and the Warnings for those it does not: a misspelt key
// silently costs its setting (a whole target, when it is the block's name), so each one is named in the log.
#include "dravinkel/container/source/Registry.h"
#include "dravinkel/string/source/Str.h"

#include <span>

// The top-level keys read (ZentaroDatabase is the one block), and the keys read inside a ZentaroDatabase block.
std::span<char const *const> fg_KXBackupService_TopLevelKeys();
std::span<char const *const> fg_KXBackupService_TargetKeys();
inline constexpr char const *gc_KXBackupService_TargetKey = "ZentaroDatabase";

// Logs one Warning, in the order of the file's lines, per key the service does not read (naming the key it resembles
// when only the letter case differs), per block under a key that takes none, and per key given again (naming the
// line whose value is used). Reads nothing and changes nothing.
void fg_KXBackupService_WarnUnreadKeys(NDvk::NRegistry::CRegistry const &_Registry, NDvk::NStr::CStr const &_FileName);
