// The .reg parser on any text: it either refuses the text or gives a hive that, written and read
// again, stays the same.
#include <string>

#include "platform/registry/RegFormat.h"
#include "tests/fuzz/Fuzz.h"

using namespace platform::reg;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  HiveData hive;
  std::string error;
  if (!ParseRegText(text, "HKEY_CURRENT_USER", hive, &error)) return 0;
  // Written once, a hive is in its settled form (texts that are not UTF-8 may change on the first
  // write); after that, writing and reading change nothing.
  const std::string once = FormatRegText(hive, "HKEY_CURRENT_USER");
  HiveData again;
  if (!ParseRegText(once, "HKEY_CURRENT_USER", again, &error)) __builtin_trap();
  const std::string twice = FormatRegText(again, "HKEY_CURRENT_USER");
  HiveData third;
  if (!ParseRegText(twice, "HKEY_CURRENT_USER", third, &error)) __builtin_trap();
  if (FormatRegText(third, "HKEY_CURRENT_USER") != twice) __builtin_trap();
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  HiveData hive;
  KeyData& key = hive["software\\brelvane\\melodane\\default"];
  key.path = "Software\\Brelvane\\Melodane\\Default";
  key.values["folder"] = {"Folder", Value::Str("C:\\Karaoke\\ \"quoted\"")};
  key.values["count"] = {"Count", Value::Dw(0x2A)};
  key.values["blob"] = {"Blob", Value::Bin(std::vector<uint8_t>(100, 0x5C))};
  key.values["lines"] = {"Lines", Value::Str("one\ntwo")};
  key.values[""] = {"", Value::Str("default")};
  hive["software"].path = "Software";
  const std::string written = FormatRegText(hive, "HKEY_CURRENT_USER");
  const std::string other =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n; comment\r\n"
      "[HKEY_CURRENT_USER\\Software\\X]\r\n\"A\" = dword:0000002A\r\n\"B\"=hex:01,02,\\\r\n  03\r\n"
      "\"W\"=hex(2):41,00,e9,00,00,00\r\n\"Q\"=hex(b):01,02,03,04,05,06,07,08\r\n\"Gone\"=-\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Old]\r\n";
  return {std::vector<uint8_t>(written.begin(), written.end()), std::vector<uint8_t>(other.begin(), other.end()),
          std::vector<uint8_t>({'R', 'E', 'G', 'E', 'D', 'I', 'T', '4', '\n'})};
}

}  // namespace fuzz
