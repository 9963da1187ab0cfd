// The compiled-in catalog texts, generated at build time from src/core/catalog/*.txt.
// Only catalog.cpp reads this; everyone else goes through catalog.h.
#pragma once

#include "core/catalog.h"

#include <cstddef>

namespace kv::core::catalog_data {

// Parallel tables in base order, kLanguageCount rows each.
extern const LanguageInfo kInfos[];
extern const char* const kLocales[];      // blank-separated locale patterns, the language's code first
extern const char* const* const kTexts[]; // kMessageCount texts each, "" where the language has none
extern const std::size_t kLanguageCount;

} // namespace kv::core::catalog_data
