// SPDX-License-Identifier: GPL-3.0-or-later
#include "cardwright/resources/string_table.h"

#include "cardwright/resources/string_library.h"

namespace cardwright {
namespace {

// The program's own texts; a language library carries the same ids.
constexpr CardwrightString kEnglish[] = {
    {101, "About Cardwright(&A)..."},
    {202, "Format"},
    {203, "Exit"},
    {204, "Version Info."},
    {205, "Refresh"},
    {206, "Format your drive. All of the data on the drive will be lost when you format it."},
    {207, "Do not remove the drive during formatting. \nAre you sure you want to format?"},
    {208, "Drive Format complete !"},
    {209, "The Memory Card is write-protected. \nPlease release the write protect switch."},
    {210, "The Memory Card may have been removed. \nPlease reinsert Memory Card and try again."},
    {211, "Could not format the Memory Card."},
    {212, "The Memory Card is used by another application."},
    {213, "Could not format the Memory Card. \nPlease reinsert Memory Card and try again."},
    {214, "Out of memory. Please close unused applications or restart the computer."},
    {215, "The Memory Card is used by another application. \nPlease close the other application and retry."},
    {216, "The Memory Card is used by another application. \nPlease close the other application and retry."},
    {217, "Memory Card driver is not installed. Please install the driver."},
    {218, "Memory Card Format complete !\nPlease remove the Memory Card."},
    {219, "Cardwright failed. Please use account with administrator rights."},
    {220, "Required library is not installed. Please install again."},
    {221, "This drive is not supported."},
    {222, "The Memory Card is write-protected. Please release the write protect switch \non the card and try "
          "again."},
    {223, "Do not remove the drive during formatting."},
    {224, "Formatting ..."},
    {225, "FORMAT SIZE ADJUSTMENT"},
    {226, "FORMAT TYPE"},
    {227, " "},
    {228, "OFF"},
    {229, "ON"},
    {230, "FULL (OverWrite and Erase)"},
    {231, "FULL (OverWrite)"},
    {232, "QUICK FORMAT, FORMAT SIZE ADJUSTMENT OFF"},
    {233, "QUICK FORMAT, FORMAT SIZE ADJUSTMENT ON"},
    {234, "FULL FORMAT(OverWrite and Flash Erase ON), FORMAT SIZE ADJUSTMENT OFF"},
    {235, "FULL FORMAT(OverWrite and Flash Erase ON), FORMAT SIZE ADJUSTMENT ON"},
    {236, "FULL(OverWrite) FORMAT, FORMAT SIZE ADJUSTMENT OFF"},
    {237, "FULL(OverWrite) FORMAT, FORMAT SIZE ADJUSTMENT ON"},
    {238, "Option Setting"},
    {239, "Format Option :"},
    {240, "Option"},
    {241, "Cancel"},
    {242, "OverWrite ERASE"},
    {243, "OverWrite ERASE OFF"},
    {244, "Flash ERASE"},
    {245, "Flash ERASE OFF"},
    {246, "Flash ERASE(not supported) OFF"},
    {247, "Format"},
    {248, "Format   0%"},
    {249, "Flash ERASE   0%"},
    {250, "\nOverWrite and Flash ERASE FORMAT"},
    {251, "\nOverWrite FORMAT"},
    {252, "OverWrite ERASE   0%"},
    {253, "Unknown"},
    {254, "\nOverWrite FORMAT\n(\"Flash Erase\" operation has been canceled because this device didn't support "
          "it.)"},
    {255, "Could not format the Memory Card.\nPlease remove the Memory Card and try again."},
    {256, "\n(OverWrite ERASE and Flash ERASE were skipped.)"},
    {257, "\nFULL FORMAT\n(Flash ERASE was skipped.)"},
    {258, "\n(OverWrite ERASE was skipped.)"},
    {259, "Could not format the Memory Card. \nEither the drive or the Memory Card is not supported by this "
          "software."},
    {260, "FULL (Erase)"},
    {261, "Please use this application in the Win32 platform\n\"Microsoft Windows XP\" or \"Microsoft Windows "
          "Vista\", \"Microsoft Windows 7\". "},
    {262, "\n(Flash ERASE was skipped.)"},
    {263, "FULL(Erase) FORMAT, FORMAT SIZE ADJUSTMENT OFF"},
    {264, "FULL(Erase) FORMAT, FORMAT SIZE ADJUSTMENT ON"},
    {265, "\nFlash ERASE FORMAT"},
    {266, "QUICK"},
    {267, "\nQUICK FORMAT\n(\"Flash Erase\" operation has been canceled because this device didn't support "
          "it.)"},
    {268, "Volume Label have one or more illegal characters or is too long."},
    {269, "Data may be retrieved after Quick Format.\nDo you want to continue with Quick Format?"},
    {270, "Suspended/Hibernation is detected. Format is not completed.\nPlease remove the Memory Card and try "
          "again."},
    {271, "Standby is detected. Format is not completed.\nPlease remove the Memory Card and try again."},
    {272, "SD, SDHC and SDXC logos are trademarks of their respective owner."},
    {273, "The Memory Card is in use and could not be unmounted, so it was not formatted. \nPlease close the "
          "programs that use these folders and try again:"},
    {274, "The card in this drive has changed since the drive list was read. Check the drive and try again."},
    {275, "The Memory Card was formatted, but its volume label could not be written: "},
    {276, "The Memory Card was formatted, but its FAT32 free-space information could not be reset: "},
    {277, "The Memory Card was formatted, but the system could not read its new partition table. \n"
          "Please remove the Memory Card and insert it again."},
    {278, "Nothing was written to the Memory Card; it is as it was."},
    {279, "The capacity check wrote test data on the Memory Card up to sector %s; its old data is partly "
          "lost. \n"
          "Please format it again."},
    {280, "OverWrite ERASE overwrote the Memory Card up to sector %s; it holds no usable file system. \n"
          "Please format it again."},
    {281, "Flash ERASE erased the Memory Card up to sector %s; it holds no usable file system. \n"
          "Please format it again."},
    {282, "The file system was written on the Memory Card only up to sector %s and cannot be used. \n"
          "Please format it again."},
    {283, "the Memory Card failed to read or write."},
    {284, "the root directory has no room for a label."},
    {285, "the volume on the Memory Card does not have the expected shape."},
    {286, "the Memory Card was removed."},
    {287, "the format was stopped before this step ended."},
    {288, "The password question was dismissed, so the Memory Card was not formatted."},
    {289, "This account is not allowed to format the Memory Card. Please ask your administrator."},
    {290, "The disk service (udisks2) stopped answering, so the Memory Card could not be formatted."},
};

}  // namespace

std::span<const CardwrightString> EnglishStrings() { return kEnglish; }

std::string LoadString(int id) { return FindString(kEnglish, id); }

}  // namespace cardwright
