#include "table/address_dialog_logic.h"

std::uint8_t AddressDialogCopies = 0;
