#include "cardwright/resources/string_table.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace cardwright {
namespace {

struct Entry {
  int id;
  std::string_view text;
};

// Sorted by id.
constexpr std::array kEnglish = {
    Entry{101, "About Cardwright(&A)..."},
    Entry{202, "Format"},
    Entry{203, "Exit"},
    Entry{204, "Version Info."},
    Entry{205, "Refresh"},
    Entry{206, "Format your drive. All of the data on the drive will be lost when you format it."},
    Entry{207, "Do not remove the drive during formatting. \nAre you sure you want to format?"},
    Entry{208, "Drive Format complete !"},
    Entry{209, "The Memory Card is write-protected. \nPlease release the write protect switch."},
    Entry{210, "The Memory Card may have been removed. \nPlease reinsert Memory Card and try again."},
    Entry{211, "Could not format the Memory Card."},
    Entry{212, "The Memory Card is used by another application."},
    Entry{213, "Could not format the Memory Card. \nPlease reinsert Memory Card and try again."},
    Entry{214, "Out of memory. Please close unused applications or restart the computer."},
    Entry{215, "The Memory Card is used by another application. \nPlease close the other application and retry."},
    Entry{216, "The Memory Card is used by another application. \nPlease close the other application and retry."},
    Entry{217, "Memory Card driver is not installed. Please install the driver."},
    Entry{218, "Memory Card Format complete !\nPlease remove the Memory Card."},
    Entry{219, "Cardwright failed. Please use account with administrator rights."},
    Entry{220, "Required library is not installed. Please install again."},
    Entry{221, "This drive is not supported."},
    Entry{222, "The Memory Card is write-protected. Please release the write protect switch \non the card and try "
               "again."},
    Entry{223, "Do not remove the drive during formatting."},
    Entry{224, "Formatting ..."},
    Entry{225, "FORMAT SIZE ADJUSTMENT"},
    Entry{226, "FORMAT TYPE"},
    Entry{227, " "},
    Entry{228, "OFF"},
    Entry{229, "ON"},
    Entry{230, "FULL (OverWrite and Erase)"},
    Entry{231, "FULL (OverWrite)"},
    Entry{232, "QUICK FORMAT, FORMAT SIZE ADJUSTMENT OFF"},
    Entry{233, "QUICK FORMAT, FORMAT SIZE ADJUSTMENT ON"},
    Entry{234, "FULL FORMAT(OverWrite and Flash Erase ON), FORMAT SIZE ADJUSTMENT OFF"},
    Entry{235, "FULL FORMAT(OverWrite and Flash Erase ON), FORMAT SIZE ADJUSTMENT ON"},
    Entry{236, "FULL(OverWrite) FORMAT, FORMAT SIZE ADJUSTMENT OFF"},
    Entry{237, "FULL(OverWrite) FORMAT, FORMAT SIZE ADJUSTMENT ON"},
    Entry{238, "Option Setting"},
    Entry{239, "Format Option :"},
    Entry{240, "Option"},
    Entry{241, "Cancel"},
    Entry{242, "OverWrite ERASE"},
    Entry{243, "OverWrite ERASE OFF"},
    Entry{244, "Flash ERASE"},
    Entry{245, "Flash ERASE OFF"},
    Entry{246, "Flash ERASE(not supported) OFF"},
    Entry{247, "Format"},
    Entry{248, "Format   0%"},
    Entry{249, "Flash ERASE   0%"},
    Entry{250, "\nOverWrite and Flash ERASE FORMAT"},
    Entry{251, "\nOverWrite FORMAT"},
    Entry{252, "OverWrite ERASE   0%"},
    Entry{253, "Unknown"},
    Entry{254, "\nOverWrite FORMAT\n(\"Flash Erase\" operation has been canceled because this device didn't support "
               "it.)"},
    Entry{255, "Could not format the Memory Card.\nPlease remove the Memory Card and try again."},
    Entry{256, "\n(OverWrite ERASE and Flash ERASE were skipped.)"},
    Entry{257, "\nFULL FORMAT\n(Flash ERASE was skipped.)"},
    Entry{258, "\n(OverWrite ERASE was skipped.)"},
    Entry{259, "Could not format the Memory Card. \nEither the drive or the Memory Card is not supported by this "
               "software."},
    Entry{260, "FULL (Erase)"},
    Entry{261, "Please use this application in the Win32 platform\n\"Microsoft Windows XP\" or \"Microsoft Windows "
               "Vista\", \"Microsoft Windows 7\". "},
    Entry{262, "\n(Flash ERASE was skipped.)"},
    Entry{263, "FULL(Erase) FORMAT, FORMAT SIZE ADJUSTMENT OFF"},
    Entry{264, "FULL(Erase) FORMAT, FORMAT SIZE ADJUSTMENT ON"},
    Entry{265, "\nFlash ERASE FORMAT"},
    Entry{266, "QUICK"},
    Entry{267, "\nQUICK FORMAT\n(\"Flash Erase\" operation has been canceled because this device didn't support "
               "it.)"},
    Entry{268, "Volume Label have one or more illegal characters or is too long."},
    Entry{269, "Data may be retrieved after Quick Format.\nDo you want to continue with Quick Format?"},
    Entry{270, "Suspended/Hibernation is detected. Format is not completed.\nPlease remove the Memory Card and try "
               "again."},
    Entry{271, "Standby is detected. Format is not completed.\nPlease remove the Memory Card and try again."},
    Entry{272, "SD, SDHC and SDXC logos are trademarks of their respective owner."},
};

static_assert(std::is_sorted(kEnglish.begin(), kEnglish.end(),
                             [](const Entry& a, const Entry& b) { return a.id < b.id; }));

}  // namespace

std::string LoadString(int id) {
  const auto it = std::lower_bound(kEnglish.begin(), kEnglish.end(), id,
                                   [](const Entry& entry, int wanted) { return entry.id < wanted; });
  if (it == kEnglish.end() || it->id != id) return {};
  return std::string(it->text);
}

}  // namespace cardwright
