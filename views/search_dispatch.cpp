#include "views/search_dispatch.h"

const SearchDrivers& BuiltSearchDrivers() {
  static const SearchDrivers drivers;
  return drivers;
}

SearchRefusal StoreSearchParameters(const TSearchDialogValues&) { return SearchRefusal::None; }
void RunStoredSearch(const SearchDrivers&) {}
std::int64_t ReadNumberText(std::string_view) { return 0; }
