#pragma once
// The date and time texts of the settings file and the table header
// (defined in core/os_info.cpp).
#include <ctime>
#include <string>

// Today's date "mm/dd/yyyy" and the time "hh:nn:ss" (local time), whatever
// the locale says.
std::string CurrentDateText();
std::string CurrentTimeText();
// The same texts for a given broken-down time.
std::string DateTextOf(const std::tm& t);
std::string TimeTextOf(const std::tm& t);
